// The run: converts the files of the input list, several at once, with the plan.
//
// Each job takes the next file of the list, converts it to a temporary file beside its
// output, and hands it back. Files are named and committed (renamed into place) in list
// order, whatever job finished first, so the outputs, their names and the "%n%"
// numbering are the same with any number of jobs. The run never prints: each file's
// FileResult is published through the ProgressState, in list order, for the face to show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/conversion_state.h"
#include "engine/input_list.h"
#include "run/run_plan.h"

namespace pictavon {

struct RunItem {
  std::string path;
  std::string subfolder;  // "" or ending with "/"
  int32_t number = 0;     // when not 0, the file's "%n%", whatever the files before it gave
};

/// The present items of the list, in its order.
std::vector<RunItem> RunItemsOf(const InputListMap& list);

struct RunSummary {
  int32_t converted = 0;
  int32_t failed = 0;
  bool out_of_space = false;    // the run stopped at a file that did not fit
  int32_t file_counter = 1;     // where the numbering of a next run goes on
  int32_t random_number = 1;
};

/// Converts items with plan.jobs jobs (the calling thread is one of them) while
/// progress.running is set, and holds before each next file while progress.paused is
/// set. Progress: processed_count and progress_file name the latest file taken; each
/// file's result is appended to progress.results and failed_count counted, and
/// progress.changed is signalled; at the end result_count holds the files converted.
/// When running is cleared no new file is started and the files in hand are finished and
/// committed; when decoding is cleared too (an interrupt), a file whose picture is still
/// being decoded is given up and reported as skipped, with the reason. A full output
/// file system ends the run at the first file that does not
/// fit (progress.out_of_space); files after it are removed and reported as skipped.
/// An output that would replace one of the items is refused.
RunSummary RunConversion(const RunPlan& plan, const std::vector<RunItem>& items, ProgressState& progress);

/// RunConversion over the present items of list: the thread procedure both faces start.
RunSummary ConversionWorker(const RunPlan& plan, const InputListMap& list, ProgressState& progress);

}  // namespace pictavon
