#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/instance_lock.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

using test::RunQuillmer;
using test::TempDir;

TEST(Startup, VersionAndNoParameters) {
  TempDir home;
  const auto version = RunQuillmer({"-v"}, home.path(), home.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "2.6\n");

  // Without a display the desktop face ends with the toolkit's error line and status 1,
  // not in a message box that cannot be shown.
  const auto desktop = RunQuillmer({}, home.path(), home.path());
  EXPECT_EQ(desktop.status, 1);
  EXPECT_EQ(desktop.out, "");
  EXPECT_NE(desktop.err.find("DISPLAY"), std::string::npos) << desktop.err;
}

// A command-line run never loads the window libraries: they live in the desktop module,
// which only a start without parameters opens.
TEST(Startup, CommandLineRunLoadsNoWindowLibrary) {
  TempDir home;
  test::CopyFixture("jpeg/tiny-1x1.jpg", home.path() + "a.jpg");
  setenv("LD_DEBUG", "files", 1);
  const auto run = RunQuillmer({"-q", "-i", home.path() + "a.jpg", "-c", "png"}, home.path(), home.path());
  unsetenv("LD_DEBUG");
  EXPECT_EQ(run.status, 0);
  ASSERT_NE(run.err.find("libfreeimage"), std::string::npos) << "the loader's listing is missing";
  for (const char* library : {"libwx_", "libgtk-3", "libgdk-3", "quillmer-desktop"})
    EXPECT_EQ(run.err.find(library), std::string::npos) << library;
}

TEST(Startup, SecondCopyEndsAtOnceWhileTheFirstHoldsTheLock) {
  TempDir home;
  // Hold the lock the way a running first copy does, under the same runtime folder.
  const std::string runtime = home.path() + ".run";
  RunQuillmer({"-v"}, home.path(), home.path());  // creates the runtime folder
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  InstanceLock first;
  ASSERT_TRUE(first.Acquire("Pictavon 2.6"));

  const auto refused = RunQuillmer({"-v"}, home.path(), home.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "Another copy of Pictavon 2.6 is running.\n");

  const auto silent = RunQuillmer({}, home.path(), home.path());
  EXPECT_EQ(silent.status, 1);
  EXPECT_EQ(silent.out + silent.err, "");

  first.Release();
  const auto again = RunQuillmer({"-v"}, home.path(), home.path());
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "2.6\n");
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace pictavon
