#include "ui/desktop.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "settings/settings.h"
#include "settings/settings_file.h"
#include "text/catalogue.h"
#include "ui/desktop_state.h"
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

class DesktopApp final : public wxApp {
 public:
  bool OnInit() override {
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
