// The drawing surfaces under the frame and the watermarks: paths, layers, drawing
// modes, flood fill, fonts and text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/drawing.h"
#include "platform/fonts.h"
#include "platform/raster_image.h"

namespace pictavon {
namespace {

// Exercises the drawing layer used under frames and watermarks. A VectorSurface parses path text,
// fills shapes, applies layers with opacity and an origin offset, and draws smoothed text into a
// RasterImage. A RasterSurface blends images by mode, runs a per-pixel filter, flood fills and
// draws text cells. Fonts are loaded through fontconfig, with aliases resolved. Vector results are
// read only after the surface has gone out of scope or Close has been called, so each check sees
// the finished drawing.
constexpr Rgba kRed = MakeRgba(255, 0, 0, 255);

// One path-parsing case: the path text, whether AddPath should accept it, and two probe pixels.
struct PathCase {
  const char* text;
  bool readable;
  int inside_x, inside_y;    // a pixel the shape covers (when readable)
  int outside_x, outside_y;  // a pixel it leaves alone
};

// Lets gtest name a failing parameter by its path text instead of by raw bytes.
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.text; }

class PathTextTest : public ::testing::TestWithParam<PathCase> {};

// Fill runs even when AddPath rejects the text, so a rejected path must leave every pixel of the
// image transparent.
TEST_P(PathTextTest, FillsTheShapeOrNothing) {
  const PathCase& c = GetParam();
  RasterImage image = RasterImage::Create(20, 20);
  {
    VectorSurface surface(image);
    ASSERT_TRUE(surface.ok());
    surface.SetSourceColour(kRed);
    EXPECT_EQ(surface.AddPath(c.text), c.readable);
    surface.Fill();
  }
  if (c.readable) {
    EXPECT_EQ(image.GetPixel(c.inside_x, c.inside_y), kRed);
  }
  EXPECT_EQ(image.GetPixel(c.outside_x, c.outside_y), 0u);
  if (!c.readable) {
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(image.GetPixel(x, y), 0u) << x << "," << y;
  }
}

// Case one traces (10,2) to (16,14) to (4,14), a triangle that covers (10,10) but not (2,2). Case
// two reads "--6" as 6, giving the square (2,2)–(8,8), which covers (4,4) but not (10,4).
INSTANTIATE_TEST_SUITE_P(
    Drawing, PathTextTest,
    ::testing::Values(PathCase{"M 10 2 l 6 12 l -12 0 Z", true, 10, 10, 2, 2},     // negative step
                      PathCase{"M 2 2 l --6 0 l 0 6 l -6 0 Z", true, 4, 4, 10, 4},  // "--6" is 6
                      PathCase{"M 18 18 l -10 0 l 0 -10 Z", true, 10, 15, 15, 10},
                      PathCase{"l 5 5 l 0 5 Z", false, 0, 0, 5, 7},  // a relative step needs a start
                      PathCase{"M 1", false, 0, 0, 1, 1},
                      PathCase{"M 1 1 L 5 x", false, 0, 0, 1, 1},
                      PathCase{"Q 1 1", false, 0, 0, 1, 1}));

// Layer opacity 128 is applied to a fully opaque fill. The pixel must keep its straight colour
// 200,100,50 to within 1, and take alpha 128. The rectangle is 4 wide, so x=6 stays clear.
TEST(VectorSurfaceTest, KeepsStraightColoursThroughALayerWithOpacity) {
  RasterImage image = RasterImage::Create(8, 8);
  {
    VectorSurface surface(image);
    surface.BeginLayer(128);
    surface.SetSourceColour(MakeRgba(200, 100, 50, 255));
    surface.AddRectangle(0, 0, 4, 8);
    surface.Fill();
    surface.EndLayer();
  }
  const Rgba drawn = image.GetPixel(1, 1);
  EXPECT_EQ(AlphaOf(drawn), 128u);
  EXPECT_NEAR(RedOf(drawn), 200, 1);
  EXPECT_NEAR(GreenOf(drawn), 100, 1);
  EXPECT_NEAR(BlueOf(drawn), 50, 1);
  EXPECT_EQ(image.GetPixel(6, 1), 0u);
}

// With the origin set to (20,12), part pixel (x,y) must equal whole pixel (x+20,y+12). The part is
// therefore a 15x10 window into the same drawing.
TEST(VectorSurfaceTest, DrawsPartOfALargerDrawingFromAnOrigin) {
  RasterImage whole = RasterImage::Create(40, 30);
  RasterImage part = RasterImage::Create(15, 10);
  for (RasterImage* image : {&whole, &part}) {
    VectorSurface surface(*image);
    if (image == &part) surface.SetOrigin(20, 12);
    surface.SetSourceColour(kRed);
    surface.AddPath("M 0 0 l 40 30 l -40 0 Z");
    surface.Fill();
  }
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 15; ++x) ASSERT_EQ(part.GetPixel(x, y), whole.GetPixel(x + 20, y + 12)) << x << "," << y;
}

struct ModeCase {
  const char* name;
  DrawMode mode;
  Rgba target;
  Rgba source;
  int alpha;
  Rgba expected;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

// Set for every case, yet only the kFilter case expects red and blue swapped. The other modes must
// ignore it.
Rgba SwapRedBlue(int32_t, int32_t, Rgba source, Rgba) {
  return MakeRgba(BlueOf(source), GreenOf(source), RedOf(source), AlphaOf(source));
}

class DrawModeTest : public ::testing::TestWithParam<ModeCase> {};

// The 2x2 source is placed at (1,1) and covers up to (2,2). (0,0) lies outside it and must keep
// the target colour.
TEST_P(DrawModeTest, DrawImageWritesByMode) {
  const ModeCase& c = GetParam();
  RasterImage target = RasterImage::Create(3, 3, c.target);
  const RasterImage source = RasterImage::Create(2, 2, c.source);
  RasterSurface surface(target);
  surface.SetMode(c.mode);
  surface.SetFilter(SwapRedBlue);
  surface.DrawImage(source, 1, 1, c.alpha);
  EXPECT_EQ(target.GetPixel(2, 2), c.expected) << std::hex << target.GetPixel(2, 2);
  EXPECT_EQ(target.GetPixel(0, 0), c.target);
}

// blend_half traces as red at alpha 128 over blue. Red becomes 255*128/255 = 128 and blue
// 255*127/255 = 127, and the result stays opaque.
INSTANTIATE_TEST_SUITE_P(
    Drawing, DrawModeTest,
    ::testing::Values(
        // Over a transparent pixel the source keeps its colour exactly; alpha scales.
        ModeCase{"blend_on_clear", DrawMode::kBlend, 0, MakeRgba(200, 100, 50, 255), 128, MakeRgba(200, 100, 50, 128)},
        ModeCase{"blend_half", DrawMode::kBlend, MakeRgba(0, 0, 255, 255), MakeRgba(255, 0, 0, 255), 128,
                 MakeRgba(128, 0, 127, 255)},
        ModeCase{"blend_zero", DrawMode::kBlend, MakeRgba(0, 0, 255, 255), kRed, 0, MakeRgba(0, 0, 255, 255)},
        // All channels: written as they are, alpha included.
        ModeCase{"all_channels", DrawMode::kAllChannels, MakeRgba(0, 0, 255, 255), MakeRgba(255, 0, 0, 200), 255,
                 MakeRgba(255, 0, 0, 200)},
        ModeCase{"all_channels_scaled", DrawMode::kAllChannels, MakeRgba(0, 0, 255, 255), kRed, 128,
                 MakeRgba(255, 0, 0, 128)},
        ModeCase{"filter", DrawMode::kFilter, 0, MakeRgba(255, 10, 0, 255), 255, MakeRgba(0, 10, 255, 255)}),
    [](const auto& p) { return std::string(p.param.name); });

// The fill spreads only over pixels matching the start pixel, so the black outline bounds it.
TEST(RasterSurfaceTest, FloodFillStopsAtDifferentPixels) {
  // A closed square outline from (2, 2) to (7, 7) on a transparent image.
  RasterImage image = RasterImage::Create(10, 10);
  const Rgba line = MakeRgba(0, 0, 0, 255);
  for (int i = 2; i <= 7; ++i) {
    image.SetPixel(i, 2, line);
    image.SetPixel(i, 7, line);
    image.SetPixel(2, i, line);
    image.SetPixel(7, i, line);
  }
  RasterSurface surface(image);
  surface.SetMode(DrawMode::kAllChannels);
  surface.FloodFill(4, 4, kRed);
  // A start point off the image changes nothing.
  surface.FloodFill(-1, 4, kRed);  // outside: nothing
  EXPECT_EQ(image.GetPixel(3, 3), kRed);
  EXPECT_EQ(image.GetPixel(6, 6), kRed);
  EXPECT_EQ(image.GetPixel(2, 4), line);
  EXPECT_EQ(image.GetPixel(0, 0), 0u);
  EXPECT_EQ(image.GetPixel(8, 5), 0u);

  // From outside the square the fill wraps around it and leaves it alone.
  const Rgba blue = MakeRgba(0, 0, 255, 1);
  // Alpha 1 keeps the blue distinct from transparent 0. The fill reaches (9,9) around the square
  // and stops at the outline and at the red inside.
  surface.FloodFill(0, 0, blue);
  EXPECT_EQ(image.GetPixel(9, 9), blue);
  EXPECT_EQ(image.GetPixel(4, 4), kRed);
  EXPECT_EQ(image.GetPixel(7, 7), line);
}

// Resize adds transparent pixels without scaling the old ones. A zero width and a width of 70000
// are both refused.
TEST(RasterImageTest, ResizeKeepsPixelsWithoutResampling) {
  RasterImage image = RasterImage::Create(4, 4);
  image.SetPixel(1, 2, kRed);
  ASSERT_TRUE(image.Resize(9, 3));
  EXPECT_EQ(image.width(), 9);
  EXPECT_EQ(image.GetPixel(1, 2), kRed);
  EXPECT_EQ(image.GetPixel(8, 0), 0u);
  EXPECT_FALSE(image.Resize(0, 3));
  EXPECT_FALSE(RasterImage::Create(70000, 1));
}

struct FontCase {
  const char* family;
  int size;
  bool loads;
  const char* resolved;
};

void PrintTo(const FontCase& c, std::ostream* out) { *out << c.family << " " << c.size; }

class FontLoadTest : public ::testing::TestWithParam<FontCase> {};

// "Arial" in either case resolves to the alias Liberation Sans. An unknown family, an empty name,
// size 0 and size 30000 all fail to load.
TEST_P(FontLoadTest, LoadsOnlyFamiliesFontconfigResolvesToThemselvesOrAnAlias) {
  const FontCase& c = GetParam();
  const std::optional<Font> font = Font::Load({c.family, c.size, false, false, false, false});
  ASSERT_EQ(font.has_value(), c.loads) << c.family;
  if (font) {
    EXPECT_EQ(font->resolved_family(), c.resolved);
  }
}

INSTANTIATE_TEST_SUITE_P(Drawing, FontLoadTest,
                         ::testing::Values(FontCase{"Arial", 14, true, "Liberation Sans"},
                                           FontCase{"arial", 14, true, "Liberation Sans"},
                                           FontCase{"DejaVu Sans", 10, true, "DejaVu Sans"},
                                           FontCase{"Pictavon No Such Family", 14, false, ""},
                                           FontCase{"", 14, false, ""},
                                           FontCase{"Arial", 0, false, ""},
                                           FontCase{"Arial", 30000, false, ""}));

// A 20-size Arial with all four flags off, shared by both text tests.
std::optional<Font> Arial() { return Font::Load({"Arial", 20, false, false, false, false}); }

// Raster text has no smoothing. Every pixel must be untouched 0, the front colour, or the back
// colour filling the text cell from (5,7).
TEST(TextTest, RasterTextHasOnlyFrontAndBackColoursInItsCell) {
  const std::optional<Font> font = Arial();
  ASSERT_TRUE(font);
  RasterImage image = RasterImage::Create(200, 60);
  RasterSurface surface(image);
  ASSERT_TRUE(surface.SelectFont(*font));
  const TextExtent extent = surface.MeasureText("Watermark");
  EXPECT_GT(extent.width, 60);
  EXPECT_GT(extent.height, 15);
  // Measuring an empty string gives zero width.
  EXPECT_EQ(surface.MeasureText("").width, 0);

  const Rgba front = MakeRgba(255, 255, 255, 200);
  const Rgba back = MakeRgba(0, 0, 128, 90);
  surface.SetMode(DrawMode::kAllChannels);
  surface.DrawText(5, 7, "Watermark", front, back);
  std::set<Rgba> seen;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) seen.insert(image.GetPixel(x, y));
  EXPECT_EQ(seen, (std::set<Rgba>{0u, front, back}));
  EXPECT_EQ(image.GetPixel(5, 7), back);  // the cell's corner
  // (5+width, 7+height) lies just past the cell, so it stays untouched.
  EXPECT_EQ(image.GetPixel(5 + extent.width, 7 + extent.height), 0u);
}

// Smoothing shows as more than 20 partly transparent pixels alongside solid ones. Nothing is drawn
// left of x=4 or above y=7, so (5,7) acts as the top-left of the text, with one pixel of leeway on
// the left.
TEST(TextTest, VectorTextIsSmoothAndMeasuredWithFractions) {
  const std::optional<Font> font = Arial();
  ASSERT_TRUE(font);
  RasterImage image = RasterImage::Create(200, 60);
  VectorSurface surface(image);
  ASSERT_TRUE(surface.SelectFont(*font));
  const double width = surface.TextWidth("Watermark");
  EXPECT_GT(width, 60.0);
  surface.SetSourceColour(MakeRgba(0, 0, 0, 255));
  surface.MoveTo(5, 7);
  surface.DrawText("Watermark");
  surface.Close();
  int partial = 0;
  int solid = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 200; ++x) {
      const uint32_t alpha = AlphaOf(image.GetPixel(x, y));
      partial += alpha > 0 && alpha < 255;
      solid += alpha == 255;
      if (alpha != 0) {
        ASSERT_GE(x, 4);
        ASSERT_GE(y, 7);
      }
    }
  }
  EXPECT_GT(partial, 20);
  EXPECT_GT(solid, 20);
}

}  // namespace
}  // namespace pictavon
