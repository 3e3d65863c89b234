/*
 * Draws a run's progress as one line on standard error that is rewritten in place. ProgressText
 * turns the figures into text. ProgressLine::Update throttles redraws, cuts the text to the
 * terminal's width and writes it after a carriage return. Clear, which the destructor also calls,
 * erases the line. WantsProgressLine decides whether a run turns the line on at all.
 */
#include "cli/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace pictavon {

namespace {

// After the first draw, an update that comes sooner than this after the last draw is dropped, not
// queued.
constexpr auto kMinInterval = std::chrono::milliseconds(100);

std::string Duration(double seconds) {
  // Rounded to whole seconds: 3725.4 gives 3725, shown as "1:02:05", and 65 gives "1:05".
  const int64_t total = static_cast<int64_t>(seconds + 0.5);
  char text[48];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                  static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(total / 60),
                  static_cast<long long>(total % 60));
  return text;
}

void WriteStderr(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

size_t TerminalWidth() {
  winsize size{};
  // Falls back to 80 columns when standard error is no terminal or reports a width below 2, so the
  // width minus one in Update stays at least 1.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}

}  // namespace

std::string ProgressText(const ProgressFigures& f) {
  std::string text = "Converting: " + std::to_string(f.done) + " of " + std::to_string(f.total) + " files";
  if (f.failed > 0) text += ", " + std::to_string(f.failed) + " failed";
  if (f.done > 0 && f.seconds > 0) {
    const double files_per_second = static_cast<double>(f.done) / f.seconds;
    char rates[96];
    std::snprintf(rates, sizeof rates, ", %.1f files/s, %.1f MP/s", files_per_second,
                  static_cast<double>(f.pixels) / 1e6 / f.seconds);
    text += rates;
    // Assumes the rate so far holds: 12 files done in 4 s is 3 files/s, so 18 files left shows
    // "0:06".
    if (f.total > f.done) text += ", " + Duration(static_cast<double>(f.total - f.done) / files_per_second) + " left";
  }
  return text;
}

ProgressLine::ProgressLine(bool enabled) : enabled_(enabled) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Update(const ProgressFigures& figures) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_ < kMinInterval) return;
  last_ = now;
  std::string text = ProgressText(figures);
  // One column short of the width: a line that fills it would move the cursor on.
  const size_t width = TerminalWidth() - 1;
  if (text.size() > width) text.resize(width);
  WriteStderr("\r" + text + "\033[K");
  drawn_ = true;
}

void ProgressLine::Clear() {
  if (!drawn_) return;
  WriteStderr("\r\033[K");
  drawn_ = false;
}

bool WantsProgressLine(bool quiet, bool debug) { return !quiet && !debug && isatty(STDERR_FILENO) == 1; }

}  // namespace pictavon
