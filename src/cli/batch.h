// The command-line batch run: checks, import, conversion and summary.
#pragma once

#include <string>
#include <vector>

#include "engine/conversion_state.h"
#include "settings/settings.h"

namespace pictavon {

// Checks the locations and options of the run, builds the input list, converts it on
// the worker thread and prints the summary. profiles are the profile files the
// parameters applied (no output may replace them). Returns the exit status.
int RunBatch(Settings& settings, ConversionState& state, bool quiet, const std::vector<std::string>& profiles = {});

// Makes Ctrl+C and SIGTERM ask a command-line run to stop from the start of the
// program on, so that a signal that comes before the run begins still ends it with
// the interrupted status.
void InstallInterruptHandlers();

}  // namespace pictavon
