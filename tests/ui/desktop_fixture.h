// A real main window in a real X server (Xvfb) for each test, driven as a user drives it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/timer.h>

#include "support/run_binary.h"
#include "ui/choosers.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

// The desktop's message box answered in tests, as wx answers its own message dialog.
template <>
class wxExpectModal<pictavon::MessageBox> : public wxExpectDismissableModal<pictavon::MessageBox> {
 public:
  explicit wxExpectModal(int id) : wxExpectDismissableModal<pictavon::MessageBox>(id) {}
};

namespace pictavon::test {

// Processes events until done() holds or limit_ms passed; returns done().
bool WaitFor(const std::function<bool()>& done, int limit_ms = 5000);
// Processes the events that are pending now, a few rounds.
void ProcessEvents();

// Choosers that answer from a script: each call takes the next answer.
class ScriptedChoosers final : public Choosers {
 public:
  std::vector<std::vector<std::string>> file_answers;
  std::vector<std::string> folder_answers;
  std::vector<std::string> save_answers;
  std::vector<int32_t> colour_answers;  // -1: cancelled
  std::vector<FontChoice> font_answers;  // an empty name: cancelled
  std::vector<int32_t> colour_starts;    // the colours the colour chooser started with
  std::vector<std::string> titles;  // the titles asked, in order
  std::vector<std::string> filters;

  std::vector<std::string> OpenFiles(wxWindow*, const std::string& title, const std::string&,
                                     const std::string& filter, bool) override;
  std::string SaveFile(wxWindow*, const std::string& title, const std::string&, const std::string&) override;
  std::string Folder(wxWindow*, const std::string& title, const std::string&) override;
  bool Colour(wxWindow*, int32_t start, int32_t* chosen) override;
  bool Font(wxWindow*, const FontChoice& start, FontChoice* chosen) override;
};

// Calls step every 20 ms while a modal window runs, until it returns true.
class Stepper final : public wxTimer {
 public:
  explicit Stepper(std::function<bool()> step) : step_(std::move(step)) { Start(20); }
  void Notify() override {
    if (IsRunning() && step_()) Stop();
  }

 private:
  std::function<bool()> step_;
};

// The shown top-level window of that name, or nullptr.
wxWindow* TopWindowNamed(const char* name);

// The control of that name inside window, as Control (nullptr when there is none).
template <class Control>
Control* Part(wxWindow* window, const char* name) {
  return dynamic_cast<Control*>(wxWindow::FindWindowByName(name, window));
}

// A click on a button as its handler receives it.
void Click(wxWindow* button);

// A message box with exactly this text, answered with id.
class ExpectMessage final : public wxExpectModal<MessageBox> {
 public:
  ExpectMessage(int id, std::string text) : wxExpectModal<MessageBox>(id), text_(std::move(text)) {}

 protected:
  int OnInvoked(MessageBox* dialog) const override {
    EXPECT_EQ(dialog->GetMessage().utf8_string(), text_);
    return wxExpectModal<MessageBox>::OnInvoked(dialog);
  }

 private:
  std::string text_;
};

// The text on the clipboard ("" when it holds none).
std::string ClipboardText();

// The window's picture on the screen, as the X server shows it.
wxImage GrabWindow(wxWindow* window);

// GTK criticals logged since the process started.
int GtkCriticalCount();

// While one exists, modal dialogs show and wait as they do for a user: nothing answers
// them and no test fails on them (the test ends them itself).
class DialogsShown {
 public:
  DialogsShown();
  ~DialogsShown();
  DialogsShown(const DialogsShown&) = delete;
  DialogsShown& operator=(const DialogsShown&) = delete;
};

// A window manager (openbox) for the length of one test: Xvfb alone has none, so that
// windows have no frame and are not maximised.
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  // Whether it started and has taken the screen (waits for that a few seconds).
  bool Ready() const;

 private:
  int pid_ = 0;
};

// The rectangle on the screen of the window titled name with the manager's frame around
// it, as the X server has it; empty when there is no such window shown.
wxRect OuterRectangle(const std::string& name);
// The same once it has stayed unchanged for a while (a manager frames and places a new
// window in a few steps).
wxRect SettledOuterRectangle(const std::string& name);

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the main window as the desktop start does, with the settings as they are.
  void OpenMainWindow();
  // Closes and destroys the window and waits until it is gone.
  void CloseMainWindow();
  // Adds the files as rows through the engine's AddInputFile (as the choosers do).
  void AddFiles(const std::vector<std::string>& paths);
  // Writes n small JPEG-named files below folder and returns their paths.
  std::vector<std::string> MakeFiles(const std::string& folder, int n, const std::string& ext = "jpg");

  TempDir home_;
  std::string work_;  // a folder for the test's files, ends with "/"
  MainWindow* window_ = nullptr;
  ScriptedChoosers* choosers_ = nullptr;
  int criticals_before_ = 0;
};

}  // namespace pictavon::test
