// Runs at scale: the run report, the dry run, shards of one list in separate processes,
// the progress line on a terminal, and the reduced decoding of --fast-resize.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/run_binary.h"

extern char** environ;

namespace pictavon {
namespace {

using test::CopyFixture;
using test::TempDir;
using Row = std::map<std::string, std::string>;

// Splits CSV text (quoted fields, doubled quotes, line breaks inside quotes) into rows
// keyed by the header's column names.
std::vector<Row> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> lines(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      lines.back().push_back(field);
      field.clear();
    } else if (c == '\n') {
      lines.back().push_back(field);
      field.clear();
      lines.emplace_back();
    } else {
      field += c;
    }
  }
  std::vector<Row> rows;
  if (lines.empty()) return rows;
  for (size_t r = 1; r < lines.size(); ++r) {
    if (lines[r].empty()) continue;
    EXPECT_EQ(lines[r].size(), lines[0].size()) << "row " << r;
    Row row;
    for (size_t c = 0; c < lines[r].size() && c < lines[0].size(); ++c) row[lines[0][c]] = lines[r][c];
    rows.push_back(row);
  }
  return rows;
}

// Reads JSON Lines of flat objects whose values are strings or whole numbers; a line
// that is not such an object fails the test.
std::vector<Row> ParseJsonLines(const std::string& text) {
  std::vector<Row> rows;
  size_t i = 0;
  const auto str = [&](std::string& out) {
    EXPECT_EQ(text[i], '"');
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\') {
        const char e = text[++i];
        if (e == 'n') out += '\n';
        else if (e == 'u') { out += static_cast<char>(std::stoi(text.substr(i + 1, 4), nullptr, 16)); i += 4; }
        else out += e;
      } else {
        out += text[i];
      }
    }
    ++i;
  };
  while (i < text.size()) {
    Row row;
    if (text[i] != '{') { ADD_FAILURE() << "not an object at " << i; return rows; }
    ++i;
    while (i < text.size() && text[i] != '}') {
      std::string key, value;
      str(key);
      EXPECT_EQ(text[i], ':');
      ++i;
      if (text[i] == '"') {
        str(value);
      } else {
        while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-')) value += text[i++];
        EXPECT_FALSE(value.empty()) << key;
      }
      row[key] = value;
      if (text[i] == ',') ++i;
    }
    EXPECT_EQ(text.substr(i, 2), "}\n");
    i += 2;
    rows.push_back(row);
  }
  return rows;
}

class Scale : public ::testing::Test {
 protected:
  test::RunResult Run(const std::vector<std::string>& args) {
    return test::RunQuillmer(args, dir_.path(), dir_.path() + "home/");
  }
  std::string Path(const std::string& name) const { return dir_.path() + name; }
  void MakeFolder(const std::string& name) const { mkdir(Path(name).c_str(), 0755); }
  std::map<std::string, std::string> Files(const std::string& folder) const {
    std::map<std::string, std::string> files;
    for (const DirEntry& e : ListFolder(Path(folder))) files[e.name] = test::ReadFile(Path(folder) + e.name);
    return files;
  }
  // count photos in folder, named p00.jpg, p01.jpg, ... from small fixtures.
  void MakePhotos(const std::string& folder, int count, const char* fixture = nullptr) {
    MakeFolder(folder);
    const char* fixtures[] = {"tiny-1x1.jpg", "subsampling-420.jpg", "greyscale.jif", "orient-6.jpg"};
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "p%02d.jpg", i);
      CopyFixture(std::string("jpeg/") + (fixture != nullptr ? fixture : fixtures[i % 4]), Path(folder + "/" + name));
    }
  }
  void SetUp() override { MakeFolder("home"); }

  TempDir dir_;
};

// ---- report ----

TEST_F(Scale, ReportRecordsEveryFileInCsvAndJsonLines) {
  MakeFolder("in");
  CopyFixture("jpeg/progressive.jpeg", Path("in/good.jpeg"));
  CopyFixture("jpeg/truncated-scan.jpg", Path("in/broken.jpg"));
  CopyFixture("jpeg/tiny-1x1.jpg", Path("in/same.jpg"));  // -c jpg into the input folder: itself
  for (const std::string name : {"r.csv", "r.jsonl"}) {
    DeleteFile(Path("in/good.jpg"));  // the first run's output, which would be an input now
    const auto r = Run({"-q", "-i", "in", "-o", "in", "-c", "jpg", "--report=" + name});
    ASSERT_EQ(r.status, 2) << r.out;
    const std::string text = test::ReadFile(Path(name));
    const std::vector<Row> rows = name == "r.csv" ? ParseCsv(text) : ParseJsonLines(text);
    ASSERT_EQ(rows.size(), 3u) << text;
    std::map<std::string, Row> by_file;
    for (const Row& row : rows) by_file[FilePart(row.at("input"))] = row;
    const Row& good = by_file.at("good.jpeg");
    EXPECT_EQ(good.at("status"), "converted");
    EXPECT_EQ(good.at("output"), Path("in/good.jpg"));
    EXPECT_EQ(good.at("width_in"), "1024");
    EXPECT_EQ(good.at("height_out"), "768");
    EXPECT_EQ(good.at("bytes_written"), std::to_string(FileSize(Path("in/good.jpg"))));
    EXPECT_EQ(good.at("reason"), "");
    EXPECT_EQ(by_file.at("broken.jpg").at("status"), "failed");
    EXPECT_NE(by_file.at("broken.jpg").at("reason"), "");
    EXPECT_EQ(by_file.at("same.jpg").at("status"), "refused");
    EXPECT_NE(by_file.at("same.jpg").at("reason").find("replace an input"), std::string::npos);
    for (const char* column : {"position", "milliseconds", "width_out", "height_in"})
      EXPECT_EQ(rows[0].count(column), 1u) << column;
  }
  for (const auto& [name, bytes] : Files("")) EXPECT_FALSE(test::IsTemporaryName(name)) << name;
}

TEST_F(Scale, ReportFieldsWithCommasQuotesAndNewlinesSurviveBothFormats) {
  MakeFolder("in");
  const std::string odd = "a, \"b\"\nc.jpg";
  CopyFixture("jpeg/tiny-1x1.jpg", Path("in/" + odd));
  for (const std::string name : {"r.csv", "r.ndjson"}) {
    const auto r = Run({"-q", "-i", "in", "-o", "in", "-c", "png", "--report=" + name});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string text = test::ReadFile(Path(name));
    const std::vector<Row> rows = name == "r.csv" ? ParseCsv(text) : ParseJsonLines(text);
    ASSERT_EQ(rows.size(), 1u) << text;
    EXPECT_EQ(rows[0].at("input"), Path("in/" + odd));
  }
}

TEST_F(Scale, StoppedRunStillWritesItsReportWithTheSkippedFiles) {
  MakePhotos("in", 60, "progressive.jpeg");
  MakeFolder("out");
  const int pid = test::StartQuillmer({"-q", "-i", "in", "-o", "out", "-c", "png", "--jobs=1", "--report=r.csv"},
                                      dir_.path(), Path("home/"));
  ASSERT_GT(pid, 0);
  // Signal once the first output is in place.
  for (int i = 0; i < 6000 && ListFolder(Path("out")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(pid, SIGINT);
  const auto r = test::WaitQuillmer(pid, Path("home/"));
  ASSERT_EQ(r.status, 130) << r.out;
  const std::vector<Row> rows = ParseCsv(test::ReadFile(Path("r.csv")));
  ASSERT_EQ(rows.size(), 60u);
  size_t converted = 0, skipped = 0;
  for (const Row& row : rows) {
    if (row.at("status") == "converted") ++converted;
    if (row.at("status") == "skipped") ++skipped;
  }
  EXPECT_EQ(converted + skipped, 60u);
  EXPECT_GT(skipped, 0u);
  EXPECT_EQ(converted, ListFolder(Path("out")).size());
}

TEST_F(Scale, BadReportOptionsAreAnErrorBeforeAnythingIsWritten) {
  MakePhotos("in", 2);
  MakeFolder("out");
  MakeFolder("dir.csv");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--report=missing/r.csv"}, "Error: Invalid report file: the folder missing/ does not exist"},
      {{"--report=dir.csv"}, "Error: Invalid report file: dir.csv is a folder"},
      {{"--report=out/"}, "Error: Invalid report file: out/ is a folder"},
      {{"--report=r.txt"}, "Error: Invalid report file: the name must end in .csv, .jsonl or .ndjson"},
      {{"--report"}, "Error: Incorrect number of parameters"},
      {{"--report=r.csv", "--dry-run"}, "Error: --report cannot be used with --dry-run"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-i", "in", "-o", "out", "-c", "png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = Run(args);
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_EQ(r.out, c.line + "\n");
    EXPECT_TRUE(ListFolder(Path("out")).empty()) << c.line;
    EXPECT_FALSE(FileExists(Path("r.csv")));
  }
}

TEST_F(Scale, AReportThatCannotBeWrittenIsAnErrorAndLeavesTheOutputs) {
  MakePhotos("in", 2);
  MakeFolder("out");
  // The folder exists, but no file of so long a name can be made in it.
  const std::string report = std::string(300, 'r') + ".csv";
  const auto r = Run({"-q", "-i", "in", "-o", "out", "-c", "png", "--report=" + report});
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.OutLines().size(), 1u) << r.out;
  EXPECT_EQ(r.OutLines()[0].rfind("Error: Cannot write the report " + report + ": ", 0), 0u) << r.out;
  EXPECT_EQ(ListFolder(Path("out")).size(), 2u);
  for (const auto& [name, bytes] : Files("")) EXPECT_FALSE(test::IsTemporaryName(name)) << name;
}

// The report never takes the place of a file of the run, by whatever path or link it is
// named: the run stops with an error line on standard error before it writes anything.
TEST_F(Scale, AReportNeverReplacesAFileOfTheRun) {
  MakePhotos("in", 2);
  MakeFolder("out");
  CopyFixture("jpeg/subsampling-420.jpg", Path("wm.csv"));  // a watermark picture of any name
  test::WriteFile(Path("p.csv"), "[CLI]\n--JPG-QUALITY = 80\n");
  test::WriteFile(Path("list.txt"), Path("in/p00.jpg") + "\n");
  ASSERT_EQ(symlink(Path("in/p01.jpg").c_str(), Path("input-link.csv").c_str()), 0);
  ASSERT_EQ(link(Path("in/p00.jpg").c_str(), Path("input-hardlink.csv").c_str()), 0);
  ASSERT_EQ(symlink(Path("list.txt").c_str(), Path("list-link.csv").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string guarded;  // the file that must stay as it was ("" for an output not yet made)
    std::string line;
  } cases[] = {
      {{"-i", "in", "--wm-image=wm.csv", "--report=wm.csv"}, "wm.csv",
       "Error: The report wm.csv would replace wm.csv, which the run reads"},
      {{"-i", "in", "--profile=p.csv", "--report=./p.csv"}, "p.csv",
       "Error: The report ./p.csv would replace p.csv, which the run reads"},
      {{"-i", "in", "--report=input-link.csv"}, "input-link.csv",
       "Error: The report input-link.csv would replace the input " + Path("in/p01.jpg")},
      {{"-i", "in", "--report=input-hardlink.csv"}, "input-hardlink.csv",
       "Error: The report input-hardlink.csv would replace the input " + Path("in/p00.jpg")},
      {{"-i", "list.txt", "--report=list-link.csv"}, "list-link.csv",
       "Error: The report list-link.csv would replace list.txt, which the run reads"},
      // An output the run plans, under another spelling of its folder.
      {{"-i", "in", "--filename-mask=%filename%.csv", "--report=out/../out/./p01.csv"}, "",
       "Error: The report out/../out/./p01.csv would replace the output " + Path("out/p01.csv") + " of " +
           Path("in/p01.jpg")},
      {{"-i", "in", "--filename-mask=r%width%.csv", "--no-subfolders", "--report=out/r1.csv"}, "",
       "Error: The report out/r1.csv would replace the output " + Path("out/r1.csv") + " of " + Path("in/p00.jpg")},
  };
  for (const Case& c : cases) {
    const std::string before = c.guarded.empty() ? "" : test::ReadFile(Path(c.guarded));
    std::vector<std::string> args{"-q", "-o", "out", "-c", "png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = Run(args);
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_EQ(r.err, c.line + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ListFolder(Path("out")).empty()) << c.line;
    if (!c.guarded.empty()) {
      EXPECT_EQ(test::ReadFile(Path(c.guarded)), before) << c.line;
    }
  }

  // The output's size after a resize is foreseen: the report is refused before anything
  // is written.
  auto r = Run({"-q", "-i", "in/p00.jpg", "-o", "out", "-c", "png", "--width=10", "--height=10",
                "--filename-mask=r%width%.csv", "--report=out/r10.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: The report out/r10.csv would replace the output " + Path("out/r10.csv") + " of in/p00.jpg\n");
  EXPECT_TRUE(ListFolder(Path("out")).empty());

  // A name that cannot be foreseen without decoding (the size after a simple rotation by
  // no right angle): the output is made, and the report does not replace it.
  const std::vector<std::string> resized{"-q", "-i", "in/p00.jpg", "-o", "out", "-c", "png", "--rotation=30",
                                         "--rotation-type=simple", "--width=10", "--height=10",
                                         "--filename-mask=r%width%.csv", "--report=out/r10.csv"};
  r = Run(resized);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: The report out/r10.csv would replace the output " + Path("out/r10.csv") + " of in/p00.jpg\n");
  EXPECT_EQ(test::ReadFile(Path("out/r10.csv")).substr(1, 3), "PNG");
  // A report that is there already is guarded like an input: the output is refused.
  test::WriteFile(Path("out/r10.csv"), "an earlier report\n");
  r = Run(resized);
  EXPECT_EQ(r.status, 1);
  const std::vector<Row> rows = ParseCsv(test::ReadFile(Path("out/r10.csv")));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("status"), "refused");
  EXPECT_EQ(rows[0].at("reason"), "Refused: the output would replace an input file");
}

// Python's csv module, reading as UTF-8, takes the report of a file whose name is not
// UTF-8; a refused file has no output size.
TEST_F(Scale, ReportIsUtf8ForPathsThatAreNot) {
  MakeFolder("in");
  MakeFolder("out");
  CopyFixture("jpeg/tiny-1x1.jpg", Path("in/caf\xE9.jpg"));
  CopyFixture("jpeg/tiny-1x1.jpg", Path("in/b.jpg"));
  CopyFixture("jpeg/tiny-1x1.jpg", Path("in/b.jpeg"));  // the same output name as b.jpg
  const auto r = Run({"-q", "-i", "in", "-o", "out", "-c", "png", "--report=r.csv"});
  EXPECT_EQ(r.status, 2) << r.out;
  const std::string script = Path("read.py");
  test::WriteFile(script,
                  "import csv, sys\n"
                  "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                  "    for row in csv.DictReader(f):\n"
                  "        print(row['input'].rsplit('/', 1)[1].encode('utf-8').hex(), row['status'], row['width_out'],"
                  " row['height_out'])\n");
  FILE* pipe = popen(("python3 '" + script + "' '" + Path("r.csv") + "' | sort").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ASSERT_EQ(pclose(pipe), 0) << out;
  // "caf" U+FFFD ".jpg"; b.jpg and b.jpeg in the list's order, one of them refused.
  const std::string cafe = "636166efbfbd2e6a7067 converted 1 1\n";
  EXPECT_TRUE(out == "622e6a706567 converted 1 1\n622e6a7067 refused 0 0\n" + cafe ||
              out == "622e6a706567 refused 0 0\n622e6a7067 converted 1 1\n" + cafe)
      << out;
}

// Every way a run can fail a file gives a reason: in the file's lines of the debug
// listing (after "Not OK") and in the report's reason column.
TEST_F(Scale, EveryFailedFileHasAReason) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* fixture;
  };
  const std::string long_text = "--wm-text=" + [] {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "%filename[u]%";
    return text;
  }();
  const Case cases[] = {
      {"a resize past the limit", {"-c", "png", "--width=70000", "--height=70000"}, "orient-1.jpg"},
      {"a kept aspect ratio past the limit",
       {"-c", "png", "--width=800", "--height=99999", "--keep-aspect-ratio", "--rotation=90", "--rotation-type=simple"},
       "orient-1.jpg"},
      {"a watermark text too long once expanded", {"-c", "png", long_text}, "tiny-1x1.jpg"},
      {"a writer's size limit", {"-c", "psd", "--width=40000", "--height=1"}, "tiny-1x1.jpg"},
      {"an unreadable picture", {"-c", "png"}, "header-then-garbage.jpg"},
      {"a damaged scan", {"-c", "png"}, "truncated-scan.jpg"},
      {"a missing folder in the mask", {"-c", "png", "--filename-mask=none/%filename%.%ext%"}, "tiny-1x1.jpg"},
      {"a folder at the output's name", {"-c", "png", "--filename-mask=dir.%ext%"}, "tiny-1x1.jpg"},
      {"a name out of the output folder", {"-c", "png", "--filename-mask=../%filename%.%ext%"}, "tiny-1x1.jpg"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(Path("in"));
    std::filesystem::remove_all(Path("out"));
    MakeFolder("in");
    MakeFolder("out");
    MakeFolder("out/dir.png");
    CopyFixture(std::string("jpeg/") + c.fixture, Path("in/a-rather-long-picture-name.jpg"));
    std::vector<std::string> args{"-d", "-i", "in", "-o", "out", "--no-subfolders", "--report=" + Path("r.csv")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = Run(args);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
    const std::vector<Row> rows = ParseCsv(test::ReadFile(Path("r.csv")));
    ASSERT_EQ(rows.size(), 1u) << c.what;
    EXPECT_NE(rows[0].at("status"), "converted") << c.what;
    EXPECT_FALSE(rows[0].at("reason").empty()) << c.what;
    const auto lines = r.OutLines();
    const auto not_ok = std::find(lines.begin(), lines.end(), "Not OK");
    ASSERT_NE(not_ok, lines.end()) << c.what << "\n" << r.out;
    ASSERT_NE(not_ok + 1, lines.end()) << c.what;
    EXPECT_NE(rows[0].at("reason").find(*(not_ok + 1)), std::string::npos) << c.what << "\n" << r.out;
  }
}

// ---- dry run ----

TEST_F(Scale, DryRunNamesCollisionsAndInputsAndWritesNothing) {
  MakeFolder("in");
  MakeFolder("in/a");
  MakeFolder("in/b");
  CopyFixture("jpeg/tiny-1x1.jpg", Path("in/a/x.jpg"));
  CopyFixture("jpeg/greyscale.jif", Path("in/b/x.jpg"));
  CopyFixture("jpeg/orient-1.jpg", Path("in/y.jpg"));
  const auto before = Files("in");
  const auto before_a = Files("in/a");
  // Into the input folder, without subfolders, as jpg: a/x and b/x both give x.jpg,
  // and y.jpg gives itself.
  const auto r = Run({"-q", "-i", "in", "-o", "in", "-c", "jpg", "--no-subfolders", "--dry-run"});
  EXPECT_EQ(r.status, 2) << r.out;
  const auto lines = r.OutLines();
  ASSERT_EQ(lines.size(), 4u) << r.out;
  std::map<std::string, std::string> by_input;
  for (size_t i = 0; i < 3; ++i) by_input[lines[i].substr(0, lines[i].find(" -> "))] = lines[i];
  EXPECT_EQ(by_input.at(Path("in/y.jpg")), Path("in/y.jpg") + " -> " + Path("in/y.jpg") + " (would replace an input)");
  // Whichever of a/x and b/x comes first in the list gets the name; the other collides with it.
  const std::string ax = by_input.at(Path("in/a/x.jpg")), bx = by_input.at(Path("in/b/x.jpg"));
  const bool a_first = ax.find("collides") == std::string::npos;
  EXPECT_EQ(a_first ? bx : ax, (a_first ? Path("in/b/x.jpg") : Path("in/a/x.jpg")) + " -> " + Path("in/x.jpg") +
                                   " (collides with " + (a_first ? Path("in/a/x.jpg") : Path("in/b/x.jpg")) + ")");
  EXPECT_EQ(a_first ? ax : bx, (a_first ? Path("in/a/x.jpg") : Path("in/b/x.jpg")) + " -> " + Path("in/x.jpg"));
  EXPECT_EQ(lines[3], "Dry run: 3 files, 1 new, 0 exist, 1 collide, 1 would replace an input");
  EXPECT_EQ(Files("in"), before);
  EXPECT_EQ(Files("in/a"), before_a);
}

TEST_F(Scale, DryRunNumbersAsARunWouldAndSeesExistingOutputs) {
  MakePhotos("in", 3);
  MakeFolder("out");
  const std::vector<std::string> args{"-q", "-i", "in", "-o", "out", "-c", "png", "--dry-run",
                                      "--filename-mask=%n%_%filename%_%width%x%height%.%ext%"};
  const auto first = Run(args);
  EXPECT_EQ(first.status, 0) << first.out;
  auto lines = first.OutLines();
  ASSERT_EQ(lines.size(), 4u) << first.out;
  EXPECT_EQ(lines.back(), "Dry run: 3 files, 3 new, 0 exist, 0 collide, 0 would replace an input");
  // Numbered in list order from 1.
  std::vector<std::string> outputs;
  for (size_t i = 0; i < 3; ++i) {
    outputs.push_back(lines[i].substr(lines[i].find(" -> ") + 4));
    EXPECT_EQ(FilePart(outputs[i]).substr(0, 6), "0000" + std::to_string(i + 1) + "_") << lines[i];
  }
  EXPECT_TRUE(test::AnyLineContains(lines, "p00.jpg -> " + Path("out/")) &&
              test::AnyLineContains(lines, "_p00_1x1.png"))
      << first.out;  // tiny-1x1.jpg: its frame header's size

  test::WriteFile(outputs[1], "old");
  const auto before = Files("out");
  const auto second = Run(args);
  EXPECT_EQ(second.status, 0) << second.out;
  lines = second.OutLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], first.OutLines()[1] + " (exists)");
  EXPECT_EQ(lines.back(), "Dry run: 3 files, 2 new, 1 exist, 0 collide, 0 would replace an input");
  EXPECT_EQ(Files("out"), before);
}

// What the dry run says of each file, compared with what a real run with the same
// options does to it: the same output name, converted where the dry run finds it new or
// existing, and otherwise the same refusal with the same reason (temporary file names,
// which are random, aside).
TEST_F(Scale, DryRunRefusesWhatARunRefuses) {
  // A mask's temporary file names with their random letters taken out.
  const auto without_temp_names = [](std::string text) {
    for (size_t at = text.find(".quillmer"); at != std::string::npos; at = text.find(".quillmer", at + 1)) {
      size_t end = at + 9;
      while (end < text.size() && text[end] >= 'a' && text[end] <= 'z') ++end;
      text.replace(at + 9, end - at - 9, "*");
    }
    return text;
  };
  struct Case {
    std::vector<std::string> args;
    int refusals;  // files neither new nor existing, which a run does not convert
  };
  const std::string long_name = std::string(300, 'x') + ".%ext%";
  const Case cases[] = {
      {{"--filename-mask=%filename%.%ext%"}, 1},  // in/cam/ meets a file out/cam: no subfolder there
      {{"--filename-mask=%filename%.%ext%", "--no-subfolders"}, 0},
      {{"--filename-mask=../%filename%.%ext%", "--no-subfolders"}, 2},
      {{"--filename-mask=../in/%filename%.jpg", "--no-subfolders"}, 2},
      {{"--filename-mask=sub/%filename%.%ext%", "--no-subfolders"}, 2},  // a folder that is not there
      {{"--filename-mask=" + long_name, "--no-subfolders"}, 2},
      {{"--filename-mask=same.%ext%", "--no-subfolders"}, 1},          // the second file collides
      {{"--filename-mask=dir.%ext%", "--no-subfolders"}, 2},           // a folder at the name
      {{"--filename-mask=%filename%.jpg", "-c", "jpg", "-o", "in"}, 2},  // onto the inputs
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(Path("in"));
    std::filesystem::remove_all(Path("out"));
    MakeFolder("in");
    MakeFolder("in/cam");
    MakeFolder("out");
    MakeFolder("out/dir.png");
    CopyFixture("jpeg/tiny-1x1.jpg", Path("in/a.jpg"));
    CopyFixture("jpeg/greyscale.jif", Path("in/cam/b.jpg"));
    test::WriteFile(Path("out/cam"), "a file where a subfolder would go");
    std::vector<std::string> args{"-q", "-i", "in", "-o", "out", "-c", "png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string label = c.args[0];

    std::vector<std::string> dry_args = args;
    dry_args.push_back("--dry-run");
    const auto dry = Run(dry_args);
    const auto dry_lines = dry.OutLines();
    ASSERT_EQ(dry_lines.size(), 3u) << label << "\n" << dry.out;
    EXPECT_EQ(dry.status, c.refusals > 0 ? 2 : 0) << label;

    args.push_back("--report=" + Path("r.csv"));
    const auto real = Run(args);
    const std::vector<Row> rows = ParseCsv(test::ReadFile(Path("r.csv")));
    ASSERT_EQ(rows.size(), 2u) << label << "\n" << real.out;
    int refusals = 0, other_refusals = 0;
    for (size_t i = 0; i < 2; ++i) {
      const Row& row = rows[i];
      const std::string& line = dry_lines[i];
      EXPECT_EQ(line.rfind(row.at("input") + " -> " + row.at("output"), 0), 0u) << label << "\n" << line;
      const std::string rest = line.substr(row.at("input").size() + 4 + row.at("output").size());
      if (rest.empty() || rest == " (exists)") {
        EXPECT_EQ(row.at("status"), "converted") << label << "\n" << line << "\n" << row.at("reason");
        continue;
      }
      ++refusals;
      EXPECT_NE(row.at("status"), "converted") << label << "\n" << line;
      std::string reason = rest.substr(2, rest.size() - 3);
      if (rest == " (would replace an input)") {
        reason = "Refused: the output would replace an input file";
      } else if (rest.rfind(" (collides with ", 0) == 0) {
        reason = "Refused: an earlier file of this run was saved under the same name";
      } else {
        ++other_refusals;  // counted on standard error
      }
      EXPECT_EQ(without_temp_names(reason), without_temp_names(row.at("reason"))) << label;
    }
    EXPECT_EQ(refusals, c.refusals) << label << "\n" << dry.out;
    EXPECT_EQ(dry.err, other_refusals == 0 ? "" : "Dry run: " + std::to_string(other_refusals) +
                                                      " would be refused or fail to save\n")
        << label;
  }
}

// The names the dry run foresees are the names a run gives, for every placeholder whose
// value does not change from one moment or run to the next (the time and "%rnd%" do),
// whatever the stages do to the picture's size and depth: resizes, simple rotations by
// right and other angles, the icon limit, frames, automatic and fixed depths, pictures
// turned by their EXIF orientation, grey and CMYK pictures, and a resize the run refuses.
TEST_F(Scale, DryRunNamesAreTheNamesARunGives) {
  MakeFolder("in");
  const char* fixtures[] = {"tiny-1x1.jpg", "subsampling-420.jpg", "greyscale.jif", "orient-6.jpg", "cmyk-adobe.jpg"};
  for (int i = 0; i < 5; ++i)
    CopyFixture(std::string("jpeg/") + fixtures[i], Path("in/p" + std::to_string(i) + ".jpg"));
  const std::string every = "--filename-mask=%n%_%filename%_%filename[u]%_%filename[l]%_%filename[t]%_%ext%_%ext[u]%_"
                            "%ext[t]%_%width%x%height%_%bpp%.%ext%";
  const std::string size_only = "--filename-mask=%filename%_%width%x%height%_%bpp%.%ext%";
  const std::vector<std::vector<std::string>> cases = {
      {"-c", "png", every},
      {"-c", "png", every, "--width=100", "--height=100"},
      {"-c", "png", every, "--width=50", "--height=40", "--keep-aspect-ratio"},
      {"-c", "png", every, "--width=150", "--height=150", "--resize-type=largeimages", "--png-bpp=8"},
      {"-c", "png", every, "--rotation=90", "--rotation-type=simple", "--width=50", "--height=40",
       "--keep-aspect-ratio", "--fast-resize"},
      {"-c", "png", every, "--rotation=30", "--rotation-type=simple"},
      {"-c", "png", every, "--rotation=200", "--rotation-type=simple", "--width=60", "--height=60",
       "--keep-aspect-ratio"},
      {"-c", "jpg", every, "--rotation=30", "--rotation-type=advanced", "--width=50", "--height=50"},
      {"-c", "png", every, "--fr-solid-left=5", "--fr-solid-top=3", "--width=40", "--height=30"},
      {"-c", "ico", every},
      {"-c", "gif", every, "--width=33", "--height=200", "--keep-aspect-ratio"},
      {"-c", "png", size_only, "--width=800", "--height=99999", "--keep-aspect-ratio"},
  };
  for (const std::vector<std::string>& options : cases) {
    std::string label;
    for (const std::string& option : options) label += option + " ";
    std::filesystem::remove_all(Path("out"));
    MakeFolder("out");
    std::vector<std::string> args{"-q", "-i", "in", "-o", "out"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> dry_args = args;
    dry_args.push_back("--dry-run");
    const auto dry = Run(dry_args);
    EXPECT_EQ(dry.status, 0) << label << dry.out;
    std::map<std::string, std::string> foreseen;
    for (const std::string& line : dry.OutLines()) {
      const size_t arrow = line.find(" -> ");
      if (arrow != std::string::npos) foreseen[line.substr(0, arrow)] = line.substr(arrow + 4);
    }
    ASSERT_EQ(foreseen.size(), 5u) << label << dry.out;

    args.push_back("--report=" + Path("r.csv"));
    const auto real = Run(args);
    const std::vector<Row> rows = ParseCsv(test::ReadFile(Path("r.csv")));
    ASSERT_EQ(rows.size(), 5u) << label << real.out;
    for (const Row& row : rows) {
      EXPECT_EQ(foreseen[row.at("input")], row.at("output")) << label << row.at("reason");
      if (row.at("status") == "converted") {
        EXPECT_TRUE(FileExists(row.at("output"))) << label;
      }
    }
  }
}

// ---- shards ----

TEST_F(Scale, ThreeShardsMakeWhatOneRunMakes) {
  MakePhotos("in", 30);
  MakeFolder("single");
  const std::vector<std::string> common{"-q", "-i", "in", "-c", "png", "--filename-mask=%n%_%filename%.%ext%"};
  auto args = common;
  args.insert(args.end(), {"-o", "single"});
  ASSERT_EQ(Run(args).status, 0);
  MakeFolder("sharded");
  for (int k = 1; k <= 3; ++k) {
    auto shard_args = common;
    shard_args.insert(shard_args.end(), {"-o", "sharded", "--shard=" + std::to_string(k) + "/3",
                                         "--report=s" + std::to_string(k) + ".csv"});
    const auto r = Run(shard_args);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto rows = ParseCsv(test::ReadFile(Path("s" + std::to_string(k) + ".csv")));
    ASSERT_EQ(rows.size(), 10u);
    // Rows carry the position in the whole list: K, K+3, ...
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].at("position"), std::to_string(k + 3 * static_cast<int>(i)));
  }
  const auto single = Files("single");
  ASSERT_EQ(single.size(), 30u);
  EXPECT_TRUE(Files("sharded") == single);
}

TEST_F(Scale, BadShardValuesAreAnErrorLine) {
  MakePhotos("in", 2);
  for (const char* value : {"0/3", "4/3", "1/0", "a/b", " 1/3", "1 /3", "-1/3", "+1/3", "1/1000001",
                            "99999999999999999999/3", "1/99999999999999999999", "1", "1/", "/3", "1/2/3"}) {
    const auto r = Run({"-i", "in", "-c", "png", std::string("--shard=") + value});
    EXPECT_EQ(r.status, 1) << value;
    EXPECT_EQ(r.out, std::string("Error: Invalid shard value ") + value +
                         ": give K/N with 1 <= K <= N <= 1000000\n") << value;
  }
  // The largest shard count is accepted; a shard past the end of the list has no files.
  const auto r = Run({"-q", "-i", "in", "-c", "png", "--shard=1000000/1000000"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Files("in").size(), 2u);
}

// ---- progress line ----

struct TerminalRun {
  int status = -1;
  std::string terminal;  // what the terminal received
  std::string out;       // standard output, when it was a file
};

// Runs quillmer with standard error on a pseudo-terminal and standard output on the
// same terminal or in a file; err_file, when given, takes standard error instead.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::string& cwd, const std::string& home,
                          bool out_on_terminal, const std::string& err_file = "") {
  TerminalRun run;
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 200;
  size.ws_row = 50;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  const std::string slave_name = ttyname(slave);
  close(slave);
  std::vector<std::string> env_text{"HOME=" + home, "XDG_CONFIG_HOME=" + home + ".config",
                                    "XDG_RUNTIME_DIR=" + home + ".run", "PATH=/usr/bin:/bin"};
  mkdir((home + ".config").c_str(), 0700);
  mkdir((home + ".run").c_str(), 0700);
  std::vector<char*> envp;
  for (auto& v : env_text) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{test::QuillmerBinary()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out_path = home + ".stdout";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_on_terminal)
    posix_spawn_file_actions_addopen(&actions, 1, slave_name.c_str(), O_RDWR | O_NOCTTY, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (err_file.empty())
    posix_spawn_file_actions_addopen(&actions, 2, slave_name.c_str(), O_RDWR | O_NOCTTY, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    close(master);
    return run;
  }
  // Read until the child has gone and the terminal's last writer with it.
  char buffer[4096];
  while (true) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      run.terminal.append(buffer, static_cast<size_t>(got));
      continue;
    }
    int wstatus = 0;
    if (waitpid(pid, &wstatus, WNOHANG) == pid) {
      run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
      break;
    }
    if (got < 0 && errno != EIO && errno != EINTR) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (run.status < 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  close(master);
  if (!out_on_terminal) run.out = test::ReadFile(out_path);
  return run;
}

TEST_F(Scale, ProgressLineIsDrawnOnATerminalAndClearedBeforeTheSummary) {
  MakePhotos("in", 24, "progressive.jpeg");
  MakeFolder("out");
  const auto r = RunOnTerminal({"-i", "in", "-o", "out", "-c", "png", "--jobs=1"}, dir_.path(), Path("home/"), true);
  ASSERT_EQ(r.status, 0) << r.terminal;
  const size_t first = r.terminal.find("\rConverting: ");
  ASSERT_NE(first, std::string::npos) << r.terminal;
  EXPECT_NE(r.terminal.find(" of 24 files", first), std::string::npos);
  // The last bytes on standard error clear the line; the summary starts on it.
  const size_t cleared = r.terminal.rfind("\r\033[K");
  ASSERT_NE(cleared, std::string::npos);
  EXPECT_EQ(r.terminal.substr(cleared), "\r\033[KConversion complete\r\nFiles converted: 24 of 24\r\n");
}

TEST_F(Scale, StandardOutputIsTheSameWhateverStandardErrorIs) {
  MakePhotos("in", 24, "progressive.jpeg");
  MakeFolder("out1");
  MakeFolder("out2");
  const auto on_terminal =
      RunOnTerminal({"-i", "in", "-o", "out1", "-c", "png"}, dir_.path(), Path("home/"), false);
  const auto to_file =
      RunOnTerminal({"-i", "in", "-o", "out2", "-c", "png"}, dir_.path(), Path("home/"), false, Path("err"));
  ASSERT_EQ(on_terminal.status, 0);
  ASSERT_EQ(to_file.status, 0);
  EXPECT_NE(on_terminal.terminal.find("Converting: "), std::string::npos);
  const std::string out1 = on_terminal.out;
  std::string out2 = to_file.out;
  EXPECT_EQ(out1, out2);
  EXPECT_EQ(test::ReadFile(Path("err")), "");
  EXPECT_EQ(out1.find('\r'), std::string::npos);
  EXPECT_EQ(out1.find('\033'), std::string::npos);
}

TEST_F(Scale, NoProgressLineWhenQuietOrListingDebugLines) {
  MakePhotos("in", 24, "progressive.jpeg");
  MakeFolder("out");
  for (const char* flag : {"-q", "-d"}) {
    const auto r = RunOnTerminal({"-i", "in", "-o", "out", "-c", "png", flag}, dir_.path(), Path("home/"), false);
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.terminal, "") << flag;
  }
}

// ---- fast resize ----

// The mean difference, in levels, between two pictures of the same size and depth;
// a negative value when they differ in size or depth.
double MeanDifference(FIBITMAP* a, FIBITMAP* b) {
  const unsigned width = FreeImage_GetWidth(a);
  const unsigned height = FreeImage_GetHeight(a);
  const unsigned bytes = FreeImage_GetBPP(a) / 8;
  if (width != FreeImage_GetWidth(b) || height != FreeImage_GetHeight(b) || FreeImage_GetBPP(b) != bytes * 8)
    return -1.0;
  double sum = 0.0;
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* p = FreeImage_GetScanLine(a, static_cast<int>(y));
    const BYTE* q = FreeImage_GetScanLine(b, static_cast<int>(y));
    for (unsigned x = 0; x < width * bytes; ++x) sum += std::abs(int{p[x]} - int{q[x]});
  }
  return sum / (static_cast<double>(width) * height * bytes);
}

// With --fast-resize a picture to be made at most half as large is decoded reduced
// and then resized with the chosen filter: the output has the size a whole decode
// gives it, and nearly its pixels. A target larger than half the picture is decoded
// whole, pixel for pixel the same as without the option. The report gives the
// picture's own size either way.
TEST_F(Scale, FastResizeStaysCloseToAWholeDecode) {
  MakeFolder("in");
  {
    // A photo scaled up to 4000 x 3000, saved as a camera would.
    FIBITMAP* photo = FreeImage_Load(FIF_JPEG, (std::string(PICTAVON_FIXTURES) + "/jpeg/subsampling-420.jpg").c_str(),
                                     JPEG_ACCURATE);
    ASSERT_NE(photo, nullptr);
    FIBITMAP* big = FreeImage_Rescale(photo, 4000, 3000, FILTER_BICUBIC);
    ASSERT_TRUE(FreeImage_Save(FIF_JPEG, big, Path("in/big.jpg").c_str(), 90 | JPEG_SUBSAMPLING_420));
    FreeImage_Unload(big);
    FreeImage_Unload(photo);
  }
  CopyFixture("jpeg/orient-6.jpg", Path("in/turned.jpg"));  // 1200 x 1800 stored, 1800 x 1200 upright
  const struct {
    const char* file;
    std::vector<std::string> args;
    unsigned width, height;  // of the output
    double most;             // mean difference allowed; 0: the same pixels
  } cases[] = {
      {"big", {"--width=800", "--height=600"}, 800, 600, 0.5},
      {"big", {"--width=20", "--width-unit=percent", "--height=20", "--height-unit=percent"}, 800, 600, 0.5},
      {"big", {"--width=800", "--height=1", "--keep-aspect-ratio"}, 800, 600, 0.5},
      {"big", {"--rotation=90", "--width=600", "--height=800"}, 600, 800, 0.5},
      {"big", {"--width=2001", "--height=1500"}, 2001, 1500, 0.0},
      // A sharp photo turned by its EXIF entry, made a quarter of its upright size and
      // decoded at a quarter (about 1.8 levels off): reckoned from its stored size, the
      // output would be 300 x 450.
      {"turned", {"--width=25", "--width-unit=percent", "--height=25", "--height-unit=percent"}, 450, 300, 4.0},
  };
  for (const auto& c : cases) {
    std::string name = c.file;
    for (const std::string& arg : c.args) name += " " + arg;
    SCOPED_TRACE(name);
    FIBITMAP* outputs[2] = {};
    std::vector<Row> reports[2];
    for (const bool fast : {false, true}) {
      const std::string out = fast ? "fast" : "whole";
      std::vector<std::string> args = {"-d", "-q", "-i", std::string("in/") + c.file + ".jpg", "-o", out, "-c", "png",
                                       "--report=" + out + ".csv"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      if (fast) args.push_back("--fast-resize");
      MakeFolder(out);
      const auto r = Run(args);
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(test::HasLine(r.OutLines(), "Fast Resize: 1"), fast);
      outputs[fast] = FreeImage_Load(FIF_PNG, Path(out + "/" + c.file + ".png").c_str(), 0);
      ASSERT_NE(outputs[fast], nullptr);
      reports[fast] = ParseCsv(test::ReadFile(Path(out + ".csv")));
      ASSERT_EQ(reports[fast].size(), 1u);
    }
    EXPECT_EQ(FreeImage_GetWidth(outputs[1]), c.width);
    EXPECT_EQ(FreeImage_GetHeight(outputs[1]), c.height);
    const double difference = MeanDifference(outputs[0], outputs[1]);
    EXPECT_GE(difference, 0.0);
    if (c.most == 0.0) {
      EXPECT_EQ(difference, 0.0);
    } else {
      EXPECT_LT(difference, c.most);
    }
    for (const char* column : {"width_in", "height_in", "width_out", "height_out"})
      EXPECT_EQ(reports[1][0].at(column), reports[0][0].at(column)) << column;
    FreeImage_Unload(outputs[0]);
    FreeImage_Unload(outputs[1]);
    for (const char* out : {"whole", "fast"}) {
      unlink(Path(std::string(out) + "/" + c.file + ".png").c_str());
      rmdir(Path(out).c_str());
    }
  }
}

}  // namespace
}  // namespace pictavon
