#include "ui/desktop.h"

#include <csignal>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "cli/command_line.h"
#include "engine/conversion_state.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "text/catalogue.h"
#include "ui/aux_windows.h"
#include "ui/desktop_state.h"
#include "ui/dialogs.h"
#include "ui/image_maps.h"
#include "ui/image_store.h"
#include "ui/main_window.h"
#include "ui/theme.h"

namespace pictavon {

DesktopState& TheDesktopState() {
  static DesktopState state;
  return state;
}

namespace {

volatile std::sig_atomic_t g_close_requested = 0;

void OnCloseSignal(int) { g_close_requested = 1; }

// SIGTERM (a session that ends, kill), SIGINT (Ctrl+C in the terminal that started the
// window) and SIGHUP (that terminal closed) close the window as its close box does, so
// that the settings are written; without this the process would end at once and lose them.
void InstallCloseSignals() {
  struct sigaction action {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

class DesktopApp final : public wxApp {
 public:
  bool OnInit() override {
    // A signal handler may not touch the toolkit; the flag is looked at on the main thread.
    signal_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { CloseOnSignal(); });
    signal_timer_.Start(100);
    SetDesktopSizeProvider([] {
      const wxRect area = wxDisplay(0u).GetGeometry();
      return std::pair<int, int>(area.GetWidth(), area.GetHeight());
    });
    Settings& settings = TheSettings();
    settings.config_path = DefaultConfigPath();
    LoadSettings(settings);
    LoadTextCatalogue();
    StartDesktopWindow();
    return true;
  }

  // The window closes only from the main event loop: an open message box or dialog is
  // ended first (its caller goes on and returns), and a run with a progress window of
  // its own loop is waited for. The window and the parents of the boxes stay alive
  // until nothing above them in the call stack uses them any more.
  void CloseOnSignal() {
    if (g_close_requested == 0) return;
    if (EndOpenDialogs()) return;
    if (AnyDialogOpen() || GetMainLoop() == nullptr || wxEventLoopBase::GetActive() != GetMainLoop()) return;
    g_close_requested = 0;
    if (wxWindow* top = GetTopWindow()) top->Close(true);
  }

  int OnExit() override {
    signal_timer_.Stop();
    return wxApp::OnExit();
  }

 private:
  wxTimer signal_timer_;
};

}  // namespace

void StartDesktopWindow() {
  wxInitAllImageHandlers();
  FillImageMaps();
  LoadBuiltInImages();
  ListThemesInUse();
  LoadThemeImagesIntoStore(true, true, true);
  TheDesktopState().quit = false;
  auto* window = new MainWindow;
  window->FinishStartup();
}

void FinishDesktop() {
  Settings& settings = TheSettings();
  // The window's state was taken when it closed.
  if (!settings.out_folders_history) settings.recent_out_folders.clear();
  SaveSettings(settings);
}

int RunDesktop(int argc, char** argv) {
  InstallCloseSignals();
  wxApp::SetInstance(new DesktopApp);
  // The toolkit's own log messages go to standard error: without a display (an ssh
  // session, a service) the default target would try to show them in a message box and
  // end the process in the toolkit instead of with an error line and status 1.
  wxLog::SetActiveTarget(new wxLogStderr);
  wxLog::DisableTimestamp();
  if (!wxEntryStart(argc, argv)) {
    wxEntryCleanup();
    return 1;
  }
  int status = 0;
  const std::vector<std::string> params(argv + 1, argv + argc);
  const std::string command = ParameterName(params, 0);
  if (command == "-U" || command == "-T") {
    // The command line has prepared the tables, the state and the default settings.
    wxInitAllImageHandlers();
    if (command == "-U") {
      status = RunUninstallWindow();
    } else {
      FillImageMaps();
      LoadBuiltInImages();
      ListThemesInUse();
      LoadThemeImagesIntoStore(true, true, true);
      TheConversionState().run_mode.assign(1, 'T');  // (assign: GCC 12 warns falsely on = "T" here)
      new MainWindow;
      DemoMode(ParameterValue(params, 1));
      if (MainWindow* main = TheMainWindow()) main->Destroy();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return status;
  }
  if (wxTheApp->CallOnInit()) {
    wxTheApp->OnRun();
    FinishDesktop();
  } else {
    status = 1;
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}

}  // namespace pictavon

extern "C" int PictavonRunDesktop(int argc, char** argv) { return pictavon::RunDesktop(argc, argv); }
