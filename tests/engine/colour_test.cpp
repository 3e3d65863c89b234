/*
 * Tests the colour stages, each of which takes a Bitmap by value and a Settings and returns a
 * Bitmap. Small helpers build solid and grey pictures, read back a pixel's red value, and build
 * Settings with one stage switched on. The tests check four things. A switched-off stage hands
 * back the very same FIBITMAP untouched, and a null input gives null. Colour correction matches
 * FreeImage_AdjustColors. Deeper or 1-bit input is converted before the stage works on it, and the
 * threshold splits grey levels at a level clamped to 0..255.
 */
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdint>
#include <functional>

#include "engine/bitmap.h"
#include "engine/bitmap_test_support.h"
#include "engine/colour.h"
#include "settings/settings.h"

namespace pictavon {
namespace {

using test::Pattern;
using test::SamePixels;

using Stage = std::function<Bitmap(Bitmap, const Settings&)>;

// Fills every pixel with one colour; the fill's option 0 is FreeImage's plain fill.
Bitmap Solid(int width, int height, BYTE red, BYTE green, BYTE blue) {
  Bitmap bitmap(FreeImage_Allocate(width, height, 24));
  RGBQUAD colour{};
  colour.rgbRed = red;
  colour.rgbGreen = green;
  colour.rgbBlue = blue;
  FreeImage_FillBackground(bitmap.get(), &colour, 0);
  return bitmap;
}

// 8-bit greyscale picture, one grey level for the whole picture or one per column.
Bitmap Grey(int width, int height, const std::function<BYTE(int)>& level_of_column) {
  // FreeImage_Allocate gives an 8-bit picture a linear grey palette, so the index written is the
  // grey level itself. Every row gets the same levels because the callback sees only x.
  Bitmap bitmap(FreeImage_Allocate(width, height, 8));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      BYTE level = level_of_column(x);
      FreeImage_SetPixelIndex(bitmap.get(), x, y, &level);
    }
  }
  return bitmap;
}

// The red value of a pixel, through the palette where there is one.
int RedAt(FIBITMAP* bitmap, unsigned x, unsigned y) {
  // Paletted pictures store an index, so the colour comes from the palette entry. For a 1-bit
  // threshold result, this is how index 0 or 1 turns into the 0 or 0xFF the tests compare against.
  if (FreeImage_GetBPP(bitmap) <= 8) {
    BYTE index = 0;
    FreeImage_GetPixelIndex(bitmap, x, y, &index);
    return FreeImage_GetPalette(bitmap)[index].rgbRed;
  }
  RGBQUAD colour{};
  FreeImage_GetPixelColor(bitmap, x, y, &colour);
  return colour.rgbRed;
}

// Only the correction flag is raised here; every other field keeps the default of Settings.
Settings Correction(int32_t brightness, int32_t contrast, float gamma, bool invert) {
  Settings settings;
  settings.do_image_color_correction = 1;
  settings.image_brightness = brightness;
  settings.image_contrast = contrast;
  settings.image_gamma = gamma;
  settings.image_invert = invert ? 1 : 0;
  return settings;
}

Settings ThresholdAt(int32_t level) {
  Settings settings;
  settings.do_image_threshold = 1;
  settings.image_threshold = level;
  return settings;
}

// ---------------------------------------------------------------------------------

TEST(ColourStages, SwitchedOffReturnTheirArgumentAndPassNullThrough) {
  struct Case {
    const char* name;
    Stage stage;
  };
  const Case cases[] = {
      {"colour correction", ColorCorrectionStage},
      {"greyscale", GreyscaleStage},
      {"threshold", ThresholdStage},
  };
  // Every stage is switched on, so the null check below runs against a stage that would otherwise
  // do work.
  Settings all_on = Correction(20, 20, 2.0f, true);
  all_on.do_image_greyscale = 1;
  all_on.do_image_threshold = 1;
  all_on.image_threshold = 128;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap source = Pattern(8, 8, 24);
    // The raw pointer is kept before the move so the result can be checked to hold the same object
    // rather than a new picture.
    FIBITMAP* const original = source.get();
    // The clone is taken before the move and serves as the reference copy of the pixels.
    Bitmap untouched(FreeImage_Clone(source.get()));

    // Default Settings, where this test expects every stage flag to be off.
    Bitmap result = c.stage(std::move(source), Settings{});

    EXPECT_EQ(result.get(), original);
    EXPECT_TRUE(SamePixels(result.get(), untouched.get()));
    // A null input must come back null even with the stage switched on.
    EXPECT_FALSE(c.stage(nullptr, all_on));
  }
}

TEST(ColorCorrectionStage, NeutralValuesLeaveThePixelsUnchanged) {
  for (int bpp : {8, 24, 32}) {
    SCOPED_TRACE(bpp);
    Bitmap source = Pattern(16, 9, bpp);
    Bitmap untouched(FreeImage_Clone(source.get()));

    Bitmap result = ColorCorrectionStage(std::move(source), Correction(0, 0, 1.0f, false));

    EXPECT_TRUE(SamePixels(result.get(), untouched.get()));
  }
}

TEST(ColorCorrectionStage, PassesEachValueToFreeImage) {
  struct Case {
    int32_t brightness, contrast;
    float gamma;
    bool invert;
  };
  // Each case moves at least one value away from the neutral 0, 0, 1.0, false.
  const Case cases[] = {{30, 0, 1.0f, false}, {0, -40, 1.0f, false}, {0, 0, 1.8f, false},
                        {0, 0, 1.0f, true},   {-25, 60, 0.5f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.brightness << " " << c.contrast << " " << c.gamma << " " << c.invert);
    Bitmap source = Pattern(16, 9, 24);
    Bitmap expected(FreeImage_Clone(source.get()));
    // The expected pixels come from calling FreeImage directly on a clone, and the stage must
    // reproduce them exactly.
    ASSERT_TRUE(FreeImage_AdjustColors(expected.get(), c.brightness, c.contrast, c.gamma, c.invert ? TRUE : FALSE));
    // This guards the case: if the adjustment left the pattern unchanged, a match would prove
    // nothing.
    ASSERT_FALSE(SamePixels(expected.get(), source.get()));

    Bitmap result = ColorCorrectionStage(std::move(source), Correction(c.brightness, c.contrast, c.gamma, c.invert));

    EXPECT_TRUE(SamePixels(result.get(), expected.get()));
  }
}

TEST(ColorCorrectionStage, InvertTurnsWhiteBlack) {
  // A 1-bit picture cannot be adjusted as it is and becomes 24-bit first.
  Bitmap one_bit(FreeImage_Allocate(8, 8, 1));
  // Index 0 is black and index 1 is white. Every pixel is then set to 1, so the whole picture
  // reads white.
  RGBQUAD* palette = FreeImage_GetPalette(one_bit.get());
  palette[0] = RGBQUAD{0, 0, 0, 0};
  palette[1] = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
  for (unsigned y = 0; y < 8; ++y) {
    for (unsigned x = 0; x < 8; ++x) {
      BYTE white = 1;
      FreeImage_SetPixelIndex(one_bit.get(), x, y, &white);
    }
  }
  struct Case {
    const char* name;
    Bitmap source;
    unsigned bpp;
  };
  // Both cases expect a 24-bit result, including the 1-bit source.
  Case cases[] = {
      {"24-bit", Solid(8, 8, 0xFF, 0xFF, 0xFF), 24},
      {"1-bit", std::move(one_bit), 24},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Precondition: the input reads white before inversion.
    ASSERT_EQ(RedAt(c.source.get(), 3, 3), 0xFF);

    Bitmap result = ColorCorrectionStage(std::move(c.source), Correction(0, 0, 1.0f, true));

    ASSERT_TRUE(result);
    EXPECT_EQ(FreeImage_GetBPP(result.get()), c.bpp);
    // Inverting 0xFF gives 0 in each channel, so the result must equal an all-black 24-bit
    // picture.
    const Bitmap black = Solid(8, 8, 0, 0, 0);
    EXPECT_TRUE(SamePixels(result.get(), black.get()));
  }
}

TEST(ColourStages, BringDeeperPicturesTo24BitsFirst) {
  struct Case {
    const char* name;
    Stage stage;
    Settings settings;
    unsigned bpp;
  };
  Settings greyscale;
  greyscale.do_image_greyscale = 1;
  // Expected depths after each stage: correction 24, greyscale 8, threshold 1.
  const Case cases[] = {
      {"colour correction", ColorCorrectionStage, Correction(10, 0, 1.0f, false), 24},
      {"greyscale", GreyscaleStage, greyscale, 8},
      {"threshold", ThresholdStage, ThresholdAt(128), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 48-bit RGB16 is not FIT_BITMAP; every stage must hand back a FIT_BITMAP.
    Bitmap source(FreeImage_AllocateT(FIT_RGB16, 8, 8, 48));
    Bitmap result = c.stage(std::move(source), c.settings);
    ASSERT_TRUE(result);
    EXPECT_EQ(FreeImage_GetImageType(result.get()), FIT_BITMAP);
    EXPECT_EQ(FreeImage_GetBPP(result.get()), c.bpp);
  }
}

TEST(ThresholdStage, SplitsAGreyRampAtTheLevel) {
  // 256 columns, with column x at grey x, so each level from 0 to 255 appears once.
  Bitmap ramp = Grey(256, 2, [](int x) { return static_cast<BYTE>(x); });

  Bitmap result = ThresholdStage(std::move(ramp), ThresholdAt(128));

  ASSERT_TRUE(result);
  ASSERT_EQ(FreeImage_GetBPP(result.get()), 1u);
  for (unsigned x = 0; x < 256; ++x) {
    // Levels below 128 go black and the rest go white: x = 127 gives 0 and x = 128 gives 0xFF.
    EXPECT_EQ(RedAt(result.get(), x, 1), x < 128 ? 0 : 0xFF) << "grey " << x;
  }
}

TEST(ThresholdStage, LevelsOutOfRangeTakeTheNearestLevel) {
  struct Case {
    int32_t level;
    BYTE grey;
    int expected;
  };
  const Case cases[] = {
      {300, 200, 0},     // as 255; its low 8 bits (44) would make it white
      {-5, 0, 0xFF},     // as 0; its low 8 bits (251) would make it black
      {256, 255, 0xFF},  // as 255, not 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // Every pixel has the same grey, so any one pixel shows the outcome.
    Bitmap result = ThresholdStage(Grey(4, 4, [&](int) { return c.grey; }), ThresholdAt(c.level));
    ASSERT_TRUE(result);
    EXPECT_EQ(RedAt(result.get(), 2, 2), c.expected);
  }
}

TEST(ColourStages, GreyscaleThenThresholdGivesOneBitPicture) {
  // Dark blue on the left half, light yellow on the right.
  Bitmap source(FreeImage_Allocate(16, 4, 24));
  for (unsigned y = 0; y < 4; ++y) {
    for (unsigned x = 0; x < 16; ++x) {
      RGBQUAD colour{};
      colour.rgbRed = x < 8 ? 0x10 : 0xF0;
      colour.rgbGreen = x < 8 ? 0x10 : 0xF0;
      colour.rgbBlue = x < 8 ? 0x90 : 0x40;
      FreeImage_SetPixelColor(source.get(), x, y, &colour);
    }
  }
  // Both flags are raised in one Settings; each stage reads only its own.
  Settings settings = ThresholdAt(128);
  settings.do_image_greyscale = 1;

  Bitmap grey = GreyscaleStage(std::move(source), settings);
  ASSERT_TRUE(grey);
  EXPECT_EQ(FreeImage_GetBPP(grey.get()), 8u);
  // A min-is-black grey palette lets the threshold treat the index as the grey level.
  EXPECT_EQ(FreeImage_GetColorType(grey.get()), FIC_MINISBLACK);

  Bitmap result = ThresholdStage(std::move(grey), settings);
  ASSERT_TRUE(result);
  EXPECT_EQ(FreeImage_GetBPP(result.get()), 1u);
  // Column 0 comes from the dark blue half and must end black; column 15 comes from the light
  // yellow half and must end white.
  EXPECT_EQ(RedAt(result.get(), 0, 0), 0);
  EXPECT_EQ(RedAt(result.get(), 15, 3), 0xFF);
}

}  // namespace
}  // namespace pictavon
