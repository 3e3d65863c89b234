// Message boxes and questions of the desktop face, with the catalogue's titles.
#pragma once

#include <string>

#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

namespace pictavon {

// The message box of the desktop face: the icon of its kind (warning, error, question,
// information) beside the text, centred on its parent. Escape answers a question No.
class MessageBox final : public wxGenericMessageDialog {
 public:
  MessageBox(wxWindow* parent, const wxString& text, const wxString& title, long style)
      : wxGenericMessageDialog(parent, text, title, style | wxCENTRE) {
    if ((style & wxYES_NO) != 0 && (style & wxCANCEL) == 0) SetEscapeId(wxID_NO);
  }
};

// OK box with the warning icon, titled "Warning".
void ShowWarning(const std::string& text, wxWindow* parent = nullptr);
// OK box with the error icon, titled "Error".
void ShowError(const std::string& text, wxWindow* parent = nullptr);
// OK box with the information icon and the given title.
void ShowInformation(const std::string& title, const std::string& text, wxWindow* parent = nullptr);
// Yes / No with the warning icon, titled "Warning"; true on Yes.
bool AskWarningQuestion(const std::string& text, wxWindow* parent = nullptr);
// Yes / No with the question icon and its own title; true on Yes.
bool AskQuestion(const std::string& title, const std::string& text, wxWindow* parent = nullptr);

// Ends every open message box and modal dialog as the user would dismiss it: a question
// is answered No, anything else is cancelled. Their callers go on once the toolkit has
// returned from them. True when there was one.
bool EndOpenDialogs();
// Whether a message box or a modal dialog is open.
bool AnyDialogOpen();

}  // namespace pictavon
