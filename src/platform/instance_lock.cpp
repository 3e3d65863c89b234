/*
 * Holds a per-user, per-title lock as an exclusive, non-blocking flock on a file in the runtime
 * folder or the temporary folder. TryAcquire drops any earlier lock, opens or creates the file,
 * and keeps the descriptor only when the lock is taken. Release and the destructor drop the
 * descriptor.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/files.h"

namespace pictavon {

InstanceLock::~InstanceLock() { Release(); }

std::string InstanceLock::LockPath(const std::string& title) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0' && IsFolder(runtime))
    return EnsureTrailingSlash(runtime) + title + ".lock";
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = (tmp != nullptr && *tmp != '\0' && IsFolder(tmp)) ? tmp : "/tmp";
  // In a shared temporary folder the user id keeps users apart: user 1000 gets
  // "<folder>/<title>-1000.lock".
  return EnsureTrailingSlash(folder) + title + "-" + std::to_string(getuid()) + ".lock";
}

InstanceLock::Outcome InstanceLock::TryAcquire(const std::string& title, std::string* error) {
  Release();
  const std::string path = LockPath(title);
  FileDescriptor fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    if (error != nullptr) *error = "Cannot create the lock file " + path + ": " + std::strerror(errno);
    return Outcome::kNoLockFile;
  }
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // Only EWOULDBLOCK means that another process holds the lock. Any other failure is reported
    // like a file that cannot be opened.
    if (errno == EWOULDBLOCK) return Outcome::kHeldElsewhere;
    if (error != nullptr) *error = "Cannot lock " + path + ": " + std::strerror(errno);
    return Outcome::kNoLockFile;
  }
  fd_ = std::move(fd);
  return Outcome::kHeld;
}

void InstanceLock::Release() { fd_ = FileDescriptor(); }

}  // namespace pictavon
