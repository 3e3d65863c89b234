// The desktop conversion: the checks before a run with their warnings and status texts,
// the progress window of a run (its end texts, the stop question, the files that were
// not converted), in a real window.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/timer.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <chrono>
#include <vector>

#include <wx/uiaction.h>

#include "desktop_fixture.h"
#include "engine/conversion_state.h"
#include "input/input_list.h"
#include "settings/settings.h"
#include "ui/conversion_window.h"
#include "ui/list_progress.h"

namespace pictavon::test {
namespace {


// A dialog of the given name; act runs on it before it would be shown.
class ExpectNamedDialog final : public wxExpectModalBase<wxDialog, ExpectNamedDialog> {
 public:
  ExpectNamedDialog(std::string name, std::function<void(wxDialog*)> act)
      : name_(std::move(name)), act_(std::move(act)) {}

 protected:
  int OnInvoked(wxDialog* dialog) const override {
    EXPECT_EQ(dialog->GetName().utf8_string(), name_);
    act_(dialog);
    return wxID_CLOSE;
  }

 private:
  std::string name_;
  std::function<void(wxDialog*)> act_;
};

wxWindow* ConversionWindow() { return TopWindowNamed(kConversionWindowName); }

// Files the worker has taken so far.
int TakenFiles() {
  ProgressState& progress = TheProgressState();
  std::lock_guard<std::mutex> guard(progress.lock);
  return progress.processed_count;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ConversionWindowTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    TheSettings().output_format = "png";
  }

  void Open() {
    OpenMainWindow();
    window_->NewCommand();
  }

  // Makes folder the chosen output folder, as a choice in the folder box does.
  void ChooseOutputFolder(const std::string& folder) {
    PushRecentOutFolder(TheSettings(), folder);
    TheConversionState().output_folder = folder;
    window_->FillOutFolderBox();
  }

  // n copies of a fixture picture in folder.
  std::vector<std::string> Copies(const std::string& folder, const std::string& fixture, int n,
                                  const std::string& stem) {
    mkdir(folder.c_str(), 0755);
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
      paths.push_back(folder + stem + std::to_string(i + 1) + ".jpg");
      CopyFixture(fixture, paths.back());
    }
    return paths;
  }

  // n copies of a 3000 x 2000 photo-sized JPEG: slow enough that a run of a few of them
  // is caught while it goes on, also in a sanitizer build.
  std::vector<std::string> BigPictures(const std::string& folder, int n, const std::string& stem) {
    mkdir(folder.c_str(), 0755);
    wxImage picture(3000, 2000);
    unsigned char* rgb = picture.GetData();
    for (int y = 0; y < 2000; ++y)
      for (int x = 0; x < 3000; ++x, rgb += 3) {
        rgb[0] = static_cast<unsigned char>(x * 255 / 2999);
        rgb[1] = static_cast<unsigned char>(y * 255 / 1999);
        rgb[2] = static_cast<unsigned char>((x ^ y) & 0xFF);
      }
    const std::string first = folder + stem + "1.jpg";
    picture.SaveFile(wxString::FromUTF8(first), wxBITMAP_TYPE_JPEG);
    std::vector<std::string> paths = {first};
    const std::string bytes = ReadFile(first);
    for (int i = 2; i <= n; ++i) {
      paths.push_back(folder + stem + std::to_string(i) + ".jpg");
      WriteFile(paths.back(), bytes);
    }
    return paths;
  }

  // What the progress window showed when the run had ended.
  struct EndState {
    std::string title;
    std::string label;
    int bar = -1;
    int bar_range = -1;
    bool failed_button = false;
  };

  // Waits for the end of the run in the progress window, takes its state, lets
  // on_end act on the window, and dismisses it with OK.
  std::function<bool()> FinishWhenEnded(EndState& state, std::function<void(wxWindow*)> on_end = nullptr) {
    return [&state, on_end] {
      wxWindow* progress = ConversionWindow();
      if (!progress) return false;
      auto* ok = Part<wxButton>(progress, "ok");
      if (!ok || !ok->IsEnabled()) return false;
      state.title = progress->GetLabel().utf8_string();
      state.label = Part<wxStaticText>(progress, "label")->GetLabel().utf8_string();
      state.bar = Part<wxGauge>(progress, "bar")->GetValue();
      state.bar_range = Part<wxGauge>(progress, "bar")->GetRange();
      state.failed_button = Part<wxButton>(progress, "failed")->IsShown();
      if (on_end) on_end(progress);
      Click(ok);
      return true;
    };
  }
};

TEST(ShortenMiddle, KeepsEqualPartsAroundTheDots) {
  const struct {
    std::string text;
    int maximum;
    std::string expected;
  } cases[] = {
      {"", 5, ""},
      {"short", 5, "short"},
      {"abcdefghij", 9, "abc...hij"},
      {"abcdefghij", 8, "ab...ij"},  // (8 - 3) / 2 = 2 on each side
      {"/home/user/photos/2024/holiday/IMG_0001.jpg", 23, "/home/user...G_0001.jpg"},  // 10 and 10
      {"ééééé-üüüüü", 9, "ééé...üüü"},  // characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(ShortenMiddle(c.text, c.maximum), c.expected) << c.text;
}

TEST_F(ConversionWindowTest, EachCheckWarnsWithItsTextAndStatusAndConvertsNothing) {
  Open();
  const std::string out = work_ + "out/";
  mkdir(out.c_str(), 0755);
  const std::string a_file = work_ + "plain-file";
  WriteFile(a_file, "x");
  const std::vector<std::string> photos = Copies(work_ + "in/", "jpeg/tiny-1x1.jpg", 2, "photo");
  const std::string stopped = "Conversion stopped";
  const std::string preparing = "Preparing...";

  const struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string message;
    std::string status;
  } cases[] = {
      {"empty list", [&] {},
       "No input file(s) found. Please, add valid file(s) and try again!", stopped},
      {"empty output folder",
       [&] {
         AddFiles(photos);
         window_->out_folder_box()->SetSelection(wxNOT_FOUND);
       },
       "The output folder's field is empty. Please, select existed output folder and try again!", stopped},
      {"output folder that is a file", [&] { ChooseOutputFolder(a_file); },
       "The following output folder is invalid or doesn't exist:\r\n" + a_file +
           "/\r\n\r\nPlease, correct the output path and try again!",
       stopped},
      {"width 0",
       [&] {
         ChooseOutputFolder(out);
         TheSettings().do_image_resize = 1;
         TheSettings().image_width = 0;
       },
       "Invalid resize width value!", stopped},
      {"height 0",
       [&] {
         TheSettings().image_width = 100;
         TheSettings().image_height = 0;
       },
       "Invalid resize height value!", stopped},
      {"font that does not exist",
       [&] {
         TheSettings().do_image_resize = 0;
         TheSettings().do_watermark = 1;
         TheSettings().font = "No Such Typeface Anywhere";
       },
       "Unable to load selected font for a watermark: No Such Typeface Anywhere", preparing},
      {"empty watermark picture",
       [&] {
         TheSettings().do_watermark = 2;
         TheSettings().image = "";
       },
       "Selected watermark image is invalid/empty!", preparing},
      {"missing watermark picture",
       [&] { TheSettings().image = work_ + "missing.png"; },
       "Unable to load selected file as a watermark image: " + work_ + "missing.png", preparing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    const std::string history = TheSettings().recent_out_folders;
    wxTEST_DIALOG(StartConversion(window_), ExpectMessage(wxID_OK, c.message));
    EXPECT_EQ(window_->StatusText(), c.status);
    EXPECT_EQ(TheSettings().recent_out_folders, history);
    EXPECT_EQ(ConversionWindow(), nullptr);
  }
  EXPECT_TRUE(FilesIn(out).empty());
}

// Escape closes the progress window once the run has ended, as OK does.
TEST_F(ConversionWindowTest, EscapeClosesTheFinishedProgressWindow) {
  Open();
  AddFiles(Copies(work_ + "in/", "jpeg/subsampling-420.jpg", 2, "photo"));
  const std::string out = work_ + "out/";
  mkdir(out.c_str(), 0755);
  ChooseOutputFolder(out);
  bool escape_sent = false;
  std::chrono::steady_clock::time_point sent_at;
  bool fallback = false;
  Stepper stepper([&] {
    wxWindow* progress = ConversionWindow();
    if (!progress) return false;
    auto* ok = Part<wxButton>(progress, "ok");
    if (!ok || !ok->IsEnabled()) return false;
    if (!escape_sent) {
      ok->SetFocus();
      wxUIActionSimulator().Char(WXK_ESCAPE);
      escape_sent = true;
      sent_at = std::chrono::steady_clock::now();
      return false;
    }
    // Still open long after the key: end the run's window so that the test ends.
    if (std::chrono::steady_clock::now() - sent_at < std::chrono::seconds(5)) return false;
    fallback = true;
    Click(ok);
    return true;
  });
  StartConversion(window_);
  EXPECT_TRUE(escape_sent);
  EXPECT_FALSE(fallback) << "Escape did not close the finished progress window";
  EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"photo1.png", "photo2.png"}));
}

// With a window manager, the list of the files not converted opens centred on the
// progress window that it belongs to.
TEST_F(ConversionWindowTest, TheListOfFilesNotConvertedOpensCentredOnTheProgressWindow) {
  WindowManager manager;
  if (!manager.Ready()) GTEST_SKIP() << "no window manager (openbox)";
  Open();
  std::vector<std::string> inputs = Copies(work_ + "in/", "jpeg/subsampling-420.jpg", 1, "good");
  const std::string damaged = work_ + "in/damaged.jpg";
  CopyFixture("jpeg/header-then-garbage.jpg", damaged);
  inputs.push_back(damaged);
  AddFiles(inputs);
  const std::string out = work_ + "out/";
  mkdir(out.c_str(), 0755);
  ChooseOutputFolder(out);

  EndState end;
  wxRect progress_rect;
  wxRect list_rect;
  Stepper stepper(FinishWhenEnded(end, [&](wxWindow* progress) {
    progress_rect = SettledOuterRectangle(progress->GetLabel().utf8_string());
    wxTEST_DIALOG(Click(Part<wxButton>(progress, "failed")),
                  ExpectNamedDialog(kFailedFilesName, [&](wxDialog* dialog) {
                    // Shown as it would be, measured, and hidden again.
                    dialog->Show();
                    list_rect = SettledOuterRectangle(dialog->GetTitle().utf8_string());
                    dialog->Hide();
                  }));
  }));
  StartConversion(window_);
  ASSERT_TRUE(end.failed_button);
  ASSERT_FALSE(progress_rect.IsEmpty());
  ASSERT_FALSE(list_rect.IsEmpty());
  const wxPoint progress_centre(progress_rect.x + progress_rect.width / 2, progress_rect.y + progress_rect.height / 2);
  const wxPoint list_centre(list_rect.x + list_rect.width / 2, list_rect.y + list_rect.height / 2);
  // Within the height of a title bar: the frames of the two windows may differ.
  EXPECT_LE(std::abs(list_centre.x - progress_centre.x), 2) << list_rect.x << " against " << progress_rect.x;
  EXPECT_LE(std::abs(list_centre.y - progress_centre.y), 30) << list_rect.y << " against " << progress_rect.y;
}

TEST_F(ConversionWindowTest, TenFilesOfWhichTwoAreDamagedAndTheListOfTheTwo) {
  Open();
  std::vector<std::string> inputs = Copies(work_ + "in/", "jpeg/subsampling-420.jpg", 8, "good");
  const std::string damaged1 = work_ + "in/damaged1.jpg";
  const std::string damaged2 = work_ + "in/damaged2.jpg";
  CopyFixture("jpeg/header-then-garbage.jpg", damaged1);
  CopyFixture("jpeg/text-named.jpg", damaged2);
  inputs.insert(inputs.begin() + 3, damaged1);
  inputs.push_back(damaged2);
  AddFiles(inputs);
  const std::string out = work_ + "out/";
  mkdir(out.c_str(), 0755);
  ChooseOutputFolder(out);

  EndState end;
  std::vector<std::string> failed_rows;
  const std::string saved = work_ + "retry.txt";
  Stepper stepper(FinishWhenEnded(end, [&](wxWindow* progress) {
    // The list of the files that were not converted, saved as a list file.
    wxTEST_DIALOG(Click(Part<wxButton>(progress, "failed")),
                  ExpectNamedDialog(kFailedFilesName, [&](wxDialog* dialog) {
                    auto* list = dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("listCtrl", dialog));
                    ASSERT_NE(list, nullptr);
                    std::string rows_with_reasons;
                    for (long i = 0; i < list->GetItemCount(); ++i) {
                      failed_rows.push_back(list->GetItemText(i).utf8_string());
                      EXPECT_FALSE(list->GetItemText(i, 1).empty()) << "no reason for row " << i;
                      rows_with_reasons += failed_rows.back() + "\t" + list->GetItemText(i, 1).utf8_string() + "\r\n";
                    }
                    // Copy puts each file and its reason on the clipboard, a line each.
                    Click(dynamic_cast<wxButton*>(dialog->FindWindow(wxID_COPY)));
                    EXPECT_EQ(ClipboardText(), rows_with_reasons);
                    Click(dynamic_cast<wxButton*>(dialog->FindWindow(wxID_SAVEAS)));
                  }));
  }));
  choosers_->save_answers.push_back(saved);
  StartConversion(window_);

  EXPECT_EQ(end.label, "Files converted: 8 of 10");
  EXPECT_EQ(end.title, "Conversion complete (10/10)");
  EXPECT_EQ(end.bar_range, 11);
  EXPECT_EQ(end.bar, 11);
  EXPECT_TRUE(end.failed_button);
  EXPECT_EQ(window_->StatusText(), "Conversion complete");
  std::vector<std::string> expected_outputs;
  for (int i = 1; i <= 8; ++i) expected_outputs.push_back("good" + std::to_string(i) + ".png");
  std::sort(expected_outputs.begin(), expected_outputs.end());
  EXPECT_EQ(FilesIn(out), expected_outputs);
  // The two, in the order the run took them (the list's conversion order).
  std::vector<std::string> failed_sorted = failed_rows;
  std::sort(failed_sorted.begin(), failed_sorted.end());
  ASSERT_EQ(failed_sorted, (std::vector<std::string>{damaged1, damaged2}));
  // The output folder went to the head of the history.
  EXPECT_EQ(RecentOutFolderAt(TheSettings(), 0), out);

  // The saved list holds just the two; importing it adds exactly those.
  EXPECT_EQ(ReadFile(saved), "\xEF\xBB\xBF" + failed_rows[0] + "\r\n" + failed_rows[1] + "\r\n");
  window_->NewCommand();
  choosers_->file_answers = {{saved}};
  ASSERT_TRUE(ImportInputFiles(window_));
  std::vector<std::string> rows;
  for (long i = 0; i < window_->file_list()->GetItemCount(); ++i)
    rows.push_back(window_->file_list()->GetItemText(i).utf8_string());
  EXPECT_EQ(rows, failed_rows);
}

TEST_F(ConversionWindowTest, StopQuestionNoGoesOnAndYesStopsAfterTheFilesInHand) {
  Open();
  const std::vector<std::string> inputs = BigPictures(work_ + "in/", 8, "big");
  AddFiles(inputs);
  const std::string out = work_ + "out/";
  mkdir(out.c_str(), 0755);
  ChooseOutputFolder(out);

  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "Yes" : "No");
    for (const std::string& name : FilesIn(out)) std::remove((out + name).c_str());
    EndState end;
    bool asked = false;
    const auto finish = FinishWhenEnded(end);
    Stepper stepper([&] {
      wxWindow* progress = ConversionWindow();
      if (!asked) {
        // Close the window while the first files are converted.
        if (!progress || TakenFiles() < 1) return false;
        asked = true;
        progress->Close();
        return false;
      }
      return finish();
    });
    wxTEST_DIALOG(StartConversion(window_),
                  ExpectMessage(stop ? wxID_YES : wxID_NO, "Do you want to break the conversion?"));
    ASSERT_TRUE(asked);
    const std::vector<std::string> written = FilesIn(out);
    for (const std::string& name : written) EXPECT_NE(name.front(), '.') << "temporary file left: " << name;
    if (stop) {
      EXPECT_EQ(end.label, "Conversion stopped");
      EXPECT_EQ(window_->StatusText(), "Conversion stopped");
      EXPECT_GE(written.size(), 1u);
      EXPECT_LT(written.size(), 8u);
    } else {
      EXPECT_EQ(end.label, "Files converted: 8 of 8");
      EXPECT_EQ(written.size(), 8u);
    }
  }
}

TEST_F(ConversionWindowTest, ScreenshotDuringARun) {
  Open();
  const std::string long_folder = work_ + "a folder with a rather long name for the label/holiday 2024/";
  mkdir((work_ + "a folder with a rather long name for the label/").c_str(), 0755);
  AddFiles(BigPictures(long_folder, 4, "photo-with-a-long-name-"));
  const std::string out = work_ + "out/";
  mkdir(out.c_str(), 0755);
  ChooseOutputFolder(out);

  EndState end;
  bool grabbed = false;
  std::string label_during;
  int label_width = 0;
  const auto finish = FinishWhenEnded(end);
  bool held = false;
  Stepper stepper([&] {
    wxWindow* progress = ConversionWindow();
    if (!held) {
      // Once the worker has taken a file, hold it before its next one, so that the
      // window is caught mid-run.
      if (!progress || TakenFiles() < 1) return false;
      held = true;
      TheProgressState().paused = true;
      return false;
    }
    if (!grabbed) {
      if (!progress || Part<wxGauge>(progress, "bar")->GetValue() < 1) return false;
      TheProgressState().paused = false;
      auto* label = Part<wxStaticText>(progress, "label");
      label_during = label->GetLabel().utf8_string();
      label_width = label->GetTextExtent(label->GetLabel()).GetWidth();
      wxImage picture = GrabWindow(progress);
      mkdir(PICTAVON_SCREENSHOT_DIR, 0755);
      picture.SaveFile(std::string(PICTAVON_SCREENSHOT_DIR) + "/progress-window.png", wxBITMAP_TYPE_PNG);
      grabbed = true;
      return false;
    }
    return finish();
  });
  StartConversion(window_);
  EXPECT_TRUE(grabbed);
  // The long path is shown as its start, "..." and its end, within the label's width.
  EXPECT_NE(label_during.find("..."), std::string::npos) << label_during;
  EXPECT_EQ(label_during.rfind(long_folder.substr(0, 8), 0), 0u) << label_during;
  EXPECT_TRUE(label_during.ends_with(".jpg")) << label_during;
  EXPECT_LE(label_width, 280);
  EXPECT_EQ(end.label, "Files converted: 4 of 4");
}

}  // namespace
}  // namespace pictavon::test
