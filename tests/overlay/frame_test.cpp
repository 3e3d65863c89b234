// The solid frame.
#include <gtest/gtest.h>

#include "overlay/frame.h"
#include "overlay_test_support.h"
#include "platform/drawing.h"

namespace pictavon {
namespace {

using test::At;
using test::Rgb;

using test::kBlack;
using test::kWhite;

Settings FrameSettings(int left, int right, int top, int bottom) {
  Settings s;
  s.do_frame = 1;
  s.solid_left = left;
  s.solid_right = right;
  s.solid_top = top;
  s.solid_bottom = bottom;
  return s;
}

TEST(FrameStageTest, BlackBandsOnAWhitePicture) {
  const Settings s = FrameSettings(10, 10, 10, 10);
  Bitmap picture = FrameStage(test::SolidPicture(100, 80, kWhite), 100, 80, s);
  ASSERT_TRUE(picture);
  EXPECT_EQ(FreeImage_GetWidth(picture.get()), 100u);
  EXPECT_EQ(FreeImage_GetHeight(picture.get()), 80u);
  EXPECT_EQ(FreeImage_GetBPP(picture.get()), 24u);
  for (auto [x, y] : {std::pair{0, 0}, {99, 79}, {9, 40}, {90, 40}, {50, 9}, {50, 70}, {5, 5}, {94, 74}})
    EXPECT_EQ(At(picture.get(), x, y), kBlack) << x << "," << y;
  for (auto [x, y] : {std::pair{50, 40}, {10, 10}, {89, 69}, {10, 40}, {89, 40}})
    EXPECT_EQ(At(picture.get(), x, y), kWhite) << x << "," << y;
}

TEST(FrameStageTest, CornersSplitAlongTheirDiagonals) {
  Settings s = FrameSettings(20, 20, 20, 20);
  s.solid_top_color = "FF0000";
  s.solid_right_color = "00FF00";
  s.solid_bottom_color = "0000FF";
  s.solid_left_color = "FFFF00";
  const Rgb top{255, 0, 0}, right{0, 255, 0}, bottom{0, 0, 255}, left{255, 255, 0};
  Bitmap picture = FrameStage(test::SolidPicture(100, 80, kWhite), 100, 80, s);
  ASSERT_TRUE(picture);
  struct {
    int x, y;
    Rgb colour;
  } const expected[] = {
      {15, 3, top},     {3, 15, left},     // top-left corner: above / below the diagonal
      {84, 3, top},     {96, 15, right},   // top-right
      {96, 64, right},  {84, 76, bottom},  // bottom-right
      {15, 76, bottom}, {3, 64, left},     // bottom-left
      {50, 10, top},    {10, 40, left},    {90, 40, right}, {50, 70, bottom},
  };
  for (const auto& e : expected) EXPECT_EQ(At(picture.get(), e.x, e.y), e.colour) << e.x << "," << e.y;
  // On the diagonal the two colours meet.
  const Rgb seam = At(picture.get(), 10, 10);
  EXPECT_EQ(seam.red, 255);
  EXPECT_GT(seam.green, 0);
  EXPECT_LT(seam.green, 255);
}

TEST(FrameStageTest, HalfOpacityBlendsHalfWay) {
  Settings s = FrameSettings(10, 10, 10, 10);
  s.solid_opacity = 128;
  Bitmap picture = FrameStage(test::SolidPicture(100, 80, kWhite), 100, 80, s);
  EXPECT_TRUE(test::Near(At(picture.get(), 5, 40), Rgb{127, 127, 127}, 1));
  EXPECT_EQ(At(picture.get(), 50, 40), kWhite);
}

TEST(FrameStageTest, OnlyATopBand) {
  const Settings s = FrameSettings(0, 0, 10, 0);
  Bitmap picture = FrameStage(test::SolidPicture(100, 80, kWhite), 100, 80, s);
  for (int x : {0, 50, 99}) {
    EXPECT_EQ(At(picture.get(), x, 0), kBlack);
    EXPECT_EQ(At(picture.get(), x, 9), kBlack);
    EXPECT_EQ(At(picture.get(), x, 10), kWhite);
    EXPECT_EQ(At(picture.get(), x, 79), kWhite);
  }
  EXPECT_EQ(At(picture.get(), 0, 40), kWhite);
  EXPECT_EQ(At(picture.get(), 99, 40), kWhite);
}

// With no band to draw, or a frame type that draws nothing, the picture only becomes
// 24-bit; with no frame at all it is left as it is.
TEST(FrameStageTest, PicturesWithoutBandsOnlyChangeDepth) {
  struct {
    int do_frame;
    unsigned bpp;
  } const cases[] = {{1, 24}, {2, 24}, {0, 8}};
  for (const auto& c : cases) {
    Settings s = FrameSettings(0, 0, 0, 0);
    s.do_frame = static_cast<int8_t>(c.do_frame);
    const Bitmap original = test::GreyPattern(30, 20);
    Bitmap picture = FrameStage(test::Clone(original.get()), 30, 20, s);
    ASSERT_TRUE(picture);
    EXPECT_EQ(FreeImage_GetBPP(picture.get()), c.bpp) << c.do_frame;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) {
        const int grey = (x * 7 + y * 3) & 255;
        ASSERT_EQ(At(picture.get(), x, y), (Rgb{grey, grey, grey})) << x << "," << y;
      }
  }
}

// Drawing only the bands, tile by tile, and handing pixels over directly gives the
// picture that drawing a picture-sized frame and passing it through a PNG gives.
TEST(FrameStageTest, BandsOnlyRouteMatchesWholePictureRoute) {
  struct {
    int w, h, l, r, t, b;
  } const cases[] = {
      {103, 77, 7, 13, 5, 9},    // uneven bands, several tiles per band
      {150, 120, 40, 30, 35, 45},  // bands thicker than a tile
      {64, 48, 0, 20, 33, 0},    // two bands
      {40, 30, 25, 25, 10, 10},  // bands wider than the picture
  };
  for (const auto& c : cases) {
    Settings s = FrameSettings(c.l, c.r, c.t, c.b);
    s.solid_top_color = "FF2000";
    s.solid_right_color = "10C040";
    s.solid_bottom_color = "2030F0";
    s.solid_left_color = "E0E020";
    s.solid_opacity = 200;
    const Bitmap original = test::PatternPicture(c.w, c.h);
    Bitmap fast = FrameStage(test::Clone(original.get()), c.w, c.h, s, OverlayRoute{TransferRoute::kDirect, false, 16});
    Bitmap whole = FrameStage(test::Clone(original.get()), c.w, c.h, s, OverlayRoute{TransferRoute::kPng, true, 0});
    EXPECT_TRUE(test::SameBitmap(fast.get(), whole.get())) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace pictavon
