// The small progress window of the list jobs: a folder import, a list file import and a
// list export, each on a thread of its own while the window shows how far it got and
// lets the user stop it.
#pragma once

#include <string>

class wxWindow;

namespace pictavon {

class MainWindow;

enum class ListJob {
  kImportFolder,    // the files below the conversion state's input base
  kImportListFile,  // the files and folders named in the list file current_file
  kExportListFile,  // the list's rows written to the list file current_file
};

// Runs job with its progress window over main and returns when the window has closed
// (the thread has ended and the 700-millisecond pause is over). The status bar then
// tells how many files were added, or that the job was stopped. The main window is
// disabled meanwhile.
void RunListJob(MainWindow* main, ListJob job);

// The ImportFiles command: a list file chosen in the open-file chooser is imported.
// True when an import ran; a cancelled chooser, a missing or empty file end silently.
bool ImportInputFiles(MainWindow* main);
// The ExportFiles command: the rows are written to a list file chosen in the save-file
// chooser (".txt" added to a name without extension; a non-empty file is replaced only
// after a Yes). True when an export ran.
bool ExportInputFiles(MainWindow* main);

// The stop question of a progress window: the running thread is held before its next
// item while the question (question_key of the catalogue's Msg group) is open; on Yes
// the thread is asked to stop after the item in hand. The question takes no lock the
// thread could hold. True on Yes.
bool AskWhetherToStop(wxWindow* parent, const char* question_key);

// The list file to write, chosen in the save-file chooser starting at proposed: ".txt"
// is added to a name without extension, and a non-empty file is taken only after a Yes
// to the overwrite question. "" when cancelled or refused.
std::string ChooseListFileToWrite(wxWindow* parent, const std::string& proposed);

// "Text Files|*.txt;*.lst|All Files (*.*)|*.*" with the catalogue's names.
std::string ListFileFilter();

// How long the window stays after the job ended, and how often it polls the thread.
inline constexpr int kListJobPauseMs = 700;
inline constexpr int kListJobPollMs = 15;
// The window's name (its bar is named "bar"), for finding it from outside.
inline constexpr const char* kListProgressName = "ListProgress";

}  // namespace pictavon
