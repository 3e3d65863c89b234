// What a run's outputs must never replace or reach, and how a run ends when its
// output or its reader goes away.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

using test::CopyFixture;
using test::TempDir;
using Lines = std::vector<std::string>;

// This is the same fixture as in the command line tests: a fresh temporary folder per test, and a
// Run that points the binary at it.
class Guards : public ::testing::Test {
 protected:
  test::RunResult Run(const std::vector<std::string>& args) { return test::RunQuillmer(args, dir_.path(), dir_.path()); }
  std::string Path(const std::string& name) const { return dir_.path() + name; }
  void MakeFolder(const std::string& name) const { mkdir(Path(name).c_str(), 0755); }
  TempDir dir_;
};

// In both cases two different pictures map to one output name. This happens either by dropping the
// camera folders or by ".jpg" and ".jpeg" both becoming ".png". With two jobs, one file is saved,
// the other is refused, and the run ends with status 2.
TEST_F(Guards, TwoInputsWithOneOutputNameConvertOnlyTheFirst) {
  struct Case {
    const char* first;
    const char* second;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"in/cam1/IMG_0001.JPG", "in/cam2/IMG_0001.JPG", {"--no-subfolders"}},
      {"in/IMG_0002.jpg", "in/IMG_0002.jpeg", {}},
  };
  // Gives each case its own input and output folders, so the first case's outputs cannot clash
  // with the second's.
  int round = 0;
  for (const Case& c : cases) {
    // in takes the count before round++, and out takes the same count, so the first case uses in0
    // and out0 and the second uses in1 and out1.
    const std::string in = "in" + std::to_string(round), out = "out" + std::to_string(round++);
    MakeFolder(in);
    MakeFolder(in + "/cam1");
    MakeFolder(in + "/cam2");
    MakeFolder(out);
    // substr(2) drops the leading "in", so "in/cam1/IMG_0001.JPG" is copied to
    // in0/cam1/IMG_0001.JPG.
    CopyFixture("jpeg/subsampling-420.jpg", Path(in + std::string(c.first).substr(2)));
    // This is a different fixture from the first, so the two files clashing on a name differ in
    // content.
    CopyFixture("jpeg/cmyk-adobe.jpg", Path(in + std::string(c.second).substr(2)));
    std::vector<std::string> args = {"-d", "-i", in, "-o", out, "-c", "png", "--jobs=2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = Run(args);
    EXPECT_EQ(r.status, 2) << r.out;
    const Lines lines = r.OutLines();
    EXPECT_TRUE(test::HasLine(lines, "Files converted: 1 of 2")) << r.out;
    EXPECT_TRUE(test::HasLine(lines, "Refused: an earlier file of this run was saved under the same name")) << r.out;
    // Exactly one file is reported as not converted.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Not OK"), 1);
  }
}

TEST_F(Guards, AMaskNeverLeadsOutOfTheOutputFolderNorOntoAFileTheRunReads) {
  MakeFolder("out");
  MakeFolder("secret");
  test::WriteFile(Path("secret/keys"), "keep me");
  CopyFixture("jpeg/tiny-1x1.jpg", Path("out/a.jpg"));
  // The input is a list file naming out/a.jpg, so the run reads files inside the very folder it
  // writes to.
  test::WriteFile(Path("out/list.txt"), Path("out/a.jpg") + "\n");
  // A picture the watermark is made of, in the output folder.
  CopyFixture("jpeg/subsampling-420.jpg", Path("out/logo.jpg"));
  const std::string logo = test::ReadFile(Path("out/logo.jpg"));
  test::WriteFile(Path("profile.ini"), "[CLI]\r\n--FILENAME-MASK=../secret/keys\r\n");
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  // Each case steers the single output onto a protected place: out of the output folder, onto the
  // list being read, onto the watermark picture, or onto the profile with "-o .". A mask gets no
  // extension added, so "list.txt" names that file itself.
  const Case cases[] = {
      {{"--profile=profile.ini"}, "Refused: the file name mask leads outside the output folder"},
      {{"--filename-mask=list.txt"}, "Refused: the output would replace an input file"},
      {{"--filename-mask=logo.jpg", "--wm-image=out/logo.jpg"}, "Refused: the output would replace an input file"},
      {{"--filename-mask=profile.ini", "--profile=profile.ini", "-o", "."}, nullptr},
      // An absolute mask names a place below the output folder, which does not exist.
      {{"--filename-mask=" + Path("secret/keys")}, "Save failed:"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-d", "-i", "out/list.txt", "-o", "out", "-c", "jpg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = Run(args);
    // The only input is never saved, so every case ends with status 1 rather than the 2 of a run
    // that saved some files.
    EXPECT_EQ(r.status, 1) << r.out;
    if (c.reason != nullptr) {
      EXPECT_TRUE(test::AnyLineContains(r.OutLines(), c.reason)) << r.out;
    } else {
      // The profile's own mask sends the output onto the profile, which is refused too.
      EXPECT_TRUE(test::AnyLineContains(r.OutLines(), "Refused:")) << r.out;
    }
  }
  // After all cases, each protected file must still hold its original bytes.
  EXPECT_EQ(test::ReadFile(Path("secret/keys")), "keep me");
  EXPECT_EQ(test::ReadFile(Path("out/list.txt")), Path("out/a.jpg") + "\n");
  EXPECT_EQ(test::ReadFile(Path("out/logo.jpg")), logo);
  EXPECT_EQ(test::ReadFile(Path("profile.ini")), "[CLI]\r\n--FILENAME-MASK=../secret/keys\r\n");
}

// A file below a path longer than the system takes is listed, counted as not converted
// and reported with the system's reason, never left out unsaid.
TEST_F(Guards, AFileBelowAnOverlongPathIsReportedAsNotConverted) {
  MakeFolder("in");
  MakeFolder("out");
  CopyFixture("jpeg/tiny-1x1.jpg", Path("in/top.jpg"));
  // The helper's result must not be empty for the test to go on. The file it writes holds the
  // bytes of top.jpg.
  ASSERT_NE(test::WriteBelowOverlongPath(Path("in/"), "deep.jpg", test::ReadFile(Path("in/top.jpg"))), "");

  const auto r = Run({"-d", "-i", "in", "-o", "out", "-c", "png"});
  EXPECT_EQ(r.status, 2) << r.out;
  const Lines lines = r.OutLines();
  EXPECT_TRUE(test::HasLine(lines, "Files converted: 1 of 2")) << r.out;
  // The text after the last colon is the system's own message for a name that is too long.
  EXPECT_TRUE(test::HasLine(lines, "Refused before decoding: cannot open the file: File name too long")) << r.out;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Not OK"), 1);
}

TEST_F(Guards, AWatermarkTextLongerThanAWatermarkCanBeStopsTheRun) {
  CopyFixture("jpeg/tiny-1x1.jpg", Path("a.jpg"));
  // The text is 5000 characters, far more than a watermark takes. The run stops before converting
  // anything, with status 1 and the error as its only line under "-q".
  const auto r = Run({"-q", "-i", "a.jpg", "-c", "png", "--wm-text=" + std::string(5000, 'w')});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.OutLines(), Lines{"Error: Invalid watermark text"});
  EXPECT_FALSE(FileExists(Path("a.png")));
}

TEST_F(Guards, AFileSystemWithoutFreeInodesIsAFullFileSystem) {
  MakeFolder("in");
  MakeFolder("in/sub");
  MakeFolder("small");
  CopyFixture("jpeg/tiny-1x1.jpg", Path("in/sub/a.jpg"));
  CopyFixture("jpeg/tiny-1x1.jpg", Path("in/sub/b.jpg"));
  // Room for the file system's own folder only: no subfolder can be made.
  if (mount("tmpfs", Path("small").c_str(), "tmpfs", 0, "size=1m,nr_inodes=1") != 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  // Both files sit in a subfolder. With the single inode taken by the mount's root, the "sub"
  // folder cannot be made under "small".
  const auto r = Run({"-d", "-i", "in", "-o", "small", "-c", "png"});
  // The mount is removed before any check, so it is gone whatever the checks find.
  umount(Path("small").c_str());
  // Status 3 is used for a full output file system, apart from the 1 and 2 of other failures.
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_TRUE(test::HasLine(r.OutLines(), "Error: The output file system is full")) << r.out;
  // The system's own reason is printed alongside the run's error line.
  EXPECT_TRUE(test::AnyLineContains(r.OutLines(), "No space left on device")) << r.out;
}

TEST_F(Guards, AReaderThatGoesAwayDoesNotEndTheRun) {
  MakeFolder("in");
  MakeFolder("out");
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) CopyFixture("jpeg/subsampling-420.jpg", Path("in/") + name);
  // The first line goes to head, which then ends; the run goes on to its own status.
  const std::string command = "cd '" + dir_.path() + "' && HOME='" + dir_.path() + "' XDG_CONFIG_HOME='" +
                              dir_.path() + "' XDG_RUNTIME_DIR='" + dir_.path() + "' '" + test::QuillmerBinary() +
                              "' -d -i in -o out -c png | head -n 1 >/dev/null; echo ${PIPESTATUS[0]} > '" +
                              dir_.path() + "status'";
  // The command runs under bash because PIPESTATUS is a bash array, and its first entry is the
  // binary's status, not head's. HOME and the XDG folders point at the temporary folder as well.
  test::WriteFile(Path("pipe.sh"), command + "\n");
  // The script's status is that of its last command, the echo, so a 0 here says only that the
  // script ran to its end.
  ASSERT_EQ(std::system(("bash '" + Path("pipe.sh") + "'").c_str()), 0);
  EXPECT_EQ(test::ReadFile(Path("status")), "0\n");
  // All four pictures must be saved even though head stopped reading after the first line.
  EXPECT_EQ(ListFolder(Path("out")).size(), 4u);
}

}  // namespace
}  // namespace pictavon
