// The desktop conversion: the checks before a run, and the progress window that runs
// the conversion on a worker thread, shows which file it is on, lets the user stop it,
// and reports the result (with the files that were not converted and why).
#pragma once

#include <string>

namespace pictavon {

class MainWindow;

// The Convert command: checks the list, the output folder and the settings that would
// make every file fail (a warning and the status text for the first that fails), then
// converts the list with the progress window over main. Returns once that window has
// closed.
void StartConversion(MainWindow* main);

// text when it is empty or at most maximum characters long; otherwise its first n
// characters, "..." and its last n, with n = (maximum - 3) / 2. Characters are code
// points of the UTF-8 text.
std::string ShortenMiddle(const std::string& text, int maximum);

// How often the progress window looks at the worker.
inline constexpr int kConversionPollMs = 15;

// Window names, for finding the windows from outside: the progress window (its label
// "label", bar "bar", buttons "ok" and "failed") and the list of files not converted.
inline constexpr const char* kConversionWindowName = "ConversionProgress";
inline constexpr const char* kFailedFilesName = "FailedFiles";

}  // namespace pictavon
