// Program entry: global tables, DevIL, the single-instance check, then the face.
#include <IL/il.h>
#include <IL/ilu.h>

#include <optional>
#include <string>
#include <vector>

#include "app/image_maps.h"
#include "cli/command_line.h"
#include "cli/version.h"
#include "engine/pipeline.h"
#include "platform/console.h"
#include "platform/instance_lock.h"

int main(int argc, char** argv) {
  using namespace pictavon;

  std::vector<std::string> params(argv + 1, argv + argc);

  ilInit();
  iluInit();
  InitialiseEngine();
  FillImageMaps();

  InstanceLock instance;
  if (!instance.Acquire(ProductTitle())) {
    // A second copy ends at once. On the command line it says why, so that a script
    // can tell a refused start from a finished one; the desktop face stays silent.
    if (!params.empty()) ConsoleErrorLine("Another copy of " + ProductTitle() + " is running.");
    return 1;
  }

  if (const std::optional<int> status = RunCommandLine(params)) return *status;

  ConsoleWriteLine(ProductTitle() + ": the desktop window is not available in this build; "
                   "run with -h for the command-line options.");
  return 0;
}
