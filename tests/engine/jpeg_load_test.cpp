#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace pictavon
