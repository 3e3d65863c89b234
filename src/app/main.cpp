// Program entry: global tables, DevIL, the single-instance check, then the face.
#include <IL/il.h>
#include <IL/ilu.h>
#include <malloc.h>

#include <csignal>

#include <optional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/command_line.h"
#include "cli/version.h"
#include "engine/pipeline.h"
#include "overlay/overlay.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/program_module.h"

namespace {

// The window face lives in a module beside the program (or in the library folder of an
// installed copy), loaded only now: a command-line run never loads a window library.
int RunDesktopModule(int argc, char** argv) {
  using namespace pictavon;
  std::string why;
  using Entry = int (*)(int, char**);
  if (const auto entry = reinterpret_cast<Entry>(
          ProgramModuleEntry("quillmer-desktop.so", "PictavonRunDesktop", "desktop", &why)))
    return entry(argc, argv);
  ConsoleErrorLine("Error: the window cannot open: " + why + "; run with -h for the command-line options.");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pictavon;

  // A photo's bitmap is tens of megabytes. By default glibc maps every such block
  // afresh and unmaps it on release, so each file pays page faults for all of its
  // memory again. Keeping large blocks in the heap lets the next file reuse them.
  mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  // One arena for every thread: the conversion runs on a worker thread, whose own
  // arena would grow in 64 MB pieces and keep a second set of picture-sized blocks.
  mallopt(M_ARENA_MAX, 1);

  std::vector<std::string> params(argv + 1, argv + argc);
  if (!params.empty()) InstallInterruptHandlers();
  // A reader that goes away (a pipe into head) must not end the run: output lines are
  // dropped from then on and the conversion goes on to its own status.
  signal(SIGPIPE, SIG_IGN);

  ilInit();
  iluInit();
  InitialiseEngine();
  InstallOverlayStages();

  InstanceLock instance;
  std::string lock_error;
  switch (instance.TryAcquire(ProductTitle(), &lock_error)) {
    case InstanceLock::Outcome::kHeld:
      break;
    case InstanceLock::Outcome::kHeldElsewhere:
      // A second copy ends at once. On the command line it says why, so that a script
      // can tell a refused start from a finished one; the desktop face stays silent.
      if (!params.empty()) ConsoleErrorLine("Another copy of " + ProductTitle() + " is running.");
      return 1;
    case InstanceLock::Outcome::kNoLockFile:
      // Not another copy: the place for the lock is missing or not writable.
      ConsoleErrorLine("Error: " + lock_error);
      return 1;
  }

  const std::string program_name = ProgramNameOf(argc > 0 ? argv[0] : "");
  if (const std::optional<int> status = RunCommandLine(params, program_name)) return *status;

  return RunDesktopModule(argc, argv);
}
