// Single-instance lock: an advisory lock on a file named after the product title.
// The system releases it when the process ends, however it ends.
#pragma once

#include <string>

namespace pictavon {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this process now holds the lock; false when another process holds it
  // or the lock file cannot be opened.
  bool Acquire(const std::string& title);
  void Release();

  // Where the lock file of a title lives: $XDG_RUNTIME_DIR, else the temp folder
  // with the user id in the name.
  static std::string LockPath(const std::string& title);

 private:
  int fd_ = -1;
};

}  // namespace pictavon
