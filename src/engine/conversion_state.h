// The record of the current run and the current file, and the progress record shared
// between the one background thread and the face that started it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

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
  int32_t decode_reduction = 1;   // the picture was decoded at 1/decode_reduction of its size
  int32_t resize_from_width = 0;  // when reduced: its size at the resize stage had it been
  int32_t resize_from_height = 0; // decoded whole, which the resize is reckoned from

  bool DebugOutput() const { return console_mode && run_mode == "DEBUG"; }
};

ConversionState& TheConversionState();

// What became of one file of a run.
enum class FileOutcome {
  kConverted,  // the output is in place
  kFailed,     // not converted: unreadable, refused by a check, or the save failed
  kRefused,    // not converted: the output would have replaced one of the run's inputs
  kSkipped,    // not converted: the run stopped before the file was finished
};

// The record a run publishes for each file, in list order.
struct FileResult {
  int32_t position = 0;  // 1-based place in the list
  std::string input;
  std::string output;    // the output's name; "" when the file was not read
  FileOutcome outcome = FileOutcome::kFailed;
  std::vector<std::string> reasons;  // why it failed, and what the libraries said, in order
  int32_t width_in = 0;
  int32_t height_in = 0;
  int32_t width_out = 0;
  int32_t height_out = 0;
  int64_t milliseconds = 0;
  int64_t bytes_written = 0;

  bool converted() const { return outcome == FileOutcome::kConverted; }
};

// Progress of a background thread (a run or a list builder) as the face that started
// it sees it. The counters, the file and the results are guarded by `lock`; `running`
// and `paused` are read by the thread without it. `changed` is signalled when results
// arrive and when the run ends.
struct ProgressState {
  std::mutex lock;
  std::condition_variable changed;
  int32_t processed_count = 0;  // files taken so far: the position of the latest one
  std::string progress_file;    // the latest file taken
  int32_t result_count = 0;
  int32_t failed_count = 0;     // files of a run that were not converted, so far
  std::vector<FileResult> results;  // published and not yet taken by the face
  std::atomic<bool> running{false};
  // Cleared with running by an interrupt (Ctrl+C, SIGTERM): a picture still being decoded
  // is then given up. A stop asked in the window clears running only, so the files in
  // hand are finished.
  std::atomic<bool> decoding{true};
  std::atomic<bool> paused{false};        // hold before the next file (a question is open)
  std::atomic<bool> out_of_space{false};  // the run stopped on a full file system

  // Sets the state a thread starts from: 0, "", 0, running, no results.
  void Reset() {
    std::lock_guard<std::mutex> guard(lock);
    processed_count = 0;
    progress_file.clear();
    result_count = 0;
    failed_count = 0;
    results.clear();
    running = true;
    decoding = true;
    paused = false;
    out_of_space = false;
  }

  // The results published since the last call, in list order.
  std::vector<FileResult> TakeResults() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<FileResult> taken;
    taken.swap(results);
    return taken;
  }
};

ProgressState& TheProgressState();

// Resets the run record: program folder, console mode off, a new random number,
// counter 1, empty paths and run fields; empties the input list and rebuilds the
// accepted input extensions. The run mode is kept.
void ResetConversionState();

}  // namespace pictavon
