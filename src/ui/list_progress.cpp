#include "ui/list_progress.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include "cli/command_line.h"
#include "engine/conversion_state.h"
#include "engine/input_list.h"
#include "input/input_list.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "text/catalogue.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

namespace pictavon {
namespace {

// Entries directly in folder, "." and ".." not counted.
int CountFolderEntries(const std::string& folder) {
  int count = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") ++count;
    }
    closedir(dir);
  }
  return count;
}

struct JobTexts {
  const char* title_key;
  const char* question_key;
  const char* stopped_key;
  const char* complete_key;
};

JobTexts TextsOf(ListJob job) {
  switch (job) {
    case ListJob::kImportFolder:
      break;
  }
  return {"Import Progress", "Ask break import", "Import is not complete", "Import complete"};
}

class ListProgressWindow final : public wxFrame {
 public:
  ListProgressWindow(MainWindow* main, ListJob job)
      : wxFrame(main, wxID_ANY, wxString::FromUTF8(CatalogueText("Dialog", TextsOf(job).title_key)),
                wxDefaultPosition, wxDefaultSize,
                wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxFRAME_FLOAT_ON_PARENT | wxFRAME_TOOL_WINDOW),
        main_(main),
        job_(job) {
    auto* panel = new wxPanel(this);
    gauge_ = new wxGauge(panel, wxID_ANY, 1, wxPoint(10, 10), wxSize(280, 20), wxGA_HORIZONTAL | wxGA_SMOOTH);
    const int bar_height = std::max(gauge_->GetBestSize().GetHeight(), 20);
    gauge_->SetSize(280, bar_height);
    SetClientSize(300, std::max(40, bar_height + 20));
    CentreOnParent();
    Bind(wxEVT_CLOSE_WINDOW, &ListProgressWindow::OnClose, this);
    poll_.Bind(wxEVT_TIMER, &ListProgressWindow::OnPoll, this);
    pause_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Finish(); });
  }

  // Runs the job and returns once the window may close.
  void Run() {
    Show();
    main_->Disable();
    SetFocus();
    const int total = Total();
    gauge_->SetRange(std::max(total, 1));
    ProgressState& progress = TheProgressState();
    {
      std::lock_guard<std::mutex> guard(progress.lock);
      progress.processed_count = 0;
      progress.progress_file.clear();
    }
    progress.paused = false;
    progress.running = true;
    thread_done_ = false;
    thread_ = std::thread([job = job_] { RunThread(job); });
    poll_.Start(kListJobPollMs);
    // A nested loop keeps the window answering while the thread works; it ends after
    // the pause that follows the job.
    wxEventLoop loop;
    loop_ = &loop;
    loop.Run();
    loop_ = nullptr;
    main_->Enable();
    main_->AddPendingRows();
  }

  ~ListProgressWindow() override {
    if (thread_.joinable()) {
      TheProgressState().running = false;
      TheProgressState().paused = false;
      thread_.join();
    }
  }

 private:
  static void RunThread(ListJob job) {
    switch (job) {
      case ListJob::kImportFolder:
        ScanInputFolder(TheSettings(), TheConversionState(), TheInputList(), TheProgressState());
        break;
    }
    TheProgressState().running = false;
    thread_done_ = true;
  }

  int Total() const {
    switch (job_) {
      case ListJob::kImportFolder:
        return CountFolderEntries(TheConversionState().input_base);
    }
    return 1;
  }

  void OnPoll(wxTimerEvent&) {
    main_->AddPendingRows();
    ProgressState& progress = TheProgressState();
    if (!thread_done_) {
      int processed = 0;
      {
        std::lock_guard<std::mutex> guard(progress.lock);
        processed = progress.processed_count;
      }
      if (processed > shown_ && processed <= gauge_->GetRange()) {
        shown_ = processed;
        gauge_->SetValue(processed);
      }
      return;
    }
    poll_.Stop();
    thread_.join();
    main_->AddPendingRows();
    int result = 0;
    {
      std::lock_guard<std::mutex> guard(progress.lock);
      result = progress.result_count;
    }
    const JobTexts texts = TextsOf(job_);
    if (stopped_) {
      main_->SetStatus(CatalogueText("Msg", texts.stopped_key));
    } else {
      main_->SetStatus(FillPlaceholders(CatalogueText("Msg", texts.complete_key), std::to_string(result)));
      gauge_->SetValue(gauge_->GetRange());
    }
    ending_ = true;
    pause_.StartOnce(kListJobPauseMs);
  }

  void OnClose(wxCloseEvent& event) {
    event.Veto();
    if (ending_ || thread_done_) return;
    // The thread holds before its next item while the question is open; the question
    // itself takes no lock the thread could hold.
    ProgressState& progress = TheProgressState();
    progress.paused = true;
    const bool stop = AskWarningQuestion(CatalogueText("Msg", TextsOf(job_).question_key), this);
    if (stop) {
      stopped_ = true;
      std::lock_guard<std::mutex> guard(progress.lock);
      progress.running = false;
    }
    progress.paused = false;
  }

  void Finish() {
    if (loop_) loop_->Exit();
  }

  MainWindow* main_;
  ListJob job_;
  wxGauge* gauge_ = nullptr;
  wxTimer poll_{};
  wxTimer pause_{};
  std::thread thread_;
  static inline std::atomic<bool> thread_done_{false};
  int shown_ = 0;
  bool stopped_ = false;
  bool ending_ = false;
  wxEventLoop* loop_ = nullptr;

  friend void RunListJob(MainWindow*, ListJob);
};

}  // namespace

void RunListJob(MainWindow* main, ListJob job) {
  auto* window = new ListProgressWindow(main, job);
  window->Run();
  window->Destroy();
  main->SetFocus();
}

}  // namespace pictavon
