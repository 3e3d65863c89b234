// The test program of the desktop face: one wx application for all tests, without a
// running main loop; tests process events themselves.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/modalhook.h>

#include "desktop_fixture.h"
#include "engine/pipeline.h"
#include "text/catalogue.h"

namespace pictavon::test {

namespace {
// Counts GLib messages at critical level over the whole run, for GtkCriticalCount to report;
// atomic so increments need no lock.
std::atomic<int> gtk_criticals{0};

// Installed as the GLib log writer: it counts criticals, then passes every message on to GLib's
// standard stream writer, so output stays as before.
GLogWriterOutput CountCriticals(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  if (level & G_LOG_LEVEL_CRITICAL) ++gtk_criticals;
  return g_log_writer_standard_streams(level, fields, n, nullptr);
}

// Any dialog that a test does not answer fails the test instead of waiting for ever.
class UnexpectedDialogs final : public wxModalDialogHook {
 protected:
  // A hook whose Enter returns something other than wxID_NONE makes ShowModal return that value
  // without showing the dialog, so no test blocks on it while no main loop runs.
  int Enter(wxDialog* dialog) override {
    ADD_FAILURE() << "unexpected dialog: " << dialog->GetTitle().utf8_string();
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

// Turns a failed wx assertion into a gtest failure reported at the assertion's own file and line.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_string().c_str(), line)
      << "wx assertion in " << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
}
// Set only while RUN_ALL_TESTS runs, so DialogsShown does nothing outside that span.
UnexpectedDialogs* unexpected_dialogs = nullptr;
}  // namespace

int GtkCriticalCount() { return gtk_criticals; }

// While a DialogsShown lives, dialogs are allowed: the hook is unregistered here and registered
// again by the destructor.
DialogsShown::DialogsShown() {
  if (unexpected_dialogs) unexpected_dialogs->Unregister();
}

DialogsShown::~DialogsShown() {
  if (unexpected_dialogs) unexpected_dialogs->Register();
}

}  // namespace pictavon::test

// Order matters: gtest strips its own flags from argv before wx sees it, and the log writer goes
// in before wx starts GTK, so criticals raised during start-up are counted too.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  g_log_set_writer_func(pictavon::test::CountCriticals, nullptr, nullptr);
  wxApp::SetInstance(new wxApp);
  // wxEntryStart returns false when GTK cannot open a display.
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "no display: the desktop tests need an X server (run them under xvfb-run)\n");
    return 1;
  }
  wxTheApp->CallOnInit();
  wxInitAllImageHandlers();
  wxSetAssertHandler(pictavon::test::FailOnAssert);
  // SetActiveTarget hands back the previous log target, which is deleted here; wx log messages
  // then go to stderr rather than to message boxes.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  pictavon::test::UnexpectedDialogs unexpected;
  // Registered after wx is initialised and unregistered before main returns, because the hook
  // lives on main's stack.
  unexpected.Register();
  pictavon::test::unexpected_dialogs = &unexpected;
  pictavon::LoadTextCatalogue();
  pictavon::InitialiseEngine();
  // The text catalogue and the engine are set up once and serve every test.
  const int status = RUN_ALL_TESTS();
  pictavon::test::unexpected_dialogs = nullptr;
  unexpected.Unregister();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}
