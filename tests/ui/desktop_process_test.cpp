// The built program started without parameters, as a user starts it from a menu: the
// window opens in the X server, a second copy ends at once without a word, and a
// termination signal closes the window as its close box does, writing the settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "cli/version.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "support/run_binary.h"

// Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pictavon::test {
namespace {

bool HasViewableWindowNamed(::Display* display, Window window, const std::string& name) {
  char* window_name = nullptr;
  if (XFetchName(display, window, &window_name) != 0 && window_name != nullptr) {
    const bool same = name == window_name;
    XFree(window_name);
    XWindowAttributes attributes{};
    if (same && XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable)
      return true;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) found = HasViewableWindowNamed(display, children[i], name);
  if (children != nullptr) XFree(children);
  return found;
}

// Waits until a window with the title is shown on the test's display.
bool WaitForWindowNamed(const std::string& name, int limit_ms) {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  bool found = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!found && std::chrono::steady_clock::now() < end) {
    found = HasViewableWindowNamed(display, DefaultRootWindow(display), name);
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  XCloseDisplay(display);
  return found;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DesktopProcess, OpensRefusesASecondCopyAndClosesOnTerminationWritingTheSettings) {
  TempDir home;
  const int pid = StartQuillmer({}, home.path(), home.path(), "", DisplayUse::kInherit);
  ASSERT_GT(pid, 0);
  const bool shown = WaitForWindowNamed(ProductTitle(), 60000);
  EXPECT_TRUE(shown) << "the main window did not appear";

  if (shown) {
    // A second copy under the same runtime folder (the lock's place) ends at once, silently.
    TempDir second_home;
    ASSERT_EQ(symlink((home.path() + ".run").c_str(), (second_home.path() + ".run").c_str()), 0);
    const int second = StartQuillmer({}, second_home.path(), second_home.path(), "", DisplayUse::kInherit);
    const RunResult refused = WaitQuillmer(second, second_home.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out + refused.err, "");
  }

  kill(pid, shown ? SIGTERM : SIGKILL);
  const RunResult first = WaitQuillmer(pid, home.path());
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "");

  // The settings file of a first start: in the program's folder below the configuration
  // home, and one that reads back to the same file.
  const std::string path = home.path() + ".config/Brenvale/quillmer/config.ini";
  const std::string written = ReadWhole(path);
  ASSERT_FALSE(written.empty()) << path;
  Settings settings;
  settings.config_path = path;
  LoadSettings(settings);
  settings.config_path = home.path() + "again.ini";
  ASSERT_TRUE(SaveSettings(settings));
  EXPECT_EQ(ReadWhole(settings.config_path), written);
}

// A termination signal that arrives while a message box is open ends the box (a question
// is answered No), closes the window and writes the settings: the start-up question of
// the update check is the box here, open before the event loop has even started.
TEST(DesktopProcess, ASignalWhileAQuestionIsOpenEndsItAndWritesTheSettings) {
  // Nothing is fetched on No; should the question be answered Yes, nobody listens here.
  setenv("PICTAVON_UPDATE_URL", "http://127.0.0.1:9/", 1);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir home;
    const std::string folder = home.path() + ".config/Brenvale/quillmer/";
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    Settings due;
    due.config_path = folder + "config.ini";
    due.update_range = 0;  // every day
    due.update_date = 1000;
    ASSERT_TRUE(SaveSettings(due));

    const int pid = StartQuillmer({}, home.path(), home.path(), "", DisplayUse::kInherit);
    ASSERT_GT(pid, 0);
    const bool asked = WaitForWindowNamed("Check for Updates", 60000);
    EXPECT_TRUE(asked) << "the update question did not appear";
    kill(pid, asked ? signal_number : SIGKILL);
    const RunResult run = WaitQuillmer(pid, home.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");

    // The question was answered, so the date of the last check moved to now.
    Settings written;
    written.config_path = due.config_path;
    LoadSettings(written);
    EXPECT_GT(written.update_date, 1000);
    EXPECT_EQ(written.update_range, 0);
  }
  unsetenv("PICTAVON_UPDATE_URL");
}

}  // namespace
}  // namespace pictavon::test
