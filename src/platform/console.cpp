/*
 * Sends console output from every thread through one function-local mutex. Each line is written
 * with its newline and flushed while the lock is held, so lines from different threads never
 * interleave. Setting the title takes the same lock. The key wait switches the terminal to
 * non-canonical, no-echo mode for a single byte and then restores the saved settings.
 */
#include "platform/console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace pictavon {

namespace {

std::mutex& ConsoleLock() {
  static std::mutex lock;
  return lock;
}

void WriteLocked(std::FILE* stream, std::string_view line) {
  std::lock_guard<std::mutex> guard(ConsoleLock());
  // Once nobody reads a stream any more (a closed pipe), its lines are dropped.
  if (std::ferror(stream)) return;
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

void ConsoleWriteLine(std::string_view line) { WriteLocked(stdout, line); }

void ConsoleErrorLine(std::string_view line) { WriteLocked(stderr, line); }

void ConsoleSetTitle(std::string_view title) {
  if (!isatty(STDOUT_FILENO)) return;
  std::lock_guard<std::mutex> guard(ConsoleLock());
  // ESC ] 0 ; title BEL is the xterm control sequence that sets the window and icon title.
  std::string seq = "\033]0;";
  seq.append(title);
  seq.push_back('\007');
  std::fwrite(seq.data(), 1, seq.size(), stdout);
  std::fflush(stdout);
}

void ConsoleWaitKey() {
  if (!isatty(STDIN_FILENO)) return;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // If raw mode cannot be set, no byte is read and the settings are untouched.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  char c = 0;
  [[maybe_unused]] const ssize_t n = read(STDIN_FILENO, &c, 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace pictavon
