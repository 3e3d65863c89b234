// Single-instance lock: an advisory lock on a file named after the product title.
// The system releases it when the process ends, however it ends.
#pragma once

#include <string>

#include "platform/files.h"

namespace pictavon {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  enum class Outcome {
    kHeld,          // this process now holds the lock
    kHeldElsewhere, // another process holds it
    kNoLockFile,    // the lock file cannot be created or opened (error says why)
  };

  // Takes the lock of a title without waiting.
  Outcome TryAcquire(const std::string& title, std::string* error = nullptr);
  // True when this process now holds the lock.
  bool Acquire(const std::string& title) { return TryAcquire(title) == Outcome::kHeld; }
  void Release();

  // Where the lock file of a title lives: $XDG_RUNTIME_DIR, else the temp folder
  // with the user id in the name.
  static std::string LockPath(const std::string& title);

 private:
  FileDescriptor fd_;  // the locked file; closing it releases the lock
};

}  // namespace pictavon
