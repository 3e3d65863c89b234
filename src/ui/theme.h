// Themes: zip archives of PNG pictures for the three large buttons, the menu icons and
// the tool bar icons, with a small description file "theme.cfg".
//
// A theme's id is its archive's file name without ".zip". Archives are looked up in the
// theme folders, <program folder>/gfx/ and then <program folder>/../share/pictavon/gfx/;
// an id found in both is taken from the first. Nothing here uses a window toolkit: the
// desktop face gets each picture as PNG bytes through a callback and decodes it itself.
//
// theme.cfg is 8-bit text with lines ended by CR LF, in sections:
//   [Theme]    Name = display name shown in the preferences window
//   [Buttons]  Convert, InFiles, InFolder = entry name of the button's PNG
//   [Icons]    the command names of the menu and tool bar = entry name of the icon's PNG
// A picture whose key is missing, or whose value does not hold ".png" (in any letter
// case), is looked for under "<key>_<size>.png": size 16 for buttons and menu icons, the
// tool bar icon size for tool bar icons (New_16.png, New_32.png). A value that names a
// file serves the menu and the tool bar alike. Entry names are compared exactly, as
// stored in the archive; they are only names, nothing is ever written to disk.
//
// Bounds. Theme archives come from disk and may be damaged or hostile; none can make
// these functions block, take unbounded memory or loop for long:
//   - an archive is read only when it is a regular file (links followed) of 1 byte to
//     kMaxThemeArchiveBytes; a FIFO, device or folder named *.zip is never opened, so
//     nothing waits for a writer;
//   - at most kMaxThemeEntriesWalked entries of an archive's directory are looked at in
//     one pass (LoadThemeImages makes two passes, ThemeDisplayName one); an entry further
//     on is not seen;
//   - theme.cfg: at most kMaxThemeConfigBytes are unpacked (a longer one is cut there), and
//     for the display name only its first kThemeNameBufferBytes; the text ends at its first
//     zero byte;
//   - a picture entry is unpacked into memory only up to kMaxThemeImageBytes + 1 bytes: a
//     longer one is dropped whatever size the archive declares for it, so a small entry
//     that unpacks to gigabytes costs one megabyte. At most one entry per distinct entry
//     name is unpacked (the first that holds data), so at most 47 pictures are unpacked in
//     one LoadThemeImages;
//   - a picture reaches the callback only when it starts with a PNG signature and an IHDR
//     header whose width and height are 1 to kMaxThemeImageSide (PngSizeWithin);
//   - listing a theme folder reads its names once and keeps at most kMaxThemesPerFolder
//     archive names (the first in byte order); each listed theme costs one
//     ThemeDisplayName.
// libarchive reads an archive's whole central directory when it opens one, whatever the
// number of entries it records, taking memory and time in proportion to the archive's
// size: an 8 MiB archive that is nothing but directory records costs about 32 MB and half
// a second a pass. That is why the archive size bound is far below what a file system
// allows and why a folder lists at most kMaxThemesPerFolder themes; a real theme, some
// hundred icons of 16 to 64 pixels, takes well under 1 MiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ordered_map.h"
#include "settings/settings.h"

namespace pictavon {

inline constexpr int64_t kMaxThemeArchiveBytes = int64_t{8} << 20;  // 8 MiB
inline constexpr int kMaxThemeEntriesWalked = 4096;
inline constexpr size_t kMaxThemeConfigBytes = size_t{64} << 10;  // 64 KiB
inline constexpr size_t kThemeNameBufferBytes = 255;
inline constexpr size_t kMaxThemeImageBytes = size_t{1} << 20;  // 1 MiB
// Icons are used at 16 to 64 pixels and the large buttons at 16; pictures are not scaled,
// so anything much larger is not a theme picture.
inline constexpr int kMaxThemeImageSide = 512;
inline constexpr size_t kMaxThemesPerFolder = 64;

// Tool bar icon size in pixels for the UI Size setting: 0..4 give 16, 24, 32, 48, 64;
// any other value gives 16.
int ToolbarIconSize(int ui_size);

// The available themes: id -> display name, and the id of the last archive the listing
// added (the theme LoadThemeImages falls back to when UI Theme names a missing archive).
struct ThemeList {
  OrderedMap<std::string> names;
  std::string last_listed;
};

// The theme folders of the installed program, each ending with "/".
std::vector<std::string> ThemeFolders();

// Empties list and fills it from the theme folders: every regular file (or link to one)
// whose name ends with ".zip" and has an id before it gives id -> ThemeDisplayName(id).
// Each folder's names are taken in byte order, the folders in the order given; an id
// already listed from an earlier folder is passed over. A missing folder lists nothing.
void ListThemes(ThemeList& list);
void ListThemes(ThemeList& list, const std::vector<std::string>& folders);

// Path of the archive of id: the first folder holding a regular file "<id>.zip". Empty
// when none does, and for an id that is empty or holds "/" or a zero byte (an id names
// an archive in a theme folder, never a path).
std::string ThemeArchivePath(const std::string& id);
std::string ThemeArchivePath(const std::string& id, const std::vector<std::string>& folders);

// Display name of theme id: the Name key of the [Theme] section, searched in the first
// kThemeNameBufferBytes bytes of its theme.cfg. The id itself when its archive is missing,
// empty, too large or not a zip archive; empty when the archive opens but has no theme.cfg
// or no such key there.
std::string ThemeDisplayName(const std::string& id);
std::string ThemeDisplayName(const std::string& id, const std::vector<std::string>& folders);

// Value of key in section of theme.cfg text; empty when not found. Letter case is ignored
// (ASCII) in every search:
//   1. the section starts at the first "[section]"; it ends at the next "[" after that,
//      or at the end of the text;
//   2. the key is the first CR LF followed by the key's text, searched from the section's
//      start. So the key matches as a prefix of a line (a line "NewFile=" before "New="
//      answers for New), and a text with LF line ends only has no keys. When that first
//      match is not inside the section, the answer is empty;
//   3. the line runs up to the next CR LF; without one (a key on the last line with no
//      line end) the answer is empty;
//   4. the value is the part of the line after its first "=" up to a second "=" if there
//      is one, without blanks, tabs, CR and LF at either end.
// Time grows with the text's size times the key's length.
std::string ThemeConfigValue(std::string_view text, std::string_view section, std::string_view key);

// Receives one picture as PNG bytes for an image number of the image maps. Returns whether
// it took the picture; when it returns false the image keeps its old picture. The bytes
// are valid only during the call.
using ThemeImageSink = std::function<bool(int32_t image_number, std::span<const uint8_t> png)>;

// Loads the pictures of the UI Theme setting's archive: for each name of ButtonImages
// (when buttons), MenuImages (when menu) and ToolbarImages (when toolbar), the entry that
// theme.cfg or the default entry name gives is handed to sink with the map's image number.
// Entries are handed over in archive order; one entry may serve several image numbers.
// When no archive of UI Theme exists and list has a last listed theme, UI Theme is set
// to that theme first, so the choice is kept in the settings. A missing or damaged
// archive, a missing theme.cfg, key or entry, and an entry that is empty, too large or no
// PNG of an allowed size, all leave the images concerned as they were, silently.
// Returns the number of images the sink took. Fill the image maps (FillImageMaps) first.
int LoadThemeImages(Settings& settings, const ThemeList& list, bool buttons, bool menu, bool toolbar,
                    const ThemeImageSink& sink);
int LoadThemeImages(Settings& settings, const ThemeList& list, bool buttons, bool menu, bool toolbar,
                    const ThemeImageSink& sink, const std::vector<std::string>& folders);

// Whether png starts with the PNG signature and an IHDR chunk whose width and height are
// each 1 to max_side; stores them in *width and *height (when given) on success. Reads
// only the first 24 bytes, so a huge picture is refused before anything decodes it.
bool PngSizeWithin(std::span<const uint8_t> png, int max_side, int* width = nullptr, int* height = nullptr);

}  // namespace pictavon
