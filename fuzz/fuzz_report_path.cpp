// Fuzz target: the checks of a run report's path.
//
// The input is text, one path a line (up to its first NUL byte): the first line is the report, then lines
// starting with "i:" are inputs, "r:" files the run reads and "o:" outputs the run
// plans ("o:INPUT|OUTPUT"); other lines are left out. The paths are taken relative to
// a folder made once per process under /dev/shm, which holds inputs, outputs in a
// subfolder, a symbolic and a hard link to an input, a link to the output folder, a
// link that leads to itself and a report that is there already (see MakeSandbox).
// Checked for each input:
//   1. CheckReportPath gives "" or an "Invalid report file: " text, and "" only for a
//      name with a report ending that is no folder;
//   2. ResolvedPlace of every path, when not "", is an absolute path that leads to the
//      same file as the path itself;
//   3. CheckReportTarget refuses exactly when the report is, by identity, one of the
//      inputs, read files or outputs, or has the resolved place of an output; its text
//      starts with "The report REPORT would replace ", and the order of the outputs
//      does not change whether it refuses.
// A broken property aborts, which the fuzzer reports as a finding.
//
// Built with -fsanitize=fuzzer this is a libFuzzer target. Built without it (any
// compiler) the same file gives a program that runs the target once over every file
// of the folders or files named on its command line, which is how its seed corpus,
// fuzz/corpus-report/, is replayed as a test.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/run_report.h"
#include "engine/pipeline.h"
#include "platform/files.h"

namespace pictavon {
namespace {

// At most this many paths of at most this many bytes each, so that one input stays
// cheap: every path is resolved by the system at least once.
constexpr size_t kMaxPaths = 64;
constexpr size_t kMaxPathBytes = 4096;

[[noreturn]] void Finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_report_path: %s: %s\n", what, detail.c_str());
  std::abort();
}

void Touch(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
}

std::string& SandboxRoot() {
  static std::string root;
  return root;
}

// The folder the paths are relative to; the process works in it, and removes it when
// it ends.
void MakeSandbox() {
  const std::string root = "/dev/shm/pictavon-fuzz-report-" + std::to_string(getpid()) + "/";
  SandboxRoot() = root;
  mkdir(root.c_str(), 0755);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(SandboxRoot(), ignored);
  });
  if (chdir(root.c_str()) != 0) Finding("cannot enter the fuzzing folder", root);
  for (const char* folder : {"in", "in/sub", "out", "out/sub", "dir.csv"}) mkdir(folder, 0755);
  for (const char* file : {"in/a.jpg", "in/b.jpg", "in/sub/c.jpg", "out/a.csv", "wm.csv", "list.txt", "r.csv",
                           "p.ini"})
    Touch(file);
  (void)!symlink("in/a.jpg", "link-a.csv");
  (void)!link("in/b.jpg", "hard-b.csv");
  (void)!symlink("out", "outlink");
  (void)!symlink("../in", "out/back");
  (void)!symlink("loop.csv", "loop.csv");
  (void)!symlink("missing/x.csv", "dangling.csv");
}

std::optional<FileIdentity> Identity(const std::string& path) { return IdentityOf(path); }

void CheckResolvedPlace(const std::string& path) {
  const std::string place = ResolvedPlace(path);
  if (place.empty()) return;
  if (place[0] != '/') Finding("a resolved place is not absolute", path + " -> " + place);
  const std::string name = FilePart(path);
  if (place.size() < name.size() + 1 || place.compare(place.size() - name.size(), name.size(), name) != 0 ||
      place[place.size() - name.size() - 1] != '/')
    Finding("a resolved place lost the file name", path + " -> " + place);
  const auto a = Identity(path);
  const auto b = Identity(place);
  if (a != b) Finding("a resolved place leads to another file", path + " -> " + place);
}

// Whether the report takes the place of one of the files, found without the folder
// cache of CheckReportTarget: each path compared on its own.
bool Takes(const std::string& report, const std::vector<std::string>& inputs, const std::vector<std::string>& reads,
           const std::vector<PlannedOutput>& outputs) {
  const auto identity = Identity(report);
  const auto same = [&](const std::string& path) { return identity && Identity(path) == identity; };
  for (const std::string& input : inputs)
    if (same(input)) return true;
  for (const std::string& read : reads)
    if (same(read)) return true;
  const std::string place = ResolvedPlace(report);
  for (const PlannedOutput& planned : outputs) {
    if (same(planned.output)) return true;
    const std::string folder = FolderPart(planned.output);
    std::string other = ResolvedPlace(folder + "x");
    if (other.empty()) continue;
    other.pop_back();
    if (!place.empty() && other + FilePart(planned.output) == place) return true;
  }
  return false;
}

void CheckInput(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size() && lines.size() < kMaxPaths) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // No path of a run holds a NUL byte (command-line words and file names cannot), so
    // a line ends at its first one.
    std::string_view line = text.substr(start, std::min(end - start, kMaxPathBytes));
    line = line.substr(0, line.find('\0'));
    lines.emplace_back(line);
    start = end + 1;
  }
  if (lines.empty()) return;
  const std::string report = lines[0];
  std::vector<std::string> inputs, reads;
  std::vector<PlannedOutput> outputs;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("i:", 0) == 0) inputs.push_back(line.substr(2));
    else if (line.rfind("r:", 0) == 0) reads.push_back(line.substr(2));
    else if (line.rfind("o:", 0) == 0) {
      const std::string rest = line.substr(2);
      const size_t bar = rest.find('|');
      outputs.push_back(bar == std::string::npos ? PlannedOutput{"", rest}
                                                 : PlannedOutput{rest.substr(0, bar), rest.substr(bar + 1)});
    }
  }

  const std::string path_error = CheckReportPath(report);
  if (!path_error.empty() && path_error.rfind("Invalid report file: ", 0) != 0)
    Finding("a report path error of another shape", path_error);
  if (path_error.empty() && (!ReportFormatOf(report) || IsFolder(report)))
    Finding("a report path passed that names no report file", report);

  CheckResolvedPlace(report);
  for (const PlannedOutput& planned : outputs) CheckResolvedPlace(planned.output);

  const std::string taken = CheckReportTarget(report, inputs, reads, outputs);
  const std::string prefix = "The report " + report + " would replace ";
  if (!taken.empty() && taken.rfind(prefix, 0) != 0) Finding("a refusal of another shape", taken);
  if (taken.empty() == Takes(report, inputs, reads, outputs))
    Finding(taken.empty() ? "a report that replaces a file of the run passed" : "a report was refused for nothing",
            report + " | " + taken);
  std::vector<PlannedOutput> reversed(outputs.rbegin(), outputs.rend());
  if (CheckReportTarget(report, inputs, reads, reversed).empty() != taken.empty())
    Finding("the order of the outputs changed the answer", report);
}

}  // namespace
}  // namespace pictavon

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pictavon::MakeSandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > pictavon::kMaxPaths * pictavon::kMaxPathBytes) return 0;
  pictavon::CheckInput(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

#ifndef PICTAVON_LIBFUZZER
namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  uint8_t chunk[65536];
  for (size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(f);
  return bytes;
}

}  // namespace

// Runs the target over every regular file directly inside each folder argument and over
// every file argument (named before the process enters its own folder). Exits 1 when no
// input was run.
int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (pictavon::IsFolder(arg)) {
      const std::string folder = arg.back() == '/' ? arg : arg + "/";
      for (const pictavon::DirEntry& e : pictavon::ListFolder(folder))
        if (!pictavon::IsFolder(folder + e.name)) inputs.push_back(ReadAll(folder + e.name));
    } else {
      inputs.push_back(ReadAll(arg));
    }
  }
  LLVMFuzzerInitialize(&argc, &argv);
  for (const std::vector<uint8_t>& bytes : inputs) LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  std::printf("%zu inputs run\n", inputs.size());
  return inputs.empty() ? 1 : 0;
}
#endif
