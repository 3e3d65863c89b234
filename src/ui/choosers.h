// The file and folder choosers of the desktop face, behind one small interface, so that
// everything after a choice runs the same whoever made it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class wxWindow;

namespace pictavon {

/// A font as the font chooser shows and returns it.
struct FontChoice {
  std::string name;
  int32_t size = 0;  // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
};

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
  // The colour chosen (red + green * 256 + blue * 65536) into *chosen; false when
  // cancelled.
  virtual bool Colour(wxWindow* parent, int32_t start, int32_t* chosen) = 0;
  // The font chosen into *chosen; false when cancelled.
  virtual bool Font(wxWindow* parent, const FontChoice& start, FontChoice* chosen) = 0;
};

// The system's choosers.
std::unique_ptr<Choosers> SystemChoosers();

// The choosers in use; the system's until SetChoosers replaces them.
Choosers& TheChoosers();
void SetChoosers(std::unique_ptr<Choosers> choosers);

}  // namespace pictavon
