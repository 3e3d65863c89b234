// The desktop run against the command-line run on the same pictures: each round converts
// the folder to PNG without compression once with `quillmer -q -i` (its own process) and
// once through the main window's Convert command with its progress window, and prints
// the seconds of both. Runs under an X server (xvfb-run); see bench/desktop.sh.
//
//   desktop_run QUILLMER PICTURES_FOLDER/ OUTPUT_FOLDER/ ROUNDS JOBS
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/conversion_window.h"
#include "ui/desktop.h"
#include "ui/main_window.h"

// FreeImage's header (below the engine's) defines _WINDOWS_, which sends wx's headers
// down their Windows branch: the window headers come first.
#include <IL/il.h>
#include <IL/ilu.h>

#include "engine/conversion_state.h"
#include "engine/input_list.h"
#include "engine/pipeline.h"
#include "input/input_list.h"
#include "overlay/overlay.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "text/catalogue.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

void EmptyFolder(const std::string& folder) {
  const std::string command = "rm -rf '" + folder + "' && mkdir -p '" + folder + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot empty %s\n", folder.c_str());
}

double CommandLineRun(const std::string& quillmer, const std::string& in, const std::string& out, int jobs) {
  const std::string jobs_option = "--jobs=" + std::to_string(jobs);
  std::vector<std::string> args = {quillmer, "-q", "-i", in, "-o", out, "-c", "png", "--png-compression=none",
                                   jobs_option};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return Seconds(start, Clock::now());
}

// Clicks OK as soon as the progress window offers it and notes when that was.
class EndWatcher final : public wxTimer {
 public:
  void Notify() override {
    for (wxWindow* top : wxTopLevelWindows) {
      if (top->GetName() != pictavon::kConversionWindowName || !top->IsShown()) continue;
      auto* ok = dynamic_cast<wxButton*>(wxWindow::FindWindowByName("ok", top));
      if (!ok || !ok->IsEnabled()) return;
      ended = Clock::now();
      Stop();
      wxCommandEvent click(wxEVT_BUTTON, ok->GetId());
      click.SetEventObject(ok);
      ok->GetEventHandler()->ProcessEvent(click);
    }
  }
  Clock::time_point ended;
};

// A message box would wait for a click that never comes: it is printed and answered.
class PrintDialogs final : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    std::string text = dialog->GetTitle().utf8_string();
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) text += ": " + box->GetMessage().utf8_string();
    std::fprintf(stderr, "dialog %s\n", text.c_str());
    return wxID_OK;
  }
  void Exit(wxDialog*) override {}
};

double DesktopRun(pictavon::MainWindow* window, const std::string& in, const std::string& out) {
  using namespace pictavon;
  window->NewCommand();
  for (const DirEntry& entry : ListFolder(in))
    if (!entry.is_folder) AddInputFile(in + entry.name, TheSettings(), TheConversionState(), TheInputList());
  window->AddPendingRows();
  PushRecentOutFolder(TheSettings(), out);
  TheConversionState().output_folder = out;
  window->FillOutFolderBox();
  EndWatcher watcher;
  watcher.Start(1);
  const auto start = Clock::now();
  StartConversion(window);
  if (watcher.IsRunning()) {
    std::fprintf(stderr, "the run did not start: %s\n", window->StatusText().c_str());
    return -1;
  }
  return Seconds(start, watcher.ended);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pictavon;
  if (argc != 6) {
    std::fprintf(stderr, "usage: desktop_run QUILLMER PICTURES/ OUTPUT/ ROUNDS JOBS\n");
    return 2;
  }
  const std::string quillmer = argv[1];
  const std::string in = argv[2];
  const std::string out = argv[3];
  const int rounds = std::atoi(argv[4]);
  const int jobs = std::atoi(argv[5]);

  // The memory settings of the program's own start (src/app/main.cpp), so that the
  // desktop run is measured as it runs inside quillmer.
  mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  mallopt(M_ARENA_MAX, 1);

  int wx_argc = 1;
  wxApp::SetInstance(new wxApp);
  wxLog::SetActiveTarget(new wxLogStderr);
  if (!wxEntryStart(wx_argc, argv)) return 1;
  wxTheApp->CallOnInit();
  ilInit();
  iluInit();
  InitialiseEngine();
  InstallOverlayStages();
  LoadTextCatalogue();

  Settings& settings = TheSettings();
  ResetSettings(settings, false);
  settings.output_format = "png";
  settings.png_compression = 0;  // none
  settings.jobs = jobs;
  PrintDialogs dialogs;
  dialogs.Register();
  StartDesktopWindow();
  MainWindow* window = TheMainWindow();

  std::vector<double> console;
  std::vector<double> desktop;
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms the caches up
    EmptyFolder(out);
    const double c = CommandLineRun(quillmer, in, out, jobs);
    EmptyFolder(out);
    const double d = DesktopRun(window, in, out);
    if (round == 0) continue;
    console.push_back(c);
    desktop.push_back(d);
    std::printf("round %d: command line %.3f s, desktop %.3f s\n", round, c, d);
    std::fflush(stdout);
  }
  std::sort(console.begin(), console.end());
  std::sort(desktop.begin(), desktop.end());
  if (!console.empty())
    std::printf("median: command line %.3f s, desktop %.3f s\n", console[console.size() / 2],
                desktop[desktop.size() / 2]);
  dialogs.Unregister();
  window->Destroy();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return 0;
}
