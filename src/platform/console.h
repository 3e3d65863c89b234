// The console: line output through one locked writer, the title, and key input.
#pragma once

#include <string_view>

namespace pictavon {

// Writes one line to standard output. Safe to call from any thread; lines never mix.
void ConsoleWriteLine(std::string_view line);
// Writes one line to standard error, under the same lock.
void ConsoleErrorLine(std::string_view line);
// Sets the terminal title; does nothing when standard output is not a terminal.
void ConsoleSetTitle(std::string_view title);
// Waits for one key press on a terminal. Returns at once when standard input is not
// a terminal, so a script never hangs on a pause.
void ConsoleWaitKey();

}  // namespace pictavon
