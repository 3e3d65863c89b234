// Placing a watermark overlay: anchors and offsets, the frame boundary, clipping,
// rotation and the composite.
#include <gtest/gtest.h>

#include "overlay/placement.h"
#include "overlay/transfer.h"
#include "overlay_test_support.h"

namespace pictavon {
namespace {

using test::At;
using test::Rgb;

// A one-colour overlay of the given size, turned into a FreeImage bitmap by the default transfer
// route.
Bitmap Overlay(int width, int height, Rgba colour) {
  return OverlayTransfer(RasterImage::Create(width, height, colour));
}

// do_watermark 1 makes placement read the text_* keys.
Settings TextPlacement(int position, int dx = 10, int dy = 10) {
  Settings s;
  s.do_watermark = 1;
  s.text_position = static_cast<int8_t>(position);
  s.text_x_offset = dx;
  s.text_y_offset = dy;
  return s;
}

struct PositionCase {
  int position;
  int overlay_w, overlay_h;
  int x, y;
};

// Gives gtest a readable label for each parameter in failure output.
void PrintTo(const PositionCase& c, std::ostream* out) { *out << c.position << " " << c.overlay_w << "x" << c.overlay_h; }

class OverlayPositionTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(OverlayPositionTest, AnchorsOn800x600) {
  const PositionCase& c = GetParam();
  const PixelPoint at = OverlayPosition(800, 600, c.overlay_w, c.overlay_h, TextPlacement(c.position));
  EXPECT_EQ(at.x, c.x);
  EXPECT_EQ(at.y, c.y);
}

// The picture is 800 x 600, the overlay 100 x 20, the offsets 10. Centre x is (800 - 100) / 2 =
// 350, with the offset unused. Right x is 800 - 100 - 10 = 690. Middle y is (600 - 20) / 2 = 290,
// bottom y is 600 - 20 - 10 = 570. Position 9 gives (0, 0). The last case gives (800 - 801) / 2 =
// 0 and (600 - 21) / 2 = 289.
INSTANTIATE_TEST_SUITE_P(Placement, OverlayPositionTest,
                         ::testing::Values(PositionCase{kTopLeft, 100, 20, 10, 10},
                                           PositionCase{kTopCenter, 100, 20, 350, 10},
                                           PositionCase{kTopRight, 100, 20, 690, 10},
                                           PositionCase{kMiddleLeft, 100, 20, 10, 290},
                                           PositionCase{kMiddleCenter, 100, 20, 350, 290},
                                           PositionCase{kMiddleRight, 100, 20, 690, 290},
                                           PositionCase{kBottomLeft, 100, 20, 10, 570},
                                           PositionCase{kBottomCenter, 100, 20, 350, 570},
                                           PositionCase{kBottomRight, 100, 20, 690, 570},
                                           PositionCase{9, 100, 20, 0, 0},
                                           // halves truncate towards zero, also below zero
                                           PositionCase{kMiddleCenter, 801, 21, 0, 289}));

TEST(ReferenceAreaTest, FrameBoundaryPlacesInsideTheFrame) {
  Settings s = TextPlacement(kBottomRight);
  // A 10-pixel frame on each side leaves the area from 10 to 790 across and 10 to 590 down.
  s.solid_left = s.solid_right = s.solid_top = s.solid_bottom = 10;
  s.text_boundary = 1;
  // No frame on: the whole picture.
  EXPECT_EQ(OverlayPosition(800, 600, 100, 20, s).x, 690);
  s.do_frame = 1;
  // Bottom right inside the frame is at 790 - 100 - 10 = 680 and 590 - 20 - 10 = 560. Top left is
  // at 10 + 10 = 20.
  const PixelPoint inside = OverlayPosition(800, 600, 100, 20, s);
  EXPECT_EQ(inside.x, 680);
  EXPECT_EQ(inside.y, 560);
  s.text_position = kTopLeft;
  EXPECT_EQ(OverlayPosition(800, 600, 100, 20, s).x, 20);
  // The image watermark reads its own keys.
  s.do_watermark = 2;
  s.image_boundary = 0;
  s.image_position = kBottomRight;
  EXPECT_EQ(OverlayPosition(800, 600, 100, 20, s).x, 690);
}

struct ClipCase {
  int position, dx, dy;
  int overlay_w, overlay_h;
  int clipped_w, clipped_h;  // 0: nothing left
};

void PrintTo(const ClipCase& c, std::ostream* out) { *out << c.position << " " << c.dx << "," << c.dy << " " << c.overlay_w << "x" << c.overlay_h; }

class ClipOverlayTest : public ::testing::TestWithParam<ClipCase> {};

// Each kept side is the picture side less the offset, whatever the anchor. Examples: 800 - 20 =
// 780 across at middle centre, 600 - 10 = 590 down at bottom right, and 790 x 590 for a 900 x 700
// overlay at top left. An offset of 800 leaves nothing.
TEST_P(ClipOverlayTest, CutsWithTheOffsetsWhateverTheAnchor) {
  const ClipCase& c = GetParam();
  const Bitmap clipped =
      ClipOverlay(Overlay(c.overlay_w, c.overlay_h, MakeRgba(1, 2, 3, 255)), 800, 600, TextPlacement(c.position, c.dx, c.dy));
  if (c.clipped_w == 0) {
    // When nothing is left, ClipOverlay returns an empty bitmap.
    EXPECT_FALSE(clipped);
    return;
  }
  ASSERT_TRUE(clipped);
  EXPECT_EQ(FreeImage_GetWidth(clipped.get()), static_cast<unsigned>(c.clipped_w));
  EXPECT_EQ(FreeImage_GetHeight(clipped.get()), static_cast<unsigned>(c.clipped_h));
}

INSTANTIATE_TEST_SUITE_P(Placement, ClipOverlayTest,
                         ::testing::Values(ClipCase{kMiddleCenter, 10, 10, 790, 20, 790, 20},
                                           ClipCase{kMiddleCenter, 20, 10, 790, 20, 780, 20},
                                           ClipCase{kBottomRight, 10, 10, 100, 595, 100, 590},
                                           ClipCase{kTopLeft, 10, 10, 900, 700, 790, 590},
                                           ClipCase{kTopLeft, 800, 10, 50, 50, 0, 0}));

TEST(RotateOverlayTest, QuarterTurnSwapsTheSides) {
  struct {
    int8_t kind;
    int rotation;
    unsigned w, h;
  } const cases[] = {{1, 90, 100, 200}, {2, 90, 100, 200}, {2, 0, 200, 100}, {1, 360, 200, 100}};
  // The overlay is 200 x 100. Kind 1 turns it by text_rotation and kind 2 by
  // watermark_image_rotation. 90 swaps the sides; 0 and 360 keep them.
  for (const auto& c : cases) {
    Settings s;
    s.do_watermark = c.kind;
    (c.kind == 1 ? s.text_rotation : s.watermark_image_rotation) = c.rotation;
    const Bitmap turned = RotateOverlay(Overlay(200, 100, MakeRgba(9, 9, 9, 255)), s);
    ASSERT_TRUE(turned);
    EXPECT_EQ(FreeImage_GetWidth(turned.get()), c.w) << c.rotation;
    EXPECT_EQ(FreeImage_GetHeight(turned.get()), c.h) << c.rotation;
  }
}

// A 30 x 40 picture has a diagonal of exactly 50 pixels: an overlay to be turned keeps
// at most 50 pixels a side; one that fits, or one that is not turned, is unchanged.
TEST(CutBeforeTurningTest, KeepsAtMostTheDiagonalOrTheTurningLimitASide) {
  struct {
    int rotation;
    int picture_w, picture_h;
    int overlay_w, overlay_h;
    unsigned w, h;
  } const cases[] = {
      {45, 30, 40, 50, 50, 50, 50},       // at the bound
      {45, 30, 40, 51, 20, 50, 20},       // one past it in width
      {45, 30, 40, 20, 51, 20, 50},       // and in height
      {90, 30, 40, 400, 300, 50, 50},     // quarter turns too
      {0, 30, 40, 400, 300, 400, 300},    // not turned: the clip alone cuts it
      {360, 30, 40, 400, 300, 400, 300},  // 360 does not turn
      {45, 20000, 20000, kMaxTurnedOverlaySide, 1, kMaxTurnedOverlaySide, 1},
      {45, 20000, 20000, kMaxTurnedOverlaySide + 1, 1, kMaxTurnedOverlaySide, 1},
  };
  // On the 30 x 40 picture, sqrt(30^2 + 40^2) = 50 bounds a side that will be turned. The last two
  // cases expect the side to stop at kMaxTurnedOverlaySide.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rotation) + " degrees, " + std::to_string(c.overlay_w) + " x " +
                 std::to_string(c.overlay_h));
    Settings s;
    s.do_watermark = 2;
    s.watermark_image_rotation = c.rotation;
    const Bitmap cut =
        CutBeforeTurning(Overlay(c.overlay_w, c.overlay_h, MakeRgba(9, 9, 9, 255)), c.picture_w, c.picture_h, s);
    ASSERT_TRUE(cut);
    EXPECT_EQ(FreeImage_GetWidth(cut.get()), c.w);
    EXPECT_EQ(FreeImage_GetHeight(cut.get()), c.h);
  }
}

// The part of a large watermark that shows on a small picture is its top-left part,
// turned; what lies beyond the diagonal is never turned.
TEST(PlaceOverlayTest, ALargeTurnedOverlayIsCutBeforeItIsTurned) {
  Settings s;
  s.do_watermark = 2;
  s.watermark_image_rotation = 45;
  s.image_position = kTopLeft;
  s.image_x_offset = 0;
  s.image_y_offset = 0;
  // Both overlays are one colour. The results can only match if the 4000 x 3000 overlay is cut to
  // the same 50 x 50 before turning and then lands in the same place.
  const Bitmap small = PlaceOverlay(test::SolidPicture(30, 40, {255, 255, 255}), Overlay(50, 50, MakeRgba(9, 9, 9, 255)),
                                    30, 40, s);
  const Bitmap large = PlaceOverlay(test::SolidPicture(30, 40, {255, 255, 255}),
                                    Overlay(4000, 3000, MakeRgba(9, 9, 9, 255)), 30, 40, s);
  ASSERT_TRUE(small);
  ASSERT_TRUE(large);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(At(large.get(), x, y), At(small.get(), x, y)) << x << "," << y;
}

TEST(PlaceOverlayTest, BlendsTheOverlayAtItsPlaceOnly) {
  const Bitmap original = test::PatternPicture(50, 40);
  Bitmap picture = PlaceOverlay(test::Clone(original.get()), Overlay(4, 3, MakeRgba(255, 0, 0, 255)), 50, 40,
                                TextPlacement(kBottomRight));
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 50; ++x) {
      // Bottom right with offsets 10 on 50 x 40: x runs from 50 - 4 - 10 = 36 to 39, and y from 40
      // - 3 - 10 = 27 to 29. The overlay is opaque red, so covered pixels become exactly red.
      const bool covered = x >= 36 && x < 40 && y >= 27 && y < 30;
      ASSERT_EQ(At(picture.get(), x, y), (covered ? Rgb{255, 0, 0} : At(original.get(), x, y))) << x << "," << y;
    }
  }
}

TEST(PlaceOverlayTest, AnOverlayThatDoesNotFitChangesNoPixel) {
  const Bitmap original = test::PatternPicture(50, 40);
  // Top left with x offset -5 starts at x = -5. Bottom right with y offset -3 starts at 40 - 6 + 3
  // = 37 and ends past 40. Neither fits, so the picture must stay the same byte for byte.
  for (const Settings& s : {TextPlacement(kTopLeft, -5, 10), TextPlacement(kBottomRight, 10, -3)}) {
    Bitmap picture = PlaceOverlay(test::Clone(original.get()), Overlay(8, 6, MakeRgba(255, 0, 0, 255)), 50, 40, s);
    EXPECT_TRUE(test::SameBitmap(picture.get(), original.get()));
  }
}

TEST(PlaceOverlayTest, CoveredRectangleRouteMatchesPictureSizedCanvas) {
  RasterImage drawn = RasterImage::Create(23, 11);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 23; ++x) drawn.SetPixel(x, y, MakeRgba(x * 11, 200 - y * 9, 77, (x * 31 + y * 17) & 255));
  const Bitmap original = test::PatternPicture(60, 45);
  Settings s = TextPlacement(kMiddleCenter);
  s.text_rotation = 30;
  Bitmap fast = PlaceOverlay(test::Clone(original.get()), OverlayTransfer(drawn), 60, 45, s);
  Bitmap whole = PlaceOverlay(test::Clone(original.get()), OverlayTransfer(drawn, TransferRoute::kPng), 60, 45, s,
                              OverlayRoute{TransferRoute::kPng, true, 0});
  // Both routes must give identical bytes. The check against the original makes sure the overlay
  // was drawn at all.
  EXPECT_TRUE(test::SameBitmap(fast.get(), whole.get()));
  EXPECT_FALSE(test::SameBitmap(fast.get(), original.get()));
}

}  // namespace
}  // namespace pictavon
