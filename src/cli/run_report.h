// The run report: one record per file of a run, written as CSV or as JSON Lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/conversion_state.h"

namespace pictavon {

enum class ReportFormat { kCsv, kJsonLines };

// The format a report's file name asks for: ".csv" gives CSV, ".jsonl" or ".ndjson"
// JSON Lines (letter case ignored); nothing for any other ending.
std::optional<ReportFormat> ReportFormatOf(std::string_view path);

// Checks a report's path before the run starts: a known ending, an existing folder,
// and not a folder itself. Returns the error text, or "" when the path is usable.
std::string CheckReportPath(const std::string& path);

// Where a path leads: its folder resolved (links, "." and ".." followed) and its last
// component. "" when the folder cannot be resolved (it does not exist).
std::string ResolvedPlace(const std::string& path);

// An output a run plans: the input it comes from and the path it would get.
struct PlannedOutput {
  std::string input;
  std::string output;
};

// Checks that writing the report would replace no file of the run: an input, a file
// the run reads (list file, profile, watermark picture), or an output the run plans.
// Paths count as the same when they lead to the same existing file (by any path or
// link), or to the same name in the same resolved folder. Returns the error text, or ""
// when the report takes none of them.
std::string CheckReportTarget(const std::string& report, const std::vector<std::string>& inputs,
                              const std::vector<std::string>& read_files, const std::vector<PlannedOutput>& outputs);

// The word a report gives an outcome: converted, failed, refused or skipped.
std::string_view OutcomeWord(FileOutcome outcome);

// The whole report: for CSV a header line and one line per record, for JSON Lines one
// object per record. Lines end with "\n".
std::string ReportText(const std::vector<FileResult>& records, ReportFormat format);

// Writes the report atomically: the whole file under a temporary name beside it, then
// renamed onto path. On failure nothing is left behind, an existing file at path is
// unchanged, and *why says what failed.
bool WriteReport(const std::string& path, const std::vector<FileResult>& records, std::string* why);

}  // namespace pictavon
