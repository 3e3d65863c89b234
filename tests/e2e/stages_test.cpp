// Geometry and colour stages together, through the real program.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <string>
#include <vector>

#include "support/run_binary.h"

namespace pictavon {
namespace {

TEST(Stages, RotationResizeFlipAndColourTogether) {
  test::TempDir dir;
  test::CopyFixture("jpeg/orient-6.jpg", dir.path() + "photo.jpg");
  const std::vector<std::string> geometry = {"-q", "-i", "photo.jpg", "-c", "png", "--rotation=30",
                                             "--rotation-back-color=336699", "--width=50", "--height=50",
                                             "--width-unit=percent", "--height-unit=percent", "--flip-horizontal"};
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    RGBQUAD corner;  // blue, green, red
  };
  const Case cases[] = {
      {"plain", {}, {0x99, 0x66, 0x33, 0}},
      // Colour comes after the turn, so the background is inverted too.
      {"inverted", {"--invert"}, {0x66, 0x99, 0xCC, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = geometry;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(std::string("--filename-mask=") + c.name + ".%ext%");
    ASSERT_EQ(test::RunQuillmer(args, dir.path(), dir.path()).status, 0) << c.name;
    FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, (dir.path() + c.name + ".png").c_str(), 0);
    ASSERT_NE(bitmap, nullptr);
    // Upright 1800 x 1200, turned by 30 degrees onto a 2159 x 1939 canvas, then halved.
    EXPECT_EQ(FreeImage_GetWidth(bitmap), 1080u) << c.name;
    EXPECT_EQ(FreeImage_GetHeight(bitmap), 970u) << c.name;
    RGBQUAD corner{};
    FreeImage_GetPixelColor(bitmap, 0, 0, &corner);
    EXPECT_NEAR(corner.rgbRed, c.corner.rgbRed, 1) << c.name;
    EXPECT_NEAR(corner.rgbGreen, c.corner.rgbGreen, 1) << c.name;
    EXPECT_NEAR(corner.rgbBlue, c.corner.rgbBlue, 1) << c.name;
    FreeImage_Unload(bitmap);
  }
}

// Auto depth follows the depth the picture was loaded with, not what the stages made of
// it: a thresholded JPEG is still written as a 24-bit PNG, with only black and white.
TEST(Stages, ThresholdAtAutoDepthKeepsTheLoadedDepth) {
  test::TempDir dir;
  test::CopyFixture("jpeg/subsampling-420.jpg", dir.path() + "photo.jpg");
  const struct {
    const char* name;
    std::vector<std::string> extra;
  } cases[] = {{"threshold", {"--threshold=128"}}, {"grey-threshold", {"--greyscale", "--threshold=128"}}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-q", "-i", "photo.jpg", "-c", "png", "--png-bpp=0"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(std::string("--filename-mask=") + c.name + ".%ext%");
    ASSERT_EQ(test::RunQuillmer(args, dir.path(), dir.path()).status, 0) << c.name;
    FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, (dir.path() + c.name + ".png").c_str(), 0);
    ASSERT_NE(bitmap, nullptr) << c.name;
    EXPECT_EQ(FreeImage_GetBPP(bitmap), 24u) << c.name;
    bool two_levels = true;
    for (unsigned y = 0; y < FreeImage_GetHeight(bitmap) && two_levels; y += 7) {
      const BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
      for (unsigned x = 0; x < FreeImage_GetWidth(bitmap) * 3; ++x)
        if (row[x] != 0 && row[x] != 255) two_levels = false;
    }
    EXPECT_TRUE(two_levels) << c.name;
    FreeImage_Unload(bitmap);
  }
}

}  // namespace
}  // namespace pictavon
