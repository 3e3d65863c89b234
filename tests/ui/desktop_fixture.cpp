/*
 * Helpers and a gtest fixture that run the desktop main window under an X server and drive it as a
 * user would. WaitFor and ProcessEvents pump the wx event loop so that queued events and repaints
 * land before a test checks anything. ScriptedChoosers replaces the file, folder, colour and font
 * pickers with queued answers. Raw Xlib calls read the screen: a window's pixels, whether a window
 * manager has announced itself, and a named window's framed rectangle. DesktopTest::SetUp points
 * HOME and XDG_CONFIG_HOME at a temporary folder, resets settings and desktop state and installs
 * the scripted choosers; TearDown destroys every top-level window, removes the choosers and fails
 * on new GTK criticals.
 */
#include "desktop_fixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/toplevel.h>

#include "engine/conversion_state.h"
#include "engine/input_list.h"
#include "input/input_list.h"
#include "settings/settings.h"
#include "text/catalogue.h"
#include "ui/desktop.h"
#include "ui/desktop_state.h"
#include "ui/image_maps.h"
#include "ui/image_store.h"

namespace pictavon::test {

// The deadline is checked only after done() fails, and on timeout done() gets one last call, so a
// condition that turned true at the very end still counts as met.
bool WaitFor(const std::function<bool()>& done, int limit_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void ProcessEvents() {
  // Five rounds of about 5 ms give events that post further events (a layout that asks for a
  // repaint) a few chances to run.
  for (int i = 0; i < 5; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Title and filter are logged on every call, answered or not; answers leave the queue front first,
// and an empty queue acts as a cancelled chooser.
std::vector<std::string> ScriptedChoosers::OpenFiles(wxWindow*, const std::string& title, const std::string&,
                                                     const std::string& filter, bool) {
  titles.push_back(title);
  filters.push_back(filter);
  if (file_answers.empty()) return {};
  std::vector<std::string> answer = file_answers.front();
  file_answers.erase(file_answers.begin());
  return answer;
}

std::string ScriptedChoosers::SaveFile(wxWindow*, const std::string& title, const std::string&,
                                       const std::string& filter) {
  titles.push_back(title);
  filters.push_back(filter);
  if (save_answers.empty()) return {};
  std::string answer = save_answers.front();
  save_answers.erase(save_answers.begin());
  return answer;
}

std::string ScriptedChoosers::Folder(wxWindow*, const std::string& title, const std::string&) {
  titles.push_back(title);
  if (folder_answers.empty()) return {};
  std::string answer = folder_answers.front();
  folder_answers.erase(folder_answers.begin());
  return answer;
}

// The start colour is logged before anything else; a queued negative answer is used up as a cancel
// and leaves *chosen untouched.
bool ScriptedChoosers::Colour(wxWindow*, int32_t start, int32_t* chosen) {
  colour_starts.push_back(start);
  if (colour_answers.empty()) return false;
  const int32_t answer = colour_answers.front();
  colour_answers.erase(colour_answers.begin());
  if (answer < 0) return false;
  *chosen = answer;
  return true;
}

// Unlike the other choosers nothing is logged; a queued choice with an empty name is used up as a
// cancel.
bool ScriptedChoosers::Font(wxWindow*, const FontChoice&, FontChoice* chosen) {
  if (font_answers.empty()) return false;
  const FontChoice answer = font_answers.front();
  font_answers.erase(font_answers.begin());
  if (answer.name.empty()) return false;
  *chosen = answer;
  return true;
}

// Hidden windows are skipped, so a closed but not yet destroyed dialog of the same name does not
// match.
wxWindow* TopWindowNamed(const char* name) {
  for (wxWindow* top : wxTopLevelWindows)
    if (top->GetName() == name && top->IsShown()) return top;
  return nullptr;
}

// The event goes straight to the button's handler, with no mouse input and no focus needed.
void Click(wxWindow* button) {
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

// Returns "" when the clipboard cannot be opened or holds no Unicode text; Close pairs with every
// successful Open.
std::string ClipboardText() {
  std::string text;
  if (wxTheClipboard->Open()) {
    wxTextDataObject data;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data))
      text = data.GetText().utf8_string();
    wxTheClipboard->Close();
  }
  return text;
}

// Reads the root window at the window's screen rectangle, so whatever overlaps it is captured too.
// Each pixel's red, green and blue are taken from bits 16–23, 8–15 and 0–7, e.g. 0x336699 gives
// (0x33, 0x66, 0x99).
wxImage GrabWindow(wxWindow* window) {
  const wxRect rect = window->GetScreenRect();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return wxImage();
  XImage* shot = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, static_cast<unsigned>(rect.width),
                           static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
  wxImage image;
  if (shot) {
    image.Create(rect.width, rect.height);
    for (int y = 0; y < rect.height; ++y)
      for (int x = 0; x < rect.width; ++x) {
        const unsigned long pixel = XGetPixel(shot, x, y);
        image.SetRGB(x, y, (pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
      }
    XDestroyImage(shot);
  }
  XCloseDisplay(display);
  return image;
}

// Whether a window manager has taken the screen (it announces itself on the root window).
namespace {

// With only_if_exists set, XInternAtom returns 0 while no client has created the atom, so no
// manager yet; otherwise ready means the root property held exactly one item.
bool WindowManagerReady() {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  bool ready = false;
  if (check != 0) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &left, &data) == Success && data != nullptr) {
      ready = count == 1;
      XFree(data);
    }
  }
  XCloseDisplay(display);
  return ready;
}

// Depth-first search from window, checking a window's WM_NAME before its children and stopping at
// the first match.
bool FindNamed(::Display* display, Window window, const std::string& name, Window* found) {
  char* window_name = nullptr;
  if (XFetchName(display, window, &window_name) != 0 && window_name != nullptr) {
    const bool same = name == window_name;
    XFree(window_name);
    if (same) {
      *found = window;
      return true;
    }
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return false;
  bool hit = false;
  for (unsigned i = 0; i < count && !hit; ++i) hit = FindNamed(display, children[i], name, found);
  if (children != nullptr) XFree(children);
  return hit;
}

}  // namespace

// From the named client window the loop climbs parents until the one directly under the root: the
// manager's frame, or the window itself without a manager. Its x and y are then relative to the
// root, i.e. screen coordinates; the result stays empty unless it is viewable.
wxRect OuterRectangle(const std::string& name) {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  wxRect rect;
  Window window = 0;
  if (FindNamed(display, DefaultRootWindow(display), name, &window)) {
    for (;;) {
      Window root = 0;
      Window parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) break;
      if (children != nullptr) XFree(children);
      if (parent == root || parent == 0) break;
      window = parent;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable)
      rect = wxRect(attributes.x, attributes.y, attributes.width, attributes.height);
  }
  XCloseDisplay(display);
  return rect;
}

// Counts consecutive equal non-empty readings; an empty or changed one resets the count to 0.
// After 25 equal ones it stops; on the 5000 ms timeout the last reading is returned anyway.
wxRect SettledOuterRectangle(const std::string& name) {
  wxRect last;
  int same = 0;
  WaitFor([&] {
    const wxRect now = OuterRectangle(name);
    same = now == last && !now.IsEmpty() ? same + 1 : 0;
    last = now;
    return same >= 25;
  }, 5000);
  return last;
}

// openbox is looked up on PATH and inherits this environment, DISPLAY included; pid_ stays 0 when
// the spawn fails.
WindowManager::WindowManager() {
  const char* argv[] = {"openbox", "--sm-disable", nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "openbox", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) pid_ = pid;
}

// waitpid reaps the child after SIGTERM so no zombie outlives the test.
WindowManager::~WindowManager() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

// No waiting at all when openbox never started.
bool WindowManager::Ready() const { return pid_ > 0 && WaitFor(WindowManagerReady, 5000); }

// Criticals are counted first so TearDown compares only those raised during the test. choosers_
// keeps a raw pointer while SetChoosers takes ownership.
void DesktopTest::SetUp() {
  criticals_before_ = GtkCriticalCount();
  work_ = home_.path() + "work/";
  mkdir(work_.c_str(), 0755);
  setenv("HOME", home_.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home_.path() + ".config").c_str(), 1);
  Settings& settings = TheSettings();
  ResetSettings(settings, false);
  settings.config_path = home_.path() + "config.ini";
  TheDesktopState() = DesktopState{};
  auto choosers = std::make_unique<ScriptedChoosers>();
  choosers_ = choosers.get();
  SetChoosers(std::move(choosers));
}

// A failed ASSERT here leaves only this method, not the calling test body.
void DesktopTest::OpenMainWindow() {
  StartDesktopWindow();
  window_ = TheMainWindow();
  ASSERT_NE(window_, nullptr);
  ASSERT_TRUE(WaitFor([&] { return window_->IsShownOnScreen(); }));
  ProcessEvents();
}

// Close(true) cannot be vetoed; the wait also covers dialogs the window owns.
void DesktopTest::CloseMainWindow() {
  if (!window_) return;
  window_->Close(true);
  window_ = nullptr;
  WaitFor([] { return wxTopLevelWindows.empty(); });
}

void DesktopTest::TearDown() {
  // Destroy is deferred, so the wait below pumps events until the list is empty; the choosers go
  // only after every window is gone.
  CloseMainWindow();
  // Anything left open (a dialog a test opened) goes too.
  for (wxWindow* top : wxTopLevelWindows) top->Destroy();
  WaitFor([] { return wxTopLevelWindows.empty(); });
  SetChoosers(nullptr);
  EXPECT_EQ(GtkCriticalCount(), criticals_before_) << "GTK reported a critical fault (a control below its minimum size?)";
}

void DesktopTest::AddFiles(const std::vector<std::string>& paths) {
  // Rows enter the engine's list first; AddPendingRows then makes the window show them.
  for (const std::string& path : paths) AddInputFile(path, TheSettings(), TheConversionState(), TheInputList());
  window_->AddPendingRows();
  ProcessEvents();
}

// folder is joined without a separator, so it must end with "/": MakeFiles(work_ + "in/", 2) gives
// in/photo1.jpg and in/photo2.jpg. mkdir on an existing folder just fails quietly.
std::vector<std::string> DesktopTest::MakeFiles(const std::string& folder, int n, const std::string& ext) {
  mkdir(folder.c_str(), 0755);
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) {
    const std::string path = folder + "photo" + std::to_string(i + 1) + "." + ext;
    WriteFile(path, "not really a picture, but not empty");
    paths.push_back(path);
  }
  return paths;
}

}  // namespace pictavon::test
