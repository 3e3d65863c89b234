/*
 * Runs a conversion from the desktop window and shows its progress. StartConversion reads the
 * output folder and format from the main window and checks the run. A failed check becomes a
 * status text and a warning; a passing one becomes a plan handed to a ProgressWindow. That window
 * starts the worker on its own thread and polls the shared progress state on a timer to update its
 * title, label and bar. Its nested event loop returns once the worker has ended and the user
 * pressed OK or Escape, or closed it. Failed and refused files are gathered on each poll and can
 * be listed, copied or saved.
 */
#include "ui/conversion_window.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "cli/command_line.h"
#include "engine/conversion_state.h"
#include "engine/input_list.h"
#include "input/input_list.h"
#include "overlay/overlay.h"
#include "overlay/watermark.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "run/run_check.h"
#include "run/run_plan.h"
#include "run/run_worker.h"
#include "settings/settings.h"
#include "text/catalogue.h"
#include "ui/choosers.h"
#include "ui/dialogs.h"
#include "ui/list_progress.h"
#include "ui/main_window.h"

namespace pictavon {

// Counts wxString characters rather than UTF-8 bytes and keeps (maximum - 3) / 2 from each end:
// "abcdefghijkl" with maximum 9 becomes "abc...jkl". An even maximum gives one character fewer
// than it allows, and a maximum under 5 leaves only the dots.
std::string ShortenMiddle(const std::string& text, int maximum) {
  const wxString wide = wxString::FromUTF8(text);
  if (wide.empty() || static_cast<int>(wide.length()) <= maximum) return text;
  const size_t n = static_cast<size_t>(std::max(maximum - 3, 0) / 2);
  return (wide.Left(n) + "..." + wide.Right(n)).utf8_string();
}

namespace {

// Width in pixels of the label and the bar; it also sets how many characters the label holds.
constexpr int kLabelWidth = 280;

// The status text set before a failed check's message, and the message.
struct CheckTexts {
  const char* status_key;  // nullptr: the status stays "Preparing..."
  std::string message;
};

// Each failed check gives its status key and message, some filled with the check's value; a kind
// not listed falls back to the empty-input message.
CheckTexts TextsOfCheck(const RunCheckResult& check) {
  const auto msg = [](const char* key) { return CatalogueText("Msg", key); };
  const char* incomplete = "Conversion is not complete";
  switch (check.failed) {
    case RunCheck::kEmptyInputList: return {incomplete, msg("Empty input files")};
    case RunCheck::kEmptyOutputFolder: return {incomplete, msg("Empty output folder")};
    case RunCheck::kInvalidOutputFolder:
      return {incomplete, FillPlaceholders(msg("Invalid output folder"), check.value)};
    case RunCheck::kInvalidWidth: return {incomplete, msg("Invalid width")};
    case RunCheck::kInvalidHeight: return {incomplete, msg("Invalid height")};
    case RunCheck::kDrawingUnavailable:
      return {incomplete, "Frames and texts cannot be drawn: " + check.value};
    case RunCheck::kInvalidWatermarkFont: return {nullptr, FillPlaceholders(msg("Invalid watermark font"), check.value)};
    case RunCheck::kEmptyWatermarkImage: return {nullptr, msg("Empty watermark image")};
    case RunCheck::kInvalidWatermarkImage:
      return {nullptr, FillPlaceholders(msg("Invalid watermark image"), check.value)};
    // The settings file can hold values that the preferences never give.
    case RunCheck::kInvalidPixelLimit: return {incomplete, "Invalid pixel limit: " + check.value};
    case RunCheck::kInvalidJobs: return {incomplete, "Invalid number of files at once (Jobs): " + check.value};
    case RunCheck::kInvalidWatermarkText:
      return {nullptr, "The watermark text is too long: " + std::to_string(kMaxWatermarkTextBytes) +
                           " bytes at most."};
    default: break;
  }
  return {incomplete, msg("Empty input files")};
}

// Why a file was not converted, in one line.
std::string ReasonOf(const FileResult& result) {
  std::string reason;
  for (const std::string& part : result.reasons) reason += (reason.empty() ? "" : "; ") + part;
  // Several reasons join with "; "; with none recorded, a refused file reads "refused" and every
  // other "failed".
  if (reason.empty()) reason = result.outcome == FileOutcome::kRefused ? "refused" : "failed";
  return reason;
}

// The files of a run that were not converted, with the reason of each: copied as text
// or saved as a list file, which the ImportFiles command takes to retry just them.
class FailedFilesDialog final : public wxDialog {
 public:
  FailedFilesDialog(wxWindow* parent, const std::vector<FileResult>& failed)
      : wxDialog(parent, wxID_ANY, wxString::FromUTF8(CatalogueText("Dialog", "Failed Files")), wxDefaultPosition,
                 wxSize(640, 360), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
        failed_(failed) {
    list_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    list_->AppendColumn(wxString::FromUTF8(CatalogueText("Dialog", "File")), wxLIST_FORMAT_LEFT, 330);
    list_->AppendColumn(wxString::FromUTF8(CatalogueText("Dialog", "Reason")), wxLIST_FORMAT_LEFT, 270);
    for (const FileResult& result : failed_) {
      const long row = list_->InsertItem(list_->GetItemCount(), wxString::FromUTF8(result.input));
      list_->SetItem(row, 1, wxString::FromUTF8(ReasonOf(result)));
    }
    auto* copy = new wxButton(this, wxID_COPY, wxString::FromUTF8(CatalogueText("Dialog", "Copy")));
    auto* save = new wxButton(this, wxID_SAVEAS, wxString::FromUTF8(CatalogueText("Dialog", "Save List")));
    auto* close = new wxButton(this, wxID_CLOSE, wxString::FromUTF8(CatalogueText("Dialog", "Close")));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(copy, 0, wxRIGHT, 8);
    buttons->Add(save, 0, wxRIGHT, 8);
    buttons->AddStretchSpacer();
    buttons->Add(close);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(list_, 1, wxEXPAND | wxALL, 10);
    column->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizer(column);
    // Escape acts as the Close button.
    SetEscapeId(wxID_CLOSE);
    copy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CopyToClipboard(); });
    save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SaveList(); });
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CLOSE); });
    CentreOnParent();
  }

  // Each file and its reason, separated by a tab, lines ended by CR LF.
  std::string Text() const {
    std::string text;
    for (const FileResult& result : failed_) text += result.input + "\t" + ReasonOf(result) + "\r\n";
    return text;
  }

  void CopyToClipboard() {
    // When the clipboard cannot be opened, nothing is copied and nothing is shown; SetData takes
    // ownership of the data object.
    if (!wxTheClipboard->Open()) return;
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(Text())));
    wxTheClipboard->Close();
  }

  // Writes the failed files as a list file (the paths only).
  void SaveList() {
    // The chooser proposes failed.txt; an empty path means it was cancelled.
    const std::string path = ChooseListFileToWrite(this, "failed.txt");
    if (path.empty()) return;
    std::vector<std::string> rows;
    for (const FileResult& result : failed_) rows.push_back(result.input);
    ProgressState progress;
    progress.Reset();
    std::string why;
    WriteListFile(path, rows, progress, &why);
    // The write counts as done only when the progress state's result count equals the number of
    // rows; otherwise the error names the path and any reason.
    if (progress.result_count != static_cast<int32_t>(rows.size()))
      ShowError("Cannot write " + path + (why.empty() ? std::string() : ": " + why), this);
  }

 private:
  std::vector<FileResult> failed_;
  wxListCtrl* list_ = nullptr;
};

// A tool window floating over the main window. The worker thread writes summary_ and then
// worker_ended_; the window reads summary_ only after joining the worker. OK, Escape and closing
// end the window only once worker_ended_ is true. Closing earlier asks whether to stop.
class ProgressWindow final : public wxFrame {
 public:
  ProgressWindow(MainWindow* main, const RunPlan& plan)
      : wxFrame(main, wxID_ANY, wxString::FromUTF8(CatalogueText("Dialog", "Convert Progress")), wxDefaultPosition,
                wxDefaultSize, wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxFRAME_FLOAT_ON_PARENT | wxFRAME_TOOL_WINDOW),
        main_(main),
        plan_(plan) {
    SetName(kConversionWindowName);
    auto* panel = new wxPanel(this);
    label_ = new wxStaticText(panel, wxID_ANY, "", wxPoint(10, 13), wxSize(kLabelWidth, 20), wxST_NO_AUTORESIZE);
    label_->SetName("label");
    // Controls take at least their natural heights; the arrangement stays as drawn.
    const int label_height = std::max(label_->GetBestSize().GetHeight(), 20);
    label_->SetSize(kLabelWidth, label_height);
    // With natural heights of 20 the rows sit at 13, 40 and 75 as designed; taller controls push
    // the rows below them down.
    const int bar_y = std::max(40, 13 + label_height + 7);
    gauge_ = new wxGauge(panel, wxID_ANY, 1, wxPoint(10, bar_y), wxSize(kLabelWidth, 20), wxGA_HORIZONTAL | wxGA_SMOOTH);
    const int bar_height = std::max(gauge_->GetBestSize().GetHeight(), 20);
    gauge_->SetSize(kLabelWidth, bar_height);
    gauge_->SetName("bar");
    const int button_y = std::max(75, bar_y + bar_height + 15);
    ok_ = new wxButton(panel, wxID_OK, wxString::FromUTF8(CatalogueText("Dialog", "OK")), wxPoint(110, button_y));
    const wxSize ok_size(std::max(80, ok_->GetBestSize().GetWidth()), std::max(25, ok_->GetBestSize().GetHeight()));
    // The button is centred on x 150, the middle of the 300-pixel client area.
    ok_->SetSize(wxRect(wxPoint(150 - ok_size.GetWidth() / 2, button_y), ok_size));
    ok_->SetDefault();
    // OK stays disabled until the run has ended.
    ok_->Disable();
    ok_->SetName("ok");
    failed_button_ = new wxButton(panel, wxID_ANY, wxString::FromUTF8(CatalogueText("Dialog", "Failed Files Button")),
                                  wxPoint(10, button_y));
    // The failures button appears only when some file failed or was refused.
    failed_button_->Hide();
    failed_button_->SetName("failed");
    SetClientSize(300, std::max(110, button_y + ok_size.GetHeight() + 10));
    CentreOnParent();
    Bind(wxEVT_CLOSE_WINDOW, &ProgressWindow::OnClose, this);
    ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      if (worker_ended_) Finish();
    });
    failed_button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowFailedFiles(); });
    // Once the run has ended, Escape closes the window as OK does.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
      if (event.GetKeyCode() == WXK_ESCAPE && worker_ended_)
        Finish();
      else
        event.Skip();
    });
    poll_.Bind(wxEVT_TIMER, &ProgressWindow::OnPoll, this);
  }

  ~ProgressWindow() override {
    // The shared running and paused flags are cleared before joining; a std::thread still joinable
    // at destruction would call std::terminate.
    if (worker_.joinable()) {
      TheProgressState().running = false;
      TheProgressState().paused = false;
      worker_.join();
    }
  }

  // Runs the conversion and returns once the user dismissed the window.
  RunSummary Run() {
    total_ = static_cast<int32_t>(RunItemsOf(TheInputList()).size());
    // The range is one more than the item count, so the bar is full only when the run is reported
    // complete, not when the last file is counted.
    gauge_->SetRange(total_ + 1);
    Show();
    // The main window stays disabled until the loop below has ended and the worker is joined.
    main_->Disable();
    SetFocus();
    MeasureCharacterWidth();
    ProgressState& progress = TheProgressState();
    // The reset comes before the thread starts, so the first poll cannot see the previous run's
    // counts.
    progress.Reset();
    worker_ = std::thread([this, &progress] {
      // summary_ is written before worker_ended_ is set, so a poll that sees the flag may join and
      // use the summary.
      summary_ = ConversionWorker(plan_, TheInputList(), progress);
      worker_ended_ = true;
    });
    poll_.Start(kConversionPollMs);
    wxEventLoop loop;
    loop_ = &loop;
    // Blocks here, handling events, until Finish exits the loop; every caller of Finish first
    // checks worker_ended_, so the join below returns promptly.
    loop.Run();
    loop_ = nullptr;
    poll_.Stop();
    if (worker_.joinable()) worker_.join();
    main_->Enable();
    return summary_;
  }

 private:
  void MeasureCharacterWidth() {
    wxClientDC dc(label_);
    dc.SetFont(label_->GetFont());
    // The average over nine letters, digits and path signs: 63 pixels give 7 per character and 280
    // / 7 = 40 characters of capacity. A zero measurement keeps the default of 7.
    const int width = dc.GetTextExtent("abc123:\\-").GetWidth() / 9;
    if (width > 0) char_width_ = width;
    capacity_ = kLabelWidth / char_width_;
  }

  std::string ProgressText(int32_t n) const {
    return FillPlaceholders(CatalogueText("Msg", "Progress"), std::to_string(n), std::to_string(total_));
  }

  void TakeFailures() {
    // Only failed and refused results are kept; converted ones are dropped.
    for (FileResult& result : TheProgressState().TakeResults())
      if (result.outcome == FileOutcome::kFailed || result.outcome == FileOutcome::kRefused)
        failed_.push_back(std::move(result));
  }

  void OnPoll(wxTimerEvent&) {
    ProgressState& progress = TheProgressState();
    TakeFailures();
    if (!worker_ended_) {
      int32_t n = 0;
      std::string file;
      {
        // Count and file name are read together under the lock, so the name shown belongs to the
        // count shown.
        std::lock_guard<std::mutex> guard(progress.lock);
        n = progress.processed_count;
        file = progress.progress_file;
      }
      // Nothing is redrawn until the count rises.
      if (n <= shown_) return;
      shown_ = n;
      SetTitle(wxString::FromUTF8(CatalogueText("Dialog", "Convert Progress") + " " + ProgressText(n)));
      // Estimated width is characters times char_width_: a 50-character path at 7 pixels is 350 >
      // 280, so it is first cut to capacity_ characters in the middle.
      if (static_cast<int>(wxString::FromUTF8(file).length()) * char_width_ > kLabelWidth) {
        file = ShortenMiddle(file, capacity_);
        // The average width underestimates wide letters: shorten on until the text fits,
        // so that its end (the file's name) is never cut off.
        wxClientDC dc(label_);
        dc.SetFont(label_->GetFont());
        // While the measured text is still wider than the label, two more characters are cut on
        // each pass, down to a maximum of 6 at the least.
        for (int maximum = capacity_ - 2; maximum > 5 &&
                                          dc.GetTextExtent(wxString::FromUTF8(file)).GetWidth() > kLabelWidth;
             maximum -= 2)
          file = ShortenMiddle(file, maximum);
      }
      label_->SetLabelText(wxString::FromUTF8(file));
      // Clamped so that an unexpected count cannot pass the range.
      gauge_->SetValue(std::min(n, total_ + 1));
      return;
    }
    // The timer stops first so this branch runs once; failures are gathered again after the join
    // to catch results added after the last poll.
    poll_.Stop();
    worker_.join();
    TakeFailures();
    // In the list's order, however the jobs finished.
    std::stable_sort(failed_.begin(), failed_.end(),
                     [](const FileResult& a, const FileResult& b) { return a.position < b.position; });
    int32_t converted = 0;
    {
      // The worker has ended: its last file number is final, whatever the last poll saw.
      std::lock_guard<std::mutex> guard(progress.lock);
      // result_count is the number of converted files shown in the final label.
      converted = progress.result_count;
      shown_ = std::max(shown_, progress.processed_count);
    }
    // A stop asked for, or running out of space, shows the not-complete text and leaves the bar
    // where it was; otherwise the bar is filled.
    if (stop_requested_ || summary_.out_of_space) {
      const std::string stopped = CatalogueText("Msg", "Conversion is not complete");
      main_->SetStatus(stopped);
      label_->SetLabelText(wxString::FromUTF8(stopped));
      SetTitle(wxString::FromUTF8(stopped + " " + ProgressText(shown_)));
    } else {
      main_->SetStatus(CatalogueText("Msg", "Conversion complete"));
      SetTitle(wxString::FromUTF8(CatalogueText("Msg", "Conversion complete") + " " + ProgressText(shown_)));
      label_->SetLabelText(wxString::FromUTF8(FillPlaceholders(CatalogueText("Msg", "Files converted"),
                                                               std::to_string(converted), std::to_string(total_))));
      gauge_->SetValue(total_ + 1);
    }
    if (!failed_.empty()) {
      // The failures button sits left of OK; OK moves right when the label needs room.
      const wxSize best = failed_button_->GetBestSize();
      failed_button_->SetSize(best);
      const wxRect ok = ok_->GetRect();
      // OK moves right when the failures button plus 8 pixels passes its left edge, never beyond
      // 10 pixels from the right: a 120-pixel button moves an 80-pixel OK from 110 to 138.
      if (10 + best.GetWidth() + 8 > ok.GetX()) ok_->Move(std::min(10 + best.GetWidth() + 8, 290 - ok.GetWidth()), ok.GetY());
      failed_button_->Show();
    }
    ok_->Enable();
    ok_->SetFocus();
  }

  void OnClose(wxCloseEvent& event) {
    // The close is always vetoed; StartConversion destroys the window after Run returns.
    event.Veto();
    if (worker_ended_) {
      Finish();
      return;
    }
    // A second close while a stop is pending asks nothing more.
    if (stop_requested_) return;
    // stop_requested_ records the answer, so the end of the run reports it as not complete.
    if (AskWhetherToStop(this, "Ask break conversion")) stop_requested_ = true;
  }

  void ShowFailedFiles() {
    FailedFilesDialog dialog(this, failed_);
    dialog.SetName(kFailedFilesName);
    // Centred on this window's inner area as the X server places it now: wx's own
    // position of a top-level window can miss the window manager's frame, or lag behind.
    const wxPoint origin = ClientToScreen(wxPoint(0, 0));
    const wxSize inner = GetClientSize();
    const wxSize size = dialog.GetSize();
    const int display = wxDisplay::GetFromWindow(this);
    // When the window is on no known display, display 0 is used.
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    const int x = origin.x + (inner.GetWidth() - size.GetWidth()) / 2;
    const int y = origin.y + (inner.GetHeight() - size.GetHeight()) / 2;
    // Kept on the screen when this window is near its edge.
    dialog.Move(std::max(area.x, std::min(x, area.GetRight() + 1 - size.GetWidth())),
                std::max(area.y, std::min(y, area.GetBottom() + 1 - size.GetHeight())));
    dialog.ShowModal();
  }

  void Finish() {
    if (loop_) loop_->Exit();
  }

  MainWindow* main_;
  // Refers to the plan held by StartConversion for the whole of Run.
  const RunPlan& plan_;
  wxStaticText* label_ = nullptr;
  wxGauge* gauge_ = nullptr;
  wxButton* ok_ = nullptr;
  wxButton* failed_button_ = nullptr;
  wxTimer poll_{};
  std::thread worker_;
  // Atomic because the worker thread sets it while the window's timer and handlers read it.
  std::atomic<bool> worker_ended_{false};
  RunSummary summary_;
  std::vector<FileResult> failed_;
  int32_t total_ = 0;
  // The highest processed count shown so far; polls that do not pass it redraw nothing.
  int32_t shown_ = 0;
  int char_width_ = 7;
  int capacity_ = kLabelWidth / 7;
  bool stop_requested_ = false;
  wxEventLoop* loop_ = nullptr;
};

}  // namespace

void StartConversion(MainWindow* main) {
  Settings& settings = TheSettings();
  ConversionState& state = TheConversionState();
  RunRequest request;
  request.face = RunFace::kDesktop;
  // Blanks around the folder typed or chosen in the box are trimmed before the check.
  request.output_folder = TrimBlanks(main->out_folder_box()->GetValue().utf8_string());
  request.output_extension = main->SelectedOutputExtension();
  request.list_size = RunItemsOf(TheInputList()).size();
  main->SetStatus(CatalogueText("General", "Preparing"));

  // The text watermark's font and the watermark picture are held from the checks until
  // the run ends, however it ends.
  const RunOverlaysRelease release;
  const RunCheckResult check = CheckRun(request, settings);
  if (!check.passed()) {
    const CheckTexts texts = TextsOfCheck(check);
    // Watermark failures leave the status at "Preparing"; the others replace it.
    if (texts.status_key) main->SetStatus(CatalogueText("Msg", texts.status_key));
    ShowWarning(texts.message, main);
    return;
  }
  const RunPlan plan = PrepareRun(request, settings, state);
  // The folder and extension reach the shared state only after the check passed and the plan was
  // made.
  state.output_folder = request.output_folder;
  state.output_extension = request.output_extension;
  // The folder box is refilled only when the recent folders changed.
  if (PushRecentOutFolder(settings, request.output_folder)) main->FillOutFolderBox();
  main->SetStatus(CatalogueText("General", "Converting"));

  auto* window = new ProgressWindow(main, plan);
  const RunSummary summary = window->Run();
  window->Destroy();
  // The file counter and random number go back into the shared state, so the next run continues
  // from where this one ended.
  state.file_counter = summary.file_counter;
  state.random_number = summary.random_number;
  main->SetFocus();
}

}  // namespace pictavon
