// Runs with several jobs: the same outputs as one job whatever the timing, stops that
// leave exactly what the summary counts, and the options that set the number of jobs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

using test::CopyFixture;
using test::TempDir;
using Lines = std::vector<std::string>;

class Jobs : public ::testing::Test {
 protected:
  test::RunResult Run(const std::vector<std::string>& args) { return test::RunQuillmer(args, dir_.path(), dir_.path()); }
  std::string Path(const std::string& name) const { return dir_.path() + name; }
  void MakeFolder(const std::string& name) const { mkdir(Path(name).c_str(), 0755); }

  // 40 photos in two camera folders, 5 of them damaged, in the list's hash order.
  void MakePhotos() {
    MakeFolder("in");
    MakeFolder("in/cam1");
    MakeFolder("in/cam2");
    const char* good[] = {"cmyk-adobe.jpg", "progressive.jpeg", "subsampling-420.jpg", "greyscale.jif",
                          "tiny-1x1.jpg", "exif-in-main-ifd.jpg", "odd-size-1023x767.jpg"};
    const char* damaged[] = {"truncated-scan.jpg", "header-then-garbage.jpg", "corrupt-huffman-table.jpg",
                             "png-renamed.jpg", "text-named.jpg"};
    // For example, i = 3 picks good[3], goes to cam2 because 3 is odd, and keeps that fixture's
    // extension, giving in/cam2/IMG_1003.jif. Names run from IMG_1000 to IMG_1034.
    for (int i = 0; i < 35; ++i) {
      const std::string folder = i % 2 == 0 ? "in/cam1/" : "in/cam2/";
      const std::string name = std::string(good[i % 7]);
      CopyFixture("jpeg/" + name, Path(folder + "IMG_" + std::to_string(1000 + i) + name.substr(name.rfind('.'))));
    }
    // Even i goes to cam1, so BAD_0, BAD_2 and BAD_4 land there, and BAD_1 and BAD_3 land in cam2.
    for (int i = 0; i < 5; ++i)
      CopyFixture(std::string("jpeg/") + damaged[i], Path("in/cam" + std::to_string(1 + i % 2) + "/BAD_" +
                                                           std::to_string(i) + ".jpg"));
  }

  // Every file of a folder with its bytes.
  std::map<std::string, std::string> Outputs(const std::string& folder) const {
    // Keyed by name, so two maps compare equal only when every name and every file's bytes match.
    // Only the folder's own entries are read.
    std::map<std::string, std::string> files;
    for (const DirEntry& e : ListFolder(Path(folder))) files[e.name] = test::ReadFile(Path(folder) + e.name);
    return files;
  }

  TempDir dir_;
};

TEST_F(Jobs, NamesNumbersAndBytesAreTheSameWithAnyNumberOfJobs) {
  MakePhotos();
  std::map<std::string, std::string> reference;
  int run = 0;
  // Three job counts times ten rounds gives thirty runs. Each run goes into its own out folder,
  // numbered by run, so timing differences between rounds get a chance to show.
  for (const char* jobs : {"1", "2", "8"}) {
    for (int round = 0; round < 10; ++round) {
      const std::string out = "out" + std::to_string(run++);
      MakeFolder(out);
      // "--no-subfolders" puts all 35 outputs in one folder, where %n% numbers them.
      const auto r = Run({"-q", "-i", "in", "-o", out, "-c", "png", "--no-subfolders", "--png-compression=none",
                          "--filename-mask=%n%_%filename%", std::string("--jobs=") + jobs});
      ASSERT_EQ(r.status, 2) << r.out << r.err;  // 5 of 40 are not converted
      const auto outputs = Outputs(out);
      ASSERT_EQ(outputs.size(), 35u) << "jobs " << jobs;
      // The first run, with one job, becomes the reference that every later run must match.
      if (reference.empty()) reference = outputs;
      // The same names, numbered 1 to 35 without gaps, and the same bytes.
      EXPECT_TRUE(outputs == reference) << "jobs " << jobs << ", round " << round;
    }
  }
  EXPECT_EQ(reference.count("00001_IMG_1000"), 0u);  // the mask gives no extension
  // %n% is written with five digits, so the numbers run from 00001 to 00035 and sort in order as
  // map keys.
  EXPECT_EQ(reference.begin()->first.substr(0, 6), "00001_");
  EXPECT_EQ(reference.rbegin()->first.substr(0, 6), "00035_");
}

TEST_F(Jobs, AWatermarkShowingTheNumberGivesTheSamePicturesWithAnyJobs) {
  MakePhotos();
  std::map<std::string, std::string> first;
  for (const char* jobs : {"1", "4"}) {
    const std::string out = std::string("out") + jobs;
    MakeFolder(out);
    // The watermark text contains %n%, and the outputs of the one-job and four-job runs must be
    // identical.
    const auto r = Run({"-d", "-i", "in", "-o", out, "-c", "png", "--no-subfolders", "--wm-text=No. %n%",
                        "--wm-font-size=30", "--wm-text-position=center", std::string("--jobs=") + jobs});
    ASSERT_EQ(r.status, 2) << r.out << r.err;
    // Only a run that would have used several jobs says why it uses one.
    EXPECT_EQ(test::AnyLineContains(r.OutLines(), "Jobs: 1 (the watermark text shows"), std::string(jobs) != "1");
    if (first.empty()) {
      first = Outputs(out);
    } else {
      EXPECT_TRUE(Outputs(out) == first);
    }
  }
}

TEST_F(Jobs, TheDebugListingReadsAsWithOneJob) {
  MakePhotos();
  MakeFolder("out");
  const auto one = Run({"-d", "-i", "in", "-o", "out", "-c", "jpg", "--jobs=1"});
  const auto many = Run({"-d", "-i", "in", "-o", "out", "-c", "jpg", "--jobs=6"});
  // Both runs write into the same out folder, and their whole standard output must match line for
  // line.
  EXPECT_EQ(one.OutLines(), many.OutLines());
  // Five of the 40 files are damaged, so the run ends with status 2.
  EXPECT_EQ(one.status, 2);
}

TEST_F(Jobs, AStopLeavesWhatTheSummaryCountsAndNoTemporaryFile) {
  MakePhotos();
  int run = 0;
  int finished_early = 0;
  // Two signals times four delays gives eight runs, each writing to its own stop folder.
  for (int signal_number : {SIGINT, SIGTERM}) {
    for (int delay_ms : {0, 20, 80, 200}) {
      const std::string out = "stop" + std::to_string(run++);
      MakeFolder(out);
      // The run is started without waiting for it. Its pid is kept for the signal and for
      // WaitQuillmer, and its output is read from .stdout in the temporary folder while it goes
      // on.
      const int pid = test::StartQuillmer({"-i", "in", "-o", out, "-c", "tiff", "--jobs=2"}, dir_.path(), dir_.path());
      ASSERT_GT(pid, 0);
      // The moments count from the start of the run: a signal that comes while the
      // system is still loading the program ends it before any of its code runs.
      for (int waited = 0; waited < 10000 && test::ReadFile(Path(".stdout")).find("Preparing...") == std::string::npos;
           waited += 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // The delay counts from when "Preparing..." first appears in .stdout, which is polled every
      // 2 ms for up to about 10 s.
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      kill(pid, signal_number);
      const auto r = test::WaitQuillmer(pid, dir_.path());
      size_t outputs = 0;
      // Counts the files at the top level and one level down, checking at both levels that no
      // temporary file was left behind.
      for (const DirEntry& e : ListFolder(Path(out))) {
        EXPECT_FALSE(test::IsTemporaryName(e.name)) << e.name;
        if (!e.is_folder) ++outputs;
        for (const DirEntry& inner : e.is_folder ? ListFolder(Path(out + "/" + e.name)) : std::vector<DirEntry>{}) {
          EXPECT_FALSE(test::IsTemporaryName(inner.name)) << inner.name;
          ++outputs;
        }
      }
      // A run that finished before its signal ends like a full run, with status 2 for the five
      // damaged files.
      if (r.status == 2) {  // the run ended before the signal came
        ++finished_early;
        continue;
      }
      // A stopped run must end with status 130, whichever of the two signals stopped it.
      ASSERT_EQ(r.status, 130) << "signal " << signal_number << " after " << delay_ms << " ms\n" << r.out << r.err;
      // A stop before the conversion began prints no count, and nothing was written.
      if (!test::AnyLineContains(r.OutLines(), "Converting...")) {
        EXPECT_EQ(outputs, 0u);
        continue;
      }
      // The summary's count must equal the files actually present. A stop must never leave an
      // output uncounted, nor count one it did not finish.
      EXPECT_TRUE(test::HasLine(r.OutLines(), "Files converted: " + std::to_string(outputs) + " of 40")) << r.out;
    }
  }
  // At least one of the eight runs must have been stopped part way through; otherwise the loop
  // proved nothing about stops.
  EXPECT_LT(finished_early, 8) << "no run was still going when its signal came";
}

TEST_F(Jobs, CountsThatAreNotPositiveWholeNumbersAreRefused) {
  CopyFixture("jpeg/tiny-1x1.jpg", Path("a.jpg"));
  struct Case {
    std::string option;
    const char* error;  // nullptr: accepted
  };
  // jobs must be a whole number from 1 to 256 with nothing after it, and pixel-limit must be
  // positive. 9223372036854775807, the largest signed 64-bit value, is accepted, and the next
  // number up is refused.
  const Case cases[] = {
      {"--jobs=0", "Error: Invalid jobs value"},         {"--jobs=-1", "Error: Invalid jobs value"},
      {"--jobs=four", "Error: Invalid jobs value"},      {"--jobs=257", "Error: Invalid jobs value"},
      {"--jobs=3x", "Error: Invalid jobs value"},        {"--jobs=256", nullptr},
      {"--jobs=1", nullptr},                             {"--pixel-limit=0", "Error: Invalid pixel-limit value"},
      {"--pixel-limit=-5", "Error: Invalid pixel-limit value"},
      {"--pixel-limit=lots", "Error: Invalid pixel-limit value"},
      {"--pixel-limit=1", nullptr /* refuses the picture itself, 1 x 1 fits */},
      // Past the 64-bit range: an error line, never an uncaught exception.
      {"--jobs=9223372036854775808", "Error: Invalid jobs value"},
      {"--jobs=9999999999999999999", "Error: Invalid jobs value"},
      {"--jobs=123456789012345678901234567890", "Error: Invalid jobs value"},
      {"--pixel-limit=9223372036854775808", "Error: Invalid pixel-limit value"},
      {"--pixel-limit=9999999999999999999", "Error: Invalid pixel-limit value"},
      {"--pixel-limit=9223372036854775807", nullptr},
  };
  // Accepted options must let the one-pixel picture convert with status 0. Refused ones give
  // status 1 with the error as the only line.
  for (const Case& c : cases) {
    const auto r = Run({"-q", "-i", "a.jpg", "-c", "png", c.option});
    if (c.error == nullptr) {
      EXPECT_EQ(r.status, 0) << c.option << "\n" << r.out;
    } else {
      EXPECT_EQ(r.status, 1) << c.option;
      EXPECT_EQ(r.OutLines(), Lines{c.error}) << c.option;
    }
  }
  // A profile that sets a count the same way stops the run with the same line.
  const Case profile_cases[] = {
      {"--JOBS=300", "Error: Invalid jobs value"},
      {"--JOBS=0", "Error: Invalid jobs value"},
      {"--JOBS=four", "Error: Invalid jobs value"},
      {"--JOBS=12abc", "Error: Invalid jobs value"},
      {"--JOBS=", "Error: Invalid jobs value"},
      {"--JOBS=9223372036854775808", "Error: Invalid jobs value"},
      {"--PIXEL-LIMIT=1e9", "Error: Invalid pixel-limit value"},
      {"--PIXEL-LIMIT=9999999999999999999", "Error: Invalid pixel-limit value"},
      {"--JOBS=2", nullptr},
      {"--PIXEL-LIMIT=1000000000", nullptr},
  };
  for (const Case& c : profile_cases) {
    // Each profile holds the single option under "[CLI]". An empty "--JOBS=" here is a jobs error,
    // whereas "--width=" on the command line was a parameter count error. "1e9" is refused, so a
    // pixel limit cannot be given in exponent form.
    test::WriteFile(Path("p.ini"), "[CLI]\r\n" + c.option + "\r\n");
    const auto r = Run({"-q", "-i", "a.jpg", "-c", "png", "--profile=p.ini"});
    if (c.error == nullptr) {
      EXPECT_EQ(r.status, 0) << c.option << "\n" << r.out;
    } else {
      EXPECT_EQ(r.status, 1) << c.option;
      EXPECT_EQ(r.OutLines(), Lines{c.error}) << c.option;
    }
  }
}

TEST_F(Jobs, AnUnknownOptionIsNamedOnStandardErrorAndTheRunGoesOn) {
  CopyFixture("jpeg/tiny-1x1.jpg", Path("a.jpg"));
  // "-h" comes after other parameters, so it neither shows the help nor stops the conversion, and
  // the misspelt option is skipped.
  const auto r = Run({"-q", "-i", "a.jpg", "-c", "png", "--jpg-qualty=80", "--debug", "-h"});
  EXPECT_EQ(r.status, 0);
  // The warning names the option together with its value, exactly as given.
  EXPECT_EQ(r.err, "Warning: unknown option --jpg-qualty=80 ignored\n");
  EXPECT_TRUE(FileExists(Path("a.png")));
}

TEST_F(Jobs, TheHelpNamesTheProgramByItsOwnName) {
  const std::string renamed = Path("picconv");
  // Creates a link with another name to the same binary; the fourth argument makes RunQuillmer
  // start the link instead.
  ASSERT_EQ(symlink(test::QuillmerBinary(), renamed.c_str()), 0);
  const auto r = test::RunQuillmer({"-h"}, dir_.path(), dir_.path(), renamed);
  // The usage and example lines use the name the program was started under.
  EXPECT_TRUE(test::HasLine(r.OutLines(), "Usage: picconv -i <filename> [options]")) << r.out;
  EXPECT_TRUE(test::HasLine(r.OutLines(), "  picconv -i /tmp/filelist.txt"));
}

TEST_F(Jobs, ALockFileThatCannotBeMadeIsNotAnotherCopy) {
  CopyFixture("jpeg/tiny-1x1.jpg", Path("a.jpg"));
  // The result is not checked; only the next mkdir has to succeed.
  mkdir(Path(".run").c_str(), 0700);
  // A folder standing at the lock file's path makes creating the lock fail.
  ASSERT_EQ(mkdir(Path(".run/Pictavon 2.6.lock").c_str(), 0700), 0);  // a folder where the lock file goes
  const auto r = Run({"-q", "-i", "a.jpg", "-c", "png"});
  EXPECT_EQ(r.status, 1);
  // A lock file that cannot be made is reported as such, not as another running copy, and the run
  // stops with status 1.
  EXPECT_EQ(r.err.find("Another copy"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Error: Cannot create the lock file"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace pictavon
