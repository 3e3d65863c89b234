#include "ui/update_task.h"

#include <mutex>
#include <thread>
#include <utility>

#include <wx/utils.h>
#include <wx/window.h>

namespace pictavon {

// Shared by the task and its thread. The window is cleared under the lock when the task
// ends, so the thread hands its outcome to a window that still exists or to none.
struct UpdateTask::Shared {
  std::mutex lock;
  wxWindow* window = nullptr;
  bool running = false;  // read and written on the window's thread only
};

UpdateTask::UpdateTask(wxWindow* window) : shared_(std::make_shared<Shared>()) { shared_->window = window; }

UpdateTask::~UpdateTask() {
  std::lock_guard<std::mutex> guard(shared_->lock);
  shared_->window = nullptr;
  if (shared_->running) {
    shared_->running = false;
    wxEndBusyCursor();
  }
}

bool UpdateTask::running() const { return shared_->running; }

bool UpdateTask::Start(const UpdateSource& source, std::function<void(const UpdateOutcome&)> done) {
  if (shared_->running) return false;
  shared_->running = true;
  wxBeginBusyCursor();
  std::thread([shared = shared_, source, done = std::move(done)]() mutable {
    const UpdateOutcome outcome = CheckForUpdate(source);
    std::lock_guard<std::mutex> guard(shared->lock);
    if (shared->window == nullptr) return;
    // Queued from this thread, run on the window's; the window drops what is still
    // queued when it is destroyed.
    shared->window->CallAfter([shared, outcome, done = std::move(done)] {
      if (shared->window == nullptr || !shared->running) return;
      shared->running = false;
      wxEndBusyCursor();
      done(outcome);
    });
  }).detach();
  return true;
}

}  // namespace pictavon
