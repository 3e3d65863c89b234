// Damaged and hostile inputs, interrupts, outputs that would replace inputs and full
// disks, with the real program.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/jpeg_builder.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

using test::CopyFixture;
using test::RunQuillmer;
using test::TempDir;
using Lines = std::vector<std::string>;

// Collects the entries of a folder whose names test::IsTemporaryName accepts; the tests below
// expect none to be left after a run fails, is refused or is stopped.
std::vector<std::string> PartFiles(const std::string& folder) {
  std::vector<std::string> parts;
  for (const DirEntry& e : ListFolder(folder))
    if (test::IsTemporaryName(e.name)) parts.push_back(e.name);
  return parts;
}

// Run passes dir_ as both folder arguments of RunQuillmer, and the tests rely on bare names in
// args such as "bomb.jpg" or "list.txt" resolving inside dir_.
class Robustness : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.path() + name; }
  test::RunResult Run(const std::vector<std::string>& args) { return RunQuillmer(args, dir_.path(), dir_.path()); }
  TempDir dir_;
};

TEST_F(Robustness, DecoderDamageFailsTheFileAndSaysWhy) {
  const std::string whole = test::ReadFile(std::string(PICTAVON_FIXTURES) + "/jpeg/subsampling-420.jpg");
  struct Case {
    const char* name;
    std::string bytes;
    bool converts;
    const char* reason;  // a line the debug listing shows after "Not OK"
  };
  // A cut file loses its end marker and fails. "extra-bytes" swaps the last two bytes for two zero
  // bytes and a fresh FF D9, and "trailer" adds text after the end marker; both still convert.
  const Case cases[] = {
      {"cut-half.jpg", whole.substr(0, whole.size() / 2), false, "Premature end of JPEG file"},
      {"cut-end.jpg", whole.substr(0, whole.size() - 100), false, "Premature end of JPEG file"},
      {"extra-bytes.jpg", whole.substr(0, whole.size() - 2) + std::string("\0\0\xFF\xD9", 4), true, ""},
      {"trailer.jpg", whole + "data after the end marker", true, ""},
      {"garbage.jpg", test::ReadFile(std::string(PICTAVON_FIXTURES) + "/jpeg/header-then-garbage.jpg"), false, ""},
      {"huffman.jpg", test::ReadFile(std::string(PICTAVON_FIXTURES) + "/jpeg/corrupt-huffman-table.jpg"), false,
       "Bogus Huffman table definition"},
      {"truncated-scan.jpg", test::ReadFile(std::string(PICTAVON_FIXTURES) + "/jpeg/truncated-scan.jpg"), false,
       "Refused: the picture is damaged or incomplete"},
  };
  for (const Case& c : cases) {
    test::WriteFile(Path(c.name), c.bytes);
    const auto r = Run({"-d", "-q", "-i", c.name, "-c", "png"});
    const Lines lines = r.OutLines();
    EXPECT_EQ(test::HasLine(lines, "OK"), c.converts) << c.name << "\n" << r.out;
    EXPECT_EQ(test::HasLine(lines, "Not OK"), !c.converts) << c.name;
    // An empty reason leaves only the outcome, the output file and the exit status checked for
    // that case.
    if (*c.reason != '\0') {
      EXPECT_TRUE(test::AnyLineContains(lines, c.reason)) << c.name << "\n" << r.out;
    }
    // Drops the four-character ".jpg" that every case name ends in, so "cut-half.jpg" expects
    // "cut-half.png" beside it.
    const std::string output = Path(std::string(c.name).substr(0, std::string(c.name).size() - 4) + ".png");
    EXPECT_EQ(FileExists(output), c.converts) << c.name;
    EXPECT_EQ(r.status, c.converts ? 0 : 1) << c.name;
  }
  // Checked once after all seven runs: no failed decode leaves a temporary file in the folder.
  EXPECT_TRUE(PartFiles(dir_.path()).empty());
}

TEST_F(Robustness, BombsAreRefusedBeforeDecoding) {
  // The fixture claims 65500 x 65500; a progressive twin claims the same.
  std::string bomb = test::ReadFile(std::string(PICTAVON_FIXTURES) + "/jpeg/bomb-65500x65500.jpg");
  test::WriteFile(Path("bomb.jpg"), bomb);
  // FF C0 opens a baseline frame header and FF C2 a progressive one, so changing one byte gives a
  // twin that claims the same 65500 x 65500 size.
  const size_t sof = bomb.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  bomb[sof + 1] = '\xC2';
  test::WriteFile(Path("bomb-progressive.jpg"), bomb);

  for (const char* name : {"bomb.jpg", "bomb-progressive.jpg"}) {
    const auto r = Run({"-d", "-q", "-i", name, "-c", "png"});
    EXPECT_EQ(r.status, 1) << name;
    // 65500 x 65500 is 4,290,250,000 pixels, far above the 268,435,456 limit.
    EXPECT_TRUE(test::HasLine(r.OutLines(), "Refused before decoding: the picture claims 65500 x 65500 pixels, "
                                       "more than the limit of 268435456"))
        << r.out;
    // At 3 bytes a pixel, a decode would need about 12.9 GB, so staying under 64 MB shows the
    // refusal comes from the frame header alone.
    EXPECT_LT(r.max_rss_kb, 64 * 1024) << name;
  }
  // The limit is the user's to set.
  CopyFixture("jpeg/subsampling-420.jpg", Path("photo.jpg"));
  // The photo has 1024 x 768 = 786,432 pixels, so the limit is inclusive: one pixel less is
  // refused, and exactly that many converts.
  EXPECT_EQ(Run({"-q", "-i", "photo.jpg", "-c", "png", "--pixel-limit=786431"}).status, 1);
  EXPECT_EQ(Run({"-q", "-i", "photo.jpg", "-c", "png", "--pixel-limit=786432"}).status, 0);
}

// A progressive file of empty scans (each one costs the decoder a walk over every
// block): as many as the cap converts, one more is refused before decoding.
TEST_F(Robustness, ScanCountAtTheCap) {
  const struct {
    const char* name;
    int scans;
    bool converts;
  } cases[] = {{"at-cap.jpg", 500, true}, {"over-cap.jpg", 501, false}};
  for (const auto& c : cases) {
    // The scan count sits on both sides of the cap, so a cap of 500 means 500 scans are allowed.
    test::WriteFile(Path(c.name), test::EmptyScansJpeg(64, 48, c.scans));
    const auto r = Run({"-d", "-q", "-i", c.name, "-c", "png"});
    EXPECT_EQ(r.status, c.converts ? 0 : 1) << c.name << "\n" << r.out;
    EXPECT_EQ(test::HasLine(r.OutLines(), "Refused before decoding: more than 500 scans"), !c.converts) << r.out;
  }
}

TEST_F(Robustness, OddInputPathsFailAlone) {
  CopyFixture("jpeg/tiny-1x1.jpg", Path("good.jpg"));
  mkdir(Path("folder.jpg").c_str(), 0755);
  symlink(Path("nowhere.jpg").c_str(), Path("dangling.jpg").c_str());
  mkfifo(Path("pipe.jpg").c_str(), 0600);
  // A folder, a dangling symbolic link and a FIFO, each named like a picture, share the list with
  // one real file.
  test::WriteFile(Path("list.txt"), "good.jpg\nfolder.jpg\ndangling.jpg\npipe.jpg\n");
  mkdir(Path("out").c_str(), 0755);
  const auto r = Run({"-q", "-i", "list.txt", "-o", "out", "-c", "png"});
  EXPECT_EQ(r.status, 0) << r.out;  // only the good file was accepted into the list
  EXPECT_TRUE(FileExists(Path("out/good.png")));
}

TEST_F(Robustness, AnOutputNeverReplacesAnInput) {
  mkdir(Path("in").c_str(), 0755);
  mkdir(Path("other").c_str(), 0755);
  CopyFixture("jpeg/tiny-1x1.jpg", Path("in/a.jpg"));
  const std::string original = test::ReadFile(Path("in/a.jpg"));
  symlink(Path("in").c_str(), Path("link").c_str());
  link(Path("in/a.jpg").c_str(), Path("other/a.jpg").c_str());

  // Every alias reaches the same file in/a.jpg, so with -c jpg the planned output has the input's
  // own name or inode.
  const std::vector<std::vector<std::string>> aliases = {
      {"-i", "in/a.jpg", "-c", "jpg"},                   // beside itself
      {"-i", "in/a.jpg", "-o", "./in/", "-c", "jpg"},    // through "./"
      {"-i", "in/a.jpg", "-o", "in/../in", "-c", "jpg"}, // through ".."
      {"-i", "in/a.jpg", "-o", "link", "-c", "jpg"},     // through a symbolic link
      {"-i", "in/a.jpg", "-o", "other", "-c", "jpg"},    // a hard link to it
  };
  for (const auto& args : aliases) {
    // -d is needed for the "Refused: ..." line that the listing prints.
    std::vector<std::string> all = {"-d", "-q"};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = Run(all);
    EXPECT_EQ(r.status, 1) << args[3];
    EXPECT_TRUE(test::HasLine(r.OutLines(), "Refused: the output would replace an input file")) << r.out;
    EXPECT_EQ(test::ReadFile(Path("in/a.jpg")), original);
  }
  EXPECT_TRUE(PartFiles(Path("in")).empty());
}

TEST_F(Robustness, InterruptedRunsStopCleanly) {
  mkdir(Path("in").c_str(), 0755);
  for (int i = 0; i < 40; ++i) CopyFixture("jpeg/orient-1.jpg", Path("in/p" + std::to_string(i) + ".jpg"));
  // Even rounds send SIGINT and odd ones SIGTERM, after waits of 0, 20, 40 and 60 ms, so the
  // signal lands at different points of the run.
  for (int round = 0; round < 4; ++round) {
    const std::string out = Path("out" + std::to_string(round) + "/");
    mkdir(out.c_str(), 0755);
    const int pid = test::StartQuillmer({"-i", "in", "-o", out, "-c", "png"}, dir_.path(), dir_.path());
    ASSERT_GT(pid, 0);
    // Wait until the run is busy writing, then interrupt it after a varying delay.
    for (int i = 0; i < 1000 && ListFolder(out).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
    kill(pid, round % 2 == 0 ? SIGINT : SIGTERM);
    const auto r = test::WaitQuillmer(pid, dir_.path());
    // Both signals are expected to end the run with status 130.
    EXPECT_EQ(r.status, 130) << r.out;
    EXPECT_TRUE(PartFiles(out).empty());
    const size_t outputs = ListFolder(out).size();
    EXPECT_LT(outputs, 40u);
    EXPECT_TRUE(test::HasLine(r.OutLines(), "Conversion stopped"));
    // The count in the summary has to match the files actually left in the folder.
    EXPECT_TRUE(test::HasLine(r.OutLines(), "Files converted: " + std::to_string(outputs) + " of 40")) << r.out;
    // Every file that is left must load in full at the fixture's height, so no half-written
    // picture is left under a final name.
    for (const DirEntry& e : ListFolder(out)) {
      FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, (out + e.name).c_str(), 0);
      ASSERT_NE(bitmap, nullptr) << e.name;
      EXPECT_EQ(FreeImage_GetHeight(bitmap), 1200u);
      FreeImage_Unload(bitmap);
    }
  }
}

// Ctrl+C while a picture is decoded ends the decode: the run stops at once instead of
// after the seconds the file's 500 empty scans take, and the file is reported skipped.
TEST_F(Robustness, AStopEndsALongDecode) {
  // 500 scans is exactly the cap, so the file is decoded rather than refused, and at 16384 x 8192
  // each empty scan walks many blocks.
  test::WriteFile(Path("scans.jpg"), test::EmptyScansJpeg(16384, 8192, 500));
  mkdir(Path("out").c_str(), 0755);
  const int pid =
      test::StartQuillmer({"-i", "scans.jpg", "-o", "out", "-c", "png", "--report=r.csv"}, dir_.path(), dir_.path());
  ASSERT_GT(pid, 0);
  // waited grows by 5 for each 5 ms sleep, which bounds the wait for "Converting..." at about 60
  // s.
  for (int waited = 0; waited < 60000 && test::ReadFile(Path(".stdout")).find("Converting...") == std::string::npos;
       waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The extra 300 ms lets the decode get under way before the interrupt.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto signalled = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  const auto r = test::WaitQuillmer(pid, dir_.path());
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(20));  // generous
  EXPECT_EQ(r.status, 130) << r.out;
  EXPECT_TRUE(test::HasLine(r.OutLines(), "Files converted: 0 of 1")) << r.out;
  EXPECT_NE(test::ReadFile(Path("r.csv")).find(
                ",skipped,Stopped: the run was stopped while the picture was decoded,"),
            std::string::npos)
      << test::ReadFile(Path("r.csv"));
  EXPECT_TRUE(ListFolder(Path("out")).empty());
}

TEST_F(Robustness, AFullDiskEndsTheRun) {
  mkdir(Path("in").c_str(), 0755);
  mkdir(Path("small").c_str(), 0755);
  for (int i = 0; i < 4; ++i) CopyFixture("jpeg/subsampling-420.jpg", Path("in/p" + std::to_string(i) + ".jpg"));
  // Mounting needs privileges the test may lack, so the test is skipped rather than failed.
  if (mount("tmpfs", Path("small").c_str(), "tmpfs", 0, "size=3m") != 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  // Each bmp takes 2.3 MB: the first fits, the second does not.
  const auto r = Run({"-d", "-i", "in", "-o", "small", "-c", "bmp"});
  umount(Path("small").c_str());
  // A full file system ends the run with status 3, apart from the status 1 that a failed file
  // gives.
  EXPECT_EQ(r.status, 3) << r.out;
  const Lines lines = r.OutLines();
  EXPECT_TRUE(test::HasLine(lines, "Files converted: 1 of 4")) << r.out;
  EXPECT_TRUE(test::HasLine(lines, "Error: The output file system is full"));
  // Exactly one "Not OK" line means the last two photos were never attempted.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Not OK"), 1);  // the run stopped at the first failure
}

}  // namespace
}  // namespace pictavon
