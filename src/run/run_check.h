// The checks a run passes before anything is converted, for both faces.
//
// Each face asks for a run with a RunRequest; CheckRun goes through the checks in their
// fixed order and tells which one failed and the value it failed on. The faces turn
// that into their own texts: the console's "Error: " lines, the desktop's messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace pictavon {

enum class RunFace {
  kCommandLine,  // the input is a file, a folder or a list file; the list is built after the checks
  kDesktop,      // the input list is already filled
};

/// The checks, in the order they are made. kPassed means that every check passed.
enum class RunCheck {
  kPassed,
  kInvalidPixelLimit,      // the pixel limit is not a positive number
  kInvalidJobs,            // the number of files at once is outside 0..kMaxJobs
  kEmptyInputList,         // desktop: no file to convert
  kInvalidInputFile,       // command line: the input file is missing or empty
  kIncorrectInputFolder,   // command line: the input folder starts with ".."
  kInvalidInputFolder,     // command line: the input folder does not exist
  kEmptyOutputFolder,      // desktop: no output folder given
  kIncorrectOutputFolder,  // command line: the output folder starts with ".."
  kInvalidOutputFolder,    // the output folder does not exist
  kInvalidConversionType,  // command line: not an output extension
  kInvalidBitDepth,        // command line: the format's depth setting is not one it writes
  kInvalidJpgQuality,      // command line, jpg: quality outside 1..100
  kInvalidWidth,           // resizing to width 0
  kInvalidHeight,          // resizing to height 0
  kInvalidBrightness,      // command line: outside -100..100
  kInvalidContrast,        // command line: outside -100..100
  kInvalidGamma,           // command line: outside 0.01..9.99
  kDrawingUnavailable,     // a frame or a text is to be drawn and the drawing library cannot be loaded
  kInvalidWatermarkFont,   // the text watermark's font cannot be loaded
  kInvalidWatermarkText,   // the watermark text is longer than a watermark can be
  kEmptyWatermarkImage,    // desktop: no watermark picture named
  kInvalidWatermarkImage,  // the watermark picture is missing, empty or cannot be loaded
};

/// What a face asks to convert. CheckRun resolves the locations in place.
struct RunRequest {
  RunFace face = RunFace::kCommandLine;
  std::string input;             // command line: file, folder or list file as given
  std::string output_folder;     // as given; on the command line "" means beside the input
  std::string output_extension;  // on the command line "" means the first output format
  size_t list_size = 0;          // desktop: entries of the input list
  std::vector<std::string> read_files;  // files the face read for the run (list file, profiles)

  // Filled by CheckRun as it goes.
  std::string input_file;     // the input when it names a file (or a list file)
  std::string input_base;     // the input folder, ending with "/"; "" for a file
  std::string output_shown;   // the output folder as given or defaulted, before it is resolved
};

struct RunCheckResult {
  RunCheck failed = RunCheck::kPassed;
  std::string value;  // the value the check failed on, for the message

  bool passed() const { return failed == RunCheck::kPassed; }
};

/// Makes the checks of `face` in order and stops at the first that fails. Relative
/// folders are taken relative to the current directory; the folders of the request
/// end with "/" afterwards. A text watermark's font and a watermark picture are
/// loaded and held for the run (RunOverlaysRelease lets them go).
RunCheckResult CheckRun(RunRequest& request, const Settings& settings);

}  // namespace pictavon
