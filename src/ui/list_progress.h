// The small progress window of the list jobs: a folder import, a list file import and a
// list export, each on a thread of its own while the window shows how far it got and
// lets the user stop it.
#pragma once

class wxWindow;

namespace pictavon {

class MainWindow;

enum class ListJob {
  kImportFolder,  // the files below the conversion state's input base
};

// Runs job with its progress window over main and returns when the window has closed
// (the thread has ended and the 700-millisecond pause is over). The status bar then
// tells how many files were added, or that the job was stopped. The main window is
// disabled meanwhile.
void RunListJob(MainWindow* main, ListJob job);

// How long the window stays after the job ended, and how often it polls the thread.
inline constexpr int kListJobPauseMs = 700;
inline constexpr int kListJobPollMs = 15;

}  // namespace pictavon
