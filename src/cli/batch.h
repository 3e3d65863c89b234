// The command-line batch run: checks, import, conversion and summary.
#pragma once

#include <string>
#include <vector>

#include "cli/shard.h"
#include "engine/conversion_state.h"
#include "settings/settings.h"

namespace pictavon {

// Options of a command-line run that are no settings.
struct BatchOptions {
  bool dry_run = false;  // name and check every file, convert and write nothing
  std::string report;    // the run report's path, or ""
  Shard shard;           // the part of the list this process converts (1/1: all of it)
};

// Checks the locations and options of the run, builds the input list, converts it on
// the worker thread and prints the summary. profiles are the profile files the
// parameters applied (no output may replace them). Returns the exit status.
int RunBatch(Settings& settings, ConversionState& state, bool quiet, const std::vector<std::string>& profiles = {},
             const BatchOptions& options = {});

// Makes Ctrl+C and SIGTERM ask a command-line run to stop from the start of the
// program on, so that a signal that comes before the run begins still ends it with
// the interrupted status.
void InstallInterruptHandlers();

}  // namespace pictavon
