// JPEG 2000 outputs of pictures too small for FreeImage's writer (a side under 32
// pixels) are written through OpenJPEG with fewer resolution levels and otherwise
// FreeImage's parameters; larger ones stay with FreeImage, byte for byte.
#include "engine/jpeg2000_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap_test_support.h"
#include "encoding_test_support.h"
#include "engine/encoding.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

// A 48-bit picture in which neighbouring samples differ in both bytes.
Bitmap Pattern48(unsigned width, unsigned height) {
  Bitmap bitmap(FreeImage_AllocateT(FIT_RGB16, static_cast<int>(width), static_cast<int>(height)));
  for (unsigned y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(bitmap.get(), static_cast<int>(y)));
    for (unsigned x = 0; x < width; ++x) {
      row[x].red = static_cast<WORD>(x * 4099 + y * 257 + 1);
      row[x].green = static_cast<WORD>(x * 263 + y * 7919);
      row[x].blue = static_cast<WORD>(65535 - x * 1031 - y * 3);
    }
  }
  return bitmap;
}

// A picture of every depth the j2k and jp2 rows allow: 8-bit grey, 24, 32 with a varying
// alpha, 48.
Bitmap PatternAt(int32_t bpp, unsigned width, unsigned height) {
  if (bpp == 48) return Pattern48(width, height);
  return test::Pattern(static_cast<int>(width), static_cast<int>(height), bpp);
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> FreeImageBytes(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format) {
  EncodedImage encoded;
  if (!EncodeToMemory(bitmap, format, 0, encoded)) return {};
  return std::vector<uint8_t>(encoded.data, encoded.data + encoded.size);
}

// The decomposition levels of the codestream's COD marker; -1 without one.
int CodLevels(const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i + 13 < bytes.size(); ++i) {
    // FF 52, a two-byte length, Scod, SGcod (4 bytes), then the levels.
    if (bytes[i] == 0xFF && bytes[i + 1] == 0x52) return bytes[i + 9];
  }
  return -1;
}

struct PillowReading {
  bool read = false;
  std::string text;
  unsigned width = 0;
  unsigned height = 0;
  double pixel_diff = -1;
};

PillowReading ReadWithPillow(const std::string& path, const std::string& reference) {
  PillowReading reading;
  const std::string command = "'" PICTAVON_TOOLS "/read_back.py' pil '" + path + "' '" + reference + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return reading;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe.get()) != nullptr) reading.text += buffer;
  std::istringstream in(reading.text);
  double block_diff = 0;
  double corner = 0;
  double maxval = 0;
  reading.read = static_cast<bool>(in >> reading.width >> reading.height >> block_diff >> corner >> maxval >>
                                   reading.pixel_diff);
  return reading;
}

TEST(Jpeg2000Writer, LevelsAreTheMostTheSmallerSideAllowsUpToFive) {
  struct Case {
    unsigned width, height, levels;
  };
  const Case cases[] = {{1, 1, 0}, {2, 1, 0}, {2, 2, 1}, {7, 3, 1}, {4, 9, 2}, {31, 31, 4},
                        {16, 40, 4}, {32, 32, 5}, {4000, 3000, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(Jpeg2000Levels(c.width, c.height), c.levels) << c.width << " x " << c.height;
  }
}

// Where FreeImage can write the picture, this writer makes the very same file: the
// parameters match FreeImage's for flags 0, and only the levels can differ.
TEST(Jpeg2000Writer, MakesFreeImagesFileWhereFreeImageCanWriteIt) {
  test::InitImageLibraries();
  for (const int32_t bpp : {8, 24, 32, 48}) {
    for (const FREE_IMAGE_FORMAT format : {FIF_J2K, FIF_JP2}) {
      SCOPED_TRACE(std::to_string(bpp) + " bits, " + (format == FIF_J2K ? "j2k" : "jp2"));
      const Bitmap picture = PatternAt(bpp, 64, 48);
      const std::vector<uint8_t> expected = FreeImageBytes(picture.get(), format);
      ASSERT_FALSE(expected.empty());
      std::vector<uint8_t> ours;
      std::string why;
      ASSERT_TRUE(EncodeJpeg2000(picture.get(), format == FIF_JP2 ? Jpeg2000Kind::kJp2File : Jpeg2000Kind::kCodestream,
                                 ours, &why))
          << why;
      EXPECT_EQ(CodLevels(ours), 5);
      EXPECT_TRUE(ours == expected) << ours.size() << " bytes against FreeImage's " << expected.size();
    }
  }
}

TEST(Jpeg2000Writer, RefusesDepthsTheFormatRowsDoNotList) {
  const Bitmap sixteen(FreeImage_Allocate(5, 5, 16, FI16_565_RED_MASK, FI16_565_GREEN_MASK, FI16_565_BLUE_MASK));
  const Bitmap float_colour(FreeImage_AllocateT(FIT_RGBF, 5, 5));
  for (FIBITMAP* bitmap : {sixteen.get(), float_colour.get()}) {
    std::vector<uint8_t> out{1, 2, 3};
    std::string why;
    EXPECT_FALSE(EncodeJpeg2000(bitmap, Jpeg2000Kind::kCodestream, out, &why));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(why.empty());
  }
}

// Mean absolute difference of the samples of two pictures of one size, compared at 24
// bits (0 to 255); 999 for pictures of different sizes.
double MeanDifference(FIBITMAP* a, FIBITMAP* b) {
  const Bitmap ca(FreeImage_ConvertTo24Bits(a));
  const Bitmap cb(FreeImage_ConvertTo24Bits(b));
  const unsigned width = FreeImage_GetWidth(ca.get());
  const unsigned height = FreeImage_GetHeight(ca.get());
  if (width != FreeImage_GetWidth(cb.get()) || height != FreeImage_GetHeight(cb.get())) return 999;
  double total = 0;
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* ra = FreeImage_GetScanLine(ca.get(), static_cast<int>(y));
    const BYTE* rb = FreeImage_GetScanLine(cb.get(), static_cast<int>(y));
    for (unsigned i = 0; i < 3 * width; ++i) total += std::abs(ra[i] - rb[i]);
  }
  return total / (3.0 * width * height);
}

// Small photos at every depth, through the output route the program takes: the file is
// the right kind, has the levels its size allows and holds the picture written (at
// FreeImage's 16:1 rate, so near it, not equal), and Pillow's reader sees the very
// pixels FreeImage's reader sees.
TEST(Jpeg2000Writer, SmallPicturesAtEveryDepthReadBackInOtherReaders) {
  test::InitImageLibraries();
  test::TempDir dir;
  struct Size {
    unsigned width, height;
    // The mean difference (levels of 255) that FreeImage's 16:1 rate may leave: a
    // small picture has few bytes for its pixels once the headers are paid for (the
    // library keeps at least 30, enough for one pixel exactly).
    double tolerance;
  };
  const Size sizes[] = {{1, 1, 0.0}, {7, 3, 48.0}, {31, 31, 48.0}, {16, 40, 48.0}};
  for (const char* ext : {"j2k", "jp2"}) {
    const FormatEntry* format = FindFormat(ext);
    ASSERT_NE(format, nullptr);
    for (const int32_t bpp : {8, 24, 32, 48}) {
      ASSERT_TRUE(IsAllowedBitDepth(ext, bpp)) << ext << " " << bpp;
      for (const Size& size : sizes) {
        const std::string name = std::string(ext) + "-" + std::to_string(bpp) + "-" + std::to_string(size.width) +
                                 "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        ConversionState state = test::StateFor(ext, dir.path(), bpp);
        state.output_path = dir.path() + name + "." + ext;
        state.temp_output_path = dir.path() + name + ".part";
        const Bitmap picture = ConvertBitDepth(test::SmallPicture(size.width, size.height), state);
        ASSERT_TRUE(picture);
        SaveError err;
        ASSERT_TRUE(SaveOutputImage(test::Clone(picture.get()), Settings(), state, &err)) << err.message;

        const std::vector<uint8_t> bytes = FileBytes(state.output_path);
        EXPECT_EQ(FreeImage_GetFileType(state.output_path.c_str(), 0), static_cast<FREE_IMAGE_FORMAT>(format->writer_id));
        EXPECT_EQ(CodLevels(bytes), static_cast<int>(Jpeg2000Levels(size.width, size.height)));

        const Bitmap read(FreeImage_Load(static_cast<FREE_IMAGE_FORMAT>(format->writer_id), state.output_path.c_str(), 0));
        ASSERT_TRUE(read);
        EXPECT_EQ(FreeImage_GetImageType(read.get()), FreeImage_GetImageType(picture.get()));
        EXPECT_EQ(FreeImage_GetBPP(read.get()), FreeImage_GetBPP(picture.get()));
        EXPECT_LE(MeanDifference(read.get(), picture.get()), size.tolerance);

        // Pillow reads 16-bit JPEG 2000 samples at 8 bits, so at 48 bits only the size
        // is compared.
        const std::string reference = dir.path() + name + ".ppm";
        const Bitmap rgb(FreeImage_ConvertTo24Bits(read.get()));
        ASSERT_TRUE(FreeImage_Save(FIF_PPMRAW, rgb.get(), reference.c_str(), 0));
        const PillowReading pillow = ReadWithPillow(state.output_path, reference);
        ASSERT_TRUE(pillow.read) << pillow.text;
        EXPECT_EQ(pillow.width, size.width) << pillow.text;
        EXPECT_EQ(pillow.height, size.height) << pillow.text;
        if (bpp != 48) {
          EXPECT_EQ(pillow.pixel_diff, 0.0) << pillow.text;
        }
      }
    }
  }
}

// A picture FreeImage can write is still written by it, byte for byte; the smallest
// such picture too.
TEST(Jpeg2000Writer, LargerPicturesStayWithFreeImage) {
  test::InitImageLibraries();
  test::TempDir dir;
  for (const char* ext : {"j2k", "jp2"}) {
    for (const unsigned side : {32u, 200u}) {
      SCOPED_TRACE(std::string(ext) + " " + std::to_string(side));
      const Bitmap picture = test::Pattern(static_cast<int>(side), static_cast<int>(side * 3 / 4 + 8), 24);
      ConversionState state = test::StateFor(ext, dir.path(), 24);
      state.output_path = dir.path() + std::to_string(side) + "." + ext;
      SaveError err;
      ASSERT_TRUE(SaveOutputImage(test::Clone(picture.get()), Settings(), state, &err)) << err.message;
      const std::vector<uint8_t> expected =
          FreeImageBytes(picture.get(), static_cast<FREE_IMAGE_FORMAT>(FindFormat(ext)->writer_id));
      ASSERT_FALSE(expected.empty());
      EXPECT_TRUE(FileBytes(state.output_path) == expected);
    }
  }
}

}  // namespace
}  // namespace pictavon
