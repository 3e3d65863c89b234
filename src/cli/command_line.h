// The command-line face: parameters, help, version, errors and the batch run.
#pragma once

#include <string>
#include <vector>

namespace pictavon {

// Runs the command line for the given parameters (the program's own name excluded)
// and returns the process exit status.
int RunCommandLine(const std::vector<std::string>& params);

}  // namespace pictavon
