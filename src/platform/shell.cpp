#include "platform/shell.h"

#include <spawn.h>
#include <cerrno>
#include <sys/wait.h>

#include <thread>
#include <vector>

extern char** environ;

namespace pictavon {

void OpenWithShell(const std::string& target) {
  if (target.empty()) return;
  std::string program = "xdg-open";
  std::vector<char*> argv = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return;
  // The opener usually hands the target on and ends at once; a thread reaps it so that
  // no finished child stays behind as a zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace pictavon
