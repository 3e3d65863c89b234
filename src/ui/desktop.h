// The desktop face: reads the settings file, opens the main window, runs the event loop
// and writes the settings file at the end.
#pragma once

namespace pictavon {

// Runs the desktop face until its main window closes; returns the exit status (0, or 1
// when the window system cannot be reached).
int RunDesktop(int argc, char** argv);

// With wx started and the settings read: loads the pictures and the themes, builds the
// main window and shows it.
void StartDesktopWindow();

// After the main window closed: forgets the output folders when their history is off and
// writes the settings file.
void FinishDesktop();

}  // namespace pictavon

// The entry point the program looks up in the desktop module.
extern "C" int PictavonRunDesktop(int argc, char** argv);
