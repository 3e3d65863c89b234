/*
 * Builds an in-memory text catalogue from a built-in table of group markers and (key, text) pairs,
 * then answers lookups by group and key. BuildCatalogue reads the table in two passes: one to
 * count groups and entries, one to fill parallel key and text arrays in which each group owns a
 * contiguous span of entry numbers. Each span is then sorted, and a per-group index of first key
 * characters is built over it. LoadTextCatalogue must run before CatalogueText; until then every
 * lookup returns the kNoStringError text. Group names and keys are upper-cased on both the stored
 * and the queried side.
 */
#include "text/catalogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf.h"

namespace pictavon {

namespace {

// One pair of the built-in source: a group marker ("_GROUP_", name), an entry
// (key, text) or the end marker ("_END_", ""). Line breaks in texts are CR LF.
struct SourcePair {
  // Both views point into string literals of the constexpr table, so they stay valid for the
  // program's whole run.
  std::string_view first;
  std::string_view second;
};

// clang-format off
constexpr SourcePair kBuiltInSource[] = {
    {"_GROUP_", "Menu"},
    {"File", "File"},
    {"New", "New"},
    {"Select Input File", "Add Input File..."},
    {"Select Input Files", "Add Input Files..."},
    {"Select Input Folder", "Add Input Folder..."},
    {"Select Output Folder", "Select Output Folder..."},
    {"Output Format Options", "Options..."},
    {"Import Input Files", "Import Files..."},
    {"Export Input Files", "Export Files..."},
    {"Exit", "Exit"},
    {"Edit", "Edit"},
    {"Copy", "Copy"},
    {"Delete", "Delete"},
    {"Select All", "Select All"},
    {"Converter", "Converter"},
    {"Convert", "Convert"},
    {"Custom Converter", "Find a File Converter..."},
    {"Preferences", "Preferences..."},
    {"Help", "Help"},
    {"Manual", "User Manual..."},
    {"Send Feedback", "Send Feedback"},
    {"Visit Homepage", "Visit the Program's Homepage"},
    {"Check For New Version", "Check For a New Version"},
    {"About", "About..."},
    {"_GROUP_", "General"},
    {"Filename", "Filename"},
    {"Output Folder", "Output Folder:"},
    {"Output Format", "Output Format:"},
    {"Ready", "Ready"},
    {"Preparing", "Preparing..."},
    {"Importing", "Importing..."},
    {"Converting", "Converting..."},
    {"_GROUP_", "Msg"},
    {"Error", "Error"},
    {"Warning", "Warning"},
    {"Empty input files", "No input file(s) found. Please, add valid file(s) and try again!"},
    {"Empty output folder", "The output folder's field is empty. Please, select existed output folder and try again!"},
    {"Invalid output folder", "The following output folder is invalid or doesn't exist:\r\n%s1%\r\n\r\nPlease, correct the output path and try again!"},
    {"Invalid width", "Invalid resize width value!"},
    {"Invalid height", "Invalid resize height value!"},
    {"Invalid watermark font", "Unable to load selected font for a watermark: %s1%"},
    {"Empty watermark image", "Selected watermark image is invalid/empty!"},
    {"Invalid watermark image", "Unable to load selected file as a watermark image: %s1%"},
    {"Import complete", "Import complete, new files added: %s1%"},
    {"Import is not complete", "Import stopped"},
    {"Export complete", "Export complete, entries saved: %s1%"},
    {"Export is not complete", "Export stopped"},
    {"Conversion complete", "Conversion complete"},
    {"Conversion is not complete", "Conversion stopped"},
    {"Progress", "(%s1%/%s2%)"},
    {"Files converted", "Files converted: %s1% of %s2%"},
    {"New Update", "New Update"},
    {"New Update Text", "A new version of Pictavon is available! Are you ready to download it right now?"},
    {"No Update", "No Update"},
    {"No Update Text", "There is no update of Pictavon yet. You're using the most recent version."},
    {"Check for Updates", "Check for Updates"},
    {"Ask check for updates", "Do you want to check for updates?"},
    {"Reset to Defaults", "Reset to Defaults"},
    {"Ask reset to defaults", "Are you sure you want to reset all your settings to the default values?"},
    {"Internet connection problems", "Internet connection problems!"},
    {"Ask overwrite file", "The file already exist. Do you want to overwrite it?"},
    {"Ask break import", "Do you want to break the import?"},
    {"Ask break export", "Do you want to break the export?"},
    {"Ask break conversion", "Do you want to break the conversion?"},
    {"Empty extensions", "Please, fill all required fields and try again!"},
    {"_GROUP_", "Dialog"},
    {"Select Input Files", "Select Input Files"},
    {"Select Input Folder", "Select Input Folder"},
    {"Select Output Folder", "Select Output Folder"},
    {"Import Input Files", "Import Input Files From A List"},
    {"Export Input Files", "Export Input Files"},
    {"Select Watermark Image", "Select Watermark Image"},
    {"All Supported Files", "All Supported Files"},
    {"Text Files", "Text Files"},
    {"All Files", "All Files"},
    {"Import Progress", "Importing"},
    {"Export Progress", "Exporting"},
    {"Convert Progress", "Converting"},
    {"Failed Files Button", "Not converted..."},
    {"Failed Files", "Files not converted"},
    {"File", "File"},
    {"Reason", "Reason"},
    {"Copy", "Copy"},
    {"Save List", "Save as list..."},
    {"Close", "Close"},
    {"OK", "OK"},
    {"Cancel", "Cancel"},
    {"Defaults", "Defaults"},
    {"_GROUP_", "Preferences"},
    // Labels shown as the key itself.
    {"None", "None"},
    {"Auto", "Auto"},
    {"General", "General"},
    {"Every day", "Every day"},
    {"Every week", "Every week"},
    {"Every month", "Every month"},
    {"Every 3 months", "Every 3 months"},
    {"Every 6 months", "Every 6 months"},
    {"Never", "Never"},
    {"Interface", "Interface"},
    {"Small", "Small"},
    {"Medium", "Medium"},
    {"Large", "Large"},
    {"Extra Large", "Extra Large"},
    {"Huge", "Huge"},
    {"Input", "Input"},
    {"Linear", "Linear"},
    {"Adaptive Logarithmic", "Adaptive Logarithmic"},
    {"DR Reduction", "DR Reduction"},
    {"Gradient Domain", "Gradient Domain"},
    {"Output", "Output"},
    {"RLE", "RLE"},
    {"ZIP", "ZIP"},
    {"PXR24", "PXR24"},
    {"B44", "B44"},
    {"LZW", "LZW"},
    {"JPEG", "JPEG"},
    {"Exact", "Exact"},
    {"RGB", "RGB"},
    {"CMYK", "CMYK"},
    {"Low", "Low"},
    {"Medium", "Medium"},
    {"High", "High"},
    {"Baseline Standard", "Baseline Standard"},
    {"Baseline Simple", "Baseline Simple"},
    {"Baseline Optimized", "Baseline Optimized"},
    {"Progressive", "Progressive"},
    {"Transform", "Transform"},
    {"All Images", "All Images"},
    {"Large Images", "Large Images"},
    {"Box", "Box"},
    {"Bilinear", "Bilinear"},
    {"Bicubic", "Bicubic"},
    {"Lanczos", "Lanczos"},
    {"Adjustment", "Adjustment"},
    {"Frame", "Frame"},
    {"Watermark", "Watermark"},
    {"Color", "Color"},
    {"Black", "Black"},
    {"Silver", "Silver"},
    {"Gray", "Gray"},
    {"White", "White"},
    {"Maroon", "Maroon"},
    {"Red", "Red"},
    {"Purple", "Purple"},
    {"Fuchsia", "Fuchsia"},
    {"Green", "Green"},
    {"Lime", "Lime"},
    {"Olive", "Olive"},
    {"Yellow", "Yellow"},
    {"Navy", "Navy"},
    {"Blue", "Blue"},
    {"Teal", "Teal"},
    {"Aqua", "Aqua"},
    {"Orange", "Orange"},
    {"Brown", "Brown"},
    {"Violet", "Violet"},
    {"Regular", "Regular"},
    {"Bold", "Bold"},
    {"Italic", "Italic"},
    {"Bold Italic", "Bold Italic"},
    {"Underline", "Underline"},
    {"Top-Left", "Top-Left"},
    {"Top-Center", "Top-Center"},
    {"Top-Right", "Top-Right"},
    {"Middle-Left", "Middle-Left"},
    {"Middle-Center", "Middle-Center"},
    {"Middle-Right", "Middle-Right"},
    {"Bottom-Left", "Bottom-Left"},
    {"Bottom-Center", "Bottom-Center"},
    {"Bottom-Right", "Bottom-Right"},
    {"Fixed", "Fixed"},
    {"Advanced", "Advanced"},
    {"Current", "Current"},
    {"Original", "Original"},
    {"Custom", "Custom"},
    // Labels shown as the key followed by a colon.
    {"Language", "Language:"},
    {"Check for Updates", "Check for Updates:"},
    {"Input Format", "Input Format:"},
    {"Header Size", "Header Size:"},
    {"Load As", "Load As:"},
    {"Frame Loading", "Frame Loading:"},
    {"Output Format", "Output Format:"},
    {"Bits Per Pixel", "Bits Per Pixel:"},
    {"Compression", "Compression:"},
    {"Color Table", "Color Table:"},
    {"Color Model", "Color Model:"},
    {"Image Quality", "Image Quality:"},
    {"Chroma Subsampling", "Chroma Subsampling:"},
    {"Save As", "Save As:"},
    {"Interlaced", "Interlaced:"},
    {"Image Rotation", "Image Rotation:"},
    {"Rotation Type", "Rotation Type:"},
    {"Rotation Angle", "Rotation Angle:"},
    {"Background Color", "Background Color:"},
    {"Image Resize", "Image Resize:"},
    {"Image Width", "Image Width:"},
    {"Image Height", "Image Height:"},
    {"Resize Type", "Resize Type:"},
    {"Resize Algorithm", "Resize Algorithm:"},
    {"Image Brightness", "Image Brightness:"},
    {"Image Contrast", "Image Contrast:"},
    {"Image Threshold", "Image Threshold:"},
    {"Threshold Level", "Threshold Level:"},
    {"Left", "Left:"},
    {"Right", "Right:"},
    {"Top", "Top:"},
    {"Bottom", "Bottom:"},
    {"Left Color", "Left Color:"},
    {"Right Color", "Right Color:"},
    {"Top Color", "Top Color:"},
    {"Bottom Color", "Bottom Color:"},
    {"Text", "Text:"},
    {"Image", "Image:"},
    {"Font", "Font:"},
    {"Font Size", "Font Size:"},
    {"Font Leading", "Font Leading:"},
    {"Font Color", "Font Color:"},
    {"Font Style", "Font Style:"},
    {"Font Effect", "Font Effect:"},
    {"Antialiasing", "Antialiasing:"},
    {"Text Alignment", "Text Alignment:"},
    {"Text Padding", "Text Padding:"},
    {"Text Opacity", "Text Opacity:"},
    {"Background Opacity", "Background Opacity:"},
    {"Opacity", "Opacity:"},
    {"Boundary", "Boundary:"},
    {"Position", "Position:"},
    {"X-Offset", "X-Offset:"},
    {"Y-Offset", "Y-Offset:"},
    {"Size", "Size:"},
    {"Scale", "Scale:"},
    {"Filename Mask", "Filename Mask:"},
    {"File Timestamp", "File Timestamp:"},
    {"Custom Timestamp", "Custom Timestamp:"},
    {"Keep Subfolders", "Keep Subfolders:"},
    {"Jobs", "Jobs:"},
    {"Pixel Limit", "Pixel Limit:"},
    {"Strip Metadata", "Strip Metadata:"},
    {"Fast Resize", "Fast Resize:"},
    // Labels with a text of their own.
    {"Title", "Preferences..."},
    {"English", "English"},
    {"Save window position", "Save Window's Coords:"},
    {"UI Theme", "Theme:"},
    {"UI Size", "Icon Size:"},
    {"Bytes", "bytes"},
    {"RGB8", "RGB 8-bit"},
    {"RGB16", "RGB 16-bit"},
    {"RGB24", "RGB 24-bit"},
    {"RGB48HS", "RGB 48-bit (HS)"},
    {"RGB48", "RGB 48-bit"},
    {"BGRA", "BGR 32-bit"},
    {"RGBA", "RGB 32-bit"},
    {"All Frames", "All"},
    {"First Frame", "First"},
    {"Middle Frame", "Middle"},
    {"Last Frame", "Last"},
    {"Random Frame", "Random"},
    {"Tone Mapping", "HDR Tone Mapping:"},
    {"PIZ", "PIZ Wavelet"},
    {"ZLIB1", "ZLib Level 1"},
    {"ZLIB6", "ZLib Level 6"},
    {"ZLIB9", "ZLib Level 9"},
    {"CCITTFAX3", "CCITT Group 3 Fax"},
    {"CCITTFAX4", "CCITT Group 4 Fax"},
    {"PACKBITS", "PackBits"},
    {"DEFLATE", "Deflate (ZLib)"},
    {"ADOBEDEFLATE", "Adobe Deflate"},
    {"LOGLUV", "LogLuv"},
    {"Simple Rotation", "Simple"},
    {"Advanced Rotation", "Advanced"},
    {"Pixels", "pixels"},
    {"Percent", "percent"},
    {"Keep Aspect Ratio", "Keep Proportions:"},
    {"Bspline", "B-Spline"},
    {"Catmullrom", "Catmull-Rom Spline"},
    {"Image Flip Horizontal", "Flip Horizontal:"},
    {"Image Flip Vertical", "Flip Vertical:"},
    {"Image Gamma", "Gamma Correction:"},
    {"Image Invert", "Invert Image:"},
    {"Image Greyscale", "Greyscale Image:"},
    {"Frame Type", "Frame:"},
    {"Frame Solid", "Solid Color"},
    {"Watermark Type", "Watermark:"},
    {"Watermark Text", "Text"},
    {"Watermark Image", "Image"},
    {"Points", "points"},
    {"Strikeout", "Strikethrough"},
    {"Align Left", "Left"},
    {"Align Center", "Center"},
    {"Align Right", "Right"},
    {"Bound Image", "Image"},
    {"Bound Frame", "Frame"},
    {"Out Folders History", "Output Folders History:"},
    {"Clean On Exit", "Clean on Exit"},
    {"Keep Folders", "Keep Recent"},
    {"Out Folders Number", "Output Folders Number:"},
    {"_GROUP_", "About"},
    {"Title", "About..."},
    {"Website", "Web:"},
    {"Email", "E-mail:"},
    {"_GROUP_", "Custom-Converter"},
    {"Title", "Find a File Converter"},
    {"From", "From:"},
    {"To", "To:"},
    {"Search", "Search"},
    {"_GROUP_", "Uninstall"},
    {"Title", "Uninstall"},
    {"Uninstall Text", "Full Uninstall - Visit Uninstall Center"},
    {"Next", "Next"},
    {"_END_", ""},
};
// clang-format on

constexpr std::u16string_view kGroupMarker = u"_GROUP_";
// Both passes of BuildCatalogue stop at the first pair whose upper-cased first string equals this
// marker; pairs after it are ignored.
constexpr std::u16string_view kEndMarker = u"_END_";
// Joins key and text while a group is sorted; sorts below every character of a key.
constexpr char16_t kSeparator = u'\u0001';
// The first-character index covers codes 0 to 255, so each group carries 256 slots.
constexpr size_t kIndexedCodes = 256;

// A group's entries occupy the span first..last of the catalogue's keys and texts arrays, sorted
// by key once loading is done.
struct CatalogueGroup {
  std::u16string name;  // upper-cased
  uint32_t first = 0;   // first entry number; last + 1 when the group is empty
  uint32_t last = 0;
  // Per character code: the first entry (in sorted order) whose key begins with it, or 0.
  std::array<uint32_t, kIndexedCodes> first_char_index{};
};

// keys and texts are parallel arrays indexed by entry number, and the first and last of each group
// are entry numbers into both.
struct TextCatalogue {
  std::vector<CatalogueGroup> groups;  // [0] is no group and has an empty name
  std::vector<std::u16string> keys;    // [0] is no entry; keys are upper-cased
  // Texts are kept as given in the source: not upper-cased, with CR LF line breaks left in place.
  std::vector<std::u16string> texts;
};

// The group the last lookup on this thread found: lookups come in runs of one group,
// and each thread keeps its own, so that lookups from several threads never mix.
thread_local uint32_t remembered_group = 0;

// A single function-local catalogue that stays empty until LoadTextCatalogue assigns to it;
// CatalogueText takes an empty group list to mean nothing is loaded.
TextCatalogue& Catalogue() {
  static TextCatalogue catalogue;
  return catalogue;
}

// Used for both the stored group names and keys and the queried ones, so a lookup ignores case
// exactly as far as UpperCase folds it.
std::u16string Upper16(std::string_view text) { return Utf8ToUtf16(UpperCase(text)); }

// Sorts the entries of one group by key and fills its first-character index.
void SortAndIndex(TextCatalogue& catalogue, CatalogueGroup& group) {
  // Before this call, each entry in the span still holds "KEY", then kSeparator, then the text;
  // the loop below splits them apart again.
  auto& keys = catalogue.keys;
  // std::u16string compares char16_t values, i.e. plain UTF-16 code units.
  std::sort(keys.begin() + group.first, keys.begin() + group.last + 1);
  char16_t noted = 0;  // a key beginning with code 0 therefore never gets a slot
  // Only the first entry of each run of equal first characters is noted, so each slot points at
  // the lowest sorted key starting with that code.
  for (uint32_t n = group.first; n <= group.last; ++n) {
    // The joined string is moved out, then the same slot is reassigned with just the key part.
    const std::u16string joined = std::move(keys[n]);
    const size_t cut = joined.find(kSeparator);
    keys[n] = joined.substr(0, cut);
    // When no separator is found, the entry gets an empty text rather than failing.
    catalogue.texts[n] = cut == std::u16string::npos ? std::u16string() : joined.substr(cut + 1);
    const char16_t c = keys[n].empty() ? char16_t{0} : keys[n][0];
    // Duplicate keys in a group, such as the two "Medium" rows under Preferences, stay adjacent
    // after sorting. A lookup returns the one whose text sorts first.
    if (c != noted) {
      noted = c;
      if (c < kIndexedCodes) group.first_char_index[c] = n;
    }
  }
}

// The first pass only counts groups and entries, so the arrays can be sized once before the second
// pass fills them.
TextCatalogue BuildCatalogue() {
  size_t group_count = 0;
  size_t entry_count = 0;
  for (const SourcePair& pair : kBuiltInSource) {
    const std::u16string first = Upper16(pair.first);
    // Markers are compared after upper-casing; "_GROUP_" and "_END_" are unchanged by it.
    if (first == kEndMarker) break;
    if (first == kGroupMarker) {
      ++group_count;
    } else {
      ++entry_count;
    }
  }

  TextCatalogue catalogue;
  // Slot 0 of groups and of keys and texts is reserved, so entry and group numbers start at 1, and
  // 0 can mean "none" in the index and in remembered_group.
  catalogue.groups.resize(group_count + 1);
  catalogue.keys.resize(entry_count + 1);
  catalogue.texts.resize(entry_count + 1);

  // g is the current group number and n the last entry number written. With the built-in table,
  // the Menu marker opens group 1 with first = 1, its 24 entries fill 1 to 24, and the General
  // marker then sets Menu's last to 24 and General's first to 25.
  uint32_t g = 0;
  uint32_t n = 0;
  for (const SourcePair& pair : kBuiltInSource) {
    const std::u16string first = Upper16(pair.first);
    if (first == kEndMarker) break;
    if (first == kGroupMarker) {
      // Closes the group opened before this marker. For a marker directly after another, this
      // leaves last = first - 1, which marks the group as empty.
      catalogue.groups[g].last = n;
      ++g;
      CatalogueGroup& group = catalogue.groups[g];
      group.name = Upper16(pair.second);
      group.first = n + 1;
      // Clears the first-character index, so a character no key in this group begins with keeps 0
      // there.
      group.first_char_index.fill(0);
    } else {
      ++n;
      std::u16string joined = first;
      joined += kSeparator;
      // Only the key and group name are upper-cased; the text keeps its case.
      joined += Utf8ToUtf16(pair.second);
      catalogue.keys[n] = std::move(joined);
    }
  }
  // Closes the last group also when the source lacks its end marker.
  catalogue.groups[g].last = n;
  // Group 0 is reset to an empty record. Any entries placed before the first marker therefore
  // belong to no group and can never be found.
  catalogue.groups[0] = CatalogueGroup{};

  // Empty groups (first > last) are skipped, and group 0 is never sorted.
  for (uint32_t k = 1; k < catalogue.groups.size(); ++k) {
    CatalogueGroup& group = catalogue.groups[k];
    if (group.first <= group.last) SortAndIndex(catalogue, group);
  }
  return catalogue;
}

}  // namespace

// Rebuilds the whole catalogue from the built-in table and replaces any earlier one; the result is
// always true.
bool LoadTextCatalogue() {
  Catalogue() = BuildCatalogue();
  return true;
}

// Looks up one text by group and key, both matched after upper-casing, and returns it converted
// back to UTF-8, or the kNoStringError text when either is not found.
std::string CatalogueText(std::string_view group, std::string_view key) {
  const std::string missing(kNoStringError);
  TextCatalogue& catalogue = Catalogue();
  if (catalogue.groups.empty()) return missing;  // not loaded yet

  const std::u16string wanted_group = Upper16(group);
  const std::u16string wanted_key = Upper16(key);

  // Group 0 has an empty name, so only an empty group name keeps it without a search.
  // A catalogue loaded again may hold fewer groups than the one remembered from.
  if (remembered_group >= catalogue.groups.size()) remembered_group = 0;
  // When the previous lookup on this thread was in the same group, the linear search over group
  // names is skipped. With several groups of the same name, the search settles on the
  // lowest-numbered one.
  if (catalogue.groups[remembered_group].name != wanted_group) {
    remembered_group = 0;
    for (uint32_t g = 1; g < catalogue.groups.size(); ++g) {
      if (catalogue.groups[g].name == wanted_group) {
        remembered_group = g;
        break;
      }
    }
  }
  // Reached with 0 when no group matched, and also for an empty group name, which matches only the
  // reserved group 0.
  if (remembered_group == 0) return missing;

  const CatalogueGroup& found = catalogue.groups[remembered_group];
  // An empty key takes code 0, whose slot is always 0, so it ends in the missing text.
  const char16_t c = wanted_key.empty() ? char16_t{0} : wanted_key[0];
  // Keys beginning with a character beyond code 255 have no slot and are never stored.
  if (c >= kIndexedCodes) return missing;
  // Scans forward from the first key sharing the wanted first character, up to the group's last
  // entry. For example, for ("Msg", "Error") the slot for 'E' points at "EMPTY EXTENSIONS"; the
  // four "EMPTY ..." keys compare as greater and are passed over, and "ERROR" then matches.
  for (uint32_t n = found.first_char_index[c]; n != 0 && n <= found.last; ++n) {
    const int order = wanted_key.compare(catalogue.keys[n]);
    if (order == 0) return Utf16ToUtf8(catalogue.texts[n]);
    // In the same example, a wanted key "EQ" would stop at "ERROR", since it sorts below it.
    if (order < 0) break;  // the sorted order has passed where the key would be
  }
  return missing;
}

}  // namespace pictavon
