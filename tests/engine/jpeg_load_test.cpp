#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "engine/geometry.h"
#include "engine/pipeline.h"
#include "support/jpeg_builder.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

using Clock = std::chrono::steady_clock;

// A stop ends a decode in progress: the load gives no picture, says it was stopped,
// and keeps none of what the decoder said about the data it was denied. A run never
// stopped loads the same file whole.
TEST(JpegLoad, AStopEndsADecodeInProgress) {
  InitialiseEngine();
  test::TempDir dir;
  // 500 empty scans of 8192 x 8192 pixels: seconds of decoding.
  const std::string path = dir.path() + "scans.jpg";
  test::WriteFile(path, test::EmptyScansJpeg(8192, 8192, 500));
  const struct {
    const char* name;
    int stop_after_ms;  // -1: never
  } cases[] = {{"stopped before the load", 0}, {"stopped during the decode", 200}, {"never stopped", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> running{c.stop_after_ms != 0};
    JpegLoadOptions options;
    options.running = &running;
    Clock::time_point stopped_at = Clock::now();
    std::thread stopper([&] {
      if (c.stop_after_ms <= 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.stop_after_ms));
      stopped_at = Clock::now();
      running = false;
    });
    const size_t messages_before = FileMessages().size();
    LoadedJpeg loaded = LoadJpeg(path, options);
    const Clock::time_point ended = Clock::now();
    stopper.join();
    const std::vector<std::string> messages(FileMessages().begin() + static_cast<std::ptrdiff_t>(messages_before),
                                            FileMessages().end());
    if (c.stop_after_ms < 0) {
      EXPECT_FALSE(loaded.stopped);
      ASSERT_TRUE(loaded.bitmap);
      EXPECT_EQ(FreeImage_GetWidth(loaded.bitmap.get()), 8192u);
      continue;
    }
    EXPECT_TRUE(loaded.stopped);
    EXPECT_FALSE(loaded.bitmap);
    EXPECT_EQ(messages, std::vector<std::string>{"Stopped: the run was stopped while the picture was decoded"});
    // Generous: the decode itself ends within a few scans of the stop.
    EXPECT_LT(ended - stopped_at, std::chrono::seconds(10));
  }
}

// A reduced decode is chosen for the picture as it stands upright, and the load says
// which reduction it got and the picture's whole size. When the loader turns the
// picture otherwise than the file's EXIF entry foretold (an orientation stored as a
// LONG, which FreeImage still follows), the reduction is chosen again; a picture too
// small for the decoder's size hint comes back whole.
TEST(JpegLoad, ReducedDecodeForTheUprightPicture) {
  InitialiseEngine();
  test::TempDir dir;
  test::WriteFile(dir.path() + "six.jpg", test::EmptyScansJpeg(6, 6, 1));
  const std::string fixtures = std::string(PICTAVON_FIXTURES) + "/";
  const struct {
    const char* file;
    int32_t width, height;  // the resize's target
    int32_t reduction;
    int32_t loaded_width, loaded_height;
    int32_t whole_width, whole_height;
  } cases[] = {
      {"jpeg/orient-1.jpg", 450, 300, 4, 450, 300, 1800, 1200},
      // Stored 1200 x 1800 and turned: reckoned on the stored size, 1/4 would be too small.
      {"jpeg/orient-6.jpg", 450, 300, 4, 450, 300, 1800, 1200},
      {"jpeg/orient-6.jpg", 451, 300, 2, 900, 600, 1800, 1200},
      {"../malformed/exif-orientation-wrong-type.jpg", 6, 8, 8, 6, 8, 48, 64},
      {"six.jpg", 1, 1, 1, 6, 6, 6, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " to " + std::to_string(c.width) + " x " + std::to_string(c.height));
    Settings settings;
    settings.do_image_resize = 1;
    settings.image_width = c.width;
    settings.image_height = c.height;
    settings.fast_resize = 1;
    JpegLoadOptions options;
    options.reduction = [&settings](int32_t width, int32_t height) {
      return FastResizeReduction(width, height, settings);
    };
    const std::string path = c.file == std::string("six.jpg") ? dir.path() + c.file : fixtures + c.file;
    LoadedJpeg loaded = LoadJpeg(path, options);
    ASSERT_TRUE(loaded.bitmap);
    EXPECT_EQ(loaded.reduction, c.reduction);
    EXPECT_EQ(FreeImage_GetWidth(loaded.bitmap.get()), static_cast<unsigned>(c.loaded_width));
    EXPECT_EQ(FreeImage_GetHeight(loaded.bitmap.get()), static_cast<unsigned>(c.loaded_height));
    EXPECT_EQ(loaded.width, c.whole_width);
    EXPECT_EQ(loaded.height, c.whole_height);
    // The loader's note of the whole size does not reach the outputs.
    EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_COMMENTS, loaded.bitmap.get()), 0u);
  }
}

}  // namespace
}  // namespace pictavon
