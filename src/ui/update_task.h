// The window's check for a newer version, run on a thread of its own so that the window
// keeps repainting and answering keys while the server is slow or silent.
#pragma once

#include <functional>
#include <memory>

#include "update/update_check.h"

class wxWindow;

namespace pictavon {

class UpdateTask {
 public:
  // Checks for window, which must outlive the task (a member of the window, say).
  explicit UpdateTask(wxWindow* window);
  // A check still running goes on apart until its time limit, and its outcome is dropped.
  ~UpdateTask();
  UpdateTask(const UpdateTask&) = delete;
  UpdateTask& operator=(const UpdateTask&) = delete;

  // Starts CheckForUpdate(source) on a thread and shows the busy cursor until done is
  // called with the outcome on the window's thread. False, and nothing started, while
  // a check is still running.
  bool Start(const UpdateSource& source, std::function<void(const UpdateOutcome&)> done);
  bool running() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace pictavon
