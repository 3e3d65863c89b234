/*
 * Runs the import and export of the input list on a worker thread behind a small progress window
 * with a bar, and wraps it in the choosers and questions. RunListJob builds the window and calls
 * Run, which disables the main window, resets the shared ProgressState, starts the thread and
 * spins a nested event loop. A timer polls the state, feeds new rows to the main window and moves
 * the bar; once the thread is done it joins it, writes the status line and ends the loop after a
 * short pause. Closing the window asks whether to stop, and a Yes clears the shared running flag.
 */
#include "ui/list_progress.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include <limits>
#include <vector>

#include <wx/evtloop.h>
#include <wx/listctrl.h>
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
#include "ui/choosers.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

namespace pictavon {
namespace {

// Entries directly in folder, "." and ".." not counted.
int CountFolderEntries(const std::string& folder) {
  // A folder that cannot be opened counts as 0, which Run's clamp later raises to a range of 1.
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
  // Both import jobs fall through to the import texts after the switch.
  switch (job) {
    case ListJob::kImportFolder:
    case ListJob::kImportListFile:
      break;
    case ListJob::kExportListFile:
      return {"Export Progress", "Ask break export", "Export is not complete", "Export complete"};
  }
  return {"Import Progress", "Ask break import", "Import is not complete", "Import complete"};
}

// The rows of the main window's list, in its order.
std::vector<std::string> ListRows(MainWindow* main) {
  std::vector<std::string> rows;
  wxListCtrl* list = main->file_list();
  const long count = list->GetItemCount();
  rows.reserve(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) rows.push_back(list->GetItemText(i).utf8_string());
  return rows;
}

class ListProgressWindow final : public wxFrame {
 public:
  ListProgressWindow(MainWindow* main, ListJob job)
      : wxFrame(main, wxID_ANY, wxString::FromUTF8(CatalogueText("Dialog", TextsOf(job).title_key)),
                wxDefaultPosition, wxDefaultSize,
                wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxFRAME_FLOAT_ON_PARENT | wxFRAME_TOOL_WINDOW),
        main_(main),
        job_(job) {
    SetName(kListProgressName);
    auto* panel = new wxPanel(this);
    // A range of 1 is a placeholder; Run sets the real total before the thread starts.
    gauge_ = new wxGauge(panel, wxID_ANY, 1, wxPoint(10, 10), wxSize(280, 20), wxGA_HORIZONTAL | wxGA_SMOOTH);
    gauge_->SetName("bar");
    // The bar is at least 20 pixels high, and the client area leaves 10 pixels above and below it.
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
    const int64_t total = Total();
    // The total is clamped to 1..INT_MAX because the gauge takes an int; an empty folder still
    // gives a range of 1.
    gauge_->SetRange(static_cast<int>(std::clamp<int64_t>(total, 1, std::numeric_limits<int>::max())));
    ProgressState& progress = TheProgressState();
    {
      // These are reset under the same lock the worker and the poll use.
      std::lock_guard<std::mutex> guard(progress.lock);
      progress.processed_count = 0;
      progress.progress_file.clear();
    }
    progress.paused = false;
    progress.running = true;
    thread_done_ = false;
    // An export's rows are copied on this thread before the worker starts, so the worker never
    // reads the list control.
    if (job_ == ListJob::kExportListFile) rows_ = ListRows(main_);
    thread_ = std::thread([this] { RunThread(job_, rows_); });
    poll_.Start(kListJobPollMs);
    // A nested loop keeps the window answering while the thread works; it ends after
    // the pause that follows the job.
    wxEventLoop loop;
    loop_ = &loop;
    // Returns only after Finish exits this loop; clearing loop_ makes a later Finish do nothing.
    loop.Run();
    loop_ = nullptr;
    main_->Enable();
    main_->AddPendingRows();
  }

  ~ListProgressWindow() override {
    // A worker still running when the window is destroyed has its running and paused flags cleared
    // before the join.
    if (thread_.joinable()) {
      TheProgressState().running = false;
      TheProgressState().paused = false;
      thread_.join();
    }
  }

 private:
  static void RunThread(ListJob job, const std::vector<std::string>& rows) {
    switch (job) {
      case ListJob::kImportFolder:
        ScanInputFolder(TheSettings(), TheConversionState(), TheInputList(), TheProgressState());
        break;
      case ListJob::kImportListFile:
        ReadListFile(TheSettings(), TheConversionState(), TheInputList(), TheProgressState());
        break;
      case ListJob::kExportListFile:
        WriteListFile(TheConversionState().current_file, rows, TheProgressState());
        break;
    }
    // thread_done_ is set last; the poll joins the thread only after it sees that flag.
    TheProgressState().running = false;
    thread_done_ = true;
  }

  int64_t Total() const {
    switch (job_) {
      case ListJob::kImportFolder:
        return CountFolderEntries(TheConversionState().input_base);
      case ListJob::kImportListFile:
        // A list of n line feeds has up to n+1 lines, the last one unterminated: three lines with
        // no final newline give 2 + 1.
        return CountLineFeeds(TheConversionState().current_file) + 1;
      case ListJob::kExportListFile:
        return main_->file_list()->GetItemCount();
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
      // The bar only moves forward and never past its range: with range 10, counts 4 then 12 leave
      // it at 4.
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
    // A stopped job reports only that it is incomplete; a finished one puts the result count into
    // its message and fills the bar.
    if (stopped_) {
      main_->SetStatus(CatalogueText("Msg", texts.stopped_key));
    } else {
      main_->SetStatus(FillPlaceholders(CatalogueText("Msg", texts.complete_key), std::to_string(result)));
      gauge_->SetValue(gauge_->GetRange());
    }
    // ending_ stops OnClose from asking during the pause, after which the pause timer ends the
    // nested loop.
    ending_ = true;
    pause_.StartOnce(kListJobPauseMs);
  }

  void OnClose(wxCloseEvent& event) {
    // The close is always vetoed; the window goes away only through RunListJob's Destroy after Run
    // returns.
    event.Veto();
    if (ending_ || thread_done_) return;
    if (AskWhetherToStop(this, TextsOf(job_).question_key)) stopped_ = true;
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
  std::vector<std::string> rows_;  // an export's rows, taken before its thread starts
  // Static, so one flag serves every instance; Run resets it before each thread starts.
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

std::string ChooseListFileToWrite(wxWindow* parent, const std::string& proposed) {
  std::string path =
      TheChoosers().SaveFile(parent, CatalogueText("Dialog", "Export Input Files"), proposed, ListFileFilter());
  if (path.empty()) return {};
  // A name without an extension gets ".txt": "files" becomes "files.txt" before the overwrite
  // check.
  if (ExtensionPart(path).empty()) path += ".txt";
  // Only an existing file of nonzero size brings the overwrite question; a No returns an empty
  // path, which the callers treat as cancelled.
  if (FileSize(path) > 0 && !AskWarningQuestion(CatalogueText("Msg", "Ask overwrite file"), parent)) return {};
  return path;
}

bool AskWhetherToStop(wxWindow* parent, const char* question_key) {
  ProgressState& progress = TheProgressState();
  // The worker is paused while the question is open, and the pause is lifted whatever the answer.
  progress.paused = true;
  const bool stop = AskWarningQuestion(CatalogueText("Msg", question_key), parent);
  if (stop) {
    std::lock_guard<std::mutex> guard(progress.lock);
    progress.running = false;
  }
  progress.paused = false;
  return stop;
}

std::string ListFileFilter() {
  return CatalogueText("Dialog", "Text Files") + "|*.txt;*.lst|" + CatalogueText("Dialog", "All Files") +
         " (*.*)|*.*";
}

namespace {

// The file the list choosers propose: "list.txt" in the folder of the last list file.
std::string ProposedListFile() {
  const std::string& current = TheConversionState().current_file;
  const size_t slash = current.rfind('/');
  // Without a slash in the last list path, including when none has been used, the bare name is
  // proposed.
  return slash == std::string::npos ? std::string("list.txt") : current.substr(0, slash + 1) + "list.txt";
}

}  // namespace

bool ImportInputFiles(MainWindow* main) {
  const std::vector<std::string> chosen = TheChoosers().OpenFiles(
      main, CatalogueText("Dialog", "Import Input Files"), ProposedListFile(), ListFileFilter(), false);
  // No choice, or a file whose size is not above zero, returns false without a run.
  if (chosen.empty() || FileSize(chosen.front()) <= 0) return false;
  // kMaxListFileBytes >> 20 states the bound in MiB for the message.
  if (FileSize(chosen.front()) > kMaxListFileBytes) {
    ShowError("The list file " + chosen.front() + " is larger than " + std::to_string(kMaxListFileBytes >> 20) +
                  " MiB; split it into several lists.",
              main);
    return false;
  }
  {
    ProgressState& progress = TheProgressState();
    std::lock_guard<std::mutex> guard(progress.lock);
    // result_count is reset here, since Run resets only the processed count and the current file.
    progress.result_count = 0;
  }
  TheConversionState().current_file = chosen.front();
  RunListJob(main, ListJob::kImportListFile);
  return true;
}

bool ExportInputFiles(MainWindow* main) {
  if (main->file_list()->GetItemCount() == 0) {
    ShowWarning(CatalogueText("Msg", "Empty input files"), main);
    return false;
  }
  const std::string path = ChooseListFileToWrite(main, ProposedListFile());
  if (path.empty()) return false;
  {
    ProgressState& progress = TheProgressState();
    std::lock_guard<std::mutex> guard(progress.lock);
    progress.result_count = 0;
  }
  TheConversionState().current_file = path;
  RunListJob(main, ListJob::kExportListFile);
  return true;
}

}  // namespace pictavon
