/*
 * Writes a per-file report of a run as CSV or JSON Lines, taking the format from the report's
 * extension. CheckReportPath vets the name's form and folder before a run, and CheckReportTarget
 * makes sure the report would replace no input, read file or planned output. ReportText turns the
 * FileResult records into one line per file, with the same eleven columns in both formats.
 * WriteReport builds that text and hands it to WriteFileAtomically through a temporary file beside
 * the report.
 */
#include "cli/run_report.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/atomic_output.h"
#include "engine/naming.h"
#include "engine/pipeline.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace pictavon {

namespace {

// ReportText's values array follows this order, and the JSON keys are taken from here, so a new
// column goes in at the same position in both.
constexpr const char* kColumns[] = {"position", "input",     "output",     "status",       "reason",       "width_in",
                                    "height_in", "width_out", "height_out", "milliseconds", "bytes_written"};

// The reasons of a record in one field, in the order they came.
std::string JoinedReasons(const FileResult& record) {
  std::string joined;
  for (const std::string& reason : record.reasons) {
    if (!joined.empty()) joined += "; ";
    joined += reason;
  }
  return joined;
}

// A CSV field: quoted when it holds a separator, a quote or a line break, with inner
// quotes doubled. Bytes that are not UTF-8 become U+FFFD, so that the whole file is
// UTF-8 text.
std::string CsvField(std::string_view raw) {
  const std::string valid = IsValidUtf8(raw) ? std::string() : SanitizeUtf8(raw);
  const std::string_view text = valid.empty() ? raw : std::string_view(valid);
  // A field with no comma, quote or line break is written bare; say "hi" becomes "say ""hi""" with
  // the outer quotes added.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

// A JSON string. Bytes that are not UTF-8 (a file name may hold any bytes) become
// U+FFFD, so that every line stays valid JSON.
std::string JsonString(std::string_view raw) {
  const std::string text = IsValidUtf8(raw) ? std::string(raw) : SanitizeUtf8(raw);
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::optional<ReportFormat> ReportFormatOf(std::string_view path) {
  const std::string name = FilePart(path);
  const size_t dot = name.rfind('.');
  // A name with no dot, or one whose only dot comes first (".csv"), has no format. The comparison
  // ignores case, so "Run.CSV" is CSV.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string ext = AsciiLower(std::string_view(name).substr(dot + 1));
  if (ext == "csv") return ReportFormat::kCsv;
  if (ext == "jsonl" || ext == "ndjson") return ReportFormat::kJsonLines;
  return std::nullopt;
}

std::string CheckReportPath(const std::string& path) {
  if (path.empty()) return "Invalid report file: no file name";
  // A trailing slash counts as a folder even when nothing exists at the path yet.
  if (IsFolder(path) || path.back() == '/') return "Invalid report file: " + path + " is a folder";
  if (!ReportFormatOf(path)) return "Invalid report file: the name must end in .csv, .jsonl or .ndjson";
  const std::string folder = FolderPart(path);
  // An empty folder part means the current folder, which is taken to exist.
  if (!folder.empty() && !IsFolder(folder)) return "Invalid report file: the folder " + folder + " does not exist";
  return "";
}

// The absolute, link-free path of the folder joined to the unresolved name, so the file itself
// need not exist: "out/r.csv" with out at /data/out gives "/data/out/r.csv". Returns "" when the
// name is empty, "." or "..", or when the folder cannot be resolved.
std::string ResolvedPlace(const std::string& path) {
  const std::string name = FilePart(path);
  if (name.empty() || name == "." || name == "..") return "";
  const std::string folder = FolderPart(path);
  char* resolved = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string place = resolved;
  std::free(resolved);
  if (place.empty() || place.back() != '/') place += '/';
  return place + name;
}

std::string CheckReportTarget(const std::string& report, const std::vector<std::string>& inputs,
                              const std::vector<std::string>& read_files, const std::vector<PlannedOutput>& outputs) {
  const std::optional<FileIdentity> identity = IdentityOf(report);
  const auto same_file = [&](const std::string& path) {
    if (!identity) return false;
    const std::optional<FileIdentity> other = IdentityOf(path);
    return other && *other == *identity;
  };
  const std::string prefix = "The report " + report + " would replace ";
  // Inputs and read files exist: only a report that exists can be one of them.
  if (identity) {
    // Compares file identities, so a link or a different spelling of the same file still matches.
    for (const std::string& input : inputs)
      if (same_file(input)) return prefix + "the input " + input;
    for (const std::string& read : read_files)
      if (same_file(read)) return prefix + read + ", which the run reads";
  }
  // An output may not exist yet: its place counts. Outputs mostly share a few folders,
  // and each folder is resolved once.
  const std::string place = ResolvedPlace(report);
  std::map<std::string, std::string> folders;
  for (const PlannedOutput& planned : outputs) {
    const std::string folder = FolderPart(planned.output);
    auto it = folders.find(folder);
    if (it == folders.end()) {
      // Resolves a dummy name "x" in the folder and drops its last character, leaving the folder's
      // resolved path with its trailing slash: "out/" gives "/data/out/x", then "/data/out/". The
      // cache is keyed by the folder exactly as spelled.
      std::string resolved = ResolvedPlace(folder + "x");
      if (!resolved.empty()) resolved.pop_back();
      it = folders.emplace(folder, std::move(resolved)).first;
    }
    // When either side cannot be resolved, only same_file can still catch an output that already
    // exists.
    const bool same_place = !place.empty() && !it->second.empty() && it->second + FilePart(planned.output) == place;
    if (same_place || same_file(planned.output))
      return prefix + "the output " + planned.output + " of " + planned.input;
  }
  return "";
}

std::string_view OutcomeWord(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::kConverted: return "converted";
    case FileOutcome::kFailed: return "failed";
    case FileOutcome::kRefused: return "refused";
    case FileOutcome::kSkipped: return "skipped";
  }
  // Reached only for a value outside the four listed outcomes.
  return "failed";
}

std::string ReportText(const std::vector<FileResult>& records, ReportFormat format) {
  std::string text;
  if (format == ReportFormat::kCsv) {
    for (const char* column : kColumns) {
      // Comparing each pointer with the first entry puts a comma between names but not before the
      // first.
      if (column != kColumns[0]) text += ',';
      text += column;
    }
    text += '\n';
  }
  for (const FileResult& r : records) {
    // A file that was not converted has no output, whatever size its picture reached.
    const int32_t width_out = r.converted() ? r.width_out : 0;
    const int32_t height_out = r.converted() ? r.height_out : 0;
    const std::string values[] = {std::to_string(r.position),   r.input,
                                  r.output,                     std::string(OutcomeWord(r.outcome)),
                                  JoinedReasons(r),             std::to_string(r.width_in),
                                  std::to_string(r.height_in),  std::to_string(width_out),
                                  std::to_string(height_out),   std::to_string(r.milliseconds),
                                  std::to_string(r.bytes_written)};
    // Columns 0 and 5 onwards are numbers; 1 to 4 are texts.
    for (size_t i = 0; i < std::size(values); ++i) {
      const bool is_text = i >= 1 && i <= 4;
      if (format == ReportFormat::kCsv) {
        if (i > 0) text += ',';
        text += is_text ? CsvField(values[i]) : values[i];
      } else {
        // Each JSON line is one object keyed by the column names, for example
        // {"position":1,"input":"a.jpg",...}, with numbers left unquoted.
        text += i == 0 ? "{" : ",";
        text += JsonString(kColumns[i]);
        text += ':';
        text += is_text ? JsonString(values[i]) : values[i];
      }
    }
    text += format == ReportFormat::kCsv ? "\n" : "}\n";
  }
  return text;
}

bool WriteReport(const std::string& path, const std::vector<FileResult>& records, std::string* why) {
  const std::optional<ReportFormat> format = ReportFormatOf(path);
  if (!format) {
    // A null why is allowed; the caller then learns only that writing failed.
    if (why != nullptr) *why = "unknown report format";
    return false;
  }
  const std::string text = ReportText(records, *format);
  // The temporary name is made beside the report and given the report's own extension.
  const std::string temp = TempPathBeside(path, ExtensionPart(path));
  SaveError error;
  if (!WriteFileAtomically(text.data(), text.size(), temp, path, &error)) {
    if (why != nullptr) *why = error.message;
    return false;
  }
  return true;
}

}  // namespace pictavon
