/*
 * Checks CatalogueText(group, key) against a full expected table built from kListedTexts and two
 * lists of Preferences keys. The fixture calls LoadTextCatalogue before each test; one test
 * instead runs in a fresh process to see the answer before any load. The tests probe lookups whose
 * group changes between calls, a hit right after a miss, case-insensitive matching, keys that are
 * prefixes of one another and a duplicated key. They also try many missing or malformed groups and
 * keys, each of which must give kNoStringError.
 */
#include "text/catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace pictavon {
namespace {

// One catalogue entry, naming where to look and what CatalogueText must return there.
struct ExpectedText {
  std::string group;
  std::string key;
  std::string text;
};

// Every text of the catalogue, as listed for the interface.
// clang-format off
const ExpectedText kListedTexts[] = {
    // Menu
    {"Menu", "File", "File"},
    {"Menu", "New", "New"},
    {"Menu", "Select Input File", "Add Input File..."},
    {"Menu", "Select Input Files", "Add Input Files..."},
    {"Menu", "Select Input Folder", "Add Input Folder..."},
    {"Menu", "Select Output Folder", "Select Output Folder..."},
    {"Menu", "Output Format Options", "Options..."},
    {"Menu", "Import Input Files", "Import Files..."},
    {"Menu", "Export Input Files", "Export Files..."},
    {"Menu", "Exit", "Exit"},
    {"Menu", "Edit", "Edit"},
    {"Menu", "Copy", "Copy"},
    {"Menu", "Delete", "Delete"},
    {"Menu", "Select All", "Select All"},
    {"Menu", "Converter", "Converter"},
    {"Menu", "Convert", "Convert"},
    {"Menu", "Custom Converter", "Find a File Converter..."},
    {"Menu", "Preferences", "Preferences..."},
    {"Menu", "Help", "Help"},
    {"Menu", "Manual", "User Manual..."},
    {"Menu", "Send Feedback", "Send Feedback"},
    {"Menu", "Visit Homepage", "Visit the Program's Homepage"},
    {"Menu", "Check For New Version", "Check For a New Version"},
    {"Menu", "About", "About..."},
    // General
    {"General", "Filename", "Filename"},
    {"General", "Output Folder", "Output Folder:"},
    {"General", "Output Format", "Output Format:"},
    {"General", "Ready", "Ready"},
    {"General", "Preparing", "Preparing..."},
    {"General", "Importing", "Importing..."},
    {"General", "Converting", "Converting..."},
    // Msg
    {"Msg", "Error", "Error"},
    {"Msg", "Warning", "Warning"},
    {"Msg", "Empty input files", "No input file(s) found. Please, add valid file(s) and try again!"},
    {"Msg", "Empty output folder", "The output folder's field is empty. Please, select existed output folder and try again!"},
    {"Msg", "Invalid output folder", "The following output folder is invalid or doesn't exist:\r\n%s1%\r\n\r\nPlease, correct the output path and try again!"},
    {"Msg", "Invalid width", "Invalid resize width value!"},
    {"Msg", "Invalid height", "Invalid resize height value!"},
    {"Msg", "Invalid watermark font", "Unable to load selected font for a watermark: %s1%"},
    {"Msg", "Empty watermark image", "Selected watermark image is invalid/empty!"},
    {"Msg", "Invalid watermark image", "Unable to load selected file as a watermark image: %s1%"},
    {"Msg", "Import complete", "Import complete, new files added: %s1%"},
    {"Msg", "Import is not complete", "Import stopped"},
    {"Msg", "Export complete", "Export complete, entries saved: %s1%"},
    {"Msg", "Export is not complete", "Export stopped"},
    {"Msg", "Conversion complete", "Conversion complete"},
    {"Msg", "Conversion is not complete", "Conversion stopped"},
    {"Msg", "Progress", "(%s1%/%s2%)"},
    {"Msg", "Files converted", "Files converted: %s1% of %s2%"},
    {"Msg", "New Update", "New Update"},
    {"Msg", "New Update Text", "A new version of Pictavon is available! Are you ready to download it right now?"},
    {"Msg", "No Update", "No Update"},
    {"Msg", "No Update Text", "There is no update of Pictavon yet. You're using the most recent version."},
    {"Msg", "Check for Updates", "Check for Updates"},
    {"Msg", "Ask check for updates", "Do you want to check for updates?"},
    {"Msg", "Reset to Defaults", "Reset to Defaults"},
    {"Msg", "Ask reset to defaults", "Are you sure you want to reset all your settings to the default values?"},
    {"Msg", "Internet connection problems", "Internet connection problems!"},
    {"Msg", "Ask overwrite file", "The file already exist. Do you want to overwrite it?"},
    {"Msg", "Ask break import", "Do you want to break the import?"},
    {"Msg", "Ask break export", "Do you want to break the export?"},
    {"Msg", "Ask break conversion", "Do you want to break the conversion?"},
    {"Msg", "Empty extensions", "Please, fill all required fields and try again!"},
    // Dialog
    {"Dialog", "Select Input Files", "Select Input Files"},
    {"Dialog", "Select Input Folder", "Select Input Folder"},
    {"Dialog", "Select Output Folder", "Select Output Folder"},
    {"Dialog", "Import Input Files", "Import Input Files From A List"},
    {"Dialog", "Export Input Files", "Export Input Files"},
    {"Dialog", "Select Watermark Image", "Select Watermark Image"},
    {"Dialog", "All Supported Files", "All Supported Files"},
    {"Dialog", "Text Files", "Text Files"},
    {"Dialog", "All Files", "All Files"},
    {"Dialog", "Import Progress", "Importing"},
    {"Dialog", "Export Progress", "Exporting"},
    {"Dialog", "Convert Progress", "Converting"},
    {"Dialog", "OK", "OK"},
    {"Dialog", "Cancel", "Cancel"},
    {"Dialog", "Defaults", "Defaults"},
    // About
    {"About", "Title", "About..."},
    {"About", "Website", "Web:"},
    {"About", "Email", "E-mail:"},
    // Custom-Converter
    {"Custom-Converter", "Title", "Find a File Converter"},
    {"Custom-Converter", "From", "From:"},
    {"Custom-Converter", "To", "To:"},
    {"Custom-Converter", "Search", "Search"},
    // Uninstall
    {"Uninstall", "Title", "Uninstall"},
    {"Uninstall", "Uninstall Text", "Full Uninstall - Visit Uninstall Center"},
    {"Uninstall", "Next", "Next"},
    // Preferences, labels with a text of their own
    {"Preferences", "Title", "Preferences..."},
    {"Preferences", "Save window position", "Save Window's Coords:"},
    {"Preferences", "UI Theme", "Theme:"},
    {"Preferences", "UI Size", "Icon Size:"},
    {"Preferences", "Bytes", "bytes"},
    {"Preferences", "RGB8", "RGB 8-bit"},
    {"Preferences", "RGB16", "RGB 16-bit"},
    {"Preferences", "RGB24", "RGB 24-bit"},
    {"Preferences", "RGB48HS", "RGB 48-bit (HS)"},
    {"Preferences", "RGB48", "RGB 48-bit"},
    {"Preferences", "BGRA", "BGR 32-bit"},
    {"Preferences", "RGBA", "RGB 32-bit"},
    {"Preferences", "All Frames", "All"},
    {"Preferences", "First Frame", "First"},
    {"Preferences", "Middle Frame", "Middle"},
    {"Preferences", "Last Frame", "Last"},
    {"Preferences", "Random Frame", "Random"},
    {"Preferences", "Tone Mapping", "HDR Tone Mapping:"},
    {"Preferences", "PIZ", "PIZ Wavelet"},
    {"Preferences", "ZLIB1", "ZLib Level 1"},
    {"Preferences", "ZLIB6", "ZLib Level 6"},
    {"Preferences", "ZLIB9", "ZLib Level 9"},
    {"Preferences", "CCITTFAX3", "CCITT Group 3 Fax"},
    {"Preferences", "CCITTFAX4", "CCITT Group 4 Fax"},
    {"Preferences", "PACKBITS", "PackBits"},
    {"Preferences", "DEFLATE", "Deflate (ZLib)"},
    {"Preferences", "ADOBEDEFLATE", "Adobe Deflate"},
    {"Preferences", "LOGLUV", "LogLuv"},
    {"Preferences", "Simple Rotation", "Simple"},
    {"Preferences", "Advanced Rotation", "Advanced"},
    {"Preferences", "Pixels", "pixels"},
    {"Preferences", "Percent", "percent"},
    {"Preferences", "Keep Aspect Ratio", "Keep Proportions:"},
    {"Preferences", "Bspline", "B-Spline"},
    {"Preferences", "Catmullrom", "Catmull-Rom Spline"},
    {"Preferences", "Image Flip Horizontal", "Flip Horizontal:"},
    {"Preferences", "Image Flip Vertical", "Flip Vertical:"},
    {"Preferences", "Image Gamma", "Gamma Correction:"},
    {"Preferences", "Image Invert", "Invert Image:"},
    {"Preferences", "Image Greyscale", "Greyscale Image:"},
    {"Preferences", "Frame Type", "Frame:"},
    {"Preferences", "Frame Solid", "Solid Color"},
    {"Preferences", "Watermark Type", "Watermark:"},
    {"Preferences", "Watermark Text", "Text"},
    {"Preferences", "Watermark Image", "Image"},
    {"Preferences", "Points", "points"},
    {"Preferences", "Strikeout", "Strikethrough"},
    {"Preferences", "Align Left", "Left"},
    {"Preferences", "Align Center", "Center"},
    {"Preferences", "Align Right", "Right"},
    {"Preferences", "Bound Image", "Image"},
    {"Preferences", "Bound Frame", "Frame"},
    {"Preferences", "Out Folders History", "Output Folders History:"},
    {"Preferences", "Clean On Exit", "Clean on Exit"},
    {"Preferences", "Keep Folders", "Keep Recent"},
    {"Preferences", "Out Folders Number", "Output Folders Number:"},
};

// Preferences labels shown as the key itself.
constexpr std::string_view kPreferencesKeyIsText[] = {
    "None", "Auto", "General", "Every day", "Every week", "Every month", "Every 3 months", "Every 6 months", "Never", "Interface", "Small", "Medium", "Large", "Extra Large", "Huge", "Input", "Linear", "Adaptive Logarithmic", "DR Reduction", "Gradient Domain", "Output", "RLE", "ZIP", "PXR24", "B44", "LZW", "JPEG", "Exact", "RGB", "CMYK", "Low", "High", "Baseline Standard", "Baseline Simple", "Baseline Optimized", "Progressive", "Transform", "All Images", "Large Images", "Box", "Bilinear", "Bicubic", "Lanczos", "Adjustment", "Frame", "Watermark", "Color", "Black", "Silver", "Gray", "White", "Maroon", "Red", "Purple", "Fuchsia", "Green", "Lime", "Olive", "Yellow", "Navy", "Blue", "Teal", "Aqua", "Orange", "Brown", "Violet", "Regular", "Bold", "Italic", "Bold Italic", "Underline", "Top-Left", "Top-Center", "Top-Right", "Middle-Left", "Middle-Center", "Middle-Right", "Bottom-Left", "Bottom-Center", "Bottom-Right", "Fixed", "Advanced", "Current", "Original", "Custom"};

// Preferences labels shown as the key followed by a colon.
constexpr std::string_view kPreferencesKeyWithColon[] = {
    "Language", "Check for Updates", "Input Format", "Header Size", "Load As", "Frame Loading", "Output Format", "Bits Per Pixel", "Compression", "Color Table", "Color Model", "Image Quality", "Chroma Subsampling", "Save As", "Interlaced", "Image Rotation", "Rotation Type", "Rotation Angle", "Background Color", "Image Resize", "Image Width", "Image Height", "Resize Type", "Resize Algorithm", "Image Brightness", "Image Contrast", "Image Threshold", "Threshold Level", "Left", "Right", "Top", "Bottom", "Left Color", "Right Color", "Top Color", "Bottom Color", "Text", "Image", "Font", "Font Size", "Font Leading", "Font Color", "Font Style", "Font Effect", "Antialiasing", "Text Alignment", "Text Padding", "Text Opacity", "Background Opacity", "Opacity", "Boundary", "Position", "X-Offset", "Y-Offset", "Size", "Scale", "Filename Mask", "File Timestamp", "Custom Timestamp", "Keep Subfolders"};
// clang-format on

std::vector<ExpectedText> AllExpectedTexts() {
  // The listed rows come first, then the Preferences keys whose text is the key itself, then those
  // whose text is the key plus a colon, so "Language" expects "Language:". The stride test below
  // walks this order.
  std::vector<ExpectedText> all(std::begin(kListedTexts), std::end(kListedTexts));
  for (std::string_view key : kPreferencesKeyIsText)
    all.push_back({"Preferences", std::string(key), std::string(key)});
  for (std::string_view key : kPreferencesKeyWithColon)
    all.push_back({"Preferences", std::string(key), std::string(key) + ":"});
  return all;
}

// Every test of this fixture starts with a loaded catalogue. An ASSERT in SetUp stops the test
// before its body when loading fails.
class TextCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadTextCatalogue()); }
};

// A plain TEST, so the fixture's SetUp does not load the catalogue.
TEST(TextCatalogueBeforeLoad, LookupGivesErrorText) {
  // A fresh process, so that no other test has loaded the catalogue yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With the "threadsafe" style, the child re-runs the test program for this test alone, so
  // nothing in it has loaded the catalogue. The exit code reports whether the lookup gave
  // kNoStringError, and the empty pattern accepts any error output.
  EXPECT_EXIT(std::exit(CatalogueText("Msg", "Error") == kNoStringError ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(TextCatalogueTest, EveryListedTextIsFound) {
  // Each row is looked up as an independent call, and a failure prints its group and key.
  for (const ExpectedText& row : AllExpectedTexts())
    EXPECT_EQ(CatalogueText(row.group, row.key), row.text) << row.group << " / " << row.key;
}

TEST_F(TextCatalogueTest, AlternatingGroupsGiveSameResults) {
  // The same key in several groups, asked in turn, must follow the group each time.
  const ExpectedText titles[] = {
      {"About", "Title", "About..."},
      {"Uninstall", "Title", "Uninstall"},
      {"Preferences", "Title", "Preferences..."},
      {"Custom-Converter", "Title", "Find a File Converter"},
  };
  // In the second round "About" follows "Custom-Converter" instead of coming first, so each title
  // is asked after a different group than before.
  for (int round = 0; round < 2; ++round)
    for (const ExpectedText& row : titles)
      EXPECT_EQ(CatalogueText(row.group, row.key), row.text) << row.group;

  // The whole table visited with a stride, so that the group changes between most lookups.
  const std::vector<ExpectedText> all = AllExpectedTexts();
  // Because 7 is prime, a nonzero remainder means the stride and the row count share no factor, so
  // i * 7 mod n reaches every row exactly once. With n = 10 the order is 0, 7, 4, 1, 8, 5, 2, 9,
  // 6, 3.
  constexpr size_t kStride = 7;  // shares no factor with the number of rows
  ASSERT_NE(all.size() % kStride, 0u);
  for (size_t i = 0; i < all.size(); ++i) {
    // Consecutive rows seven apart mostly lie in different groups, so a lookup that depended on
    // the group of the call before would fail here.
    const ExpectedText& row = all[(i * kStride) % all.size()];
    EXPECT_EQ(CatalogueText(row.group, row.key), row.text) << row.group << " / " << row.key;
  }
}

TEST_F(TextCatalogueTest, LetterCaseIsIgnored) {
  // Group and key are both matched regardless of letter case, yet the result keeps the stored
  // case: "ok" in "dialog" gives "OK".
  const ExpectedText cases[] = {
      {"msg", "ask BREAK import", "Do you want to break the import?"},
      {"MENU", "file", "File"},
      {"custom-converter", "tItLe", "Find a File Converter"},
      {"Preferences", "MEDIUM", "Medium"},
      {"dialog", "ok", "OK"},
  };
  for (const ExpectedText& row : cases)
    EXPECT_EQ(CatalogueText(row.group, row.key), row.text) << row.group << " / " << row.key;
}

TEST_F(TextCatalogueTest, KeysThatArePrefixesOfOthersStayDistinct) {
  // "Image Width" is asked both before and after "Image", and "Frame" right before "Frame Type". A
  // match on a shared prefix would return the wrong text in one of these orders.
  const ExpectedText cases[] = {
      {"Preferences", "Image Width", "Image Width:"},
      {"Preferences", "Image", "Image:"},
      {"Preferences", "Image Width", "Image Width:"},
      {"Preferences", "Frame", "Frame"},
      {"Preferences", "Frame Type", "Frame:"},
      {"Preferences", "Text", "Text:"},
      {"Preferences", "Text Alignment", "Text Alignment:"},
      {"Menu", "Select Input File", "Add Input File..."},
      {"Menu", "Select Input Files", "Add Input Files..."},
  };
  for (const ExpectedText& row : cases)
    EXPECT_EQ(CatalogueText(row.group, row.key), row.text) << row.group << " / " << row.key;
}

TEST_F(TextCatalogueTest, DuplicateKeyAndItsNeighboursAreFound) {
  // "Medium" is stored twice in Preferences; the keys sorted around it must not shift.
  const ExpectedText cases[] = {
      {"Preferences", "Maroon", "Maroon"},
      {"Preferences", "Medium", "Medium"},
      {"Preferences", "Middle Frame", "Middle"},
      {"Preferences", "Middle-Center", "Middle-Center"},
      {"Preferences", "Middle-Right", "Middle-Right"},
  };
  // The cases span keys sorted just before and after "Medium", so an index that miscounted the
  // duplicate would return a neighbour's text for one of them.
  for (const ExpectedText& row : cases)
    EXPECT_EQ(CatalogueText(row.group, row.key), row.text) << row.key;
}

TEST_F(TextCatalogueTest, MissingGroupOrKeyGivesErrorText) {
  struct Missing {
    std::string group;
    std::string key;
  };
  // Each case targets a different boundary: a key or group cut short or extended, a first letter
  // with no keys, characters outside plain ASCII or outside the Basic Multilingual Plane, and
  // invalid bytes. The last two cases leave the group or both parts empty.
  const Missing cases[] = {
      {"Msg", "No such key"},
      {"Msg", ""},                           // empty key
      {"Menu", "Warning"},                   // key of another group
      {"Msg", "Error\001Error"},             // key and text joined as while sorting
      {"Preferences", "Imag"},               // prefix of stored keys
      {"Preferences", "Image Width:"},       // stored key plus more
      {"Preferences", "Zzz"},                // past the last key of its first letter
      {"Preferences", "Aaa"},                // before the first key of its first letter
      {"Preferences", "Quality"},            // first letter that no key begins with
      {"Preferences", "\xC3\xA9t\xC3\xA9"},  // "été": Latin-1 first character
      {"Preferences", "\xCE\xA9"},           // "Ω": beyond the indexed character codes
      {"Preferences", "\xCF\x89"},           // "ω", upper-cased to "Ω"
      {"Uninstall", "\xCE\xA9"},             // the same in the last group
      {"Preferences", "\xF0\x9F\x98\x80"},   // outside the Basic Multilingual Plane
      {"Preferences", "\xFF"},               // invalid UTF-8
      {"Nowhere", "Error"},
      {"Ms", "Error"},  // prefix of a group name
      {"", "Error"},    // empty group
      {"", ""},
  };
  // The expected text for the wrong case is the error text itself, so a miss that returned an
  // empty string or a neighbouring text would fail.
  for (const Missing& row : cases) {
    // The follow-up lookup changes group after every miss except the first, which is already in
    // "Msg".
    EXPECT_EQ(CatalogueText(row.group, row.key), kNoStringError) << row.group << " / " << row.key;
    // Nothing a failed lookup leaves behind may disturb the next one.
    EXPECT_EQ(CatalogueText("Msg", "Warning"), "Warning")
        << "after " << row.group << " / " << row.key;
  }
}

// Each miss sits between two lookups in "Dialog", with a group one letter longer and then an empty
// one, so a miss that disturbed later lookups in the same group would show here.
TEST_F(TextCatalogueTest, SameGroupIsFoundAgainAfterMissingGroup) {
  EXPECT_EQ(CatalogueText("Dialog", "Cancel"), "Cancel");
  EXPECT_EQ(CatalogueText("Dialogs", "Cancel"), kNoStringError);
  EXPECT_EQ(CatalogueText("Dialog", "Cancel"), "Cancel");
  // After the empty-group miss, a different key of the same group must still be found.
  EXPECT_EQ(CatalogueText("", "Cancel"), kNoStringError);
  EXPECT_EQ(CatalogueText("Dialog", "Defaults"), "Defaults");
}

}  // namespace
}  // namespace pictavon
