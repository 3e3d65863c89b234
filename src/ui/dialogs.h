// Message boxes and questions of the desktop face, with the catalogue's titles.
#pragma once

#include <string>

class wxWindow;

namespace pictavon {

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

}  // namespace pictavon
