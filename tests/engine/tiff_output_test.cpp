// TIFF outputs as other programs read them: the CMYK model at 32 bits, and the line that
// names a colour model or compression the output's depth cannot take.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "encoding_test_support.h"
#include "engine/cmyk_separation.h"
#include "engine/encoding.h"
#include "engine/library_messages.h"
#include "engine/tiff_plan.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

// What tiff_facts.py prints, by key; "unreadable" holds Pillow's reason.
std::map<std::string, std::string> TiffFacts(const std::string& path, const std::string& reference = "") {
  std::string command = "'" PICTAVON_TOOLS "/tiff_facts.py' '" + path + "'";
  if (!reference.empty()) command += " '" + reference + "'";
  std::map<std::string, std::string> facts;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) return facts;
  char line[1024];
  while (fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t blank = text.find(' ');
    facts[text.substr(0, blank)] = blank == std::string::npos ? "" : text.substr(blank + 1);
  }
  return facts;
}

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> numbers;
  std::istringstream in(text);
  double v = 0;
  while (in >> v) numbers.push_back(v);
  return numbers;
}

// The library messages of one block, and the sink put back afterwards.
class MessageCapture {
 public:
  MessageCapture() {
    SetLibraryMessageSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~MessageCapture() { SetLibraryMessageSink(nullptr); }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;
  std::vector<std::string> lines;
};

// Writes picture as a TIFF output at depth bpp with the settings, through the depth and
// save stages; returns the file's path ("" when the save failed).
std::string SaveTiff(FIBITMAP* picture, int32_t bpp, const Settings& settings, const std::string& path) {
  ConversionState state = test::StateFor("tiff", "", bpp, settings);
  state.output_path = path;
  state.temp_output_path = path + ".part";
  state.source_bpp = static_cast<int32_t>(FreeImage_GetBPP(picture));
  SaveError err;
  Bitmap bitmap = ConvertBitDepth(test::Clone(picture), state);
  if (!bitmap || !SaveOutputImage(std::move(bitmap), settings, state, &err)) {
    ADD_FAILURE() << "save failed: " << err.message;
    return "";
  }
  return path;
}

Bitmap Fixture(const char* name, unsigned width, unsigned height) {
  Bitmap loaded(FreeImage_Load(FIF_JPEG, (std::string(PICTAVON_FIXTURES "/jpeg/") + name).c_str(), JPEG_ACCURATE));
  if (!loaded) return nullptr;
  Bitmap small(FreeImage_Rescale(loaded.get(), static_cast<int>(width), static_cast<int>(height), FILTER_BILINEAR));
  if (small) FreeImage_CloneMetadata(small.get(), loaded.get());
  if (small && FreeImage_GetICCProfile(loaded.get())->size > 0) {
    FreeImage_CreateICCProfile(small.get(), FreeImage_GetICCProfile(loaded.get())->data,
                               FreeImage_GetICCProfile(loaded.get())->size);
  }
  return small;
}

// A 32-bit CMYK TIFF holds a separation whose RGB view in Pillow (which turns CMYK
// into RGB without colour management) is the picture in sRGB: a photo without a
// profile, and a ProPhoto photo taken into sRGB first. No profile goes with the inks,
// least of all the photo's RGB one; the strips are coded as asked.
TEST(TiffOutput, CmykAt32BitsReadsBackAsThePictureInSrgb) {
  test::InitImageLibraries();
  test::TempDir dir;
  const struct {
    const char* fixture;
    int32_t compression;  // TIFF Compression setting
    const char* compression_read;
  } cases[] = {
      {"subsampling-420.jpg", 0, "1"},
      {"subsampling-420.jpg", 6, "5"},
      {"icc-prophoto.jpg", 5, "8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " compression " + std::to_string(c.compression));
    const Bitmap picture = Fixture(c.fixture, 160, 120);
    ASSERT_TRUE(picture);
    const std::string reference = dir.path() + "reference.tiff";
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, picture.get(), reference.c_str(), TIFF_NONE));

    Settings settings;
    settings.tiff_color_model = 1;
    settings.tiff_compression = c.compression;
    const std::string path = SaveTiff(picture.get(), 32, settings, dir.path() + "cmyk.tiff");
    ASSERT_FALSE(path.empty());
    std::map<std::string, std::string> facts = TiffFacts(path, reference);
    ASSERT_EQ(facts.count("unreadable"), 0u) << facts["unreadable"];
    EXPECT_EQ(facts["mode"], "CMYK");
    EXPECT_EQ(facts["profile"], "none");
    EXPECT_EQ(facts["compression"], c.compression_read);
    const std::vector<double> diff = Numbers(facts["diff"]);
    ASSERT_EQ(diff.size(), 3u) << facts["diff"];
    for (const double d : diff) EXPECT_LE(d, 2.0) << facts["diff"];
  }
}

// The separation's inks: grey goes to black ink alone, and (1 - C)(1 - K) gives each
// level back.
TEST(TiffOutput, SeparationPutsGreyIntoBlackInkAlone) {
  const struct {
    RGBQUAD rgb;
    uint8_t cmyk[4];
  } cases[] = {
      {{255, 255, 255, 255}, {0, 0, 0, 0}},   {{0, 0, 0, 255}, {0, 0, 0, 255}},
      {{128, 128, 128, 255}, {0, 0, 0, 127}}, {{0, 0, 255, 255}, {0, 255, 255, 0}},
      {{50, 100, 200, 7}, {0, 128, 191, 55}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rgb.rgbRed) + "," + std::to_string(c.rgb.rgbGreen) + "," + std::to_string(c.rgb.rgbBlue));
    Bitmap bitmap(FreeImage_Allocate(2, 1, 32));
    ASSERT_TRUE(bitmap);
    for (unsigned x = 0; x < 2; ++x) FreeImage_SetPixelColor(bitmap.get(), x, 0, const_cast<RGBQUAD*>(&c.rgb));
    std::string note;
    ASSERT_TRUE(SeparateToCmyk(bitmap.get(), &note));
    EXPECT_EQ(note, "");
    const BYTE* pixel = FreeImage_GetScanLine(bitmap.get(), 0) + 4;
    EXPECT_EQ(std::vector<int>(pixel, pixel + 4), std::vector<int>(c.cmyk, c.cmyk + 4));
  }
  Bitmap grey(FreeImage_Allocate(2, 1, 24));
  EXPECT_FALSE(SeparateToCmyk(grey.get()));

  // A profile lcms2 cannot read is passed over, said, and removed all the same.
  Bitmap damaged(FreeImage_Allocate(1, 1, 32));
  RGBQUAD red{0, 0, 255, 255};
  FreeImage_SetPixelColor(damaged.get(), 0, 0, &red);
  char garbage[200] = "not a colour profile";
  FreeImage_CreateICCProfile(damaged.get(), garbage, sizeof garbage);
  std::string note;
  ASSERT_TRUE(SeparateToCmyk(damaged.get(), &note));
  EXPECT_EQ(note, "lcms2 cannot use the picture's colour profile: its pixels are taken as sRGB");
  const BYTE* inks = FreeImage_GetScanLine(damaged.get(), 0);
  EXPECT_EQ(std::vector<int>(inks, inks + 4), (std::vector<int>{0, 255, 255, 0}));
  EXPECT_EQ(FreeImage_GetICCProfile(damaged.get())->size, 0);
}

// A colour model or compression that the output's depth cannot take is named in a line
// of the file's listing, saying what was written instead, and the file holds that.
TEST(TiffOutput, RequestsTheDepthCannotTakeAreNamed) {
  test::InitImageLibraries();
  test::TempDir dir;
  const Bitmap colour = Fixture("subsampling-420.jpg", 64, 48);
  const Bitmap grey = Fixture("greyscale.jif", 64, 48);
  ASSERT_TRUE(colour && grey);
  const struct {
    const char* name;
    FIBITMAP* picture;
    int32_t bpp;
    int32_t compression;
    int32_t model;
    const char* line;  // "" for none
    const char* compression_read;
  } cases[] = {
      {"cmyk at 24", colour.get(), 24, 0, 1, "TIFF colour model cmyk applies at 32 bits only: written as RGB at 24 bits", "1"},
      {"cmyk at 32", colour.get(), 32, 0, 1, "", "1"},
      {"fax3 at 24", colour.get(), 24, 1, 0, "TIFF compression ccittfax3 applies at 1 bit only: written with lzw at 24 bits", "5"},
      {"fax4 at 1", colour.get(), 1, 2, 0, "", "4"},
      {"jpeg at 32", colour.get(), 32, 7, 0,
       "TIFF compression jpeg applies at 24 bits and to 8-bit grey only: written with lzw at 32 bits", "5"},
      {"jpeg at 8, palette", colour.get(), 8, 7, 0,
       "TIFF compression jpeg applies at 24 bits and to 8-bit grey only: written with lzw at 8 bits", "5"},
      {"jpeg at 8, grey", grey.get(), 8, 7, 0, "", "7"},
      {"jpeg at 24", colour.get(), 24, 7, 0, "", "7"},
      {"logluv at 24", colour.get(), 24, 8, 0, "TIFF compression logluv applies at 96 bits only: written with lzw at 24 bits", "5"},
      {"logluv at 1", colour.get(), 1, 8, 0, "TIFF compression logluv applies at 96 bits only: written with ccittfax4 at 1 bit", "4"},
      {"logluv at 96", colour.get(), 96, 8, 0, "", "34676"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    settings.tiff_compression = c.compression;
    settings.tiff_color_model = c.model;
    std::string path;
    std::vector<std::string> lines;
    {
      MessageCapture capture;
      path = SaveTiff(c.picture, c.bpp, settings, dir.path() + "out.tiff");
      lines = capture.lines;
    }
    ASSERT_FALSE(path.empty());
    std::vector<std::string> named;
    for (const std::string& line : lines)
      if (line.rfind("TIFF c", 0) == 0) named.push_back(line);
    if (*c.line == '\0') {
      EXPECT_TRUE(named.empty()) << named.front();
    } else {
      EXPECT_EQ(named, std::vector<std::string>{c.line});
    }
    // Pillow decodes no floating-point TIFF; its directory parser still reads the tags.
    std::map<std::string, std::string> facts = TiffFacts(path);
    EXPECT_EQ(facts["compression"], c.compression_read) << facts["unreadable"];
  }
}

// Before a run, the same requests are named once on standard error for the depth the
// settings choose; automatic counts as 24 bits.
TEST(TiffOutput, SettingsThatCannotApplyAreWarnedBeforeTheRun) {
  test::InitImageLibraries();
  const struct {
    const char* ext;
    int32_t bpp;
    int32_t compression;
    int32_t model;
    std::vector<std::string> lines;
  } cases[] = {
      {"tiff", 32, 0, 1, {}},
      {"tiff", 24, 0, 1, {"Warning: TIFF colour model cmyk applies at 32 bits only; at 24 bits TIFF outputs are RGB"}},
      {"tiff", 0, 2, 1,
       {"Warning: TIFF colour model cmyk applies at 32 bits only; at automatic depth (24 bits for a colour photo) TIFF outputs are RGB",
        "Warning: TIFF compression ccittfax4 applies at 1 bit only; at automatic depth (24 bits for a colour photo) TIFF "
        "outputs are written with lzw"}},
      {"tiff", 0, 7, 0, {}},
      {"tiff", 8, 7, 0, {}},  // grey photos take jpeg at 8 bits; each file's line says the rest
      {"tiff", 48, 7, 0,
       {"Warning: TIFF compression jpeg applies at 24 bits and to 8-bit grey only; at 48 bits TIFF outputs are written with lzw"}},
      {"tiff", 96, 8, 0, {}},
      {"png", 24, 2, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.bpp) + " " + std::to_string(c.compression));
    Settings settings;
    settings.tiff_bpp = c.bpp;
    settings.tiff_compression = c.compression;
    settings.tiff_color_model = c.model;
    EXPECT_EQ(OutputSettingWarnings(c.ext, settings), c.lines);
  }
}

}  // namespace
}  // namespace pictavon
