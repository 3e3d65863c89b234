#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"

namespace pictavon {

InstanceLock::~InstanceLock() { Release(); }

std::string InstanceLock::LockPath(const std::string& title) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0' && IsFolder(runtime))
    return EnsureTrailingSlash(runtime) + title + ".lock";
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = (tmp != nullptr && *tmp != '\0' && IsFolder(tmp)) ? tmp : "/tmp";
  return EnsureTrailingSlash(folder) + title + "-" + std::to_string(getuid()) + ".lock";
}

bool InstanceLock::Acquire(const std::string& title) {
  Release();
  const int fd = open(LockPath(title).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void InstanceLock::Release() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace pictavon
