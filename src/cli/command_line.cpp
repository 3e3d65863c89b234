/*
 * Reads the program's parameters into the shared settings and conversion state, and decides
 * whether the command line handles the run. RunCommandLine returns no status when there are no
 * parameters, when -U or -T comes first, or when no input was given; the caller then opens the
 * window face. Version and help are acted on only as the first parameter. Otherwise the loop reads
 * each name with ParameterName and its value with ParameterValue, and ContinueAndUnquote joins
 * quoted values split over several parameters. The first error ends the loop with the failure
 * status; with an input and no error, RunBatch performs the run.
 */
#include "cli/command_line.h"

#include <cstdint>
#include <string>

#include "cli/batch.h"
#include "cli/run_report.h"
#include "cli/shard.h"
#include "cli/version.h"
#include "engine/conversion_state.h"
#include "engine/formats.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "settings/format_lists.h"
#include "settings/options.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "text/catalogue.h"

namespace pictavon {

namespace {

constexpr const char* kIncorrectParameters = "Incorrect number of parameters";
constexpr const char* kInvalidProfile = "Invalid profile file";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Strips every leading and trailing double quote, not just one pair: "\"\"a b\"" gives "a b", and
// a value made only of quotes becomes empty.
std::string StripQuotes(std::string_view value) {
  size_t b = 0, e = value.size();
  while (b < e && value[b] == '"') ++b;
  while (e > b && value[e - 1] == '"') --e;
  return std::string(value.substr(b, e - b));
}

// A value that opens a double quote without closing it takes the following parameters,
// each after one blank, up to the one that closes it. Quotes at both ends are removed.
std::string ContinueAndUnquote(std::string value, const std::vector<std::string>& params, size_t& i) {
  // Only a value that opens a quote without closing it, or a lone quote, takes more parameters.
  // For example, "\"/tmp/my" followed by "photos\"" becomes "/tmp/my photos". i moves to the last
  // parameter taken, so the caller's loop skips the joined ones. Without a closing quote, every
  // remaining parameter is taken.
  if (!value.empty() && value.front() == '"' && (value.size() == 1 || value.back() != '"')) {
    while (i + 1 < params.size()) {
      ++i;
      const std::string next = TrimBlanks(params[i]);
      value += " " + next;
      if (!next.empty() && next.back() == '"') break;
    }
  }
  return StripQuotes(value);
}

// Options the command line knows besides the setting options; where they are not
// acted on (help and version after the first parameter), they are still no typing error.
bool IsOtherKnownOption(const std::string& name) {
  // Names are stored upper-case because ParameterName upper-cases what it returns. Being in this
  // list only silences the unknown-option warning.
  static constexpr std::string_view kKnown[] = {"-I", "--INPUT", "-O", "--OUTPUT", "-C", "--CONVERSION",
                                                "--PROFILE", "-D", "--DEBUG", "-Q", "--QUIET", "-P",
                                                "--PAUSE", "-H", "-?", "--HELP", "-V", "--VERSION", "-U", "-T",
                                                "--DRY-RUN", "--REPORT", "--SHARD"};
  for (std::string_view known : kKnown)
    if (name == known) return true;
  return false;
}

void PrintBanner() {
  ConsoleWriteLine(ProductTitle());
  ConsoleWriteLine(kCopyrightNotice);
  ConsoleWriteLine(kMakerWebSite);
  ConsoleWriteLine(" ");
}

}  // namespace

// Any parameter that does not start with '-' returns "", and the loop skips it as a value. A long
// name is cut at its first '=': "--jpg-quality=95" gives "--JPG-QUALITY". A short name is kept
// whole: "-i" gives "-I". Upper-casing makes name matching case-insensitive.
std::string ParameterName(const std::vector<std::string>& params, size_t index) {
  if (index >= params.size()) return "";
  std::string p = TrimBlanks(params[index]);
  if (!StartsWith(p, "-")) return "";
  if (StartsWith(p, "--")) p = p.substr(0, p.find('='));
  return UpperCase(p);
}

// Only "--name=value" yields its text after the first '='. Any other parameter comes back whole.
// That is why a short option first steps i to the next parameter, and why a long option written
// without '=' returns its own name, which the callers then reject as starting with '-'.
std::string ParameterValue(const std::vector<std::string>& params, size_t index) {
  if (index >= params.size()) return "";
  const std::string p = TrimBlanks(params[index]);
  if (StartsWith(p, "--")) {
    const size_t eq = p.find('=', 2);
    if (eq != std::string::npos) return p.substr(eq + 1);
  }
  return p;
}

// Replaces %S1% to %S4% without regard to case. It searches an upper-cased copy built again on
// each pass, because every replacement changes the text's length. For example, "Files %s1% of
// %s2%" with "3" and "7" gives "Files 3 of 7". Moving pos past the inserted value keeps that
// placeholder's own value from being expanded again. An empty value leaves its placeholder in the
// text.
std::string FillPlaceholders(std::string_view text, std::string_view s1, std::string_view s2,
                             std::string_view s3, std::string_view s4) {
  std::string out(text);
  if (out.empty()) return out;
  const std::string_view values[] = {s1, s2, s3, s4};
  for (int k = 0; k < 4; ++k) {
    if (values[k].empty()) continue;
    const std::string placeholder = "%S" + std::to_string(k + 1) + "%";
    size_t pos = 0;
    while (true) {
      const std::string upper = AsciiUpper(out);
      pos = upper.find(placeholder, pos);
      if (pos == std::string::npos) break;
      out.replace(pos, placeholder.size(), values[k]);
      pos += values[k].size();
    }
  }
  return out;
}

// An argv[0] with no file part, such as "", falls back to "quillmer".
std::string ProgramNameOf(std::string_view argv0) {
  std::string name = FilePart(argv0);
  return name.empty() ? "quillmer" : name;
}

std::vector<std::string> HelpLines(const std::string& program_name) {
  const std::string input = InputFormats().front();
  const std::string output = OutputExtensions().front();
  return {
      " ",
      FillPlaceholders("Usage: %s1% -i <filename> [options]", program_name),
      " ",
      FillPlaceholders("  %s1% -i example.%s2%", program_name, input),
      FillPlaceholders("  %s1% -i /tmp/example.%s2%", program_name, input),
      FillPlaceholders("  %s1% -i /tmp/example.%s2% -o /converted", program_name, input),
      FillPlaceholders("  %s1% -i /tmp/filelist.txt", program_name),
      FillPlaceholders("  %s1% -i /tmp/ -o /converted --jpg-quality=95", program_name),
      FillPlaceholders("  %s1% -i /tmp/ -o /converted -c %s2% --jpg-quality=95", program_name, output),
      " ",
      "Options:",
      " ",
      "  -h, -?, --help            Display this help and exit",
      "  -i FILE, --input=FILE     Set input file/list/folder",
      "  -o PATH, --output=PATH    Set output folder",
      "  -c STR, --conversion=STR  Set output extension, STR = (jpg | bmp | ...)",
      " ",
      "Advanced options:",
      " ",
      "  --width=NUM               Set output image width",
      "  --height=NUM              Set output image height",
      "  --filename-mask=STR       Define output filename format",
      "  --flip-horizontal         Flip output image horizontally",
      "  --flip-vertical           Flip output image vertically",
      "  --brightness=NUM          Set output image brightness, NUM = -100..100",
      "  --contrast=NUM            Set output image contrast, NUM = -100..100",
      "  --gamma=NUM               Set output image gamma, NUM = 0.01..9.99",
      "  --invert                  Invert output image",
      "  --greyscale               Greyscale output image",
      "  --profile=FILE            Set configuration file with required settings",
      "    ...                     Refer documentation for all available options",
      " ",
      "Other options:",
      " ",
      "  -q, --quiet               Don't print status messages to stdout",
      "  -d, --debug               Print debug information to stdout",
      "  -p, --pause               Pause at exit",
      "  -v, --version             Display version information and exit",
  };
}

std::optional<int> RunCommandLine(const std::vector<std::string>& params, const std::string& program_name) {
  if (params.empty()) return std::nullopt;

  BuildInputExtensionTable();
  BuildFormatTable();
  ResetConversionState();
  Settings& settings = TheSettings();
  ResetSettings(settings, true);
  LoadTextCatalogue();
  ConversionState& state = TheConversionState();

  const std::string first = ParameterName(params, 0);
  // No status here, so main loads the desktop module and passes it every parameter unchanged.
  if (first == "-U" || first == "-T") return std::nullopt;  // windows of the desktop face
  if (first == "-V" || first == "--VERSION") {
    ConsoleSetTitle(ProductTitle());
    ConsoleWriteLine(VersionText(kVersionNumber));
    return kExitSuccess;
  }
  if (first == "-H" || first == "-?" || first == "--HELP") {
    ConsoleSetTitle(ProductTitle());
    for (const std::string& line : HelpLines(program_name)) ConsoleWriteLine(line);
    return kExitSuccess;
  }

  std::string error;
  bool quiet = false;
  bool pause = false;
  std::vector<std::string> profiles;
  BatchOptions batch;
  // The error test in the condition, as well as each break, stops parsing at the first error, so
  // parameters after it are never read.
  for (size_t i = 0; i < params.size() && error.empty(); ++i) {
    const std::string name = ParameterName(params, i);
    if (name.empty()) continue;

    const bool is_input = name == "-I" || name == "--INPUT";
    const bool is_output = name == "-O" || name == "--OUTPUT";
    const bool is_conversion = name == "-C" || name == "--CONVERSION";
    if (is_input || is_output || is_conversion) {
      // The short form takes its value from the next parameter ("-i photo.jpg"), the long form
      // from after '=' ("--input=photo.jpg"). A value starting with '-' is refused, so "-i -o" is
      // an error rather than an input named "-o".
      if (!StartsWith(name, "--")) ++i;
      std::string value = ParameterValue(params, i);
      if (value.empty() || value.front() == '-') {
        error = kIncorrectParameters;
        break;
      }
      if (is_conversion) {
        state.output_extension = StripQuotes(value);
      } else if (is_input) {
        // Only an input sets console_mode, and console_mode decides further down whether the
        // command line performs the run.
        state.input_base = ContinueAndUnquote(value, params, i);
        state.console_mode = true;
      } else {
        state.output_folder = ContinueAndUnquote(value, params, i);
      }
      continue;
    }
    if (name == "--PROFILE") {
      const std::string value = ParameterValue(params, i);
      if (value.empty() || StartsWith(value, "--")) {
        error = kIncorrectParameters;
        break;
      }
      const std::string profile = ContinueAndUnquote(value, params, i);
      std::string invalid;
      // The profile is recorded even when it failed. The error ends parsing anyway, and recorded
      // profiles reach RunBatch so that no output replaces them.
      if (!ApplyProfile(settings, profile, &invalid)) error = invalid.empty() ? kInvalidProfile : invalid;
      profiles.push_back(profile);
      continue;
    }
    if (name == "-D" || name == "--DEBUG") {
      state.run_mode = "DEBUG";
      continue;
    }
    if (name == "-Q" || name == "--QUIET") {
      quiet = true;
      continue;
    }
    if (name == "-P" || name == "--PAUSE") {
      pause = true;
      continue;
    }
    if (name == "--DRY-RUN") {
      batch.dry_run = true;
      continue;
    }
    if (name == "--REPORT" || name == "--SHARD") {
      const std::string value = ParameterValue(params, i);
      if (value.empty() || StartsWith(value, "--")) {
        error = kIncorrectParameters;
        break;
      }
      if (name == "--REPORT") {
        batch.report = ContinueAndUnquote(value, params, i);
        // CheckReportPath returns error text, or an empty string when the path is accepted.
        error = CheckReportPath(batch.report);
      } else if (const std::optional<Shard> shard = ParseShard(value)) {
        batch.shard = *shard;
      } else {
        error = "Invalid shard value " + value + ": give K/N with 1 <= K <= N <= " + std::to_string(kMaxShards);
      }
      continue;
    }

    const OptionDef* option = FindOption(name);
    if (option == nullptr) {
      // An unknown option only warns and parsing goes on, so a misspelt option never fails the
      // run.
      if (!IsOtherKnownOption(name)) ConsoleErrorLine("Warning: unknown option " + TrimBlanks(params[i]) + " ignored");
      continue;
    }
    // Flag options take no value: the name alone is applied, and the next parameter is read as a
    // parameter of its own.
    if (option->kind == OptionKind::kFlag || option->kind == OptionKind::kFlagOff) {
      ApplyOption(settings, name, "");
      continue;
    }
    std::string value = ParameterValue(params, i);
    if (value.empty() || StartsWith(value, "--")) {
      error = kIncorrectParameters;
      break;
    }
    // Only text options gather quoted values spread over several parameters; other kinds take the
    // single value as given.
    if (option->kind == OptionKind::kText) value = ContinueAndUnquote(value, params, i);
    // A count (files at once, pixels) must be a positive whole number within its bound:
    // "0", "-2", "four" or "12abc" would otherwise become a run that refuses every file.
    if (const std::string_view invalid = CountValueError(name, value); !invalid.empty()) {
      error = invalid;
      break;
    }
    ApplyOption(settings, name, value);
  }

  // A dry run writes nothing, a report included.
  if (error.empty() && batch.dry_run && !batch.report.empty()) error = "--report cannot be used with --dry-run";
  // A -p seen before the error still waits for a key. A -p after the error was never read, because
  // the loop stopped first.
  if (!error.empty()) {
    ConsoleSetTitle(ProductTitle());
    ConsoleWriteLine("Error: " + error);
    if (pause) ConsoleWaitKey();
    return kExitFailure;
  }
  // Without an input, the options already applied stay in the shared settings, and the caller
  // opens the desktop face.
  if (!state.console_mode) return std::nullopt;

  ConsoleSetTitle(ProductTitle());
  if (!quiet) PrintBanner();
  // The batch's exit status is returned after the optional pause.
  const int status = RunBatch(settings, state, quiet, profiles, batch);
  if (pause) {
    ConsoleWriteLine("Press any key to exit.");
    ConsoleWaitKey();
  }
  return status;
}

}  // namespace pictavon
