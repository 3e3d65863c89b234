// The progress line of a command-line run on a terminal: one line on standard error,
// rewritten in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace pictavon {

struct ProgressFigures {
  int64_t done = 0;    // files finished (converted or not)
  int64_t total = 0;   // files of the run
  int64_t failed = 0;  // files not converted so far
  int64_t pixels = 0;  // pixels of the pictures read so far
  double seconds = 0;  // since the run began
};

// "Converting: 12 of 30 files, 1 failed, 3.2 files/s, 4.1 MP/s, 0:05 left". Rates and
// the time left appear once a file has finished.
std::string ProgressText(const ProgressFigures& figures);

// Draws ProgressText on standard error at most ten times a second, when enabled.
// The line is cut to the terminal's width, so that it never wraps, and cleared by
// Clear() or when the object goes.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(const ProgressFigures& figures);
  void Clear();

 private:
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// Whether a run draws the progress line: standard error is a terminal, and the run is
// neither quiet nor listing debug lines.
bool WantsProgressLine(bool quiet, bool debug);

}  // namespace pictavon
