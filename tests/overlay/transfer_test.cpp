// The overlay transfer and the composite that the frame and the watermarks share.
#include <gtest/gtest.h>

#include <vector>

#include "overlay/transfer.h"
#include "overlay_test_support.h"

namespace pictavon {
namespace {

using test::At;
using test::Rgb;

TEST(OverlayTransferTest, DirectAndPngRoutesGiveTheSameBitmap) {
  // Every alpha level and colour mix the drawing can produce, semi-transparent
  // pixels included.
  RasterImage image = RasterImage::Create(37, 23);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x)
      image.SetPixel(x, y, MakeRgba(x * 7, y * 11, (x * y) & 255, (x * 13 + y * 29) & 255));
  const Bitmap direct = OverlayTransfer(image, TransferRoute::kDirect);
  const Bitmap png = OverlayTransfer(image, TransferRoute::kPng);
  ASSERT_TRUE(direct);
  ASSERT_TRUE(png);
  EXPECT_EQ(FreeImage_GetBPP(direct.get()), 32u);
  EXPECT_TRUE(test::SameBitmap(direct.get(), png.get()));
  EXPECT_EQ(FreeImage_IsTransparent(direct.get()), FreeImage_IsTransparent(png.get()));
  EXPECT_EQ(FreeImage_GetRedMask(direct.get()), FreeImage_GetRedMask(png.get()));
  // Top row of the image is the top row of the bitmap.
  EXPECT_EQ(At(direct.get(), 3, 1), (Rgb{21, 11, 3}));
  EXPECT_EQ(test::Alpha(direct.get(), 3, 1), (3 * 13 + 29) & 255);
  // An empty image gives an empty bitmap.
  EXPECT_FALSE(OverlayTransfer(RasterImage{}));
}

TEST(ParseHexColorAlphaTest, PutsAlphaInTheTopByte) {
  EXPECT_EQ(ParseHexColorAlpha("FF8001", 128), MakeRgba(255, 128, 1, 128));
  // Four hex digits give black, and alpha 300 is held at 255.
  EXPECT_EQ(ParseHexColorAlpha("FF80", 255), MakeRgba(0, 0, 0, 255));
  EXPECT_EQ(ParseHexColorAlpha("ffffff", 300), MakeRgba(255, 255, 255, 255));
}

// Every alpha with every pair of overlay and picture values: blending in place gives
// what FreeImage_Composite gives.
TEST(CompositeOverTest, MatchesFreeImageCompositeForEveryValue) {
  constexpr int kPairs = 256 * 256;
  // 65536 pairs at three per pixel need (65536 + 2) / 3 = 21846 pixels. The last two of its 65538
  // channel slots wrap to pairs 0 and 1.
  constexpr int kWidth = (kPairs + 2) / 3;  // three value pairs per pixel, one per channel
  Bitmap overlay(FreeImage_Allocate(kWidth, 256, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
  Bitmap picture(FreeImage_Allocate(kWidth, 256, 24));
  ASSERT_TRUE(overlay && picture);
  const int channels[3] = {FI_RGBA_BLUE, FI_RGBA_GREEN, FI_RGBA_RED};
  for (int alpha = 0; alpha < 256; ++alpha) {
    // Scan line alpha holds that alpha in every pixel, so each row tests one alpha against every
    // value pair.
    BYTE* over = FreeImage_GetScanLine(overlay.get(), alpha);
    BYTE* under = FreeImage_GetScanLine(picture.get(), alpha);
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int pair = (x * 3 + c) % kPairs;
        // Overlay channels take the pair's high byte and picture channels its low byte, so pair
        // 0x1234 blends 0x12 over 0x34.
        over[x * 4 + channels[c]] = static_cast<BYTE>(pair >> 8);
        under[x * 3 + channels[c]] = static_cast<BYTE>(pair & 255);
      }
      over[x * 4 + FI_RGBA_ALPHA] = static_cast<BYTE>(alpha);
    }
  }
  // FreeImage_Composite builds a new bitmap from overlay over picture, leaving picture as it was.
  // CompositeOver then blends into picture itself.
  const Bitmap expected(FreeImage_Composite(overlay.get(), FALSE, nullptr, picture.get()));
  ASSERT_TRUE(CompositeOver(picture, overlay.get(), 0, 0));
  EXPECT_TRUE(test::SameBitmap(picture.get(), expected.get()));
}

TEST(CompositeOverTest, BlendsOnlyTheCoveredRectangleAndRefusesWhatDoesNotFit) {
  const Bitmap original = test::PatternPicture(30, 20);
  const Bitmap overlay = OverlayTransfer(RasterImage::Create(5, 4, MakeRgba(255, 255, 255, 255)));
  struct {
    int x, y;
    bool fits;
  } const cases[] = {{25, 16, true}, {0, 0, true}, {26, 16, false}, {-1, 0, false}, {0, 17, false}};
  for (const auto& c : cases) {
    Bitmap picture = test::Clone(original.get());
    EXPECT_EQ(CompositeOver(picture, overlay.get(), c.x, c.y), c.fits);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) {
        // A refused overlay must leave every pixel as it was.
        const bool covered = c.fits && x >= c.x && x < c.x + 5 && y >= c.y && y < c.y + 4;
        ASSERT_EQ(At(picture.get(), x, y), (covered ? Rgb{255, 255, 255} : At(original.get(), x, y)))
            << c.x << "," << c.y << ": " << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace pictavon
