#include "ui/dialogs.h"

#include <wx/msgdlg.h>

#include "text/catalogue.h"

namespace pictavon {
namespace {

int Box(const std::string& title, const std::string& text, long style, wxWindow* parent) {
  wxMessageDialog box(parent, wxString::FromUTF8(text), wxString::FromUTF8(title), style);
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

}  // namespace pictavon
