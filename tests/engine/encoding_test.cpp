/*
 * Tests the encoding stage: how output settings become save flags, how automatic and explicit
 * bit-depth conversion choose and produce pixel layouts, how the exact-palette BMP writer lays out
 * its header and colour table, and whether every format in the format table writes each depth it
 * lists. The fixture builds one 64 x 48 picture and one square picture per suite, and tests clone
 * them before each conversion or save, because ConvertBitDepth and SaveOutputImage take a Bitmap
 * by move. Results are checked by reading outputs back with FreeImage or DevIL, or by parsing BMP
 * header fields directly. Tests that write use a temporary folder and check that only "out.<ext>"
 * is left in it.
 */
#include "engine/encoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "encoding_test_support.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

using test::Clone;
using test::FolderNames;
using test::ReadWithDevil;
using test::ReadWithFreeImage;
using test::StateFor;

// Reads a little-endian 32-bit value starting at byte at, so the caller must leave at least four
// bytes from there; for example bytes 76 00 00 00 give 118.
uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // Walks from the highest byte down, shifting left each time, so the byte at offset at ends up in
  // the lowest eight bits.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

// Shares the two source bitmaps across every test of the suite, so a test must never free or
// change them in place.
class Encoding : public ::testing::Test {
 protected:
  // Runs once before the first test; release() moves ownership from the Bitmap wrapper to the raw
  // static pointers, which TearDownTestSuite frees by hand.
  static void SetUpTestSuite() {
    test::InitImageLibraries();
    picture_ = test::SmallPicture().release();
    square_ = test::SmallPicture(48, 48).release();
  }
  // Frees the bitmaps released in SetUpTestSuite and resets the pointers, so nothing points at
  // freed memory afterwards.
  static void TearDownTestSuite() {
    FreeImage_Unload(picture_);
    FreeImage_Unload(square_);
    picture_ = nullptr;
    square_ = nullptr;
  }
  // SmallPicture returns null if the fixture file fails to load, so each test stops here instead
  // of crashing on a null bitmap.
  void SetUp() override {
    ASSERT_NE(picture_, nullptr);
    ASSERT_NE(square_, nullptr);
  }

  static FIBITMAP* picture_;  // 64 x 48, 24 bits
  static FIBITMAP* square_;   // 48 x 48, 24 bits
};
FIBITMAP* Encoding::picture_ = nullptr;
FIBITMAP* Encoding::square_ = nullptr;

// ---------------------------------------------------------------------------- flags

TEST_F(Encoding, SaveFlagsFollowTheOutputSettings) {
  // A format extension, the settings change to apply, and the exact flag word expected.
  struct Case {
    const char* ext;
    std::function<void(Settings&)> set;
    int32_t flags;
  };
  const auto none = [](Settings&) {};
  const Case cases[] = {
      // defaults
      {"jpg", none, 95 | JPEG_SUBSAMPLING_444},
      {"png", none, PNG_Z_NO_COMPRESSION},
      {"tiff", none, TIFF_NONE},
      {"bmp", none, 0},
      {"tga", none, 0},
      {"exr", none, EXR_NONE},
      {"jxr", none, JXR_LOSSLESS},
      {"webp", none, WEBP_LOSSLESS},
      // bmp and tga
      {"bmp", [](Settings& s) { s.bmp_compression = 1; }, BMP_SAVE_RLE},
      {"bmp", [](Settings& s) { s.bmp_compression = 7; }, 0},
      {"tga", [](Settings& s) { s.tga_compression = 1; }, TARGA_SAVE_RLE},
      {"tga", [](Settings& s) { s.tga_compression = 2; }, 0},
      // exr
      {"exr", [](Settings& s) { s.exr_compression = 1; }, EXR_ZIP},
      {"exr", [](Settings& s) { s.exr_compression = 2; }, EXR_PIZ},
      {"exr", [](Settings& s) { s.exr_compression = 3; }, EXR_PXR24},
      {"exr", [](Settings& s) { s.exr_compression = 4; }, EXR_B44},
      {"exr", [](Settings& s) { s.exr_compression = 5; }, 0},
      // jpg: quality OR chroma OR save-as
      {"jpg", [](Settings& s) { s.jpg_quality = 40; s.jpg_chroma = 1; }, 40 | JPEG_SUBSAMPLING_422},
      {"jpg", [](Settings& s) { s.jpg_chroma = 2; s.jpg_save_as = 1; }, 95 | JPEG_SUBSAMPLING_420 | JPEG_BASELINE},
      {"jpg", [](Settings& s) { s.jpg_chroma = 3; s.jpg_save_as = 2; }, 95 | JPEG_SUBSAMPLING_411 | JPEG_OPTIMIZE},
      {"jpg", [](Settings& s) { s.jpg_chroma = 4; s.jpg_save_as = 3; }, 95 | JPEG_PROGRESSIVE},
      // png
      {"png", [](Settings& s) { s.png_compression = 1; }, PNG_Z_BEST_SPEED},
      {"png", [](Settings& s) { s.png_compression = 2; s.png_interlaced = 1; }, PNG_Z_DEFAULT_COMPRESSION | PNG_INTERLACED},
      {"png", [](Settings& s) { s.png_compression = 3; }, PNG_Z_BEST_COMPRESSION},
      {"png", [](Settings& s) { s.png_compression = 9; s.png_interlaced = 1; }, PNG_INTERLACED},
      // tiff: compression OR colour model
      {"tiff", [](Settings& s) { s.tiff_compression = 1; }, TIFF_CCITTFAX3},
      {"tiff", [](Settings& s) { s.tiff_compression = 2; }, TIFF_CCITTFAX4},
      {"tiff", [](Settings& s) { s.tiff_compression = 3; }, TIFF_PACKBITS},
      {"tiff", [](Settings& s) { s.tiff_compression = 4; }, TIFF_DEFLATE},
      {"tiff", [](Settings& s) { s.tiff_compression = 5; }, TIFF_ADOBE_DEFLATE},
      {"tiff", [](Settings& s) { s.tiff_compression = 6; s.tiff_color_model = 1; }, TIFF_LZW | TIFF_CMYK},
      {"tiff", [](Settings& s) { s.tiff_compression = 7; s.tiff_color_model = 2; }, TIFF_JPEG},
      {"tiff", [](Settings& s) { s.tiff_compression = 8; }, TIFF_LOGLUV},
      {"tiff", [](Settings& s) { s.tiff_compression = 9; }, 0},
      // formats without options ignore every setting
      {"gif", [](Settings& s) { s.bmp_compression = 1; s.jpg_quality = 10; }, 0},
      {"psd", none, 0},
  };
  // A fresh Settings per case keeps one case's changes out of the next; streaming the extension
  // labels any failure.
  for (const Case& c : cases) {
    Settings settings;
    c.set(settings);
    EXPECT_EQ(BuildSaveFlags(c.ext, settings), c.flags) << c.ext;
  }
}

// ---------------------------------------------------------------------------- depths

TEST_F(Encoding, AutoDepthIsTheFirstListedDepthThatHoldsTheSource) {
  // Expected auto depth for a 24-bit source, keyed by extension: float formats go to 96, and psd
  // and dds to 32.
  const std::map<std::string, int32_t> for_24 = {
      {"bmp", 24}, {"ico", 24}, {"j2k", 24}, {"jng", 24}, {"jp2", 24}, {"jpg", 24}, {"jxr", 24},
      {"png", 24}, {"ppm", 24}, {"tga", 24}, {"tiff", 24}, {"webp", 24}, {"xpm", 24}, {"pcx", 24},
      {"psd", 32}, {"dds", 32}, {"exr", 96}, {"hdr", 96}, {"pfm", 96}, {"gif", 8}, {"pgm", 8},
      {"pbm", 1}, {"wbmp", 1}};
  // Ties the map to the live format table, so adding a format without an entry here fails the
  // test.
  ASSERT_EQ(for_24.size(), FormatTable().Size());
  for (const auto& [ext, depth] : for_24) {
    EXPECT_EQ(ChooseAutoBitDepth(ext, 24), depth) << ext;
    // Wrapping the list in commas matches 8 only as a whole item: "8,24" becomes ",8,24," and
    // matches, while "48,96" becomes ",48,96," and does not.
    const bool lists_8 = ("," + FindFormat(ext)->bit_depths + ",").find(",8,") != std::string::npos;
    if (lists_8) {
      EXPECT_EQ(ChooseAutoBitDepth(ext, 8), 8) << ext;
    }
  }
  // Bmp at 1 bit keeps 1, 96 bits falls back to 32, ppm lifts an 8-bit source to 24, and an
  // unknown extension gives 0.
  EXPECT_EQ(ChooseAutoBitDepth("bmp", 1), 1);
  EXPECT_EQ(ChooseAutoBitDepth("bmp", 96), 32);  // nothing holds it: the last entry
  EXPECT_EQ(ChooseAutoBitDepth("ppm", 8), 24);
  EXPECT_EQ(ChooseAutoBitDepth("xyz", 24), 0);
}

// With target 0, StateFor marks the depth as auto and records a 24-bit source.
TEST_F(Encoding, AutoDepthUsesTheSourceDepthAndKeepsAMatchingBitmap) {
  // A 24-bit source saved as png stays the same bitmap: no quantising.
  ConversionState state = StateFor("png", "/nonexistent/", 0);
  Bitmap bitmap = Clone(picture_);
  FIBITMAP* const before = bitmap.get();
  bitmap = ConvertBitDepth(std::move(bitmap), state);
  // Same FIBITMAP pointer means the bitmap was passed through, with no copy and no quantising.
  EXPECT_EQ(bitmap.get(), before);
  EXPECT_EQ(state.target_bpp, 24);

  // The stored source depth counts, not the depth the picture has now.
  state = StateFor("png", "/nonexistent/", 0);
  // The stored source depth overrides the picture's real 24 bits, so auto picks 8 and the bitmap
  // is actually reduced to 8 bits.
  state.source_bpp = 8;
  bitmap = ConvertBitDepth(Clone(picture_), state);
  EXPECT_EQ(state.target_bpp, 8);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(FreeImage_GetBPP(bitmap.get()), 8u);

  // An 8-bit greyscale source stays unchanged for a format that lists 8.
  Bitmap grey(FreeImage_Load(FIF_JPEG, PICTAVON_FIXTURES "/jpeg/greyscale.jif", 0));
  ASSERT_TRUE(grey);
  ASSERT_EQ(FreeImage_GetBPP(grey.get()), 8u);
  // One greyscale bitmap goes through every format in turn, and each pass must hand the same
  // pointer back.
  for (const char* ext : {"gif", "tiff", "jpg", "png"}) {
    state = StateFor(ext, "/nonexistent/", 0);
    state.source_bpp = 8;
    FIBITMAP* const grey_before = grey.get();
    grey = ConvertBitDepth(std::move(grey), state);
    EXPECT_EQ(grey.get(), grey_before) << ext;
    EXPECT_EQ(state.target_bpp, 8) << ext;
  }
}

// Explicit targets: 96 gives float RGB and 48 gives 16 bits per channel. At 8 bits, jpg, jp2, j2k,
// jxr and pgm get greyscale while png, gif and bmp get a palette. Tiff at 4 and pbm at 1 complete
// the table.
TEST_F(Encoding, ConversionsGiveTheDepthAndKindOfPixels) {
  struct Case {
    const char* ext;
    int32_t target;
    unsigned bpp;
    FREE_IMAGE_TYPE type;
    FREE_IMAGE_COLOR_TYPE colour;
  };
  const Case cases[] = {
      {"exr", 96, 96, FIT_RGBF, FIC_RGB},
      {"png", 48, 48, FIT_RGB16, FIC_RGB},
      {"psd", 32, 32, FIT_BITMAP, FIC_RGB},  // the alpha is opaque
      {"jpg", 8, 8, FIT_BITMAP, FIC_MINISBLACK},
      {"jp2", 8, 8, FIT_BITMAP, FIC_MINISBLACK},
      {"j2k", 8, 8, FIT_BITMAP, FIC_MINISBLACK},
      {"jxr", 8, 8, FIT_BITMAP, FIC_MINISBLACK},
      {"png", 8, 8, FIT_BITMAP, FIC_PALETTE},
      {"gif", 8, 8, FIT_BITMAP, FIC_PALETTE},
      {"pgm", 8, 8, FIT_BITMAP, FIC_MINISBLACK},  // a greymap holds grey levels, not palette indices
      {"bmp", 8, 8, FIT_BITMAP, FIC_PALETTE},
      {"tiff", 4, 4, FIT_BITMAP, FIC_PALETTE},
      {"pbm", 1, 1, FIT_BITMAP, FIC_MINISBLACK},
  };
  for (const Case& c : cases) {
    // The folder is never touched, because conversion alone writes nothing.
    ConversionState state = StateFor(c.ext, "/nonexistent/", c.target);
    Bitmap bitmap = ConvertBitDepth(Clone(picture_), state);
    ASSERT_TRUE(bitmap) << c.ext << " " << c.target;
    EXPECT_EQ(FreeImage_GetBPP(bitmap.get()), c.bpp) << c.ext << " " << c.target;
    EXPECT_EQ(FreeImage_GetImageType(bitmap.get()), c.type) << c.ext << " " << c.target;
    EXPECT_EQ(FreeImage_GetColorType(bitmap.get()), c.colour) << c.ext << " " << c.target;
  }
}

// Ico and tga expect the 555 green mask and bmp and jxr 565, starting from both a 24-bit and a
// 48-bit source; the green mask alone tells the two layouts apart.
TEST_F(Encoding, SixteenBitsAre555ForIconsAndTargaAnd565Otherwise) {
  struct Case {
    const char* ext;
    unsigned green_mask;
  };
  for (const Case& c : {Case{"ico", FI16_555_GREEN_MASK}, Case{"tga", FI16_555_GREEN_MASK},
                        Case{"bmp", FI16_565_GREEN_MASK}, Case{"jxr", FI16_565_GREEN_MASK}}) {
    for (const bool from_48 : {false, true}) {
      ConversionState state = StateFor(c.ext, "/nonexistent/", 16);
      // FreeImage_ConvertToRGB16 returns a new bitmap that the wrapper owns, so picture_ itself
      // stays 24-bit.
      Bitmap source = from_48 ? Bitmap(FreeImage_ConvertToRGB16(picture_)) : Clone(picture_);
      Bitmap bitmap = ConvertBitDepth(std::move(source), state);
      ASSERT_TRUE(bitmap) << c.ext << (from_48 ? " from 48 bits" : "");
      EXPECT_EQ(FreeImage_GetBPP(bitmap.get()), 16u) << c.ext;
      EXPECT_EQ(FreeImage_GetGreenMask(bitmap.get()), c.green_mask) << c.ext;
    }
  }
}

// A null input gives no bitmap, and so does a target of 12, which no conversion handles; the
// cloned input is consumed either way.
TEST_F(Encoding, NoBitmapForANullInputOrAnUnknownDepth) {
  ConversionState state = StateFor("png", "/nonexistent/", 24);
  EXPECT_FALSE(ConvertBitDepth(nullptr, state));
  state.target_bpp = 12;
  EXPECT_FALSE(ConvertBitDepth(Clone(picture_), state));
  // Even an unknown depth lets a bitmap of that very depth pass (nothing to convert).
  state = StateFor("xyz", "/nonexistent/", 0);
  EXPECT_FALSE(ConvertBitDepth(Clone(picture_), state));
  // ChooseAutoBitDepth gives 0 for this unknown extension, so the auto target stays 0 and no
  // bitmap comes back.
  EXPECT_EQ(state.target_bpp, 0);
}

// ---------------------------------------------------------------------------- palette

// An 8-bit bitmap of width x height whose pixel (x, y) is index(x, y); y counts from the
// top row.
Bitmap IndexedBitmap(unsigned width, unsigned height, const std::function<BYTE(unsigned, unsigned)>& index) {
  // An 8-bit allocation carries a 256-entry palette. Each entry gets a distinct colour (red i,
  // green 255 - i, blue i * 7 truncated to a byte), so index 3 is (3, 252, 21) and an index can be
  // recovered from a colour.
  Bitmap bitmap(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8));
  RGBQUAD* palette = FreeImage_GetPalette(bitmap.get());
  for (unsigned i = 0; i < 256; ++i) {
    palette[i].rgbRed = static_cast<BYTE>(i);
    palette[i].rgbGreen = static_cast<BYTE>(255 - i);
    palette[i].rgbBlue = static_cast<BYTE>(i * 7);
    palette[i].rgbReserved = 0;
  }
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap.get(), static_cast<int>(height - 1 - y));
    for (unsigned x = 0; x < width; ++x) row[x] = index(x, y);
  }
  return bitmap;
}

// The count is the highest index used plus one: all zeros give 1, a 200 gives 201, and a 24-bit
// picture or null gives 0.
TEST_F(Encoding, UsedPaletteEntriesCountUpToTheHighestIndex) {
  EXPECT_EQ(CountUsedPaletteEntries(IndexedBitmap(5, 3, [](unsigned, unsigned) { return BYTE{0}; }).get()), 1);
  // The highest index sits in the last pixel of the top row of an odd width; the row's
  // padding bytes hold a higher value that must not count.
  Bitmap odd = IndexedBitmap(5, 3, [](unsigned x, unsigned y) { return BYTE(x == 4 && y == 0 ? 200 : 3); });
  FreeImage_GetScanLine(odd.get(), 1)[6] = 250;  // alignment byte of a middle row
  EXPECT_EQ(CountUsedPaletteEntries(odd.get()), 201);
  // Width 4 needs no padding; every pixel at 255 reaches the maximum of 256.
  EXPECT_EQ(CountUsedPaletteEntries(IndexedBitmap(4, 1, [](unsigned, unsigned) { return BYTE{255}; }).get()), 256);
  EXPECT_EQ(CountUsedPaletteEntries(picture_), 0);
  EXPECT_EQ(CountUsedPaletteEntries(nullptr), 0);
}

TEST_F(Encoding, ExactPaletteBmpHoldsOnlyTheUsedColours) {
  // 37 index bytes round up to the next multiple of four, 40, leaving 3 padding bytes per row.
  constexpr unsigned kWidth = 37;  // rows padded to 40 bytes
  constexpr unsigned kHeight = 9;
  // (x + 3y) mod 16 uses all sixteen indices 0 to 15, so the written table must hold exactly 16
  // entries.
  const auto index = [](unsigned x, unsigned y) { return BYTE((x + 3 * y) % 16); };
  for (const int32_t rle : {0, 1}) {
    SCOPED_TRACE(rle ? "RLE" : "plain");
    test::TempDir dir;
    Settings settings;
    // Selects the exact colour table for 8-bit bmp; the loop tries it both uncompressed and with
    // RLE.
    settings.bmp_color_table = 1;
    settings.bmp_compression = rle;
    const ConversionState state = StateFor("bmp", dir.path(), 8, settings);
    ASSERT_TRUE(SaveOutputImage(IndexedBitmap(kWidth, kHeight, index), settings, state));
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"out.bmp"});

    const std::string file = test::ReadFile(state.output_path);
    // 118 bytes is the 14-byte file header, the 40-byte info header and 16 four-byte palette
    // entries.
    ASSERT_GE(file.size(), 118u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(Le32(file, 2), file.size());                  // bfSize
    EXPECT_EQ(Le32(file, 10), 118u);                        // bfOffBits = 54 + 16 * 4
    EXPECT_EQ(Le32(file, 14), 40u);                         // biSize
    EXPECT_EQ(Le32(file, 18), kWidth);
    EXPECT_EQ(Le32(file, 22), kHeight);
    // biCompression is 0 for plain rows and 1 for RLE8, which equals the loop value.
    EXPECT_EQ(Le32(file, 30), static_cast<uint32_t>(rle));  // biCompression
    EXPECT_EQ(Le32(file, 34), file.size() - 118);           // biSizeImage
    EXPECT_EQ(Le32(file, 46), 16u);                         // biClrUsed
    EXPECT_EQ(Le32(file, 50), 16u);                         // biClrImportant
    if (!rle) {
      // Uncompressed rows give 9 x 40 = 360 pixel bytes, 478 in all.
      EXPECT_EQ(file.size(), 118u + 40u * kHeight);
    }

    // The pictures read back pixel for pixel: FreeImage for plain rows, DevIL for RLE8
    // (FreeImage cannot read RLE8).
    Bitmap expected = IndexedBitmap(kWidth, kHeight, index);
    const RGBQUAD* palette = FreeImage_GetPalette(expected.get());
    if (!rle) {
      Bitmap back(FreeImage_Load(FIF_BMP, state.output_path.c_str(), 0));
      ASSERT_TRUE(back);
      ASSERT_EQ(FreeImage_GetBPP(back.get()), 8u);
      const RGBQUAD* back_palette = FreeImage_GetPalette(back.get());
      for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
          BYTE got = 0;
          // GetPixelIndex counts y from the bottom, so the row is flipped back. Only the three
          // colour bytes of each RGBQUAD are compared, leaving out rgbReserved.
          FreeImage_GetPixelIndex(back.get(), x, kHeight - 1 - y, &got);
          ASSERT_LT(got, 16) << x << "," << y;
          const RGBQUAD& want = palette[index(x, y)];
          ASSERT_EQ(std::memcmp(&back_palette[got], &want, 3), 0) << x << "," << y;
        }
      }
    } else {
      // The DevIL image must be bound before ilLoad, and the origin is read before ilDeleteImages
      // removes the image.
      ILuint name = 0;
      ilGenImages(1, &name);
      ilBindImage(name);
      ASSERT_TRUE(ilLoad(IL_BMP, state.output_path.c_str()));
      ASSERT_EQ(ilGetInteger(IL_IMAGE_WIDTH), static_cast<ILint>(kWidth));
      ASSERT_EQ(ilGetInteger(IL_IMAGE_HEIGHT), static_cast<ILint>(kHeight));
      std::vector<ILubyte> rgb(kWidth * kHeight * 3);
      ilCopyPixels(0, 0, 0, kWidth, kHeight, 1, IL_RGB, IL_UNSIGNED_BYTE, rgb.data());
      const bool top_down = ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_UPPER_LEFT;
      ilDeleteImages(1, &name);
      for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
          // DevIL may report either origin, so the row is flipped only for a bottom-left origin.
          const unsigned row = top_down ? y : kHeight - 1 - y;
          const ILubyte* got = &rgb[(row * kWidth + x) * 3];
          const RGBQUAD& want = palette[index(x, y)];
          ASSERT_EQ(got[0], want.rgbRed) << x << "," << y;
          ASSERT_EQ(got[1], want.rgbGreen) << x << "," << y;
          ASSERT_EQ(got[2], want.rgbBlue) << x << "," << y;
        }
      }
    }
  }
}

// An exact table requested at 24 bits writes no table at all: the pixel data starts at 54.
TEST_F(Encoding, ExactColourTableAppliesOnlyToEightBitBmp) {
  test::TempDir dir;
  Settings settings;
  settings.bmp_color_table = 1;
  const ConversionState state = StateFor("bmp", dir.path(), 24, settings);
  ASSERT_TRUE(SaveOutputImage(Clone(picture_), settings, state));
  const std::string file = test::ReadFile(state.output_path);
  EXPECT_EQ(Le32(file, 10), 54u);  // no colour table at all
  // 64 pixels x 3 bytes is 192, already a multiple of four, so 48 rows give 9216 bytes plus the
  // 54-byte header.
  EXPECT_EQ(file.size(), 54u + 64u * 3u * 48u);

  // With the full colour table, FreeImage's own 8-bit writer keeps all 256 entries.
  test::TempDir full;
  settings.bmp_color_table = 0;
  const ConversionState full_state = StateFor("bmp", full.path(), 8, settings);
  ASSERT_TRUE(SaveOutputImage(IndexedBitmap(8, 2, [](unsigned, unsigned) { return BYTE{1}; }),
                              settings, full_state));
  // 54 + 256 x 4 = 1078: the full table keeps every palette entry even though only index 1 is
  // used.
  EXPECT_EQ(Le32(test::ReadFile(full_state.output_path), 10), 1078u);
}

TEST_F(Encoding, ExactPaletteNeedsAnEightBitPicture) {
  // Prefilled so that clearing the output on failure can be observed.
  std::vector<uint8_t> bytes{1, 2, 3};
  SaveError err;
  // A 24-bit picture is refused with an empty buffer and a message; null is refused too.
  EXPECT_FALSE(EncodeBmpExactPalette(picture_, 0, bytes, &err));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(err.message.empty());
  EXPECT_FALSE(EncodeBmpExactPalette(nullptr, 0, bytes, &err));
}

// ---------------------------------------------------------------------------- every format

// Every format at every depth it offers writes a file that reads back with the size of
// the picture and the depth asked for.
TEST_F(Encoding, EveryFormatWritesEveryOfferedDepth) {
  // Depths that a reader reports differently from the depth written.
  const std::map<std::pair<std::string, int32_t>, unsigned> read_as = {
      // a fully opaque alpha channel is not stored
      {{"png", 32}, 24u},
      {{"webp", 32}, 24u},
  };
  // Collects the extensions first and then tests each one outside the ForEach callback.
  std::vector<std::string> formats;
  FormatTable().ForEach([&](const std::string& ext, const FormatEntry&) { formats.push_back(ext); });
  for (const std::string& ext : formats) {
    if (ext == "jxr") continue;  // read back through jxrlib in its own tests
    // bit_depths is a comma-separated list, and getline splits it into one item per depth.
    std::stringstream depths(FindFormat(ext)->bit_depths);
    std::string item;
    while (std::getline(depths, item, ',')) {
      const int32_t depth = std::stoi(item);
      SCOPED_TRACE(ext + " at " + item + " bits");
      test::TempDir dir;
      Settings settings;
      ConversionState state = StateFor(ext, dir.path(), depth, settings);
      // FreeImage writes only square icons.
      FIBITMAP* const source = ext == "ico" ? square_ : picture_;
      Bitmap bitmap = ConvertBitDepth(Clone(source), state);
      ASSERT_TRUE(bitmap);
      SaveError err;
      ASSERT_TRUE(SaveOutputImage(std::move(bitmap), settings, state, &err)) << err.message;
      // Exactly one file named "out.<ext>" must remain, so any temporary file has been moved or
      // removed.
      EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"out." + ext});

      const auto found = read_as.find({ext, depth});
      // The read_as map overrides the expected depth; otherwise the file must read back at the
      // depth written.
      const unsigned expected_bpp = found != read_as.end() ? found->second : static_cast<unsigned>(depth);
      // DevIL formats are read by DevIL with the writer id as its type. Others go through
      // FreeImage, with wbmp as the fallback for a file it cannot identify.
      const test::ReadBack back = IsDevilFormat(ext)
                                      ? ReadWithDevil(state.output_path, static_cast<ILenum>(state.format_id))
                                      : ReadWithFreeImage(state.output_path, FIF_WBMP);
      ASSERT_TRUE(back.loaded);
      EXPECT_EQ(back.width, FreeImage_GetWidth(source));
      EXPECT_EQ(back.height, FreeImage_GetHeight(source));
      EXPECT_EQ(back.bpp, expected_bpp);
    }
  }
}

// A flat picture (a white page, a black frame) piles the whole block into one
// coefficient or one run; no writer may fail or end the process on it.
TEST_F(Encoding, EveryFormatWritesFlatPicturesAtEveryOfferedDepth) {
  std::vector<std::string> formats;
  FormatTable().ForEach([&](const std::string& ext, const FormatEntry&) { formats.push_back(ext); });
  // Runs every format on an all-white picture and then an all-black one.
  for (const BYTE level : {BYTE{255}, BYTE{0}}) {
    for (const std::string& ext : formats) {
      // Icons reach the writer at most 128 pixels a side (the pipeline's icon limit).
      const int side = ext == "ico" ? 128 : 256;
      Bitmap flat(FreeImage_Allocate(side, side, 24));
      ASSERT_TRUE(flat);
      // The same level in all three channels gives a grey, white or black, flat picture.
      RGBQUAD fill{level, level, level, 0};
      ASSERT_TRUE(FreeImage_FillBackground(flat.get(), &fill, 0));
      std::stringstream depths(FindFormat(ext)->bit_depths);
      std::string item;
      while (std::getline(depths, item, ',')) {
        SCOPED_TRACE(ext + " at " + item + " bits, level " + std::to_string(level));
        test::TempDir dir;
        Settings settings;
        ConversionState state = StateFor(ext, dir.path(), std::stoi(item), settings);
        Bitmap bitmap = ConvertBitDepth(Clone(flat.get()), state);
        ASSERT_TRUE(bitmap);
        SaveError err;
        // EXPECT instead of ASSERT, so one failing depth does not hide failures at the other
        // depths.
        EXPECT_TRUE(SaveOutputImage(std::move(bitmap), settings, state, &err)) << err.message;
        EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"out." + ext});
      }
    }
  }
}

// WebP stores each side in 14 bits: a side of 16383 pixels is written, one more fails
// with the format's limit as the reason.
TEST_F(Encoding, WebpSidesUpToItsLimit) {
  // Each case pairs a picture size with whether WebP must write it.
  const struct {
    unsigned width, height;
    bool written;
  } cases[] = {{16383, 1, true}, {1, 16383, true}, {16384, 1, false}, {1, 16384, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    test::TempDir dir;
    Settings settings;
    ConversionState state = StateFor("webp", dir.path(), 24, settings);
    Bitmap picture(FreeImage_Allocate(static_cast<int>(c.width), static_cast<int>(c.height), 24));
    ASSERT_TRUE(picture);
    SaveError err;
    EXPECT_EQ(SaveOutputImage(std::move(picture), settings, state, &err), c.written) << err.message;
    if (!c.written) {
      EXPECT_NE(err.message.find("at most 16383 pixels a side"), std::string::npos) << err.message;
      // A refused picture leaves the folder empty, with neither output nor temporary file.
      EXPECT_TRUE(FolderNames(dir.path()).empty());
    }
  }
}

}  // namespace
}  // namespace pictavon
