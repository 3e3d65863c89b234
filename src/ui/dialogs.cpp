#include "ui/dialogs.h"

#include <wx/dialog.h>
#include <wx/toplevel.h>

#include "text/catalogue.h"

namespace pictavon {
namespace {

// The boxes are drawn by wx itself rather than by the toolkit's own message dialog: that
// one shows no icon under GTK 3, and it runs in a loop of the toolkit's that the program
// cannot end (a signal must be able to end an open box before the window closes).
int Box(const std::string& title, const std::string& text, long style, wxWindow* parent) {
  MessageBox box(parent, wxString::FromUTF8(text), wxString::FromUTF8(title), style);
  return box.ShowModal();
}

}  // namespace

void ShowWarning(const std::string& text, wxWindow* parent) {
  Box(CatalogueText("Msg", "Warning"), text, wxOK | wxICON_WARNING, parent);
}

void ShowError(const std::string& text, wxWindow* parent) {
  Box(CatalogueText("Msg", "Error"), text, wxOK | wxICON_ERROR, parent);
}

void ShowInformation(const std::string& title, const std::string& text, wxWindow* parent) {
  Box(title, text, wxOK | wxICON_INFORMATION, parent);
}

bool AskWarningQuestion(const std::string& text, wxWindow* parent) {
  return Box(CatalogueText("Msg", "Warning"), text, wxYES_NO | wxICON_WARNING, parent) == wxID_YES;
}

bool AskQuestion(const std::string& title, const std::string& text, wxWindow* parent) {
  return Box(title, text, wxYES_NO | wxICON_QUESTION, parent) == wxID_YES;
}

bool EndOpenDialogs() {
  bool any = false;
  for (wxWindow* top : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(top);
    if (dialog == nullptr || !dialog->IsModal()) continue;
    // A question is answered No; anything else is cancelled.
    auto* box = dynamic_cast<MessageBox*>(dialog);
    dialog->EndModal(box != nullptr && (box->GetMessageDialogStyle() & wxYES_NO) != 0 ? wxID_NO : wxID_CANCEL);
    any = true;
  }
  return any;
}

bool AnyDialogOpen() {
  for (wxWindow* top : wxTopLevelWindows) {
    const auto* dialog = dynamic_cast<const wxDialog*>(top);
    if (dialog != nullptr && dialog->IsModal()) return true;
  }
  return false;
}

}  // namespace pictavon
