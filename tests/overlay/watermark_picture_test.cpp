// The run's prepared watermark picture: the top-left part of a PNG decoded on its own
// gives the pixels of the whole picture there, a picture prepared in parts draws what
// the whole picture draws, and a huge picture holds only what its photos need.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "overlay/image_file.h"
#include "overlay/overlay.h"
#include "overlay/png_part.h"
#include "overlay/watermark.h"
#include "overlay/watermark_picture.h"
#include "overlay_test_support.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

// ---------------- a PNG writer for any colour type, depth and interlacing ----------------

struct PngKind {
  const char* name;
  int colour_type;
  int depth;
  bool interlaced = false;
  bool transparency = false;  // a tRNS chunk
  bool gamma = false;         // a gAMA chunk
};

void PrintTo(const PngKind& kind, std::ostream* out) { *out << kind.name; }

int Channels(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

void AppendToVector(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
void FlushNothing(png_structp) {}

// Sample `c` of pixel (x, y): varies from pixel to pixel and channel to channel, and
// covers the whole range of the depth.
using SampleOf = std::function<uint32_t(int64_t x, int64_t y, int c, uint32_t top)>;

uint32_t Pattern(int64_t x, int64_t y, int c, uint32_t top) {
  return static_cast<uint32_t>((x * 37 + y * 101 + c * 53 + (x * y) % 7) % (int64_t{top} + 1));
}

// The PNG bytes of a width x height picture; libpng errors end the test program, as a
// test's own picture must be written.
std::vector<uint8_t> WritePng(const PngKind& kind, int64_t width, int64_t height, const SampleOf& sample = Pattern) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, AppendToVector, FlushNothing);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), kind.depth,
               kind.colour_type, kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const int entries = kind.colour_type == PNG_COLOR_TYPE_PALETTE ? 1 << kind.depth : 0;
  std::vector<png_color> palette(static_cast<size_t>(std::max(entries, 1)));
  for (int i = 0; i < entries; ++i)
    palette[static_cast<size_t>(i)] = {static_cast<png_byte>(i * 40 + 7), static_cast<png_byte>(255 - i * 13),
                                       static_cast<png_byte>(i * i)};
  if (entries > 0) png_set_PLTE(png, info, palette.data(), entries);
  std::vector<png_byte> alphas;
  png_color_16 grey_key{};
  if (kind.transparency) {
    if (entries > 0) {
      for (int i = 0; i < std::min(entries, 5); ++i) alphas.push_back(static_cast<png_byte>(i * 60));
      png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    } else {
      grey_key.gray = 1;
      grey_key.red = 1;
      grey_key.green = 2;
      grey_key.blue = 3;
      png_set_tRNS(png, info, nullptr, 0, &grey_key);
    }
  }
  if (kind.gamma) png_set_gAMA(png, info, 1.0 / 1.8);
  png_write_info(png, info);

  const int channels = Channels(kind.colour_type);
  const int bits = kind.depth * channels;
  const uint32_t top = kind.colour_type == PNG_COLOR_TYPE_PALETTE ? static_cast<uint32_t>(entries - 1)
                                                                  : (1u << kind.depth) - 1;
  const size_t row_bytes = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8;
  std::vector<std::vector<png_byte>> rows(static_cast<size_t>(height), std::vector<png_byte>(row_bytes, 0));
  for (int64_t y = 0; y < height; ++y) {
    png_byte* row = rows[static_cast<size_t>(y)].data();
    for (int64_t x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const uint32_t value = sample(x, y, c, top);
        const int64_t bit = (x * channels + c) * kind.depth;
        if (kind.depth == 16) {
          row[bit / 8] = static_cast<png_byte>(value >> 8);
          row[bit / 8 + 1] = static_cast<png_byte>(value);
        } else if (kind.depth == 8) {
          row[bit / 8] = static_cast<png_byte>(value);
        } else {
          row[bit / 8] = static_cast<png_byte>(row[bit / 8] | value << (8 - kind.depth - bit % 8));
        }
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

void SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// ---------------- the part of a PNG decodes to the whole picture's pixels ----------------

class PngPartTest : public ::testing::TestWithParam<PngKind> {};

TEST_P(PngPartTest, EveryPartHoldsTheWholePicturesPixels) {
  const PngKind& kind = GetParam();
  constexpr int kWidth = 37;
  constexpr int kHeight = 29;
  // A 16-bit grey picture is scaled by its lowest and highest sample: those lie
  // outside every part but the whole picture.
  const auto sample = [&](int64_t x, int64_t y, int c, uint32_t top) -> uint32_t {
    if (kind.depth == 16 && x == kWidth - 1 && y == kHeight - 1) return top;
    if (kind.depth == 16 && x == kWidth - 2 && y == kHeight - 1) return 0;
    return kind.depth == 16 ? 20000 + Pattern(x, y, c, 20000) : Pattern(x, y, c, top);
  };
  const std::vector<uint8_t> png = WritePng(kind, kWidth, kHeight, sample);
  std::vector<uint8_t> copy = png;
  std::string why;
  const RasterImage whole = DecodeWatermarkFile({}, copy, &why);
  ASSERT_TRUE(whole) << why;

  const int sizes[][2] = {{1, 1}, {5, 3}, {kWidth, 1}, {1, kHeight}, {36, 28}, {kWidth, kHeight}};
  for (const auto& size : sizes) {
    std::vector<uint8_t> part_png;
    ASSERT_TRUE(ExtractPngPart(png, size[0], size[1], part_png, &why)) << why;
    const RasterImage part = DecodeWatermarkFile({}, part_png, &why);
    ASSERT_TRUE(part) << why;
    ASSERT_GE(part.width(), size[0]);
    ASSERT_GE(part.height(), size[1]);
    EXPECT_EQ(part.source_bpp(), whole.source_bpp());
    int wrong = 0;
    for (int y = 0; y < size[1]; ++y)
      for (int x = 0; x < size[0]; ++x) wrong += part.Row(y)[x] != whole.Row(y)[x];
    EXPECT_EQ(wrong, 0) << size[0] << " x " << size[1];
  }
}

INSTANTIATE_TEST_SUITE_P(
    WatermarkPicture, PngPartTest,
    ::testing::Values(PngKind{"grey1", PNG_COLOR_TYPE_GRAY, 1}, PngKind{"grey2_interlaced", PNG_COLOR_TYPE_GRAY, 2, true},
                      PngKind{"grey4_keyed", PNG_COLOR_TYPE_GRAY, 4, false, true},
                      PngKind{"grey8_gamma", PNG_COLOR_TYPE_GRAY, 8, false, false, true},
                      PngKind{"grey16", PNG_COLOR_TYPE_GRAY, 16},
                      PngKind{"grey16_interlaced", PNG_COLOR_TYPE_GRAY, 16, true},
                      PngKind{"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
                      PngKind{"grey_alpha16_interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true},
                      PngKind{"rgb8_gamma_keyed", PNG_COLOR_TYPE_RGB, 8, false, true, true},
                      PngKind{"rgb16", PNG_COLOR_TYPE_RGB, 16},
                      PngKind{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
                      PngKind{"rgba8_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
                      PngKind{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
                      PngKind{"palette1", PNG_COLOR_TYPE_PALETTE, 1},
                      PngKind{"palette4_transparent", PNG_COLOR_TYPE_PALETTE, 4, false, true},
                      PngKind{"palette8_transparent_interlaced", PNG_COLOR_TYPE_PALETTE, 8, true, true}),
    [](const ::testing::TestParamInfo<PngKind>& param) { return std::string(param.param.name); });

// ---------------- prepared in parts, the picture draws what the whole one draws ----------------

struct DrawCase {
  const char* name;
  int photo_width;
  int photo_height;
  std::function<void(Settings&)> set;
};

void PrintTo(const DrawCase& c, std::ostream* out) { *out << c.name; }

class PreparedInPartsTest : public ::testing::TestWithParam<DrawCase> {};

std::string Difference(FIBITMAP* a, FIBITMAP* b) {
  if (FreeImage_GetWidth(a) != FreeImage_GetWidth(b) || FreeImage_GetHeight(a) != FreeImage_GetHeight(b))
    return "the sizes differ";
  int wrong = 0;
  for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y)
    wrong += std::memcmp(FreeImage_GetScanLine(a, static_cast<int>(y)), FreeImage_GetScanLine(b, static_cast<int>(y)),
                         FreeImage_GetLine(a)) != 0;
  return wrong == 0 ? "" : std::to_string(wrong) + " rows differ";
}

TEST_P(PreparedInPartsTest, DrawsWhatTheWholePictureDraws) {
  const DrawCase& c = GetParam();
  test::TempDir dir;
  Settings s;
  s.do_watermark = 2;
  s.image = dir.path() + "mark.png";
  // Larger than the photos in both directions, so that every placement cuts it.
  SaveBytes(s.image, WritePng({"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8}, 1500, 1300));
  c.set(s);
  const Bitmap photo = test::PatternPicture(c.photo_width, c.photo_height);

  // The reference: the picture read whole for the file, as without a held picture.
  ReleaseWatermarkPicture();
  const Bitmap expected =
      WatermarkStage(Bitmap(FreeImage_Clone(photo.get())), c.photo_width, c.photo_height, s, ConversionState{});
  ASSERT_TRUE(expected);

  for (const int64_t whole_pixels : {int64_t{0}, kWholeWatermarkPixels}) {
    std::string why;
    ASSERT_TRUE(LoadWatermarkPicture(s, &why, whole_pixels)) << why;
    // Twice: the second photo is served from the part the first one made.
    for (int round = 0; round < 2; ++round) {
      const Bitmap drawn =
          WatermarkStage(Bitmap(FreeImage_Clone(photo.get())), c.photo_width, c.photo_height, s, ConversionState{});
      ASSERT_TRUE(drawn);
      EXPECT_EQ(Difference(drawn.get(), expected.get()), "") << "prepared whole up to " << whole_pixels << " pixels";
    }
    ReleaseWatermarkPicture();
  }
}

INSTANTIATE_TEST_SUITE_P(
    WatermarkPicture, PreparedInPartsTest,
    ::testing::Values(
        DrawCase{"bottom_right", 640, 480, [](Settings&) {}},
        DrawCase{"top_left_no_offset", 640, 480,
                 [](Settings& s) {
                   s.image_position = 0;
                   s.image_x_offset = 0;
                   s.image_y_offset = 0;
                 }},
        DrawCase{"centre_faded_grey", 500, 700,
                 [](Settings& s) {
                   s.image_position = 4;
                   s.image_opacity = 128;
                   s.image_greyscale = 1;
                 }},
        DrawCase{"turned_45", 400, 300, [](Settings& s) { s.watermark_image_rotation = 45; }},
        DrawCase{"turned_200_bottom_left", 300, 400,
                 [](Settings& s) {
                   s.watermark_image_rotation = 200;
                   s.image_position = 6;
                   s.image_opacity = 200;
                 }},
        DrawCase{"turned_90_top_right_offsets", 700, 200,
                 [](Settings& s) {
                   s.watermark_image_rotation = 90;
                   s.image_position = 2;
                   s.image_x_offset = 50;
                   s.image_y_offset = 30;
                 }},
        DrawCase{"inside_the_frame", 600, 450,
                 [](Settings& s) {
                   s.do_frame = 1;
                   s.solid_left = 40;
                   s.solid_top = 20;
                   s.solid_right = 5;
                   s.solid_bottom = 60;
                   s.image_boundary = 1;
                   s.image_position = 7;
                 }},
        DrawCase{"offsets_past_the_photo", 300, 200,
                 [](Settings& s) {
                   s.image_position = 1;
                   s.image_x_offset = -20;
                   s.image_y_offset = 250;
                 }},
        DrawCase{"photo_larger_than_the_picture", 1600, 1400, [](Settings& s) { s.image_position = 4; }}),
    [](const ::testing::TestParamInfo<DrawCase>& param) { return std::string(param.param.name); });

// Jobs ask for parts of different sizes at once; each gets the pixels of its own.
TEST(PreparedWatermark, JobsAskingAtOnceGetTheirOwnParts) {
  test::TempDir dir;
  Settings s;
  s.do_watermark = 2;
  s.image = dir.path() + "mark.png";
  SaveBytes(s.image, WritePng({"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8}, 2500, 2100));
  std::string why;
  const auto whole = PreparedWatermark::Load(s, &why);
  ASSERT_TRUE(whole) << why;
  const auto parts = PreparedWatermark::Load(s, &why, 0);
  ASSERT_TRUE(parts) << why;
  EXPECT_EQ(parts->held_columns(), 0);  // nothing until a photo asks

  const int sizes[][2] = {{100, 80}, {1900, 300}, {2500, 2100}, {1025, 1024}, {7, 2099}, {1300, 1300}};
  std::vector<std::string> results(std::size(sizes));
  std::vector<std::thread> jobs;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    jobs.emplace_back([&, i] {
      std::string reason;
      const Bitmap got = parts->Part(sizes[i][0], sizes[i][1], &reason);
      const Bitmap want = whole->Part(sizes[i][0], sizes[i][1], &reason);
      results[i] = !got || !want ? "no part: " + reason : Difference(got.get(), want.get());
    });
  }
  for (std::thread& job : jobs) job.join();
  for (size_t i = 0; i < std::size(sizes); ++i) EXPECT_EQ(results[i], "") << sizes[i][0] << " x " << sizes[i][1];
  EXPECT_EQ(parts->held_columns(), 2500);
  EXPECT_EQ(parts->held_rows(), 2100);
  EXPECT_FALSE(parts->Part(2501, 1, &why));
  EXPECT_FALSE(parts->Part(0, 1, &why));
}

// Photos of one size turn the part once; a turned part too large to keep is made for
// each photo, and only the latest sizes are kept.
TEST(PreparedWatermark, PhotosOfOneSizeShareTheTurnedPart) {
  test::TempDir dir;
  Settings s;
  s.do_watermark = 2;
  s.image = dir.path() + "mark.png";
  SaveBytes(s.image, WritePng({"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, true}, 4100, 2000));
  std::string why;
  const auto held = PreparedWatermark::Load(s, &why, 0);
  ASSERT_TRUE(held) << why;
  const auto first = held->Turned(500, 300, 30, &why);
  ASSERT_TRUE(first && *first) << why;
  EXPECT_EQ(held->Turned(500, 300, 30, &why), first);
  const Bitmap part = held->Part(500, 300, &why);
  const Bitmap turned_now(FreeImage_Rotate(part.get(), 30, nullptr));
  EXPECT_EQ(Difference(first->get(), turned_now.get()), "");
  EXPECT_NE(held->Turned(500, 300, 31, &why), first);
  EXPECT_EQ(held->Turned(500, 300, 30, &why), first);
  EXPECT_NE(held->Turned(400, 300, 30, &why), first);
  EXPECT_NE(held->Turned(300, 300, 30, &why), first);  // the third size: the first goes
  EXPECT_NE(held->Turned(500, 300, 30, &why), first);
  // 4100 x 2000 turned by 45 degrees covers more than kMaxKeptTurnedPixels.
  const auto large = held->Turned(4100, 2000, 45, &why);
  ASSERT_TRUE(large && *large);
  EXPECT_GT(int64_t{FreeImage_GetWidth(large->get())} * FreeImage_GetHeight(large->get()),
            PreparedWatermark::kMaxKeptTurnedPixels);
  EXPECT_NE(held->Turned(4100, 2000, 45, &why), large);
}

// A picture at the bounds of a watermark (65535 pixels wide, 2^28 pixels) turned over a
// small photo: only the part the photo draws (its diagonal, 361 pixels, rounded up to
// the step) is decoded and held, never the whole.
TEST(PreparedWatermark, AHugePictureHoldsOnlyThePartItsPhotosDraw) {
  test::TempDir dir;
  Settings s;
  s.do_watermark = 2;
  s.image = dir.path() + "huge.png";
  s.watermark_image_rotation = 45;
  SaveBytes(s.image, WritePng({"palette1", PNG_COLOR_TYPE_PALETTE, 1}, RasterImage::kMaxSide, 4096,
                              [](int64_t x, int64_t y, int, uint32_t) { return static_cast<uint32_t>((x / 3 + y / 5) % 2); }));
  std::string why;
  ASSERT_TRUE(LoadWatermarkPicture(s, &why)) << why;
  const auto held = HeldWatermarkPicture();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->width(), RasterImage::kMaxSide);
  EXPECT_EQ(held->height(), 4096);
  for (const int rotation : {45, 0}) {
    s.watermark_image_rotation = rotation;
    const Bitmap drawn = WatermarkStage(test::SolidPicture(300, 200, test::kWhite), 300, 200, s, ConversionState{});
    ASSERT_TRUE(drawn) << rotation;
    EXPECT_EQ(held->held_columns(), 2 * kWatermarkPartStep) << rotation;
    EXPECT_EQ(held->held_rows(), 2 * kWatermarkPartStep) << rotation;
  }
  ReleaseWatermarkPicture();
}

// Damage past the first row: the run starts, and a photo that needs the damaged rows
// fails with the reason while the others are drawn. Damage in the first row stops the
// run before it starts.
TEST(PreparedWatermark, DamageIsMetWhereThePictureIsDecoded) {
  test::TempDir dir;
  Settings s;
  s.do_watermark = 2;
  s.image_position = 0;
  s.image = dir.path() + "cut.png";
  const std::vector<uint8_t> png = WritePng({"rgb8", PNG_COLOR_TYPE_RGB, 8}, 2000, 3000);
  // Most of the pixel data, and the end of the file, cut off.
  SaveBytes(s.image, std::vector<uint8_t>(png.begin(), png.begin() + static_cast<ptrdiff_t>(png.size() * 2 / 3)));
  std::string why;
  ASSERT_TRUE(LoadWatermarkPicture(s, &why, 0)) << why;
  EXPECT_TRUE(WatermarkStage(test::SolidPicture(400, 300, test::kWhite), 400, 300, s, ConversionState{}));
  EXPECT_FALSE(WatermarkStage(test::SolidPicture(1000, 2900, test::kWhite), 1000, 2900, s, ConversionState{}));
  ReleaseWatermarkPicture();

  // The signature, the header chunk and the start of the pixel data.
  SaveBytes(s.image, std::vector<uint8_t>(png.begin(), png.begin() + 60));
  EXPECT_FALSE(LoadWatermarkPicture(s, &why, 0));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(HeldWatermarkPicture());
}

}  // namespace
}  // namespace pictavon
