// The file and folder choosers of the desktop face, behind one small interface, so that
// everything after a choice runs the same whoever made it.
#pragma once

#include <memory>
#include <string>
#include <vector>

class wxWindow;

namespace pictavon {

class Choosers {
 public:
  virtual ~Choosers() = default;
  // Paths chosen in an open-file chooser (several when multiple is true); empty when
  // cancelled. filter is in the "Name|*.a;*.b|Name|*.c" form.
  virtual std::vector<std::string> OpenFiles(wxWindow* parent, const std::string& title,
                                             const std::string& start, const std::string& filter,
                                             bool multiple) = 0;
  // The path chosen in a save-file chooser, "" when cancelled.
  virtual std::string SaveFile(wxWindow* parent, const std::string& title, const std::string& start,
                               const std::string& filter) = 0;
  // The folder chosen, "" when cancelled.
  virtual std::string Folder(wxWindow* parent, const std::string& title, const std::string& start) = 0;
};

// The system's choosers.
std::unique_ptr<Choosers> SystemChoosers();

// The choosers in use; the system's until SetChoosers replaces them.
Choosers& TheChoosers();
void SetChoosers(std::unique_ptr<Choosers> choosers);

}  // namespace pictavon
