// The command-line batch run: checks, import, conversion and summary.
#pragma once

#include "engine/conversion_state.h"
#include "settings/settings.h"

namespace pictavon {

// Checks the locations and options of the run, builds the input list, converts it on
// the worker thread and prints the summary. Returns the exit status.
int RunBatch(Settings& settings, ConversionState& state, bool quiet);

// Makes Ctrl+C and SIGTERM ask a command-line run to stop from the start of the
// program on, so that a signal that comes before the run begins still ends it with
// the interrupted status.
void InstallInterruptHandlers();

}  // namespace pictavon
