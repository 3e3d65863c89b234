// TIFF outputs as other programs read them: the CMYK model at 32 bits, the line that
// names a colour model or compression the output's depth cannot take, LZW and deflate
// strips coded anew with a predictor, and the bounds of that new layout.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiff.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding_test_support.h"
#include "engine/cmyk_profile.h"
#include "engine/cmyk_separation.h"
#include "engine/encoding.h"
#include "engine/library_messages.h"
#include "engine/tiff_plan.h"
#include "engine/tiff_strips.h"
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

// The output of a shell command, standard error included.
std::string CommandOutput(const std::string& command) {
  std::string text;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) return text;
  char chunk[512];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, pipe.get())) > 0) text.append(chunk, got);
  return text;
}

// The mean absolute difference, in 8-bit levels, between two pictures that ImageMagick
// takes into sRGB through their own colour profiles (the profile at srgb_profile); -1
// when ImageMagick cannot tell.
double ImageMagickSrgbDifference(const std::string& a, const std::string& b, const std::string& srgb_profile) {
  const std::string a_srgb = a + ".srgb.tiff";
  const std::string b_srgb = b + ".srgb.tiff";
  for (const auto& [from, to] : {std::pair(a, a_srgb), std::pair(b, b_srgb)}) {
    CommandOutput("convert '" + from + "' -profile '" + srgb_profile + "' -alpha off -depth 8 '" + to + "'");
  }
  // compare prints "ABSOLUTE (NORMALIZED)".
  const std::string text = CommandOutput("compare -metric MAE '" + a_srgb + "' '" + b_srgb + "' null:");
  const size_t open = text.find('(');
  if (open == std::string::npos) return -1;
  return std::atof(text.c_str() + open + 1) * 255;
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
// into RGB without colour management) is the picture in sRGB, and carries the
// separation's CMYK profile, through which Pillow's colour management gives the picture
// in sRGB too: a photo without a profile, a ProPhoto photo and an sRGB photo taken into
// sRGB first, and a camera photo whose tags are added to the file after FreeImage
// writes it. ImageMagick's colour management takes it to the picture as well. Never
// the photo's RGB profile; the strips are coded as asked.
TEST(TiffOutput, CmykAt32BitsReadsBackAsThePictureInSrgb) {
  test::InitImageLibraries();
  test::TempDir dir;
  const std::string srgb_profile = dir.path() + "srgb.icc";
  {
    const std::unique_ptr<void, cmsBool (*)(cmsHPROFILE)> srgb(cmsCreate_sRGBProfile(), cmsCloseProfile);
    ASSERT_TRUE(srgb && cmsSaveProfileToFile(srgb.get(), srgb_profile.c_str()));
  }
  const struct {
    const char* fixture;
    int32_t compression;  // TIFF Compression setting
    const char* compression_read;
  } cases[] = {
      {"subsampling-420.jpg", 0, "1"}, {"subsampling-420.jpg", 6, "5"}, {"icc-prophoto.jpg", 5, "8"},
      {"icc-srgb-hp.jpg", 6, "5"},     {"camera-gps.jpg", 0, "1"},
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
    EXPECT_EQ(facts["profile"], "CMYK");
    EXPECT_EQ(facts["profile_name"], "Pictavon CMYK");
    EXPECT_EQ(facts["compression"], c.compression_read);
    for (const char* view : {"diff", "managed_diff"}) {
      SCOPED_TRACE(view);
      const std::vector<double> diff = Numbers(facts[view]);
      ASSERT_EQ(diff.size(), 3u) << facts[view];
      for (const double d : diff) EXPECT_LE(d, 2.0) << facts[view];
    }
    const double imagemagick = ImageMagickSrgbDifference(path, reference, srgb_profile);
    EXPECT_GE(imagemagick, 0.0);
    EXPECT_LE(imagemagick, 2.0);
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

  // A profile lcms2 cannot read is passed over, said, and replaced all the same.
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
  const FIICCPROFILE* attached = FreeImage_GetICCProfile(damaged.get());
  ASSERT_EQ(static_cast<size_t>(attached->size), SeparationProfile().size());
  EXPECT_EQ(std::memcmp(attached->data, SeparationProfile().data(), SeparationProfile().size()), 0);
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

// LZW and deflate at every depth: strips of about 64 KB, the predictor that suits the
// samples, the camera's tags kept, and the file read back
// by Pillow (its directory parser for floating-point samples, which it cannot decode).
// The pixels of these files are checked against other readers in the read-back test.
TEST(TiffOutput, LzwAndDeflateStripsAreCodedWithAPredictor) {
  test::InitImageLibraries();
  test::TempDir dir;
  Bitmap photo(FreeImage_Load(FIF_JPEG, PICTAVON_FIXTURES "/jpeg/camera-gps.jpg", JPEG_ACCURATE));
  ASSERT_TRUE(photo);
  const unsigned width = FreeImage_GetWidth(photo.get());
  const unsigned height = FreeImage_GetHeight(photo.get());
  const struct {
    int32_t bpp;
    const char* predictor;
    unsigned bytes_a_pixel_times_8;
  } depths[] = {{1, "1", 1}, {4, "1", 4}, {8, "1", 8}, {24, "2", 24}, {32, "2", 32}, {48, "2", 48}, {96, "3", 96}};
  const struct {
    int32_t setting;
    const char* read;
  } compressions[] = {{4, "32946"}, {5, "8"}, {6, "5"}};
  for (const auto& depth : depths) {
    for (const auto& compression : compressions) {
      SCOPED_TRACE(std::to_string(depth.bpp) + " bits, compression " + compression.read);
      Settings settings;
      settings.tiff_compression = compression.setting;
      std::vector<std::string> lines;
      std::string path;
      {
        MessageCapture capture;
        path = SaveTiff(photo.get(), depth.bpp, settings, dir.path() + "out.tiff");
        lines = capture.lines;
      }
      ASSERT_FALSE(path.empty());
      for (const std::string& line : lines) EXPECT_EQ(line.rfind("TIFF strips", 0), std::string::npos) << line;
      std::map<std::string, std::string> facts = TiffFacts(path);
      ASSERT_EQ(facts.count("unreadable"), depth.bpp == 96 ? 1u : 0u) << facts["unreadable"];
      if (depth.bpp == 96) continue;
      EXPECT_EQ(facts["compression"], compression.read);
      EXPECT_EQ(facts["predictor"], depth.predictor);
      const size_t row_bytes = (size_t{width} * depth.bytes_a_pixel_times_8 + 7) / 8;
      const size_t rows = std::stoul(facts["rows"]);
      EXPECT_EQ(rows, std::min<size_t>(height, std::max<size_t>(1, kTiffStripBytes / row_bytes)));
      EXPECT_EQ(facts["make"], "HMD Global");
    }
  }
}

// Bytes of a little-endian TIFF file under construction.
struct TiffBytes {
  std::vector<uint8_t> bytes{'I', 'I', 42, 0, 8, 0, 0, 0};

  void U16(uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    U16(tag);
    U16(type);
    U32(count);
    U32(value);
  }
};

// An uncompressed 4 x 2 grey picture: a main directory at offset 8 with `extra` entries
// besides its own nine, and `subs` links to one sub-directory of the same picture (a
// directory each time it is linked), then the 8 pixel bytes.
std::vector<uint8_t> GreyTiff(uint16_t extra = 0, uint32_t subs = 0, uint32_t next = 0) {
  TiffBytes t;
  const uint16_t entries = static_cast<uint16_t>(9 + extra + (subs > 0 ? 1 : 0));
  const uint32_t sub_at = 8 + 2 + 12 * uint32_t{entries} + 4;
  const uint32_t links_at = sub_at + 2 + 12 * 9 + 4;
  const uint32_t pixels_at = links_at + 4 * subs;
  const auto picture = [&] {
    t.Entry(256, 3, 1, 4);
    t.Entry(257, 3, 1, 2);
    t.Entry(258, 3, 1, 8);
    t.Entry(259, 3, 1, 1);
    t.Entry(262, 3, 1, 1);
    t.Entry(273, 4, 1, pixels_at);
    t.Entry(277, 3, 1, 1);
    t.Entry(278, 3, 1, 2);
    t.Entry(279, 4, 1, 8);
  };
  t.U16(entries);
  picture();
  for (uint16_t i = 0; i < extra; ++i) t.Entry(static_cast<uint16_t>(60000 + i), 3, 1, i);
  if (subs > 0) t.Entry(330, 4, subs, subs == 1 ? sub_at : links_at);
  t.U32(next);
  t.U16(9);
  picture();
  t.U32(0);
  for (uint32_t i = 0; i < subs; ++i) t.U32(sub_at);
  for (int i = 0; i < 8; ++i) t.bytes.push_back(static_cast<uint8_t>(30 * i));
  return t.bytes;
}

// Layouts that cannot be laid out anew are refused with a reason; the bounds hold at
// their limits: kMaxTiffEntries entries in a directory and kMaxTiffDirectories
// directories are taken, one more is refused.
TEST(TiffStrips, LayoutsItCannotTakeAreRefusedWithAReason) {
  std::vector<uint8_t> outside = GreyTiff();
  outside[5] = 0x10;  // the directory's offset past the end
  std::vector<uint8_t> strip_outside = GreyTiff();
  strip_outside[8 + 2 + 12 * 5 + 9] = 0x10;  // the strip's offset past the end
  std::vector<uint8_t> big_tiff = GreyTiff();
  big_tiff[2] = 43;
  std::vector<uint8_t> truncated = GreyTiff();
  truncated.resize(40);
  std::vector<uint8_t> tiles = GreyTiff();
  tiles[8 + 2 + 12 * 5] = 0x44;  // tag 273 becomes 324, TileOffsets
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool taken;
    const char* why;
  } cases[] = {
      {"sound", GreyTiff(), true, ""},
      {"empty", {}, false, "the file is shorter than a TIFF header"},
      {"not tiff", std::vector<uint8_t>(64, 'x'), false, "it is not a classic TIFF file"},
      {"BigTIFF", big_tiff, false, "it is not a classic TIFF file"},
      {"directory outside", outside, false, "a directory lies outside the file"},
      {"strip outside", strip_outside, false, "a strip lies outside the file"},
      {"tiles", tiles, false, "tag 324 links to another place in the file"},
      {"two pages", GreyTiff(0, 0, 8), false, "it has more than one page"},
      {"truncated", truncated, false, "a directory runs past the end of the file"},
      {"entries at the limit", GreyTiff(static_cast<uint16_t>(kMaxTiffEntries - 9)), true, ""},
      {"entries past the limit", GreyTiff(static_cast<uint16_t>(kMaxTiffEntries - 8)), false,
       "a directory has more than 1024 entries"},
      {"directories at the limit", GreyTiff(0, static_cast<uint32_t>(kMaxTiffDirectories - 1)), true, ""},
      {"directories past the limit", GreyTiff(0, static_cast<uint32_t>(kMaxTiffDirectories)), false,
       "it has more than 8 directories"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    std::string why;
    EXPECT_EQ(RecodeTiffStrips(c.bytes.data(), c.bytes.size(), COMPRESSION_ADOBE_DEFLATE, out, &why), c.taken) << why;
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(out.empty(), !c.taken);
  }
}

}  // namespace
}  // namespace pictavon
