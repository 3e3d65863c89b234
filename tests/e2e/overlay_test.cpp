// Frames and watermarks through the real program.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace pictavon {
namespace {

using test::CopyFixture;
using test::RunQuillmer;
using test::TempDir;

struct Picture {
  FIBITMAP* bitmap = nullptr;
  explicit Picture(const std::string& path) : bitmap(FreeImage_Load(FIF_PNG, path.c_str(), 0)) {}
  ~Picture() {
    if (bitmap != nullptr) FreeImage_Unload(bitmap);
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  RGBQUAD At(unsigned x, unsigned y_from_top) const {
    RGBQUAD c{};
    FreeImage_GetPixelColor(bitmap, x, FreeImage_GetHeight(bitmap) - 1 - y_from_top, &c);
    return c;
  }
};

// How many pixels of a rectangle differ between two pictures of the same size.
int Changed(const Picture& a, const Picture& b, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
  int changed = 0;
  for (unsigned y = y0; y < y1; ++y)
    for (unsigned x = x0; x < x1; ++x) {
      const RGBQUAD p = a.At(x, y), q = b.At(x, y);
      if (p.rgbRed != q.rgbRed || p.rgbGreen != q.rgbGreen || p.rgbBlue != q.rgbBlue) ++changed;
    }
  return changed;
}

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override { CopyFixture("jpeg/subsampling-420.jpg", dir_.path() + "photo.jpg"); }
  test::RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-q", "-i", "photo.jpg", "-c", "png"});
    return RunQuillmer(args, dir_.path(), dir_.path());
  }
  std::string Path(const std::string& name) const { return dir_.path() + name; }
  TempDir dir_;
};

TEST_F(Overlay, FrameAndTextWatermark) {
  ASSERT_EQ(Run({"--filename-mask=plain.%ext%"}).status, 0);
  const auto r = Run({"--filename-mask=framed.%ext%", "--fr-solid-left=10", "--fr-solid-right=10",
                      "--fr-solid-top=10", "--fr-solid-bottom=10", "--fr-solid-top-color=FF0000",
                      "--wm-text=%filename% %width%x%height%", "--wm-font-size=20", "--wm-font-color=FFFF00",
                      "--wm-text-antialiasing"});
  ASSERT_EQ(r.status, 0) << r.out;
  const Picture plain(Path("plain.png")), framed(Path("framed.png"));
  ASSERT_NE(framed.bitmap, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(framed.bitmap), 1024u);
  EXPECT_EQ(FreeImage_GetHeight(framed.bitmap), 768u);
  // The bands: red across the top, black at the left, right and bottom.
  const RGBQUAD top = framed.At(512, 4), left = framed.At(4, 384), bottom = framed.At(512, 763);
  EXPECT_EQ(top.rgbRed, 255);
  EXPECT_EQ(top.rgbGreen, 0);
  EXPECT_EQ(left.rgbRed + left.rgbGreen + left.rgbBlue, 0);
  EXPECT_EQ(bottom.rgbRed + bottom.rgbGreen + bottom.rgbBlue, 0);
  // Inside the frame the photo is untouched, but for the text at the bottom right.
  EXPECT_EQ(Changed(plain, framed, 10, 10, 700, 700), 0);
  EXPECT_GT(Changed(plain, framed, 700, 700, 1014, 758), 200);
}

TEST_F(Overlay, ImageWatermark) {
  ASSERT_EQ(Run({"--filename-mask=plain.%ext%"}).status, 0);
  CopyFixture("jpeg/tiny-1x1.jpg", Path("dot.jpg"));
  ASSERT_EQ(RunQuillmer({"-q", "-i", "dot.jpg", "-c", "bmp", "--width=60", "--height=40"}, dir_.path(), dir_.path())
                .status,
            0);
  const auto r = Run({"--filename-mask=marked.%ext%", "--wm-image=dot.bmp", "--wm-image-position=topleft"});
  ASSERT_EQ(r.status, 0) << r.out;
  const Picture plain(Path("plain.png")), marked(Path("marked.png"));
  // A 60 x 40 orange block at (10, 10), at full opacity; nothing else changes.
  const RGBQUAD c = marked.At(40, 30);
  EXPECT_EQ(c.rgbRed, 255);
  EXPECT_NEAR(c.rgbGreen, 127, 2);
  EXPECT_EQ(c.rgbBlue, 0);
  EXPECT_EQ(Changed(plain, marked, 10, 10, 70, 50), 60 * 40);
  EXPECT_EQ(Changed(plain, marked, 0, 0, 1024, 768), 60 * 40);
}

// The watermark picture is loaded once before the run: one that cannot be loaded stops
// the run instead of leaving every output without its watermark. A JPEG goes through
// the same guards as an input picture: a size bomb is refused from its frame header,
// and a damaged EXIF block is left out of the load.
TEST_F(Overlay, JpegWatermarksAreGuardedLikeInputs) {
  struct Case {
    const char* file;
    int status;
  } const cases[] = {
      {"bomb-progressive.jpg", 1},
      {"bomb-baseline.jpg", 1},
      {"control-tiny.jpg", 0},
      {"../fixtures/jpeg/text-named.jpg", 1},
      {"../fixtures/jpeg/header-then-garbage.jpg", 1},
      {"exif-entry-count-huge.jpg", 0},
      {"exif-thumbnail-bomb.jpg", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CopyFixture(std::string("../malformed/") + c.file, Path("mark.jpg"));
    const auto r = Run({"--filename-mask=marked.%ext%", "--wm-image=mark.jpg"});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.status != 0) {
      EXPECT_EQ(r.out, "Error: Invalid watermark image\n");
    }
    EXPECT_LT(r.max_rss_kb, 128 * 1024);
  }
}

TEST_F(Overlay, FontsThatDoNotExistStopTheRun) {
  const auto missing = Run({"--wm-text=hello", "--wm-font=No Such Family 12345"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "Error: Invalid watermark font\n");
  // The font is only checked when a text watermark is drawn.
  EXPECT_EQ(Run({"--wm-font=No Such Family 12345"}).status, 0);
  // Arial is there through its metric-compatible twin.
  EXPECT_EQ(Run({"--wm-text=hello", "--wm-font=Arial", "--wm-font-style=bolditalic"}).status, 0);
}

}  // namespace
}  // namespace pictavon
