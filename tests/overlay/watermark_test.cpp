// The text and image watermarks: text expansion, layout, rendering, the image overlay
// and the stage around them.
#include <gtest/gtest.h>

#include <string>

#include "engine/formats.h"
#include "overlay/overlay.h"
#include "overlay/placement.h"
#include "overlay/watermark.h"
#include "overlay_test_support.h"
#include "platform/drawing.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

using test::At;
using test::Rgb;

using test::kBlack;
using test::kWhite;

// ---------------- text expansion and layout ----------------

struct ExpandCase {
  const char* text;
  bool auto_bpp;
  const char* extension;
  int target_bpp;
  const char* expected;
};

void PrintTo(const ExpandCase& c, std::ostream* out) { *out << "\"" << c.text << "\""; }

class ExpandWatermarkTextTest : public ::testing::TestWithParam<ExpandCase> {
 protected:
  void SetUp() override { BuildFormatTable(); }
};

TEST_P(ExpandWatermarkTextTest, FillsPlaceholdersForTheFile) {
  const ExpandCase& c = GetParam();
  Settings s;
  s.text = c.text;
  ConversionState state;
  // The folder and the upper-case extension are dropped from %filename%, leaving "Holiday Photo"
  // with its space, and [U] upper-cases that whole name.
  state.current_file = "/pics/Holiday Photo.JPG";
  state.output_extension = c.extension;
  // %n% prints this counter zero-padded to five digits, so 7 becomes "00007".
  state.file_counter = 7;
  state.source_bpp = 24;
  state.auto_bpp = c.auto_bpp;
  state.target_bpp = c.target_bpp;
  state.image_width = 1;  // the stage's own size wins
  // The 640 x 480 passed here is what %WIDTH%x%height% prints, and placeholder names match in any
  // case.
  EXPECT_EQ(ExpandWatermarkText(s, state, 640, 480), c.expected);
}

// A % that starts no known placeholder stays as written, as in "100% sure" and the unclosed "%n".
// %EOL% is kept for layout to split lines later, while the %n% right after it is still filled in.
INSTANTIATE_TEST_SUITE_P(
    Watermark, ExpandWatermarkTextTest,
    ::testing::Values(ExpandCase{"%filename% %WIDTH%x%height% #%n%", true, "png", 0, "Holiday Photo 640x480 #00007"},
                      ExpandCase{"%Filename[U]%.%ext%", true, "png", 0, "HOLIDAY PHOTO.png"},
                      ExpandCase{"%bpp% bits", true, "gif", 0, "8 bits"},  // the automatic depth for gif
                      ExpandCase{"%bpp% bits", false, "gif", 32, "32 bits"},
                      ExpandCase{"100% sure", true, "png", 0, "100% sure"},
                      ExpandCase{"%n", true, "png", 0, "%n"},
                      ExpandCase{"a%EOL%%n%", true, "png", 0, "a%EOL%00007"},
                      ExpandCase{"", true, "png", 0, ""}));

struct AlignCase {
  int alignment, line, block, padding, expected;
};

// The expectations fit left = padding, centre = (block - line) / 2 rounded away from zero with no
// padding, right = block - line - padding, and 0 for an unknown alignment. For example, centre
// gives (101 - 40) / 2 = 30.5, so 31, and right gives 101 - 40 - 5 = 56.
TEST(TextAlignXTest, PlacesLinesByAlignment) {
  const AlignCase cases[] = {
      {0, 40, 101, 5, 5},   {1, 40, 101, 5, 31},  // 30.5 rounds away from zero
      {1, 40, 100, 5, 30},  {1, 42, 41, 0, -1},   // -0.5 too
      {2, 40, 101, 5, 56},  {7, 40, 101, 5, 0},
  };
  for (const AlignCase& c : cases) {
    Settings s;
    s.text_alignment = static_cast<int8_t>(c.alignment);
    s.text_padding = c.padding;
    // The alignment and both widths are streamed so a failing row names itself.
    EXPECT_EQ(TextAlignX(c.line, c.block, s), c.expected) << c.alignment << " " << c.line << " " << c.block;
  }
}

class WatermarkFontTest : public ::testing::Test {
 protected:
  // Every test in the fixture needs Arial at size 16, and the assertion message names the missing
  // font instead of failing later in layout.
  void SetUp() override {
    BuildFormatTable();
    settings_.font = "Arial";
    settings_.font_size = 16;
    ASSERT_TRUE(LoadWatermarkFont(settings_)) << "Arial (fonts-liberation) is not installed";
    // The loaded font is copied so that Measure works with the same face as the layout under test.
    font_ = *WatermarkFont(settings_);
  }
  // Drops the font held by LoadWatermarkFont, so the next test starts without one.
  void TearDown() override { ReleaseWatermarkFont(); }

  // Draws on a throwaway 10 x 10 raster to get the reference extent that the layout should match
  // for the same text.
  TextExtent Measure(const std::string& text) {
    RasterImage scratch = RasterImage::Create(10, 10);
    RasterSurface surface(scratch);
    surface.SelectFont(font_);
    return surface.MeasureText(text);
  }

  Settings settings_;
  Font font_;
};

// A family that cannot be found fails the load and leaves WatermarkFont empty. The expectations
// then show style 3 giving bold and italic and effect 1 giving underline, without strike-out.
TEST_F(WatermarkFontTest, MissingFamilyDoesNotLoad) {
  Settings s = settings_;
  s.font = "Pictavon No Such Family";
  EXPECT_FALSE(LoadWatermarkFont(s));
  EXPECT_FALSE(WatermarkFont(s).has_value());
  s.font_style = 3;
  s.font_effect = 1;
  s.font = "Arial";
  EXPECT_TRUE(LoadWatermarkFont(s));
  const FontRequest request = WatermarkFont(s)->request();
  EXPECT_TRUE(request.bold && request.italic && request.underline && !request.strike_out);
}

TEST_F(WatermarkFontTest, OneLineIsMeasuredAsItIs) {
  settings_.text_padding = 3;
  const TextBlock block = LayoutWatermarkText("Pictavon", settings_, font_);
  const TextExtent extent = Measure("Pictavon");
  EXPECT_EQ(block.lines.size(), 1u);
  // Padding 3 lies on each side, so the overlay is the text extent plus 6 in both directions.
  EXPECT_EQ(block.overlay_width, extent.width + 6);
  EXPECT_EQ(block.overlay_height, extent.height + 6);

  const TextBlock empty = LayoutWatermarkText("", settings_, font_);
  EXPECT_EQ(empty.block_width, 0);
}

TEST_F(WatermarkFontTest, LineBreaksStackLinesWithLeading) {
  settings_.font_leading = 4;
  settings_.text_padding = 2;
  const TextBlock block = LayoutWatermarkText("Ab%EOL%Longer line", settings_, font_);
  ASSERT_EQ(block.lines, (std::vector<std::string>{"Ab", "Longer line"}));
  const int lh = std::max(Measure("Ab").height, Measure("Longer line").height);
  // Each line after the first moves down by the tallest line height plus the leading of 4. The
  // block therefore holds one line plus one step, and the overlay adds twice the padding of 2.
  EXPECT_EQ(block.step, lh + 4);
  EXPECT_EQ(block.block_height, lh + (lh + 4));
  EXPECT_EQ(block.overlay_height, lh + (lh + 4) + 4);
  EXPECT_EQ(block.block_width, Measure("Longer line").width);

  // Empty lines still make a block of at least 10 x 10.
  settings_.text_padding = 0;
  // Lower-case %eol% splits too, and two empty lines are still widened to the 10-pixel minimum
  // block.
  const TextBlock blank = LayoutWatermarkText("%eol%", settings_, font_);
  EXPECT_EQ(blank.lines.size(), 2u);
  EXPECT_EQ(blank.block_width, 10);
}

// ---------------- text rendering through the stage ----------------

struct RenderCase {
  const char* name;
  int antialiasing;
  int back_opacity;
};

void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.name; }

// Reuses the font fixture and adds a render case as the parameter.
class TextRenderTest : public WatermarkFontTest, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(TextRenderTest, DrawsOnlyInsideTheBlock) {
  const RenderCase& c = GetParam();
  settings_.do_watermark = 1;
  settings_.text = "Hi there";
  settings_.font_color = "FFFFFF";
  settings_.back_color = "0000FF";
  settings_.back_opacity = c.back_opacity;
  settings_.text_antialiasing = static_cast<int8_t>(c.antialiasing);
  settings_.text_padding = 2;
  settings_.text_position = kTopLeft;
  const TextBlock block = LayoutWatermarkText(settings_.text, settings_, font_);

  // A 32-bit black picture of 200 x 60 goes in, and the stage is expected to return it at 24 bits.
  Bitmap picture = WatermarkStage(test::SolidPicture(200, 60, kBlack, 32), 200, 60, settings_, ConversionState{});
  ASSERT_TRUE(picture);
  EXPECT_EQ(FreeImage_GetBPP(picture.get()), 24u);
  int white = 0, blue = 0, mixed = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 200; ++x) {
      const Rgb p = At(picture.get(), x, y);
      // With kTopLeft the overlay is expected at (10, 10), sized by the layout. Every pixel
      // outside that rectangle must stay black.
      const bool inside = x >= 10 && y >= 10 && x < 10 + block.overlay_width && y < 10 + block.overlay_height;
      if (!inside) {
        ASSERT_EQ(p, kBlack) << x << "," << y;
        continue;
      }
      // Inside the overlay, pixels are sorted into pure white text, pure blue box and blends of
      // the two.
      if (p == kWhite)
        ++white;
      else if (p == (Rgb{0, 0, 255}))
        ++blue;
      else if (p != kBlack)
        ++mixed;
    }
  }
  EXPECT_GT(white, 30);
  if (c.back_opacity == 255) {
    EXPECT_GT(blue, block.overlay_width * block.overlay_height / 2);
  }
  // A box at opacity 1 must leave no pixel pure blue.
  if (c.back_opacity == 1) {
    EXPECT_EQ(blue, 0);
  }
  // Raster text has hard edges; smooth text blends its edges.
  if (c.antialiasing == 0) {
    EXPECT_EQ(mixed, 0);
  }
  if (c.antialiasing != 0) {
    EXPECT_GT(mixed, 20);
  }
}

// The case name becomes the test's suffix, so each run is reported as, say, raster_solid_box.
INSTANTIATE_TEST_SUITE_P(Watermark, TextRenderTest,
                         ::testing::Values(RenderCase{"raster_solid_box", 0, 255}, RenderCase{"raster_faint_box", 0, 1},
                                           RenderCase{"smooth_solid_box", 1, 255}, RenderCase{"smooth_faint_box", 1, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// Without an overlay (an empty text, a font that cannot be had) the picture only
// becomes 24-bit.
// Texts of up to kMaxWatermarkTextBytes are drawn, longer ones not, whether they are
// written that long or become that long when the file name is filled in.
TEST_F(WatermarkFontTest, TextsUpToTheLengthLimitAreDrawn) {
  ConversionState state;
  // The stem is 200 'n' bytes, so %filename% grows the text by 200 bytes minus the 10 of the
  // placeholder itself.
  state.current_file = "/pics/" + std::string(200, 'n') + ".jpg";
  settings_.font_size = 6;
  const std::string name = "%filename%";
  const struct {
    std::string text;
    bool drawn;
  } cases[] = {
      {std::string(kMaxWatermarkTextBytes, 'x'), true},
      {std::string(kMaxWatermarkTextBytes + 1, 'x'), false},
      {name + std::string(kMaxWatermarkTextBytes - 200, 'x'), true},
      {name + std::string(kMaxWatermarkTextBytes - 199, 'x'), false},
      {name + std::string(kMaxWatermarkTextBytes, 'x'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.text.size()) + " bytes written");
    settings_.text = c.text;
    // Raster and smooth rendering must agree on the limit.
    for (const int antialiasing : {0, 1}) {
      settings_.text_antialiasing = static_cast<int8_t>(antialiasing);
      // A null overlay means the text was not drawn.
      EXPECT_EQ(BuildTextOverlay(settings_, state, font_, 640, 480) != nullptr, c.drawn) << antialiasing;
    }
  }
}

// Even with a fully opaque background, an empty text draws no box.
TEST_F(WatermarkFontTest, AnEmptyTextOnlyChangesDepth) {
  Settings s = settings_;
  s.do_watermark = 1;
  s.text = "";
  s.back_opacity = 255;
  Bitmap picture = WatermarkStage(test::GreyPattern(40, 30), 40, 30, s, ConversionState{});
  ASSERT_TRUE(picture);
  EXPECT_EQ(FreeImage_GetBPP(picture.get()), 24u);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      // The grey level the test pattern is expected to hold at (x, y), which must come through
      // unchanged.
      const int grey = (x * 7 + y * 3) & 255;
      ASSERT_EQ(At(picture.get(), x, y), (Rgb{grey, grey, grey})) << x << "," << y;
    }
}

// A watermark that cannot be made fails the file instead of leaving it unmarked.
TEST_F(WatermarkFontTest, AWatermarkThatCannotBeMadeFailsTheFile) {
  struct {
    std::string text;
    const char* font;
  } const cases[] = {{"Visible", "Pictavon No Such Family"}, {std::string(kMaxWatermarkTextBytes + 1, 'x'), "Arial"}};
  for (const auto& c : cases) {
    // Releasing first means no font left from SetUp or the previous case is used, so the stage has
    // to load this case's font itself.
    ReleaseWatermarkFont();
    Settings s = settings_;
    s.do_watermark = 1;
    s.text = c.text;
    s.font = c.font;
    EXPECT_FALSE(WatermarkStage(test::GreyPattern(40, 30), 40, 30, s, ConversionState{})) << c.font;
  }
}

// ---------------- image watermark ----------------

class ImageWatermarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mode 2 selects the image watermark, whereas the text tests use mode 1.
    settings_.do_watermark = 2;
    settings_.image_position = kTopLeft;
  }

  // Saves a bitmap under the temporary folder and returns its path.
  std::string Save(FIBITMAP* bitmap, const std::string& name, FREE_IMAGE_FORMAT format) {
    const std::string path = dir_.path() + name;
    EXPECT_TRUE(FreeImage_Save(format, bitmap, path.c_str(), 0));
    return path;
  }

  // Stamps a clone, so one original can serve every opacity case unchanged.
  Bitmap Stamp(const Bitmap& original) {
    const int w = static_cast<int>(FreeImage_GetWidth(original.get()));
    const int h = static_cast<int>(FreeImage_GetHeight(original.get()));
    return WatermarkStage(test::Clone(original.get()), w, h, settings_, ConversionState{});
  }

  test::TempDir dir_;
  Settings settings_;
};

struct OpacityCase {
  int opacity;
  Rgb expected;
  int tolerance;
};

TEST_F(ImageWatermarkTest, BmpCoversItsAreaByOpacity) {
  settings_.image = Save(test::SolidPicture(20, 10, {200, 50, 24}).get(), "mark.bmp", FIF_BMP);
  const Bitmap original = test::SolidPicture(100, 80, kWhite);
  // At 128 the mark blends over white as 200 × 128/255 + 255 × 127/255 ≈ 227, and likewise 152 and
  // 139 for the other channels. A tolerance of 2 allows for rounding.
  const OpacityCase cases[] = {{255, {200, 50, 24}, 0}, {128, {227, 152, 139}, 2}, {0, kWhite, 0}};
  for (const OpacityCase& c : cases) {
    settings_.image_opacity = c.opacity;
    const Bitmap picture = Stamp(original);
    for (int y = 10; y < 20; ++y)
      for (int x = 10; x < 30; ++x) ASSERT_TRUE(test::Near(At(picture.get(), x, y), c.expected, c.tolerance)) << c.opacity;
    // The 20 x 10 mark covers x 10..29 and y 10..19, so the pixels just outside stay white.
    EXPECT_EQ(At(picture.get(), 9, 9), kWhite);
    EXPECT_EQ(At(picture.get(), 30, 20), kWhite);
  }
}

// The left half checks that alpha 0 leaves the picture untouched at any opacity. The right half
// checks that opaque pixels replace it at full opacity.
TEST_F(ImageWatermarkTest, PngTransparencyLeavesThePictureVisible) {
  // Left half fully transparent red, right half opaque green.
  Bitmap mark(FreeImage_Allocate(20, 10, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
  for (int y = 0; y < 10; ++y) {
    BYTE* row = FreeImage_GetScanLine(mark.get(), y);
    for (int x = 0; x < 20; ++x) {
      row[x * 4 + FI_RGBA_RED] = x < 10 ? 255 : 0;
      row[x * 4 + FI_RGBA_GREEN] = x < 10 ? 0 : 255;
      row[x * 4 + FI_RGBA_BLUE] = 0;
      row[x * 4 + FI_RGBA_ALPHA] = x < 10 ? 0 : 255;
    }
  }
  settings_.image = Save(mark.get(), "mark.png", FIF_PNG);
  const Bitmap original = test::PatternPicture(60, 40);
  for (int opacity : {255, 100}) {
    settings_.image_opacity = opacity;
    const Bitmap picture = Stamp(original);
    for (int y = 10; y < 20; ++y) {
      for (int x = 10; x < 20; ++x) ASSERT_EQ(At(picture.get(), x, y), At(original.get(), x, y)) << opacity;
    }
    if (opacity == 255) {
      EXPECT_EQ(At(picture.get(), 25, 15), (Rgb{0, 255, 0}));
    }
  }
}

TEST_F(ImageWatermarkTest, GreyscaleTurnsPureRedInto76) {
  settings_.image = Save(test::SolidPicture(8, 8, {255, 0, 0}).get(), "red.bmp", FIF_BMP);
  settings_.image_greyscale = 1;
  const Bitmap picture = Stamp(test::SolidPicture(40, 40, kWhite));
  EXPECT_EQ(At(picture.get(), 12, 12), (Rgb{76, 76, 76}));
  // The filter is also checked directly: red becomes grey 76 while alpha 77 passes through
  // unchanged.
  EXPECT_EQ(GreyscaleFilter(0, 0, MakeRgba(255, 0, 0, 77), 0), MakeRgba(76, 76, 76, 77));
}

// A 150 x 100 mark placed at (10, 10) on a 100 x 80 picture is clipped at the right and bottom
// edges, leaving the margin before (10, 10) white.
TEST_F(ImageWatermarkTest, BiggerThanThePictureIsCutToFit) {
  settings_.image = Save(test::SolidPicture(150, 100, {10, 20, 30}).get(), "big.bmp", FIF_BMP);
  const Bitmap picture = Stamp(test::SolidPicture(100, 80, kWhite));
  EXPECT_EQ(At(picture.get(), 10, 10), (Rgb{10, 20, 30}));
  EXPECT_EQ(At(picture.get(), 99, 79), (Rgb{10, 20, 30}));
  EXPECT_EQ(At(picture.get(), 9, 50), kWhite);
  EXPECT_EQ(At(picture.get(), 50, 9), kWhite);
}

TEST_F(ImageWatermarkTest, AnUnreadablePictureFailsTheFile) {
  // Both a missing file and a folder path must fail the stage.
  for (const std::string& path : {dir_.path() + "missing.png", dir_.path()}) {
    settings_.image = path;
    const Bitmap original = test::GreyPattern(30, 20);
    EXPECT_FALSE(Stamp(original)) << path;
  }
}

}  // namespace
}  // namespace pictavon

namespace pictavon {
namespace {

// The run's picture is read once: replaced or removed on the disk during the run,
// every file still gets the picture the run started with.
TEST(RunWatermarkPicture, EveryFileGetsThePictureTheRunStartedWith) {
  test::TempDir dir;
  Settings s;
  s.do_watermark = 2;
  s.image_position = 0;  // top left
  s.image = dir.path() + "mark.bmp";
  ASSERT_TRUE(FreeImage_Save(FIF_BMP, test::SolidPicture(20, 10, {200, 50, 24}).get(), s.image.c_str(), 0));
  ASSERT_TRUE(LoadWatermarkPicture(s));
  // The file is overwritten with blue after loading. Since the stamp still shows the first colour,
  // the held picture is what gets used.
  ASSERT_TRUE(FreeImage_Save(FIF_BMP, test::SolidPicture(20, 10, {0, 0, 255}).get(), s.image.c_str(), 0));
  const Bitmap first = WatermarkStage(test::SolidPicture(100, 80, {255, 255, 255}), 100, 80, s, ConversionState{});
  std::remove(s.image.c_str());
  const Bitmap second = WatermarkStage(test::SolidPicture(100, 80, {255, 255, 255}), 100, 80, s, ConversionState{});
  ReleaseWatermarkPicture();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(At(first.get(), 15, 15), (Rgb{200, 50, 24}));
  EXPECT_EQ(At(second.get(), 15, 15), (Rgb{200, 50, 24}));
  // Without a held picture the file is read, and now it is gone.
  EXPECT_FALSE(WatermarkStage(test::SolidPicture(100, 80, {255, 255, 255}), 100, 80, s, ConversionState{}));
}

}  // namespace
}  // namespace pictavon
