// The run plan: everything a run needs, made once from the settings before any file is
// converted, and read (never changed) by every job while the run goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/conversion_state.h"
#include "run/run_check.h"
#include "settings/settings.h"

namespace pictavon {

struct RunPlan {
  Settings settings;     // the settings as they were when the run was prepared
  ConversionState run;   // the run's fields: folders, output extension, writer id, depth,
                         // save flags, automatic depth, and the counter and random number
                         // the first converted file gets
  int32_t jobs = 1;      // files converted at once
  std::vector<std::string> read_files;  // files the run reads besides its inputs (list file,
                                        // profiles, watermark picture): no output replaces them
  bool numbers_in_picture = false;  // the watermark text draws "%n%" or "%rnd%": one job

  RunPlan() = default;
  RunPlan(const RunPlan&) = delete;
  RunPlan& operator=(const RunPlan&) = delete;
  RunPlan(RunPlan&&) = default;
  RunPlan& operator=(RunPlan&&) = default;
};

/// The number of files to convert at once for a Jobs setting: the setting itself, or
/// one per processor for 0; at most kMaxJobs.
int32_t JobsFor(int32_t jobs_setting);

/// True when a text watermark shows the file's number or random number, so that its
/// pixels depend on which files before it were converted.
bool WatermarkShowsNumbers(const Settings& settings);

/// Makes the plan of a checked request, on the calling thread, before any job starts:
/// the output format's writer id, target depth, save flags and automatic depth, the
/// number of jobs, and the decoder's memory cap (which changes the environment, so it
/// is set here and never while a run goes on). `counters` gives the counter and random
/// number to start from (the previous run's, in the desktop face).
RunPlan PrepareRun(const RunRequest& request, const Settings& settings, const ConversionState& counters);

}  // namespace pictavon
