#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
// which only a start without parameters opens. Cairo, Pango and fontconfig live in the
// drawing module, which only a run that draws a frame or a text loads.
TEST(Startup, CommandLineRunsLoadOnlyTheLibrariesTheyUse) {
  struct Case {
    std::vector<std::string> options;
    bool draws;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{"--wm-image=a.jpg"}, false},  // a picture watermark is composed without the drawing module
      {{"--fr-solid-top=2"}, true},
      {{"--wm-text=x"}, true},
  };
  for (const Case& c : cases) {
    TempDir home;
    test::CopyFixture("jpeg/tiny-1x1.jpg", home.path() + "a.jpg");
    std::vector<std::string> args = {"-q", "-i", home.path() + "a.jpg", "-c", "png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    setenv("LD_DEBUG", "files", 1);
    const auto run = RunQuillmer(args, home.path(), home.path());
    unsetenv("LD_DEBUG");
    SCOPED_TRACE(c.options.empty() ? "plain" : c.options.front());
    EXPECT_EQ(run.status, 0);
    ASSERT_NE(run.err.find("libfreeimage"), std::string::npos) << "the loader's listing is missing";
    for (const char* library : {"libwx_", "libgtk-3", "libgdk-3", "quillmer-desktop"})
      EXPECT_EQ(run.err.find(library), std::string::npos) << library;
    for (const char* library : {"quillmer-drawing", "libcairo", "libpango", "libfontconfig", "libharfbuzz"})
      EXPECT_EQ(run.err.find(library) != std::string::npos, c.draws) << library;
  }
}

// A copy of the program without its drawing module converts what needs no drawing and
// refuses, before anything is written, a run that would draw a frame or a text.
TEST(Startup, ARunThatDrawsNeedsTheDrawingModule) {
  TempDir home;
  const std::string alone = home.path() + "quillmer";
  std::filesystem::copy_file(test::QuillmerBinary(), alone);
  test::CopyFixture("jpeg/tiny-1x1.jpg", home.path() + "a.jpg");
  for (const char* option : {"--wm-text=x", "--fr-solid-top=2"}) {
    const auto refused = RunQuillmer({"-q", "-i", "a.jpg", "-c", "png", option}, home.path(), home.path(), alone);
    EXPECT_EQ(refused.status, 1) << option;
    EXPECT_EQ(refused.out,
              "Error: Cannot load the drawing module: the drawing module quillmer-drawing.so is not installed "
              "beside the program\n")
        << option;
    EXPECT_FALSE(std::filesystem::exists(home.path() + "a.png")) << option;
  }
  const auto plain = RunQuillmer({"-q", "-i", "a.jpg", "-c", "png"}, home.path(), home.path(), alone);
  EXPECT_EQ(plain.status, 0);
  EXPECT_TRUE(std::filesystem::exists(home.path() + "a.png"));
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
