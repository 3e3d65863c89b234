// The command-line face: parameters, help, version, errors and the batch run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pictavon {

// Exit statuses of the command line.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // an error line, nothing converted, or a refused start
constexpr int kExitPartial = 2;  // some but not all files converted
constexpr int kExitOutOfSpace = 3;  // the output file system filled up; the run stopped
constexpr int kExitInterrupted = 130;  // stopped by Ctrl+C or SIGTERM

// Runs the command line for the given parameters (the program's own name excluded).
// Returns the exit status, or nothing when the desktop face is to start: there were
// no parameters, the first is "-u" or "-t" (the uninstall window and the demo mode,
// which the desktop face runs), or they held no input option and raised no error. program_name is
// the name the program was started by; the help shows it.
std::optional<int> RunCommandLine(const std::vector<std::string>& params,
                                  const std::string& program_name = "quillmer");

// The option name of a parameter in upper case ("--JPG-QUALITY", "-I"), or "" when
// the parameter is not an option.
std::string ParameterName(const std::vector<std::string>& params, size_t index);
// The value a parameter carries: the text after "=" for a long option, otherwise the
// whole parameter; "" beyond the last parameter.
std::string ParameterValue(const std::vector<std::string>& params, size_t index);

// Replaces "%s1%" to "%s4%" (any letter case) by the non-empty arguments.
std::string FillPlaceholders(std::string_view text, std::string_view s1, std::string_view s2 = {},
                             std::string_view s3 = {}, std::string_view s4 = {});

// The help text, line by line, naming the program program_name.
std::vector<std::string> HelpLines(const std::string& program_name = "quillmer");

// The program's name from the path it was started by: its last component.
std::string ProgramNameOf(std::string_view argv0);

}  // namespace pictavon
