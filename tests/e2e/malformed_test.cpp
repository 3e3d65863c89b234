// The built program against every damaged input of tests/malformed/ (written by
// scripts/generate-malformed.py; manifest.tsv gives each file's options and the
// outcome it must have), and against input paths that are not regular files.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

using test::RunQuillmer;
using test::TempDir;

const std::string kMalformed = std::string(PICTAVON_FIXTURES) + "/../malformed/";

// Bombs are refused from their frame header; the whole run stays below this.
constexpr long kBombMemoryKb = 64 * 1024;
// A single small file converts in well under a second; a run still going after this
// long is hung. Sanitizer builds are several times slower, hence the margin.
constexpr auto kDeadline = std::chrono::seconds(60);

struct Row {
  std::string file;
  std::vector<std::string> options;
  bool converts = false;
  std::string kind;  // control, damage, exif, limit or bomb
};

std::vector<Row> ReadManifest() {
  std::vector<Row> rows;
  std::ifstream in(kMalformed + "manifest.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() != 4) {
      ADD_FAILURE() << "bad manifest line: " << line;
      continue;
    }
    Row row{fields[0], {}, fields[2] == "ok", fields[3]};
    std::istringstream options(fields[1]);
    for (std::string option; options >> option;) row.options.push_back(option);
    rows.push_back(row);
  }
  return rows;
}

// Runs the program and waits at most kDeadline; a run that takes longer is killed and
// reported with hung set.
struct Outcome {
  test::RunResult result;
  bool hung = false;
};

Outcome RunWithDeadline(const std::vector<std::string>& args, const std::string& cwd, const std::string& home) {
  Outcome outcome;
  const int pid = test::StartQuillmer(args, cwd, home);
  if (pid <= 0) {
    ADD_FAILURE() << "cannot start the program";
    return outcome;
  }
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (true) {
    siginfo_t info{};
    // WNOWAIT leaves the child to be collected, with its memory figures, below.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    if (std::chrono::steady_clock::now() > end) {
      outcome.hung = true;
      kill(pid, SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  outcome.result = test::WaitQuillmer(pid, home);
  return outcome;
}

bool Crashed(const test::RunResult& r) {
  // The program's own statuses are 0..3; anything else is a signal or a sanitizer abort.
  return r.status < 0 || r.status > 3 || r.err.find("Sanitizer") != std::string::npos ||
         r.err.find("runtime error:") != std::string::npos;
}

// Every file below folder (recursively), relative to it.
void ListAll(const std::string& folder, const std::string& prefix, std::vector<std::string>& out) {
  for (const DirEntry& e : ListFolder(folder + prefix)) {
    if (IsFolder(folder + prefix + e.name)) {
      ListAll(folder, prefix + e.name + "/", out);
    } else {
      out.push_back(prefix + e.name);
    }
  }
}

TEST(Malformed, EveryDamagedInputEndsAsTheManifestSays) {
  const std::vector<Row> rows = ReadManifest();
  ASSERT_FALSE(rows.empty()) << "no manifest in " << kMalformed;

  int crashes = 0, hangs = 0, finals = 0, parts = 0, not_ok = 0, converted = 0, wrong = 0, faults = 0;
  int bombs = 0, bombs_refused = 0;
  long bomb_peak_kb = 0;
  TempDir dir;
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file + (row.options.empty() ? "" : " " + row.options.front()));
    const std::string work = dir.path() + std::to_string(n++) + "/";
    ASSERT_TRUE(CreateFolder(work)) << work;
    ASSERT_TRUE(CreateFolder(work + "out/"));
    const std::string input = work + row.file;
    test::WriteFile(input, test::ReadFile(kMalformed + row.file));

    std::vector<std::string> args = {"-d", "-q", "-i", row.file, "-o", "out", "-c", "png"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const Outcome outcome = RunWithDeadline(args, work, work);
    const test::RunResult& r = outcome.result;
    const std::vector<std::string> lines = r.OutLines();

    const bool crashed = Crashed(r);
    crashes += crashed ? 1 : 0;
    hangs += outcome.hung ? 1 : 0;
    EXPECT_FALSE(outcome.hung);
    EXPECT_FALSE(crashed) << "status " << r.status << "\n" << r.err;

    std::vector<std::string> written;
    ListAll(work + "out/", "", written);
    for (const std::string& name : written) {
      if (test::IsTemporaryName(name)) {
        ++parts;
        ADD_FAILURE() << "temporary file left: " << name;
      }
    }

    const bool said_ok = test::HasLine(lines, "OK");
    const bool said_not_ok = test::HasLine(lines, "Not OK");
    not_ok += said_not_ok ? 1 : 0;
    converted += said_ok ? 1 : 0;
    if (row.kind == "fault") {
      // The program does not reach the expected outcome yet (see the folder's README);
      // once it does, the row's kind is to be changed.
      ++faults;
      EXPECT_NE(said_ok, row.converts) << "now ends as expected: change its kind in scripts/generate-malformed.py";
      continue;
    }
    if (said_ok != row.converts || said_not_ok == row.converts) ++wrong;
    EXPECT_EQ(said_ok, row.converts) << r.out;
    EXPECT_EQ(said_not_ok, !row.converts) << r.out;
    if (!crashed && !outcome.hung) {
      EXPECT_EQ(r.status, row.converts ? 0 : 1) << r.out;
    }
    if (!row.converts) {
      for (const std::string& name : written) {
        if (test::IsTemporaryName(name)) continue;
        ++finals;
        ADD_FAILURE() << "output of a refused file: " << name;
      }
    }
    EXPECT_FALSE(FileExists(input.substr(0, input.size() - 4) + ".png")) << "output beside the input";
    if (row.converts) {
      // The output is a whole picture of the frame's size.
      const std::string output = work + "out/" + row.file.substr(0, row.file.rfind('.')) + ".png";
      FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, output.c_str(), 0);
      EXPECT_NE(bitmap, nullptr) << output;
      if (bitmap != nullptr) {
        EXPECT_EQ(FreeImage_GetWidth(bitmap) * FreeImage_GetHeight(bitmap),
                  row.file.find("tiny") != std::string::npos ? 1u : 64u * 48u);
        FreeImage_Unload(bitmap);
      }
    }
    if (row.kind == "bomb") {
      // Refused from the header walk, or (a bomb in a thumbnail) converted without that
      // thumbnail; either way without the memory the claim asks for.
      ++bombs;
      if (!row.converts) {
        const bool refused = test::AnyLineContains(lines, "Refused before decoding: ");
        bombs_refused += refused ? 1 : 0;
        EXPECT_TRUE(refused) << r.out;
      }
      bomb_peak_kb = std::max(bomb_peak_kb, r.max_rss_kb);
      EXPECT_LT(r.max_rss_kb, kBombMemoryKb);
    }
  }

  std::printf("%zu malformed inputs: %d crashes, %d hangs, %d files at final paths, %d .part files left, "
              "%d 'Not OK', %d converted, %d with the wrong outcome, %d known faults\n",
              rows.size(), crashes, hangs, finals, parts, not_ok, converted, wrong, faults);
  std::printf("%d bombs refused before allocation, %d converted without their thumbnail, peak memory "
              "%ld MB, under %ld MB\n",
              bombs_refused, bombs - bombs_refused, bomb_peak_kb / 1024, kBombMemoryKb / 1024);
}

TEST(Malformed, InputPathsThatAreNotFilesFailWithoutWaiting) {
  TempDir dir;
  const std::string home = dir.path();
  ASSERT_EQ(mkdir((home + "x.jpg").c_str(), 0755), 0);
  ASSERT_EQ(symlink((home + "nowhere.jpg").c_str(), (home + "dangling.jpg").c_str()), 0);
  ASSERT_EQ(mkfifo((home + "pipe.jpg").c_str(), 0600), 0);  // nobody ever writes to it
  ASSERT_TRUE(CreateFolder(home + "out/"));
  for (const char* name : {"x.jpg", "dangling.jpg", "pipe.jpg"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = RunWithDeadline({"-d", "-q", "-i", name, "-o", "out", "-c", "png"}, home, home);
    EXPECT_FALSE(outcome.hung);
    EXPECT_FALSE(Crashed(outcome.result)) << outcome.result.err;
    EXPECT_EQ(outcome.result.status, 1) << outcome.result.out;
    EXPECT_FALSE(test::HasLine(outcome.result.OutLines(), "OK"));
    EXPECT_TRUE(ListFolder(home + "out/").empty());
  }
}

TEST(Malformed, ListsAndProfilesThatAreNotFilesFailWithoutWaiting) {
  TempDir dir;
  const std::string home = dir.path();
  ASSERT_EQ(mkfifo((home + "pipe.txt").c_str(), 0600), 0);  // nobody ever writes to them
  ASSERT_EQ(mkfifo((home + "pipe.ini").c_str(), 0600), 0);
  ASSERT_TRUE(CreateFolder(home + "out/"));
  test::WriteFile(home + "a.jpg", test::ReadFile(kMalformed + "control-baseline.jpg"));
  const std::vector<std::vector<std::string>> runs = {
      {"-i", "pipe.txt", "-o", "out", "-c", "png"},
      {"-i", "a.jpg", "-o", "out", "-c", "png", "--profile=pipe.ini"},
      {"-i", "a.jpg", "-o", "out", "-c", "png", "--profile=/dev/zero"},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args.back());
    const Outcome outcome = RunWithDeadline(args, home, home);
    EXPECT_FALSE(outcome.hung);
    EXPECT_FALSE(Crashed(outcome.result)) << outcome.result.err;
    EXPECT_EQ(outcome.result.status, 1) << outcome.result.out;
    EXPECT_TRUE(ListFolder(home + "out/").empty());
  }
}

}  // namespace
}  // namespace pictavon
