// Installs the build into a temporary DESTDIR, as a package build does, and runs the
// installed program from there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/manual.h"
#include "settings/options.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

using test::ReadFile;
using test::RunQuillmer;
using test::TempDir;

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Runs a shell command line; its status, and its standard output and error together.
struct CommandResult {
  int status = -1;
  std::string output;
};

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

bool IsExecutableFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Width and height from a PNG file's header; 0 x 0 when it is not a PNG.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path) {
  const std::string bytes = ReadFile(path);
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  const auto be32 = [&](size_t at) {
    return (uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
           (uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) | uint32_t{static_cast<unsigned char>(bytes[at + 3])};
  };
  return {be32(16), be32(20)};
}

// The value of key in a desktop entry's lines; empty when missing.
std::string EntryValue(const std::string& entry, const std::string& key) {
  const std::string start = key + "=";
  size_t at = 0;
  while (at < entry.size()) {
    const size_t end = std::min(entry.find('\n', at), entry.size());
    if (entry.compare(at, start.size(), start) == 0) return entry.substr(at + start.size(), end - at - start.size());
    at = end + 1;
  }
  return {};
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// One installation for the whole test program.
class Installed : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    destdir_ = new TempDir;
    const CommandResult install =
        RunCommand("DESTDIR=" + Quoted(destdir_->path()) + " " + Quoted(PICTAVON_CMAKE) + " --install " +
                   Quoted(PICTAVON_BUILD_DIR) + " --prefix /usr");
    install_status_ = install.status;
    install_output_ = new std::string(install.output);
  }
  static void TearDownTestSuite() {
    delete destdir_;
    delete install_output_;
    destdir_ = nullptr;
    install_output_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(install_status_, 0) << *install_output_; }

  static std::string Prefix() { return destdir_->path() + "usr/"; }
  static std::string Bin() { return Prefix() + "bin/"; }

  static TempDir* destdir_;
  static int install_status_;
  static std::string* install_output_;
};

TempDir* Installed::destdir_ = nullptr;
int Installed::install_status_ = -1;
std::string* Installed::install_output_ = nullptr;

TEST_F(Installed, EveryPartIsWhereTheDesktopAndTheProgramLookForIt) {
  EXPECT_TRUE(IsExecutableFile(Bin() + "quillmer"));
  // The program looks for these relative to its own folder.
  for (const std::string relative :
       {"../lib/pictavon/quillmer-desktop.so", "../lib/pictavon/quillmer-drawing.so", "../share/pictavon/gfx/handdrawn.zip",
        "../share/doc/pictavon/manual/index.html", "../share/doc/pictavon/manual/manual.css"}) {
    SCOPED_TRACE(relative);
    EXPECT_GT(FileSize(Bin() + relative), 0);
  }
  EXPECT_GT(FileSize(Prefix() + "share/man/man1/quillmer.1"), 0);
  for (const int size : kIconSizes) {
    SCOPED_TRACE(size);
    const std::string icon = Prefix() + "share/icons/hicolor/" + std::to_string(size) + "x" +
                             std::to_string(size) + "/apps/quillmer.png";
    EXPECT_EQ(PngSize(icon), std::make_pair(static_cast<uint32_t>(size), static_cast<uint32_t>(size)));
  }
}

TEST_F(Installed, TheInstalledProgramConvertsAndOpensItsWindowModule) {
  TempDir home;
  const std::string binary = Bin() + "quillmer";
  const test::RunResult version = RunQuillmer({"-v"}, home.path(), home.path(), binary);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "2.6\n");

  test::CopyFixture("jpeg/tiny-1x1.jpg", home.path() + "photo.jpg");
  const test::RunResult run = RunQuillmer({"-q", "-i", "photo.jpg", "-c", "png"}, home.path(), home.path(), binary);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(PngSize(home.path() + "photo.png"), std::make_pair(uint32_t{1}, uint32_t{1}));

  // A frame is drawn by the drawing module, found in the installed library folder.
  ASSERT_EQ(mkdir((home.path() + "framed").c_str(), 0755), 0);
  const test::RunResult framed =
      RunQuillmer({"-q", "-i", "photo.jpg", "-o", "framed", "-c", "png", "--fr-solid-top=3", "--fr-solid-top-color=FF0000"},
                  home.path(), home.path(), binary);
  EXPECT_EQ(framed.status, 0) << framed.out << framed.err;
  EXPECT_EQ(PngSize(home.path() + "framed/photo.png"), std::make_pair(uint32_t{1}, uint32_t{1}));
  // The frame covers the picture's one (orange) pixel in red.
  EXPECT_NE(test::ReadFile(home.path() + "framed/photo.png"), test::ReadFile(home.path() + "photo.png"));

  // Without a display the window cannot open; the error must be the toolkit's, which
  // shows that the window module was found in the installed library folder and loaded.
  const test::RunResult desktop = RunQuillmer({}, home.path(), home.path(), binary);
  EXPECT_EQ(desktop.status, 1);
  EXPECT_EQ(desktop.err.find("window cannot open"), std::string::npos) << desktop.err;
  EXPECT_NE(desktop.err.find("DISPLAY"), std::string::npos) << desktop.err;
}

TEST_F(Installed, TheManualIsFoundFromTheProgramFolder) {
  char resolved[PATH_MAX];
  ASSERT_NE(realpath((Prefix() + "share/doc/pictavon/manual/index.html").c_str(), resolved), nullptr);
  EXPECT_EQ(ManualPath(Bin()), resolved);
  EXPECT_EQ(ManualPath(Bin().substr(0, Bin().size() - 1)), resolved);
  // The build folder's copy, beside the built program.
  ASSERT_NE(realpath(PICTAVON_BUILD_DIR "/manual/index.html", resolved), nullptr);
  EXPECT_EQ(ManualPath(PICTAVON_BUILD_DIR "/"), resolved);
  // A program with neither beside it.
  TempDir empty;
  EXPECT_EQ(ManualPath(empty.path()), "");
}

TEST_F(Installed, TheDesktopEntryIsValidAndNamesTheInstalledProgramAndIcon) {
  const std::string entry_path = Prefix() + "share/applications/quillmer.desktop";
  const CommandResult validation = RunCommand("desktop-file-validate " + Quoted(entry_path));
  EXPECT_EQ(validation.status, 0) << validation.output;
  EXPECT_EQ(validation.output, "");
  const std::string entry = ReadFile(entry_path);
  EXPECT_TRUE(IsExecutableFile(Bin() + EntryValue(entry, "Exec")));
  EXPECT_GT(FileSize(Prefix() + "share/icons/hicolor/48x48/apps/" + EntryValue(entry, "Icon") + ".png"), 0);
}

TEST_F(Installed, TheManualAndTheManPageNameEveryOption) {
  // Both are read as plain text: the man page with its "\-" for a minus, the manual as
  // written.
  std::string man = ReadFile(Prefix() + "share/man/man1/quillmer.1");
  for (size_t at = man.find("\\-"); at != std::string::npos; at = man.find("\\-", at)) man.erase(at, 1);
  const std::string manual = ReadFile(Prefix() + "share/doc/pictavon/manual/index.html");
  std::vector<std::string> options = {"-i", "--input", "-o", "--output", "-c", "--conversion", "--profile",
                                      "-d", "--debug", "-q", "--quiet", "-p", "--pause", "-h", "--help",
                                      "-v", "--version", "--dry-run", "--report", "--shard"};
  for (const OptionDef& option : SettingOptions()) options.push_back(Lower(std::string(option.name)));
  for (const std::string& option : options) {
    SCOPED_TRACE(option);
    EXPECT_NE(Lower(man).find(option), std::string::npos) << "man page";
    EXPECT_NE(Lower(manual).find(option), std::string::npos) << "manual";
  }
}

TEST_F(Installed, EveryLinkInsideTheManualLeadsToASection) {
  const std::string manual = ReadFile(Prefix() + "share/doc/pictavon/manual/index.html");
  int links = 0;
  for (size_t at = manual.find("href=\"#"); at != std::string::npos; at = manual.find("href=\"#", at + 1)) {
    const size_t start = at + 7;
    const std::string target = manual.substr(start, manual.find('"', start) - start);
    SCOPED_TRACE(target);
    EXPECT_NE(manual.find("id=\"" + target + "\""), std::string::npos);
    ++links;
  }
  EXPECT_GT(links, 0);
  // The stylesheet it names is installed beside it.
  EXPECT_NE(manual.find("href=\"manual.css\""), std::string::npos);
}

TEST_F(Installed, TheManPageFormatsWithoutWarnings) {
  if (RunCommand("command -v groff").status != 0) GTEST_SKIP() << "groff is not installed";
  const CommandResult formatted =
      RunCommand("groff -man -Tutf8 -ww -z " + Quoted(Prefix() + "share/man/man1/quillmer.1"));
  EXPECT_EQ(formatted.status, 0);
  EXPECT_EQ(formatted.output, "");
}

}  // namespace
}  // namespace pictavon
