// The About window, the converter search, the uninstall window and the demo mode. What
// the windows hand to the desktop's opener is recorded by an `xdg-open` script put first
// on the PATH, as a user's desktop would receive it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/version.h"
#include "desktop_fixture.h"
#include "platform/files.h"
#include "platform/manual.h"
#include "platform/product_links.h"
#include "text/catalogue.h"
#include "ui/aux_windows.h"
#include "ui/main_window.h"
#include "update/loopback_server.h"

namespace pictavon::test {
namespace {

class AuxWindowsTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    // The opener records each target on a line of its own.
    bin_ = home_.path() + "bin/";
    mkdir(bin_.c_str(), 0755);
    opened_ = home_.path() + "opened.txt";
    WriteFile(bin_ + "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + opened_ + "'\n");
    chmod((bin_ + "xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    DesktopTest::TearDown();
  }

  // The targets opened so far, once count of them have arrived (the opener runs apart).
  std::vector<std::string> Opened(size_t count) {
    std::vector<std::string> lines;
    WaitFor([&] {
      lines.clear();
      const std::string text = ReadFile(opened_);
      size_t start = 0;
      for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
      return lines.size() >= count;
    }, count == 0 ? 300 : 5000);
    return lines;
  }

  std::string bin_;
  std::string opened_;
  std::string old_path_;
};

TEST(ConverterSearch, AddressesKeepOnlyLettersAndDigits) {
  const std::string site = kConverterSearchPage;  // ends with "/find/"
  const struct {
    std::string from, to, address;
  } cases[] = {
      {"m p 3", "w-a-v", site + "mp3-wav/"},
      {".PDF ", "jpg", site + "PDF-jpg/"},
      {"!!", "png", ""},
      {"png", "", ""},
      {"caf\xC3\xA9/../x", "a?b#c", site + "cafx-abc/"},  // no path or query can be smuggled in
      {std::string(5000, 'a'), "b", site + "" + std::string(5000, 'a') + "-b/"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConverterSearchAddress(c.from, c.to), c.address) << c.from << " " << c.to;
}

TEST(DemoMode, ThumbnailHeightRoundsHalfAwayFromZero) {
  const struct {
    int w, h, expected;
  } cases[] = {{1000, 600, 108}, {1000, 605, 109}, {360, 241, 121}, {720, 361, 90}, {180, 100, 100}};
  for (const auto& c : cases) EXPECT_EQ(DemoThumbnailHeight(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST_F(AuxWindowsTest, ConverterSearchWarnsOnEmptyFieldsAndOpensTheSearchPage) {
  OpenMainWindow();
  window_->RunCommand(Command::kCustomConverter);
  wxWindow* search = TopWindowNamed(kConverterWindowName);
  ASSERT_NE(search, nullptr);
  EXPECT_FALSE(window_->IsEnabled());
  EXPECT_EQ(search->GetLabel(), "Find a File Converter");

  Part<wxTextCtrl>(search, "from")->SetValue("!!");
  Part<wxTextCtrl>(search, "to")->SetValue("png");
  wxTEST_DIALOG(Click(Part<wxButton>(search, "search")), wxExpectModal<MessageBox>(wxID_OK));
  EXPECT_EQ(TopWindowNamed(kConverterWindowName), search) << "the window stays open";
  EXPECT_TRUE(Opened(0).empty());

  ASSERT_TRUE(WaitFor([&] { return search->IsShownOnScreen(); }));
  WaitFor([] { return false; }, 300);  // drawn
  mkdir(PICTAVON_SCREENSHOT_DIR, 0755);
  GrabWindow(search).SaveFile(std::string(PICTAVON_SCREENSHOT_DIR) + "/converter-window.png", wxBITMAP_TYPE_PNG);

  Part<wxTextCtrl>(search, "from")->SetValue("m p 3");
  Part<wxTextCtrl>(search, "to")->SetValue("w-a-v");
  Click(Part<wxButton>(search, "search"));
  ProcessEvents();
  EXPECT_EQ(Opened(1), (std::vector<std::string>{std::string(kMakerWebSite) + "find/mp3-wav/"}));
  EXPECT_EQ(TopWindowNamed(kConverterWindowName), nullptr);
  EXPECT_TRUE(window_->IsEnabled());
}

TEST_F(AuxWindowsTest, AboutShowsTheProductAndOpensItsLinks) {
  OpenMainWindow();
  window_->RunCommand(Command::kAbout);
  wxWindow* about = TopWindowNamed(kAboutWindowName);
  ASSERT_NE(about, nullptr);
  EXPECT_FALSE(window_->IsEnabled());
  EXPECT_EQ(about->GetClientSize().GetWidth(), 360);
  ASSERT_TRUE(WaitFor([&] { return about->IsShownOnScreen(); }));
  ProcessEvents();
  mkdir(PICTAVON_SCREENSHOT_DIR, 0755);
  GrabWindow(about).SaveFile(std::string(PICTAVON_SCREENSHOT_DIR) + "/about-window.png", wxBITMAP_TYPE_PNG);

  for (const char* link : {"web", "email"}) {
    wxMouseEvent up(wxEVT_LEFT_UP);
    auto* label = Part<wxStaticText>(about, link);
    ASSERT_NE(label, nullptr) << link;
    up.SetEventObject(label);
    label->GetEventHandler()->ProcessEvent(up);
  }
  std::vector<std::string> opened = Opened(2);
  std::sort(opened.begin(), opened.end());  // two openers run at once
  EXPECT_EQ(opened, (std::vector<std::string>{kMakerWebSite, std::string("mailto:") + kSupportEmail}));

  Click(dynamic_cast<wxButton*>(about->FindWindow(wxID_OK)));
  ProcessEvents();
  EXPECT_EQ(TopWindowNamed(kAboutWindowName), nullptr);
  EXPECT_TRUE(window_->IsEnabled());
}

TEST_F(AuxWindowsTest, UninstallOpensThePageOnlyWhenChecked) {
  const struct {
    const char* what;
    bool uncheck;
    bool close_box;
    size_t opened;
  } cases[] = {
      {"unchecked and Next", true, false, 0},
      {"close box", false, true, 0},
      {"checked and Next", false, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stepper stepper([&] {
      wxWindow* window = TopWindowNamed(kUninstallWindowName);
      if (!window) return false;
      if (c.close_box) {
        window->Close();
        return true;
      }
      if (c.uncheck) Part<wxCheckBox>(window, "check")->SetValue(false);
      Click(Part<wxButton>(window, "next"));
      return true;
    });
    EXPECT_EQ(RunUninstallWindow(), 0);
    ProcessEvents();
  }
  EXPECT_EQ(Opened(1), (std::vector<std::string>{std::string(kMakerWebSite) + "quillmer/uninstall.html"}));
}

TEST_F(AuxWindowsTest, DemoModeOfTheProgramWritesBothPictures) {
  const std::string folder = work_ + "demo/";
  mkdir(folder.c_str(), 0755);
  const int pid = StartQuillmer({"-t", folder}, work_, home_.path(), "", DisplayUse::kInherit);
  const RunResult run = WaitQuillmer(pid, home_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  wxImage picture;
  wxImage thumbnail;
  ASSERT_TRUE(picture.LoadFile(wxString::FromUTF8(folder + "quillmer1.jpg"), wxBITMAP_TYPE_JPEG));
  ASSERT_TRUE(thumbnail.LoadFile(wxString::FromUTF8(folder + "quillmer1x.jpg"), wxBITMAP_TYPE_JPEG));
  EXPECT_GE(picture.GetWidth(), 510);
  EXPECT_GE(picture.GetHeight(), 330);
  EXPECT_EQ(thumbnail.GetWidth(), 180);
  EXPECT_EQ(thumbnail.GetHeight(), DemoThumbnailHeight(picture.GetWidth(), picture.GetHeight()));
  // The screen's picture of the window: not one flat colour.
  const unsigned char* rgb = picture.GetData();
  bool varied = false;
  for (int i = 3; i < picture.GetWidth() * picture.GetHeight() * 3 && !varied; i += 3)
    varied = rgb[i] != rgb[0] || rgb[i + 1] != rgb[1] || rgb[i + 2] != rgb[2];
  EXPECT_TRUE(varied);
  mkdir(PICTAVON_SCREENSHOT_DIR, 0755);
  WriteFile(std::string(PICTAVON_SCREENSHOT_DIR) + "/quillmer1.jpg", ReadFile(folder + "quillmer1.jpg"));

  // A folder that does not exist: nothing is written, and the program ends as usual.
  const int missing = StartQuillmer({"-t", work_ + "no-such-folder/"}, work_, home_.path(), "", DisplayUse::kInherit);
  EXPECT_EQ(WaitQuillmer(missing, home_.path()).status, 0);
}

// The test program's folder holds no manual/, as a program run from a build folder
// built without it: F1 still opens a manual (the source tree's), and with no manual in
// any place Help > User Manual says where it looked.
TEST_F(AuxWindowsTest, TheManualIsFoundWithoutACopyBesideTheProgramOrItsPlacesAreNamed) {
  OpenMainWindow();
  struct stat status {};
  ASSERT_NE(stat((ProgramFolder() + kBuildTreeManual).c_str(), &status), 0) << "a copy beside the test program";
  ASSERT_TRUE(WaitFor([&] { return window_->IsShownOnScreen(); }));
  window_->file_list()->SetFocus();
  ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == window_->file_list(); }));
  // Without a window manager the keys go to the window under the pointer.
  wxUIActionSimulator sim;
  wxListCtrl* list = window_->file_list();
  sim.MouseMove(list->ClientToScreen(wxPoint(list->GetClientSize().x / 2, list->GetClientSize().y / 2)));
  ProcessEvents();
  sim.Char(WXK_F1);
  const std::vector<std::string> opened = Opened(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].substr(opened[0].rfind('/')), "/index.html");
  EXPECT_NE(ReadFile(opened[0]).find("<html"), std::string::npos) << opened[0];

  window_->SetManualPlaces({work_ + "beside/manual/index.html", work_ + "share/doc/pictavon/manual/index.html"});
  mkdir((work_ + "beside").c_str(), 0755);
  mkdir((work_ + "beside/manual").c_str(), 0755);
  mkdir((work_ + "beside/manual/index.html").c_str(), 0755);  // a folder is no manual
  wxTEST_DIALOG(window_->RunCommand(Command::kHelp),
                ExpectMessage(wxID_OK, "The user manual was not found. It was looked for in these places:\n" + work_ +
                                           "beside/manual/index.html\n" + work_ +
                                           "share/doc/pictavon/manual/index.html"));
  EXPECT_EQ(Opened(1).size(), 1u) << "nothing more was opened";
}

// Help > Check For New Version asks the server that the environment names, as a
// user's window would, and a newer version opens the program's page on Yes.
TEST_F(AuxWindowsTest, CheckForNewVersionAsksTheServerTheEnvironmentNames) {
  OpenMainWindow();
  LoopbackServer server(Answer({"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n999"}));
  setenv(kUpdateUrlVariable, server.Url().c_str(), 1);
  wxTEST_DIALOG({
    window_->RunCommand(Command::kUpdates);
    unsetenv(kUpdateUrlVariable);
    EXPECT_TRUE(WaitFor([&] { return !window_->UpdateCheckRunning(); }));
  }, wxExpectModal<MessageBox>(wxID_YES).Describe("a new version"));
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.request().rfind("GET /files/quillmer.dat HTTP/1.0\r\n", 0), 0u) << server.request();
  EXPECT_EQ(Opened(1), std::vector<std::string>{kProgramPage});
}

// A server that accepts and never answers: the window stays drawn and answers keys while
// the check waits, shows the busy cursor meanwhile, and shows the outcome once the check
// gives up; a window closed while its check waits is gone safely and shows nothing.
TEST_F(AuxWindowsTest, CheckForNewVersionAgainstASilentServerLeavesTheWindowAnswering) {
  OpenMainWindow();
  ASSERT_TRUE(WaitFor([&] { return window_->IsShownOnScreen(); }));
  LoopbackServer server(AnswerThenHold(""));
  setenv(kUpdateUrlVariable, server.Url().c_str(), 1);
  window_->SetUpdateTimeLimit(std::chrono::milliseconds(3000));

  using Clock = std::chrono::steady_clock;
  Clock::time_point answered_at{};
  bool answered_while_checking = false;
  window_->Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& event) {
    if (answered_at == Clock::time_point{}) {
      answered_at = Clock::now();
      answered_while_checking = window_->UpdateCheckRunning();
    }
    event.Skip();
  });
  wxUIActionSimulator sim;
  wxListCtrl* list = window_->file_list();
  sim.MouseMove(list->ClientToScreen(wxPoint(list->GetClientSize().x / 2, list->GetClientSize().y / 2)));
  list->SetFocus();
  ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == list; }));

  const Clock::time_point started = Clock::now();
  window_->RunCommand(Command::kUpdates);
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1000)) << "the command waited for the server";
  EXPECT_TRUE(window_->UpdateCheckRunning());
  EXPECT_TRUE(wxIsBusy());
  ASSERT_TRUE(WaitFor([&] { return server.connections() == 1; }));
  const Clock::time_point key_sent = Clock::now();
  sim.Char(WXK_SHIFT);
  ASSERT_TRUE(WaitFor([&] { return answered_at != Clock::time_point{}; }, 2000)) << "the key went unanswered";
  EXPECT_TRUE(answered_while_checking);
  std::printf("key answered %lld ms after it was sent, while the check waited\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(answered_at - key_sent).count()));
  // A second command while the check waits starts no second check.
  window_->RunCommand(Command::kUpdates);

  mkdir(PICTAVON_SCREENSHOT_DIR, 0755);
  GrabWindow(window_).SaveFile(std::string(PICTAVON_SCREENSHOT_DIR) + "/update-check-waiting.png", wxBITMAP_TYPE_PNG);

  wxTEST_DIALOG(EXPECT_TRUE(WaitFor([&] { return !window_->UpdateCheckRunning(); }, 10000)),
                ExpectMessage(wxID_OK, CatalogueText("Msg", "Internet connection problems")));
  EXPECT_FALSE(wxIsBusy());
  EXPECT_TRUE(server.WaitUntilServed(1));
  EXPECT_EQ(server.connections(), 1);

  // Closed while the check waits: the check ends apart at its time limit and shows nothing
  // (an unexpected box fails the test).
  window_->RunCommand(Command::kUpdates);
  ASSERT_TRUE(WaitFor([&] { return server.connections() == 2; }));
  CloseMainWindow();
  EXPECT_FALSE(wxIsBusy());
  EXPECT_TRUE(server.WaitUntilServed(2));
  WaitFor([] { return false; }, 300);
  unsetenv(kUpdateUrlVariable);
}

}  // namespace
}  // namespace pictavon::test
