/*
 * Tests the geometry stages applied to a decoded picture (rotation, resizing and flipping), the
 * colour and side parsing they rely on, and the size forecasts RotatedSize and
 * FastResizeReduction, which must agree with those stages. Each stage takes a Bitmap by move. It
 * returns the same handle when it has nothing to do, a new bitmap when it works, or an empty one
 * when it refuses. Many tests apply a direct FreeImage call to a copy of the same source, which
 * shows which library operation and parameters the stage picked. Small helpers build solid or
 * patterned pictures and Settings with a single feature switched on.
 */
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/bitmap.h"
#include "engine/bitmap_test_support.h"
#include "engine/geometry.h"
#include "settings/settings.h"

namespace pictavon {
namespace {

using test::Pattern;
using test::SamePixels;

// Value-initialised, so the reserved byte stays zero; SameColour ignores that byte in any case.
RGBQUAD Rgb(BYTE red, BYTE green, BYTE blue) {
  RGBQUAD colour{};
  colour.rgbRed = red;
  colour.rgbGreen = green;
  colour.rgbBlue = blue;
  return colour;
}

// One colour throughout, for tests where only corners against centre matter.
Bitmap Solid(int width, int height, RGBQUAD colour) {
  Bitmap bitmap(FreeImage_Allocate(width, height, 24));
  FreeImage_FillBackground(bitmap.get(), &colour, 0);
  return bitmap;
}

// If FreeImage cannot read the pixel, the zeroed colour comes back, which reads as black.
RGBQUAD PixelAt(FIBITMAP* bitmap, unsigned x, unsigned y) {
  RGBQUAD colour{};
  FreeImage_GetPixelColor(bitmap, x, y, &colour);
  return colour;
}

::testing::AssertionResult SameColour(RGBQUAD actual, RGBQUAD expected) {
  // Compares only red, green and blue, so a differing alpha or reserved byte never fails the
  // check. On failure the message prints both colours as decimal triples.
  if (actual.rgbRed == expected.rgbRed && actual.rgbGreen == expected.rgbGreen &&
      actual.rgbBlue == expected.rgbBlue) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "rgb(" << int{actual.rgbRed} << "," << int{actual.rgbGreen} << ","
                                       << int{actual.rgbBlue} << ") instead of rgb(" << int{expected.rgbRed}
                                       << "," << int{expected.rgbGreen} << "," << int{expected.rgbBlue} << ")";
}

// Switches rotation on. Type, angle and background text are the fields RotateStage reads, and the
// default background "000000" is black.
Settings RotationSettings(int8_t type, int32_t angle, const std::string& back_color = "000000") {
  Settings settings;
  settings.do_image_rotation = 1;
  settings.image_rotation_type = type;
  settings.transform_image_rotation = angle;
  settings.image_rotation_back_color = back_color;
  return settings;
}

// ---------------------------------------------------------------------------------
// ParseHexColor, ScaleSide

TEST(ParseHexColor, ReadsRedGreenBlueByteOrder) {
  struct Case {
    const char* text;
    int32_t colour;
  };
  // The first hex pair lands in the low byte: "a1B2c3" gives 0xC3B2A1, in either letter case. Text
  // that is not six characters gives 0 ("red", "", seven digits), and é counts as one character. A
  // pair reads only its leading hex digits, so "AG" gives 0x0A, "G0" gives 0 and "Cé" gives 0x0C.
  // The text "-10000" gives 0 for the whole colour.
  const Case cases[] = {
      {"FF0000", 0x0000FF},  {"00FF00", 0x00FF00},  {"0000FF", 0xFF0000},
      {"a1B2c3", 0xC3B2A1},  {"red", 0},            {"", 0},
      {"FF00000", 0},        {"G0FFFF", 0xFFFF00},  {"0GFFFF", 0xFFFF00},
      {"AG0000", 0x00000A},  {"-10000", 0},         {"AABBC\u00E9", 0x0CBBAA},  // é: six characters, seven bytes
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHexColor(c.text), c.colour) << c.text;
}

TEST(ScaleSide, ConvertsPixelsAndPercent) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t value;
    int8_t unit;
    int32_t current;
    int32_t pixels;
  };
  // Pixels pass through unchanged, even when negative. Percent rounds half to even: 50% of 101 is
  // 50.5, giving 50; 50% of 103 is 51.5, giving 52; 150% of 3 is 4.5, giving 4. Units 2 and -1
  // give 0. Out-of-range products clamp to the int32 limits, so -kMax percent of kMax gives
  // INT32_MIN.
  const Case cases[] = {
      {800, kUnitPixels, 1600, 800},   {-5, kUnitPixels, 1600, -5},  {50, kUnitPercent, 101, 50},
      {50, kUnitPercent, 103, 52},     {50, kUnitPercent, 640, 320}, {150, kUnitPercent, 3, 4},  // 4.5
      {50, 2, 640, 0},                 {50, -1, 640, 0},             {kMax, kUnitPercent, kMax, kMax},
      {-kMax, kUnitPercent, kMax, -kMax - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleSide(c.value, c.unit, c.current), c.pixels)
        << c.value << " unit " << int{c.unit} << " of " << c.current;
  }
}

// ---------------------------------------------------------------------------------
// RotateStage

TEST(RotateStage, SimpleQuarterTurnSwapsTheSides) {
  Bitmap source = Pattern(640, 480);
  // Built before the move, so it rotates the same pixels the stage gets. Simple rotation must
  // match FreeImage_Rotate exactly, with 640 x 480 becoming 480 x 640.
  Bitmap expected(FreeImage_Rotate(source.get(), 90.0, nullptr));

  Bitmap result = RotateStage(std::move(source), RotationSettings(kRotationSimple, 90));

  ASSERT_TRUE(result);
  EXPECT_EQ(FreeImage_GetWidth(result.get()), 480u);
  EXPECT_EQ(FreeImage_GetHeight(result.get()), 640u);
  EXPECT_TRUE(SamePixels(result.get(), expected.get()));
}

TEST(RotateStage, SimpleOddAngleGrowsTheCanvasAndFillsCornersWithTheBackground) {
  struct Case {
    const char* back_color;
    RGBQUAD corner;
  };
  // At 45 degrees the canvas grows to hold the turned rectangle. Its four corners fall outside the
  // picture and take the background, while the centre stays white. Lower-case hex works, and "red"
  // parses to 0, giving black.
  const Case cases[] = {
      {"FF0000", Rgb(0xFF, 0, 0)},
      {"0080ff", Rgb(0, 0x80, 0xFF)},
      {"red", Rgb(0, 0, 0)},  // not six characters: black
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.back_color);
    Bitmap result = RotateStage(Solid(640, 480, Rgb(0xFF, 0xFF, 0xFF)),
                                RotationSettings(kRotationSimple, 45, c.back_color));
    ASSERT_TRUE(result);
    const unsigned width = FreeImage_GetWidth(result.get());
    const unsigned height = FreeImage_GetHeight(result.get());
    EXPECT_GT(width, 640u);
    EXPECT_GT(height, 480u);
    EXPECT_TRUE(SameColour(PixelAt(result.get(), 0, 0), c.corner));
    EXPECT_TRUE(SameColour(PixelAt(result.get(), width - 1, 0), c.corner));
    EXPECT_TRUE(SameColour(PixelAt(result.get(), 0, height - 1), c.corner));
    EXPECT_TRUE(SameColour(PixelAt(result.get(), width - 1, height - 1), c.corner));
    EXPECT_TRUE(SameColour(PixelAt(result.get(), width / 2, height / 2), Rgb(0xFF, 0xFF, 0xFF)));
  }
}

TEST(RotateStage, AdvancedTurnsAboutTheCentreAndKeepsTheSize) {
  Bitmap source = Pattern(640, 480);
  // Advanced rotation must equal FreeImage_RotateEx turning about (320, 240), the centre of 640 x
  // 480, with no shift and no mask, which is why the size stays the same.
  Bitmap expected(FreeImage_RotateEx(source.get(), 30.0, 0.0, 0.0, 320.0, 240.0, FALSE));

  Bitmap result = RotateStage(std::move(source), RotationSettings(kRotationAdvanced, 30));

  ASSERT_TRUE(result);
  EXPECT_EQ(FreeImage_GetWidth(result.get()), 640u);
  EXPECT_EQ(FreeImage_GetHeight(result.get()), 480u);
  EXPECT_TRUE(SamePixels(result.get(), expected.get()));
}

TEST(RotateStage, LeavesThePictureAloneOutsideOneTo359Degrees) {
  struct Case {
    int8_t on;
    int32_t angle;
  };
  // Rotation on with 0, 360, 400 or -90 degrees, and rotation off at 90, must each give back the
  // very same handle.
  const Case cases[] = {{1, 0}, {1, 360}, {1, 400}, {1, -90}, {0, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    Settings settings = RotationSettings(kRotationSimple, c.angle);
    settings.do_image_rotation = c.on;
    Bitmap source = Pattern(64, 48, 8);
    FIBITMAP* const original = source.get();

    Bitmap result = RotateStage(std::move(source), settings);

    EXPECT_EQ(result.get(), original);
    // Shows that the angle check comes before any depth conversion.
    EXPECT_EQ(FreeImage_GetBPP(result.get()), 8u);  // not even converted to 24 bits
  }
}

TEST(RotateStage, BringsOtherDepthsTo24BitsBeforeTurning) {
  struct Case {
    const char* name;
    FREE_IMAGE_TYPE type;
    int bpp;
    int8_t rotation_type;
    unsigned expected_bpp;
  };
  // Depths other than 24 and 32 are converted to 24 bits first, including the 48-bit FIT_RGB16
  // type. A 32-bit picture keeps its depth. A simple quarter turn makes 64 x 48 into 48 wide,
  // while advanced rotation keeps 64.
  const Case cases[] = {
      {"8-bit simple", FIT_BITMAP, 8, kRotationSimple, 24},
      {"8-bit advanced", FIT_BITMAP, 8, kRotationAdvanced, 24},
      {"16-bit", FIT_BITMAP, 16, kRotationSimple, 24},
      {"48-bit", FIT_RGB16, 48, kRotationSimple, 24},
      {"32-bit", FIT_BITMAP, 32, kRotationSimple, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap source(FreeImage_AllocateT(c.type, 64, 48, c.bpp));
    Bitmap result = RotateStage(std::move(source), RotationSettings(c.rotation_type, 90));
    ASSERT_TRUE(result);
    EXPECT_EQ(FreeImage_GetBPP(result.get()), c.expected_bpp);
    EXPECT_EQ(FreeImage_GetWidth(result.get()), c.rotation_type == kRotationSimple ? 48u : 64u);
  }
}

TEST(RotateStage, UnknownTypeConvertsButDoesNotTurn) {
  Bitmap source = Pattern(64, 48, 8);
  Bitmap expected(FreeImage_ConvertTo24Bits(source.get()));

  // Type 2 is neither simple nor advanced. The picture is still converted to 24 bits but not
  // turned, so the result must equal ConvertTo24Bits of the source.
  Bitmap result = RotateStage(std::move(source), RotationSettings(2, 90));

  EXPECT_TRUE(SamePixels(result.get(), expected.get()));
}

// ---------------------------------------------------------------------------------
// ResizeStage

struct ResizeCase {
  const char* name;
  int source_width, source_height;
  int32_t width;
  int8_t width_unit;
  int32_t height;
  int8_t height_unit;
  // ResizeSettings copies these two into keep_aspect_ratio and image_resize_type.
  int8_t keep_aspect;
  int8_t resize_type;
  int expected_width, expected_height;  // 0 x 0: the picture itself comes back untouched
};

// Resizing is switched on. Fields the case does not set, such as fast_resize and the resize
// algorithm, keep their Settings defaults.
Settings ResizeSettings(const ResizeCase& c) {
  Settings settings;
  settings.do_image_resize = 1;
  settings.image_width = c.width;
  settings.image_width_unit = c.width_unit;
  settings.image_height = c.height;
  settings.image_height_unit = c.height_unit;
  settings.keep_aspect_ratio = c.keep_aspect;
  settings.image_resize_type = c.resize_type;
  return settings;
}

TEST(ResizeStage, ComputesTheNewSize) {
  constexpr int8_t px = kUnitPixels;
  constexpr int8_t pc = kUnitPercent;
  constexpr int8_t all = 0;
  constexpr int8_t large = kResizeLargeImages;
  // With the aspect ratio kept, a landscape picture takes the target width and derives its height,
  // and a portrait one does the reverse. For example, 1200 x 1600 to height 600 gives 1200 * 600 /
  // 1600 = 450, and 640 x 700 gives 640 * 600 / 700 = 548.6, rounded to 549. A derived side never
  // drops below 1 (200 x 2 to width 4 gives height 1). kResizeLargeImages skips a picture only
  // when it is smaller than the target on both sides.
  const ResizeCase cases[] = {
      {"landscape keeps width", 1600, 1200, 800, px, 600, px, 1, all, 800, 600},
      {"portrait keeps height", 1200, 1600, 800, px, 600, px, 1, all, 450, 600},
      {"float ratio rounds", 1000, 900, 800, px, 600, px, 1, all, 800, 720},
      {"no aspect", 1000, 900, 800, px, 600, px, 0, all, 800, 600},
      {"large: smaller on both sides", 640, 480, 800, px, 600, px, 0, large, 0, 0},
      {"large: taller, no aspect", 640, 700, 800, px, 600, px, 0, large, 800, 600},
      {"large: taller, aspect", 640, 700, 800, px, 600, px, 1, large, 549, 600},
      {"all images: smaller grows", 640, 480, 800, px, 600, px, 0, all, 800, 600},
      {"percent ties to even", 101, 103, 50, pc, 50, pc, 0, all, 50, 52},
      {"half height only", 640, 480, 100, pc, 50, pc, 0, all, 640, 240},
      {"half height, aspect keeps it", 640, 480, 100, pc, 50, pc, 1, all, 640, 480},
      {"width 0 with aspect", 640, 480, 0, px, 600, px, 1, all, 0, 0},
      {"negative height", 640, 480, 800, px, -1, px, 0, all, 0, 0},
      {"unknown unit", 640, 480, 800, 7, 600, px, 0, all, 0, 0},
      {"same size", 640, 480, 640, px, 480, px, 0, all, 0, 0},
      {"derived side keeps a pixel", 200, 2, 4, px, 4, px, 1, all, 4, 1},
      {"derived side keeps a pixel, portrait", 2, 200, 4, px, 4, px, 1, all, 1, 4},
      {"widest allowed", 4, 4, 65535, px, 4, px, 0, all, 65535, 4},
  };
  for (const ResizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap source(FreeImage_Allocate(c.source_width, c.source_height, 24));
    FIBITMAP* const original = source.get();

    Bitmap result = ResizeStage(std::move(source), c.source_width, c.source_height, ResizeSettings(c));

    ASSERT_TRUE(result);
    // Expected 0 x 0 means the same handle comes back. That happens when there is nothing to do
    // (same size, or a picture too small in large-images mode) or when the size is unusable (a
    // zero or negative side, or an unknown unit).
    if (c.expected_width == 0) {
      EXPECT_EQ(result.get(), original);
    } else {
      EXPECT_EQ(FreeImage_GetWidth(result.get()), static_cast<unsigned>(c.expected_width));
      EXPECT_EQ(FreeImage_GetHeight(result.get()), static_cast<unsigned>(c.expected_height));
    }
  }
}

TEST(ResizeStage, RefusesPicturesTooLargeToMake) {
  constexpr int8_t px = kUnitPixels;
  constexpr int8_t pc = kUnitPercent;
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // These are refused with an empty Bitmap, not the original. A side past 65535 fails, and so does
  // 20000 x 20000, whose sides are each allowed, so the pixel count is checked too. kMax percent
  // of 4 clamps to the int32 maximum and fails like any over-wide side.
  const ResizeCase cases[] = {
      {"too wide", 4, 4, 65536, px, 4, px, 0, 0, 0, 0},
      {"too tall", 4, 4, 4, px, 100000, px, 0, 0, 0, 0},
      {"too many pixels", 4, 4, 20000, px, 20000, px, 0, 0, 0, 0},
      {"percent beyond int32", 4, 4, kMax, pc, kMax, pc, 1, 0, 0, 0},
  };
  for (const ResizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap result = ResizeStage(Bitmap(FreeImage_Allocate(c.source_width, c.source_height, 24)), c.source_width,
                                c.source_height, ResizeSettings(c));
    EXPECT_FALSE(result);
  }
}

TEST(ResizeStage, PassesTheMappedFilterToFreeImage) {
  Bitmap source = Pattern(32, 24);
  constexpr int kWidth = 13;
  constexpr int kHeight = 9;

  // The fixture must tell every filter apart, or the mapping below proves nothing.
  const FREE_IMAGE_FILTER all[] = {FILTER_BOX,        FILTER_BICUBIC,    FILTER_BILINEAR,
                                   FILTER_BSPLINE,    FILTER_CATMULLROM, FILTER_LANCZOS3};
  std::vector<Bitmap> by_filter;
  for (FREE_IMAGE_FILTER filter : all) by_filter.emplace_back(FreeImage_Rescale(source.get(), kWidth, kHeight, filter));
  for (size_t i = 0; i < by_filter.size(); ++i) {
    for (size_t j = i + 1; j < by_filter.size(); ++j) {
      ASSERT_FALSE(SamePixels(by_filter[i].get(), by_filter[j].get())) << "filters " << all[i] << " and " << all[j];
    }
  }

  struct Case {
    int8_t algorithm;
    FREE_IMAGE_FILTER filter;
  };
  // Maps the algorithm index to a filter: 0 box, 1 bilinear, 2 B-spline, 3 bicubic, 4 Catmull-Rom,
  // 5 Lanczos3. Any other value, such as 6 or -1, falls back to bicubic.
  const Case cases[] = {
      {0, FILTER_BOX},        {1, FILTER_BILINEAR},  {2, FILTER_BSPLINE},   {3, FILTER_BICUBIC},
      {4, FILTER_CATMULLROM}, {5, FILTER_LANCZOS3},  {6, FILTER_BICUBIC},   {-1, FILTER_BICUBIC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.algorithm});
    Settings settings;
    settings.do_image_resize = 1;
    settings.keep_aspect_ratio = 0;
    settings.image_width = kWidth;
    settings.image_height = kHeight;
    settings.image_resize_algorithm = c.algorithm;
    Bitmap expected(FreeImage_Rescale(source.get(), kWidth, kHeight, c.filter));

    // Works on a clone, because ResizeStage consumes its argument and source is still needed for
    // the next case's expected picture.
    Bitmap result = ResizeStage(Bitmap(FreeImage_Clone(source.get())), 32, 24, settings);

    EXPECT_TRUE(SamePixels(result.get(), expected.get()));
  }
}

TEST(ResizeStage, OffLeavesThePictureAlone) {
  Settings settings;
  settings.do_image_resize = 0;
  settings.image_width = 10;
  settings.image_height = 10;
  Bitmap source(FreeImage_Allocate(64, 48, 24));
  FIBITMAP* const original = source.get();

  // Same handle returned, although the size fields alone would have shrunk the picture to 10 x 10.
  EXPECT_EQ(ResizeStage(std::move(source), 64, 48, settings).get(), original);
}

// ---------------------------------------------------------------------------------
// The sizes the reduced decoding is chosen from

// RotatedSize foretells what RotateStage does to a picture's size, or says it cannot.
TEST(RotatedSize, AgreesWithTheRotationStage) {
  const struct {
    int8_t type;
    int32_t angle;
    bool known;
  } cases[] = {{kRotationSimple, 90, true},    {kRotationSimple, 180, true},   {kRotationSimple, 270, true},
               {kRotationSimple, 45, false},   {kRotationSimple, 1, false},    {kRotationAdvanced, 30, true},
               {kRotationAdvanced, 90, true},  {kRotationAdvanced, 359, true}, {kRotationSimple, 0, true},
               {kRotationSimple, 360, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int{c.type} << ", " << c.angle << " degrees");
    const Settings settings = RotationSettings(c.type, c.angle);
    const std::optional<PictureSize> foretold = RotatedSize(37, 22, settings);
    ASSERT_EQ(foretold.has_value(), c.known);
    if (!foretold) continue;
    Bitmap rotated = RotateStage(Pattern(37, 22), settings);
    ASSERT_TRUE(rotated);
    EXPECT_EQ(*foretold, (PictureSize{static_cast<int32_t>(FreeImage_GetWidth(rotated.get())),
                                      static_cast<int32_t>(FreeImage_GetHeight(rotated.get()))}));
  }
}

// The largest reduction that leaves the picture at least as large as the resize's
// target on both sides, once the target is at most half the picture on both sides.
TEST(FastResizeReduction, LargestThatStillCoversTheTarget) {
  constexpr int8_t px = kUnitPixels;
  constexpr int8_t pc = kUnitPercent;
  constexpr int8_t all = 0;
  constexpr int8_t large = kResizeLargeImages;
  // The reduction is 1, 2, 4 or 8, taking reduced sides rounded up. For 4000 x 3000 to 800 x 600,
  // an eighth gives 500 x 375, which is too small, and a quarter gives 1000 x 750, so 4 is chosen.
  // Width is compared with width: for portrait 3000 x 4000, a quarter gives 750 wide, below 800,
  // so 2. A side the target exceeds, or a zero target side, gives 1.
  const struct {
    ResizeCase resize;
    int32_t expected;
  } cases[] = {
      {{"800 x 600 of 4000 x 3000", 4000, 3000, 800, px, 600, px, 0, all, 0, 0}, 4},
      {{"exactly a quarter", 4000, 3000, 1000, px, 750, px, 0, all, 0, 0}, 4},
      {{"one pixel more than an eighth", 4000, 3000, 501, px, 375, px, 0, all, 0, 0}, 4},
      {{"exactly an eighth", 4000, 3000, 500, px, 375, px, 0, all, 0, 0}, 8},
      {{"tiny target", 4000, 3000, 10, px, 10, px, 0, all, 0, 0}, 8},
      {{"exactly half", 4000, 3000, 2000, px, 1500, px, 0, all, 0, 0}, 2},
      {{"one pixel more than half wide", 4000, 3000, 2001, px, 1500, px, 0, all, 0, 0}, 1},
      {{"one pixel more than half high", 4000, 3000, 2000, px, 1501, px, 0, all, 0, 0}, 1},
      {{"enlarged", 4000, 3000, 8000, px, 6000, px, 0, all, 0, 0}, 1},
      {{"small on one side only", 4000, 3000, 100, px, 3000, px, 0, all, 0, 0}, 1},
      // Odd sides: the decoder rounds a reduced side up (4001 / 4 gives 1001).
      {{"odd sides", 4001, 3001, 1001, px, 751, px, 0, all, 0, 0}, 4},
      {{"odd sides, one more", 4001, 3001, 1002, px, 751, px, 0, all, 0, 0}, 2},
      // A portrait picture against a landscape target: the short side decides.
      {{"portrait", 3000, 4000, 800, px, 600, px, 0, all, 0, 0}, 2},
      {{"percent", 4000, 3000, 20, pc, 20, pc, 0, all, 0, 0}, 4},
      {{"percent of an odd side", 4001, 3001, 25, pc, 25, pc, 0, all, 0, 0}, 4},
      // The kept aspect ratio derives the other side (600 here) before the choice.
      {{"aspect kept", 4000, 3000, 800, px, 1, px, 1, all, 0, 0}, 4},
      {{"aspect kept, portrait", 3000, 4000, 1, px, 800, px, 1, all, 0, 0}, 4},
      {{"large pictures only", 4000, 3000, 800, px, 600, px, 0, large, 0, 0}, 4},
      {{"smaller picture than the target, large only", 400, 300, 800, px, 600, px, 0, large, 0, 0}, 1},
      {{"no size", 4000, 3000, 0, px, 600, px, 0, all, 0, 0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resize.name);
    Settings settings = ResizeSettings(c.resize);
    settings.fast_resize = 1;
    EXPECT_EQ(FastResizeReduction(c.resize.source_width, c.resize.source_height, settings), c.expected);
    // With fast_resize off, the result is 1 whatever the sizes.
    settings.fast_resize = 0;
    EXPECT_EQ(FastResizeReduction(c.resize.source_width, c.resize.source_height, settings), 1);
  }
}

// The target is compared with the picture as the rotation stage leaves it.
TEST(FastResizeReduction, ComparesAfterTheRotation) {
  ResizeCase resize{"", 0, 0, 800, kUnitPixels, 600, kUnitPixels, 0, 0, 0, 0};
  const struct {
    int8_t do_rotation;
    int8_t type;
    int32_t angle;
    // A quarter turn makes 3000 x 4000 into 4000 x 3000, which allows 4 against 800 x 600. No
    // rotation, a half turn or an advanced turn keeps the portrait shape, giving 2. A simple
    // 45-degree turn cannot be foretold, so there is no reduction.
    int32_t expected;  // for a 3000 x 4000 picture
  } cases[] = {{0, kRotationSimple, 90, 2},     {1, kRotationSimple, 90, 4},   {1, kRotationSimple, 270, 4},
               {1, kRotationSimple, 180, 2},    {1, kRotationSimple, 45, 1},   {1, kRotationAdvanced, 90, 2},
               {1, kRotationAdvanced, 45, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rotation " << int{c.do_rotation} << ", type " << int{c.type} << ", "
                                      << c.angle);
    Settings settings = ResizeSettings(resize);
    settings.fast_resize = 1;
    settings.do_image_rotation = c.do_rotation;
    settings.image_rotation_type = c.type;
    settings.transform_image_rotation = c.angle;
    EXPECT_EQ(FastResizeReduction(3000, 4000, settings), c.expected);
  }
}

// ---------------------------------------------------------------------------------
// FlipStage

TEST(FlipStage, MirrorsInPlace) {
  constexpr unsigned kWidth = 5;
  constexpr unsigned kHeight = 3;
  struct Case {
    int8_t horizontal, vertical;
  };
  // {0, 0} checks that no flip leaves every pixel in place. The loop compares each output pixel
  // with the original at the mirrored position on the flipped axes.
  const Case cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "horizontal " << int{c.horizontal} << " vertical " << int{c.vertical});
    Settings settings;
    settings.do_image_flip_horizontal = c.horizontal;
    settings.do_image_flip_vertical = c.vertical;
    Bitmap source = Pattern(kWidth, kHeight);
    Bitmap original(FreeImage_Clone(source.get()));
    FIBITMAP* const handle = source.get();

    Bitmap result = FlipStage(std::move(source), settings);

    // A flip works in place, so the handle that comes back must be the one passed in.
    ASSERT_EQ(result.get(), handle);
    for (unsigned y = 0; y < kHeight; ++y) {
      for (unsigned x = 0; x < kWidth; ++x) {
        const unsigned from_x = c.horizontal != 0 ? kWidth - 1 - x : x;
        const unsigned from_y = c.vertical != 0 ? kHeight - 1 - y : y;
        ASSERT_TRUE(SameColour(PixelAt(result.get(), x, y), PixelAt(original.get(), from_x, from_y)))
            << "at " << x << "," << y;
      }
    }
  }
}

// Uses an odd 7 x 4 picture, so a wrong middle column would show. Both flips together must match
// FreeImage's half turn pixel for pixel.
TEST(FlipStage, BothFlipsEqualAHalfTurn) {
  Bitmap source = Pattern(7, 4);
  Bitmap half_turn(FreeImage_Rotate(source.get(), 180.0, nullptr));
  Settings settings;
  settings.do_image_flip_horizontal = 1;
  settings.do_image_flip_vertical = 1;

  Bitmap result = FlipStage(std::move(source), settings);

  EXPECT_TRUE(SamePixels(result.get(), half_turn.get()));
}

// Every feature is on, so each stage reaches its work path, yet an empty Bitmap must still come
// back empty.
TEST(GeometryStages, PassNullThrough) {
  Settings settings = RotationSettings(kRotationSimple, 90);
  settings.do_image_resize = 1;
  settings.image_width = 10;
  settings.image_height = 10;
  settings.do_image_flip_horizontal = 1;
  settings.do_image_flip_vertical = 1;

  EXPECT_FALSE(RotateStage(nullptr, settings));
  EXPECT_FALSE(ResizeStage(nullptr, 64, 48, settings));
  EXPECT_FALSE(FlipStage(nullptr, settings));
}

}  // namespace
}  // namespace pictavon
