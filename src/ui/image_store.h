// The pictures of the desktop face by image number: built in first, then replaced by
// the theme's.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <wx/bitmap.h>

namespace pictavon {

class ImageStore {
 public:
  // Decodes a PNG (or, for the banner, a BMP) and stores it as image number; false, and
  // the previous picture kept, when the bytes are not a picture within the size bound.
  bool Load(int32_t number, std::span<const uint8_t> bytes);
  void Set(int32_t number, const wxBitmap& bitmap) { images_[number] = bitmap; }
  // The picture of number, or an invalid bitmap when there is none.
  wxBitmap Get(int32_t number) const;
  bool Has(int32_t number) const { return images_.count(number) != 0; }

 private:
  std::map<int32_t, wxBitmap> images_;
};

ImageStore& TheImages();

// The largest side of a picture the store decodes: the banner is the widest.
inline constexpr int kMaxImageSide = 512;

// Loads the pictures compiled into the program under every number of the image maps,
// so that each number has a picture without any theme.
void LoadBuiltInImages();

struct ThemeList;
// The themes found at start.
ThemeList& TheThemeList();

// The folders the themes are looked up in: the program's theme folders, unless another
// list was set (a test's own folder).
const std::vector<std::string>& ThemeFoldersInUse();
void SetThemeFolders(std::vector<std::string> folders);

// Lists the themes of the folders in use into TheThemeList.
void ListThemesInUse();

// Replaces the pictures of the chosen groups with the UI Theme's; returns how many.
int LoadThemeImagesIntoStore(bool buttons, bool menu, bool toolbar);

// The pictures of the three maps by command name.
wxBitmap ButtonImage(const std::string& name);
wxBitmap MenuImage(const std::string& name);
wxBitmap ToolbarImage(const std::string& name);

}  // namespace pictavon
