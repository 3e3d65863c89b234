// Filling the input list (the files the next run converts) and keeping the list of
// recently used output folders.
//
// Files are added one at a time, by walking a folder tree, by scanning the input folder
// or by reading a list file. The last two are thread procedures: the face resets the
// ProgressState, starts one of them on a std::thread and waits for it or polls it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/conversion_state.h"
#include "engine/input_list.h"
#include "settings/settings.h"

namespace pictavon {

// Called after a file was added while state.console_mode is false; the desktop face
// installs it to add the row to its file list and to fill an empty output-folder box.
// It runs on the thread that added the file, which may be a list-building thread.
// An empty function removes it; the console face installs none.
void SetInputAddedHook(std::function<void(const std::string& path)> hook);

// True exactly when ext equals one of the accepted input extensions (exact comparison).
bool IsAcceptedInput(std::string_view ext);

// The folder of path below base, ending with "/": "" when either is empty, when the file
// lies directly in base, or when it lies outside base. base is taken as a folder whether
// or not it ends with "/"; letter case counts.
std::string RelativeSubfolder(std::string_view path, std::string_view base);

// Adds one file unless it is empty (0 bytes), its extension (after the last dot of the
// last component, lower-cased) is not accepted, or the list already holds it. The key is
// path exactly as given; the subfolder is taken relative to state.input_base. A missing
// path is added: it fails when it is loaded. Returns true exactly when it was added.
bool AddInputFile(const std::string& path, const Settings& settings, ConversionState& state,
                  InputListMap& list);

// How deep a walk goes: files in folders up to this many levels below the folder
// walked are added, deeper ones are not.
inline constexpr int kMaxFolderDepth = 256;

// Adds the files of folder and of every folder below it, down to kMaxFolderDepth
// levels; returns the number added. Symbolic links to folders inside the tree are not
// followed, and a folder already entered in this walk (by device and inode) is not
// listed again, so no tree can make the walk endless. Unreadable folders are skipped.
int32_t WalkFolder(const std::string& folder, const Settings& settings, ConversionState& state,
                   InputListMap& list);

// Thread procedure: adds the files below state.input_base. progress.running is checked
// before each entry of that folder; processed_count counts those entries (a whole
// subfolder is one step) and is published under progress.lock; while progress.paused is
// set the thread holds before its next entry; at the end the number
// of files added is added to result_count under the lock.
void ScanInputFolder(const Settings& settings, ConversionState& state, InputListMap& list,
                     ProgressState& progress);

// Thread procedure: adds the files and folders named in the list file state.current_file,
// one path per line (UTF-8, optional byte-order mark, CR LF / LF / CR). Lines are trimmed
// of blanks; empty lines, lines holding a control character (a NUL byte, a tab, any
// byte below 0x20 or 0x7F) and paths that do not exist are skipped. progress.running is
// checked before each line (and the thread holds while progress.paused is set); processed_count counts the lines that named something and is
// published under progress.lock; at the end the number of files added is added to
// result_count under the lock. A list file that cannot be opened adds nothing.
void ReadListFile(const Settings& settings, ConversionState& state, InputListMap& list,
                  ProgressState& progress);

// Thread procedure: writes rows as a list file at path: the UTF-8 byte-order mark, then
// each row followed by CR LF. progress.running is checked before each row (the thread
// holds while progress.paused is set); processed_count counts the rows taken and is
// published under progress.lock. The file is written under a temporary name beside path
// and renamed onto it only when every row was taken and every write succeeded, so a
// stopped or failed export leaves an earlier file of that name as it was. At the end
// the number of rows written (0 when nothing was committed) is added to result_count
// under the lock. *error, when given, receives why the file could not be written.
void WriteListFile(const std::string& path, const std::vector<std::string>& rows, ProgressState& progress,
                   std::string* error = nullptr);

// The number of line feed bytes (value 10) in the file at path; 0 when it cannot be read.
int64_t CountLineFeeds(const std::string& path);

// Puts folder at the head of settings.recent_out_folders (tab-separated, newest first),
// dropping an earlier entry equal to it without regard to letter case and keeping at most
// settings.out_folders_number entries. False, and no change, for an empty folder.
bool PushRecentOutFolder(Settings& settings, const std::string& folder);

// Entry index (from 0) of settings.recent_out_folders with blanks trimmed, or "" when
// there is none.
std::string RecentOutFolderAt(const Settings& settings, int index);

}  // namespace pictavon
