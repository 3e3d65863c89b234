/*
 * Holds the desktop pictures in one store keyed by image number and fills it in two passes: first
 * the built-in pictures under every number of the three image maps, then a theme's pictures over
 * them through the same Load, which checks a PNG or BMP header size bound before decoding. The
 * command-name lookups turn a name into its number and the number into its bitmap, giving an
 * invalid bitmap when either is missing. The theme folder list is a lazily filled static that a
 * caller can replace before the themes are listed.
 */
#include "ui/image_store.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "settings/settings.h"
#include "ui/builtin_images.h"
#include "ui/image_maps.h"
#include "ui/theme.h"

namespace pictavon {
namespace {

// A Windows bitmap's width and height from its headers, when they are within max_side.
bool BmpSizeWithin(std::span<const uint8_t> bytes, int max_side) {
  // A bitmap needs 26 bytes to hold the signature, the width at offset 18 and the height at offset
  // 22, both little-endian.
  if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  auto le32 = [&](size_t at) {
    return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                static_cast<uint32_t>(bytes[at + 3]) << 24);
  };
  const int32_t width = le32(18);
  // A negative height marks a top-down bitmap, so its magnitude is checked: -64 counts as 64.
  const int32_t height = le32(22) < 0 ? -le32(22) : le32(22);
  return width >= 1 && height >= 1 && width <= max_side && height <= max_side;
}

wxBitmap MapImage(const ImageMap& map, const std::string& name) {
  const int32_t* number = map.Find(name);
  return number ? TheImages().Get(*number) : wxBitmap();
}

}  // namespace

bool ImageStore::Load(int32_t number, std::span<const uint8_t> bytes) {
  wxBitmapType type = wxBITMAP_TYPE_PNG;
  // PNG is tried first; only bytes that fail that check are tried as BMP, and anything else is
  // refused before decoding.
  if (!PngSizeWithin(bytes, kMaxImageSide)) {
    if (!BmpSizeWithin(bytes, kMaxImageSide)) return false;
    type = wxBITMAP_TYPE_BMP;
  }
  wxMemoryInputStream stream(bytes.data(), bytes.size());
  wxImage image;
  {
    // A picture that does not decode keeps the previous one; the decoder's complaint
    // is not shown to the user.
    wxLogNull quiet;
    if (!image.LoadFile(stream, type) || !image.IsOk()) return false;
  }
  images_[number] = wxBitmap(image);
  return true;
}

wxBitmap ImageStore::Get(int32_t number) const {
  const auto it = images_.find(number);
  return it == images_.end() ? wxBitmap() : it->second;
}

ImageStore& TheImages() {
  static ImageStore store;
  return store;
}

ThemeList& TheThemeList() {
  static ThemeList list;
  return list;
}

namespace {
std::vector<std::string>& FolderSlot() {
  // The first call fills the list from ThemeFolders(); SetThemeFolders replaces it afterwards.
  static std::vector<std::string> folders = ThemeFolders();
  return folders;
}
}  // namespace

const std::vector<std::string>& ThemeFoldersInUse() { return FolderSlot(); }
void SetThemeFolders(std::vector<std::string> folders) { FolderSlot() = std::move(folders); }
void ListThemesInUse() { ListThemes(TheThemeList(), ThemeFoldersInUse()); }

void LoadBuiltInImages() {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  ImageStore& store = TheImages();
  store.Load(0, BuiltInImage("banner.bmp"));
  ButtonImages().ForEach([&](const std::string& name, int32_t number) {
    store.Load(number, BuiltInImage(name + "Button.png"));
  });
  // The menu and the tool bar show the same built-in picture for a command.
  MenuImages().ForEach([&](const std::string& name, int32_t number) {
    const std::span<const uint8_t> icon = BuiltInImage(name + "_16.png");
    store.Load(number, icon);
    // The toolbar number gets the same bytes as the menu entry; a command missing from
    // ToolbarImages gets only its menu number.
    if (const int32_t* toolbar = ToolbarImages().Find(name)) store.Load(*toolbar, icon);
  });
}

int LoadThemeImagesIntoStore(bool buttons, bool menu, bool toolbar) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  return LoadThemeImages(TheSettings(), TheThemeList(), buttons, menu, toolbar,
                         [](int32_t number, std::span<const uint8_t> png) { return TheImages().Load(number, png); },
                         ThemeFoldersInUse());
}

wxBitmap ButtonImage(const std::string& name) { return MapImage(ButtonImages(), name); }
wxBitmap MenuImage(const std::string& name) { return MapImage(MenuImages(), name); }
wxBitmap ToolbarImage(const std::string& name) { return MapImage(ToolbarImages(), name); }

}  // namespace pictavon
