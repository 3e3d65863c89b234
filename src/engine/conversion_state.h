// The record of the current run and the current file, and the progress record shared
// between the one background thread and the face that started it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace pictavon {

struct ConversionState {
  std::string program_folder;     // ends with "/"
  std::string current_file;       // file being converted
  std::string input_base;         // input folder whose structure is rebuilt, ends with "/", or ""
  std::string current_subfolder;  // "" or ending with "/"
  std::string output_path;
  std::string temp_output_path;
  std::string output_folder;      // ends with "/"
  int32_t random_number = 1;      // "%rnd%", 1 to 99999
  int32_t file_counter = 1;       // "%n%"
  std::string input_format;
  int32_t source_bpp = 0;         // depth of the file as loaded
  int32_t format_id = 0;          // writer id of the output format
  std::string output_extension;   // lower case
  int32_t target_bpp = 0;         // 0 = automatic
  int32_t save_flags = 0;
  bool auto_bpp = false;
  bool console_mode = false;
  std::string run_mode;           // "DEBUG" turns on the debug lines
  int32_t image_width = 0;        // output size, for "%width%" and "%height%"
  int32_t image_height = 0;

  bool DebugOutput() const { return console_mode && run_mode == "DEBUG"; }
};

ConversionState& TheConversionState();

// Progress of the one background thread (the worker or a list builder). The counters
// and the file are guarded by `lock`; `running` is read by the thread without it.
struct ProgressState {
  std::mutex lock;
  int32_t processed_count = 0;
  std::string progress_file;
  int32_t result_count = 0;
  std::atomic<bool> running{false};
  std::atomic<bool> out_of_space{false};  // the worker stopped on a full file system

  // Sets the state a thread starts from: 0, "", 0, running.
  void Reset() {
    std::lock_guard<std::mutex> guard(lock);
    processed_count = 0;
    progress_file.clear();
    result_count = 0;
    running = true;
    out_of_space = false;
  }
};

ProgressState& TheProgressState();

// Resets the run record: program folder, console mode off, a new random number,
// counter 1, empty paths and run fields; empties the input list and rebuilds the
// accepted input extensions. The run mode is kept.
void ResetConversionState();

}  // namespace pictavon
