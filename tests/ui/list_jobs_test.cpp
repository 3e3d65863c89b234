// List files in the desktop face: export of the list's rows, import of a list file, with
// their progress window, questions and status texts, in a real window.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "platform/files.h"
#include "engine/conversion_state.h"
#include "ui/list_progress.h"

namespace pictavon::test {
namespace {

using ListJobsTest = DesktopTest;

const char kFilter[] = "Text Files|*.txt;*.lst|All Files (*.*)|*.*";
const char kBom[] = "\xEF\xBB\xBF";

wxWindow* ListProgressWindow() { return TopWindowNamed(kListProgressName); }

std::vector<std::string> Rows(wxListCtrl* list) {
  std::vector<std::string> rows;
  for (long i = 0; i < list->GetItemCount(); ++i) rows.push_back(list->GetItemText(i).utf8_string());
  return rows;
}

TEST_F(ListJobsTest, ExportWritesTheRowsAndImportAddsThemAgain) {
  OpenMainWindow();
  window_->NewCommand();
  const std::vector<std::string> files = MakeFiles(work_ + "in/", 3);
  AddFiles(files);

  choosers_->save_answers = {work_ + "mylist"};  // no extension: ".txt" is added
  EXPECT_TRUE(ExportInputFiles(window_));
  EXPECT_EQ(choosers_->titles.back(), "Export Input Files");
  EXPECT_EQ(choosers_->filters.back(), kFilter);
  EXPECT_EQ(ReadFile(work_ + "mylist.txt"), kBom + files[0] + "\r\n" + files[1] + "\r\n" + files[2] + "\r\n");
  EXPECT_EQ(window_->StatusText(), "Export complete, entries saved: 3");

  window_->NewCommand();
  choosers_->file_answers = {{work_ + "mylist.txt"}};
  EXPECT_TRUE(ImportInputFiles(window_));
  EXPECT_EQ(choosers_->titles.back(), "Import Input Files From A List");
  EXPECT_EQ(Rows(window_->file_list()), files);
  EXPECT_EQ(window_->StatusText(), "Import complete, new files added: 3");
}

// An exported list gets the permissions any new file of the user gets (the umask's),
// and a list it replaces keeps its own.
TEST_F(ListJobsTest, AnExportedListFollowsTheUmaskAndAReplacedOneKeepsItsMode) {
  OpenMainWindow();
  window_->NewCommand();
  AddFiles(MakeFiles(work_ + "in/", 2));
  struct Case {
    const char* name;
    mode_t umask_value;
    int existing_mode;  // -1: no file yet (an existing one is empty: replaced without a question)
    mode_t mode;
  };
  const Case cases[] = {
      {"new.txt", 022, -1, 0644},      {"private.txt", 077, -1, 0600}, {"group.txt", 002, -1, 0664},
      {"replaced.txt", 022, 0640, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = work_ + c.name;
    if (c.existing_mode >= 0) {
      WriteFile(path, "");
      chmod(path.c_str(), static_cast<mode_t>(c.existing_mode));
    }
    const mode_t before = umask(c.umask_value);
    choosers_->save_answers = {path};
    EXPECT_TRUE(ExportInputFiles(window_));
    umask(before);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
}

TEST_F(ListJobsTest, ExportAsksBeforeReplacingAFileAndWarnsOnAnEmptyList) {
  OpenMainWindow();
  window_->NewCommand();

  // An empty list: a warning, and no chooser.
  wxTEST_DIALOG(EXPECT_FALSE(ExportInputFiles(window_)),
                ExpectMessage(wxID_OK, "No input file(s) found. Please, add valid file(s) and try again!"));
  EXPECT_TRUE(choosers_->titles.empty());

  AddFiles(MakeFiles(work_ + "in/", 2));
  const std::string kept = work_ + "kept.lst";
  WriteFile(kept, "an earlier list\r\n");
  choosers_->save_answers = {kept};
  wxTEST_DIALOG(EXPECT_FALSE(ExportInputFiles(window_)), wxExpectModal<MessageBox>(wxID_NO));
  EXPECT_EQ(ReadFile(kept), "an earlier list\r\n");

  // Yes replaces it; an existing empty file is replaced without a question.
  choosers_->save_answers = {kept};
  wxTEST_DIALOG(EXPECT_TRUE(ExportInputFiles(window_)), wxExpectModal<MessageBox>(wxID_YES));
  EXPECT_EQ(ReadFile(kept).rfind(kBom, 0), 0u);
  const std::string empty = work_ + "empty.txt";
  WriteFile(empty, "");
  choosers_->save_answers = {empty};
  EXPECT_TRUE(ExportInputFiles(window_));
  EXPECT_EQ(ReadFile(empty), ReadFile(kept));
}

TEST_F(ListJobsTest, ImportOfAThousandLinesAndTheWindowsPause) {
  OpenMainWindow();
  window_->NewCommand();
  std::vector<std::string> files = MakeFiles(work_ + "in/", 999);
  std::string text;
  for (const std::string& file : files) text += file + "\n";
  text += work_ + "in/gone.jpg\n";  // names nothing: skipped, not counted
  const std::string list = work_ + "thousand.txt";
  WriteFile(list, text);

  int range = 0;
  Stepper stepper([&] {
    if (wxWindow* progress = ListProgressWindow()) {
      range = dynamic_cast<wxGauge*>(wxWindow::FindWindowByName("bar", progress))->GetRange();
      return true;
    }
    return false;
  });
  choosers_->file_answers = {{list}};
  EXPECT_TRUE(ImportInputFiles(window_));
  EXPECT_EQ(range, 1001);  // the line feeds and one
  EXPECT_EQ(window_->StatusText(), "Import complete, new files added: 999");
  EXPECT_EQ(window_->file_list()->GetItemCount(), 999);

  // The window stays 700 ms after the job, also when the job ends at once.
  const std::string one = work_ + "one.txt";
  WriteFile(one, files.front() + "\r\n");
  choosers_->file_answers = {{one}};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ImportInputFiles(window_));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kListJobPauseMs));
  EXPECT_EQ(window_->StatusText(), "Import complete, new files added: 0");

  // A list file beyond the bound is refused with an error, and nothing is read.
  const std::string huge = work_ + "huge.txt";
  WriteFile(huge, "");
  ASSERT_EQ(truncate(huge.c_str(), kMaxListFileBytes + 1), 0);
  choosers_->file_answers = {{huge}};
  const int rows = window_->file_list()->GetItemCount();
  wxTEST_DIALOG(EXPECT_FALSE(ImportInputFiles(window_)),
                ExpectMessage(wxID_OK, "The list file " + huge + " is larger than 64 MiB; split it into several lists."));
  EXPECT_EQ(window_->file_list()->GetItemCount(), rows);

  // A cancelled chooser and an empty file end the command silently.
  choosers_->file_answers = {};
  EXPECT_FALSE(ImportInputFiles(window_));
  WriteFile(work_ + "empty.txt", "");
  choosers_->file_answers = {{work_ + "empty.txt"}};
  EXPECT_FALSE(ImportInputFiles(window_));
}

TEST_F(ListJobsTest, StoppedImportKeepsTheFilesAddedSoFar) {
  OpenMainWindow();
  window_->NewCommand();
  // Each line names the same folder: the first adds its files, every other one walks it again.
  MakeFiles(work_ + "in/", 500);
  std::string text;
  for (int i = 0; i < 200; ++i) text += work_ + "in/\r\n";
  const std::string list = work_ + "folders.txt";
  WriteFile(list, text);

  bool asked = false;
  Stepper stepper([&] {
    wxWindow* progress = ListProgressWindow();
    if (!progress) return false;
    if (dynamic_cast<wxGauge*>(wxWindow::FindWindowByName("bar", progress))->GetValue() < 1) return false;
    asked = true;
    progress->Close();
    return true;
  });
  choosers_->file_answers = {{list}};
  wxTEST_DIALOG(EXPECT_TRUE(ImportInputFiles(window_)),
                wxExpectModal<MessageBox>(wxID_YES).Describe("Do you want to break the import?"));
  ASSERT_TRUE(asked);
  EXPECT_EQ(window_->StatusText(), "Import stopped");
  EXPECT_EQ(window_->file_list()->GetItemCount(), 500);
}

}  // namespace
}  // namespace pictavon::test
