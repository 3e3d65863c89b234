// The main window in a real X server: layout, the output folder box, the commands as a
// user gives them, drops, and what is kept at the end.
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/bmpcbox.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "desktop_fixture.h"
#include "engine/conversion_state.h"
#include "engine/input_list.h"
#include "input/input_list.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "cli/version.h"
#include "text/catalogue.h"
#include "ui/aux_windows.h"
#include "ui/desktop.h"
#include "ui/dialogs.h"


namespace pictavon::test {
namespace {

using MainWindowTest = DesktopTest;

std::vector<std::string> Rows(wxListCtrl* list) {
  std::vector<std::string> rows;
  for (long i = 0; i < list->GetItemCount(); ++i) rows.push_back(list->GetItemText(i).utf8_string());
  return rows;
}

std::vector<long> SelectedRows(wxListCtrl* list) {
  std::vector<long> rows;
  for (long i = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    rows.push_back(i);
  return rows;
}

void PutOnClipboard(const std::string& text) {
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
    wxTheClipboard->Close();
  }
}

// Clicks at the middle of a row of the list, as a user does.
void ClickRow(wxUIActionSimulator& sim, wxListCtrl* list, long row, int modifiers = wxMOD_NONE) {
  wxRect rect;
  list->GetItemRect(row, rect);
  const wxPoint at = list->ClientToScreen(wxPoint(rect.x + 40, rect.y + rect.height / 2));
  sim.MouseMove(at);
  ProcessEvents();
  if (modifiers & wxMOD_CONTROL) sim.KeyDown(WXK_CONTROL);
  sim.MouseClick();
  if (modifiers & wxMOD_CONTROL) sim.KeyUp(WXK_CONTROL);
  ProcessEvents();
}

// Which of the window's controls overlap each other, by name.
std::string Overlaps(MainWindow* w) {
  const std::vector<std::pair<std::string, wxWindow*>> controls = {
      {"list", w->file_list()},           {"folder label", w->out_folder_label()},
      {"folder box", w->out_folder_box()}, {"format label", w->out_format_label()},
      {"format box", w->out_format_box()}, {"folder button", w->out_folder_bar()},
      {"format button", w->out_format_bar()}, {"convert", w->convert_button()},
  };
  std::string found;
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j)
      if (controls[i].second->GetRect().Intersects(controls[j].second->GetRect()))
        found += controls[i].first + " / " + controls[j].first + "; ";
  return found;
}

TEST_F(MainWindowTest, SimulatedInputReachesTheServer) {
  // Without the XTEST extension simulated input does nothing and says nothing.
  OpenMainWindow();
  wxUIActionSimulator sim;
  sim.MouseMove(123, 77);
  EXPECT_TRUE(WaitFor([] { return wxGetMousePosition() == wxPoint(123, 77); }));
}

TEST_F(MainWindowTest, LayoutFollowsTheWidthAndGivesEveryControlItsHeight) {
  OpenMainWindow();
  window_->SetClientSize(800, 600);
  ASSERT_TRUE(WaitFor([&] { return window_->convert_button()->GetPosition().x == 690; }));
  EXPECT_EQ(window_->out_folder_bar()->GetPosition().x, 686);
  EXPECT_EQ(window_->out_format_bar()->GetPosition().x, 686);
  EXPECT_EQ(window_->file_list()->GetSize().GetWidth(), 670);
  EXPECT_EQ(window_->out_folder_box()->GetSize().GetWidth(), 670);
  EXPECT_EQ(window_->out_format_box()->GetSize().GetWidth(), 670);
  EXPECT_EQ(window_->file_list()->GetColumnWidth(0), 640);

  // At the largest and the smallest size: nothing clipped, nothing overlapping, the
  // output rows at the bottom of the panel and the list taking the rest.
  for (const wxSize size : {wxSize(800, 600), wxSize(510, 330)}) {
    window_->SetClientSize(size);
    ASSERT_TRUE(WaitFor([&] { return window_->file_list()->GetSize().GetWidth() == size.GetWidth() - 130; }));
    SCOPED_TRACE(size.GetHeight());
    for (wxWindow* control : {static_cast<wxWindow*>(window_->out_folder_box()),
                              static_cast<wxWindow*>(window_->out_format_box()),
                              static_cast<wxWindow*>(window_->out_folder_label())})
      EXPECT_GE(control->GetSize().GetHeight(), control->GetBestSize().GetHeight());
    EXPECT_EQ(Overlaps(window_), "");
    const wxRect format = window_->out_format_box()->GetRect();
    EXPECT_LE(format.GetBottom(), window_->main_panel()->GetClientSize().GetHeight());
    EXPECT_GT(format.GetBottom(), window_->main_panel()->GetClientSize().GetHeight() - 20);
    EXPECT_GE(window_->file_list()->GetSize().GetHeight(), 40);
  }

  window_->SetClientSize(300, 200);
  ProcessEvents();
  EXPECT_GE(window_->GetClientSize().GetWidth(), 510);
  EXPECT_GE(window_->GetClientSize().GetHeight(), 330);
}

TEST_F(MainWindowTest, ToolBarIconsFollowTheUiSize) {
  const struct {
    int ui_size;
    int pixels;
  } cases[] = {{4, 64}, {0, 16}, {7, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ui_size);
    TheSettings().ui_size = c.ui_size;
    OpenMainWindow();
    EXPECT_EQ(window_->GetToolBar()->GetToolBitmapSize(), wxSize(c.pixels, c.pixels));
    CloseMainWindow();
  }
}

TEST_F(MainWindowTest, OutputFolderBoxShowsTheHistory) {
  Settings& settings = TheSettings();
  settings.recent_out_folders = "";
  OpenMainWindow();
  wxBitmapComboBox* box = window_->out_folder_box();
  // An empty history leaves the box as it is (the start put one empty item there).
  ASSERT_EQ(box->GetCount(), 1u);
  box->Append("/kept/");
  window_->FillOutFolderBox();
  EXPECT_EQ(box->GetCount(), 2u);

  settings.recent_out_folders = "/a/\t/b/\t/c/\t/d/\t/e/";
  settings.out_folders_number = 3;
  TheConversionState().output_folder = "/b/";
  window_->FillOutFolderBox();
  ASSERT_EQ(box->GetCount(), 3u);
  EXPECT_EQ(box->GetString(2).utf8_string(), "/c/");
  EXPECT_EQ(box->GetSelection(), 1);

  // The comparison is exact: another letter case is another folder.
  TheConversionState().output_folder = "/B/";
  window_->FillOutFolderBox();
  EXPECT_EQ(box->GetSelection(), 0);
}

TEST_F(MainWindowTest, NewEmptiesTheListAndTheFolderBox) {
  TheSettings().recent_out_folders = "/out/";
  OpenMainWindow();
  AddFiles(MakeFiles(work_ + "in/", 3));
  window_->SetStatus("something else");
  wxUIActionSimulator sim;
  // Without a window manager a click gives the window the keyboard.
  ClickRow(sim, window_->file_list(), 0);
  const unsigned folders = window_->out_folder_box()->GetCount();
  sim.Char('n', wxMOD_CONTROL);
  ASSERT_TRUE(WaitFor([&] { return window_->file_list()->GetItemCount() == 0; }));
  EXPECT_EQ(window_->StatusText(), "Ready");
  EXPECT_EQ(window_->out_folder_box()->GetValue(), "");
  EXPECT_EQ(window_->out_folder_box()->GetCount(), folders);
  EXPECT_EQ(TheInputList().Size(), 0u);
}

TEST_F(MainWindowTest, ListKeysWorkOnlyAfterTheListsFirstEvent) {
  OpenMainWindow();
  const std::vector<std::string> files = MakeFiles(work_ + "in/", 5);
  AddFiles(files);
  ASSERT_EQ(window_->file_list()->GetItemCount(), 5);
  wxListCtrl* list = window_->file_list();
  for (long row = 0; row < 3; ++row) list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  list->SetFocus();
  PutOnClipboard("before");
  wxUIActionSimulator sim;

  // Before the list's first event Ctrl+C does nothing.
  sim.Char('c', wxMOD_CONTROL);
  ProcessEvents();
  EXPECT_FALSE(window_->list_shortcuts_enabled());
  EXPECT_EQ(ClipboardText(), "before");

  // Clicks select rows 0..2 (the first click is the list's first event).
  ClickRow(sim, list, 0);
  ClickRow(sim, list, 1, wxMOD_CONTROL);
  ClickRow(sim, list, 2, wxMOD_CONTROL);
  ASSERT_EQ(SelectedRows(list), (std::vector<long>{0, 1, 2}));
  sim.Char('c', wxMOD_CONTROL);
  ASSERT_TRUE(WaitFor([] { return ClipboardText() != "before"; }));
  EXPECT_EQ(ClipboardText(), files[0] + "\r\n" + files[1] + "\r\n" + files[2]);

  // Select All, then Delete of the last two of five: the new last row is selected.
  sim.Char('a', wxMOD_CONTROL);
  ASSERT_TRUE(WaitFor([&] { return SelectedRows(list).size() == 5; }));
  for (long row = 0; row < 5; ++row) list->SetItemState(row, row >= 3 ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
  ASSERT_EQ(SelectedRows(list), (std::vector<long>{3, 4}));
  sim.Char(WXK_DELETE, wxMOD_CONTROL);
  ASSERT_TRUE(WaitFor([&] { return list->GetItemCount() == 3; }));
  EXPECT_EQ(SelectedRows(list), (std::vector<long>{2}));
  EXPECT_EQ(Rows(list), (std::vector<std::string>{files[0], files[1], files[2]}));
  EXPECT_EQ(TheInputList().Size(), 3u);
  EXPECT_EQ(TheInputList().Find(files[4]), nullptr);

  // Deleting every row leaves nothing selected.
  sim.Char('a', wxMOD_CONTROL);
  ASSERT_TRUE(WaitFor([&] { return SelectedRows(list).size() == 3; }));
  sim.Char(WXK_DELETE, wxMOD_CONTROL);
  ASSERT_TRUE(WaitFor([&] { return list->GetItemCount() == 0; }));
  EXPECT_EQ(TheInputList().Size(), 0u);

  // With another control active the keys do nothing.
  AddFiles(files);
  window_->convert_button()->SetFocus();
  ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == window_->convert_button(); }));
  ASSERT_EQ(SelectedRows(list).size(), 0u);
  sim.Char('a', wxMOD_CONTROL);
  ProcessEvents();
  EXPECT_EQ(SelectedRows(list).size(), 0u);
}

TEST_F(MainWindowTest, DropsAddFilesAndImportFoldersOnce) {
  OpenMainWindow();
  const std::vector<std::string> loose = MakeFiles(work_ + "loose/", 2);
  const std::vector<std::string> tree = MakeFiles(work_ + "tree/", 3);
  MakeFiles(work_ + "tree/sub/", 1);
  const std::vector<std::string> text = MakeFiles(work_ + "notes/", 1, "txt");

  // Dropped as the desktop drops them, through the window's drop target. A folder
  // without a trailing "/" is imported as one with it.
  auto* target = dynamic_cast<wxFileDropTarget*>(window_->GetDropTarget());
  ASSERT_NE(target, nullptr);
  wxArrayString names;
  for (const std::string& path : {loose[0], loose[1], work_ + "tree", text[0]}) names.Add(wxString::FromUTF8(path));
  EXPECT_TRUE(target->OnDropFiles(10, 10, names));
  EXPECT_EQ(window_->file_list()->GetItemCount(), 6);
  EXPECT_EQ(TheInputList().Size(), 6u);
  EXPECT_EQ(TheConversionState().input_base, work_ + "tree/");
  EXPECT_EQ(window_->StatusText(), "Import complete, new files added: 4");
  // The first file added set the output folder to its own folder.
  EXPECT_EQ(TheConversionState().output_folder, work_ + "loose/");
  EXPECT_EQ(window_->out_folder_box()->GetValue().utf8_string(), work_ + "loose/");
  // Dropping the same again adds nothing twice.
  window_->DropPaths({loose[0], work_ + "tree/"});
  EXPECT_EQ(window_->file_list()->GetItemCount(), 6);
}

TEST_F(MainWindowTest, DropsSkipWhatIsNoReadableFile) {
  OpenMainWindow();
  const std::string fifo = work_ + "pipe.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string socket_path = work_ + "sock.jpg";
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::vector<std::string> files = MakeFiles(work_ + "in/", 2);
  ASSERT_EQ(chmod(files[1].c_str(), 0), 0);
  const bool root_reads_anything = access(files[1].c_str(), R_OK) == 0;

  window_->DropPaths({fifo, socket_path, work_ + "missing.jpg", files[1], files[0], ""});
  close(sock);
  std::vector<std::string> expected = {files[0]};
  if (root_reads_anything) expected.insert(expected.begin(), files[1]);
  EXPECT_EQ(Rows(window_->file_list()), expected);
}

TEST_F(MainWindowTest, AddWindowHoldsTheMainWindowAndAddsTheChosenFiles) {
  OpenMainWindow();
  const std::vector<std::string> files = MakeFiles(work_ + "in/", 2);
  choosers_->file_answers = {files};
  wxUIActionSimulator sim;

  window_->RunCommand(Command::kAdd);
  ProcessEvents();
  EXPECT_FALSE(window_->IsEnabled());
  // Escape closes it and gives the main window back.
  sim.Char(WXK_ESCAPE);
  ASSERT_TRUE(WaitFor([&] { return window_->IsEnabled(); }));
  EXPECT_TRUE(choosers_->titles.empty());

  // The first button chooses files; everything after the choice is real.
  wxFrame* add = nullptr;
  window_->RunCommand(Command::kAdd);
  for (wxWindow* top : wxTopLevelWindows)
    if (top != window_) add = dynamic_cast<wxFrame*>(top);
  ASSERT_NE(add, nullptr);
  ProcessEvents();
  sim.Char(WXK_RETURN);  // the first button is the active control
  ASSERT_TRUE(WaitFor([&] { return window_->file_list()->GetItemCount() == 2; }));
  EXPECT_TRUE(WaitFor([&] { return window_->IsEnabled(); }));
  ASSERT_EQ(choosers_->titles, (std::vector<std::string>{"Select Input Files"}));
  EXPECT_EQ(choosers_->filters[0],
            "All Supported Files|*.jpeg;*.jpe;*.jpg;*.jif|JPEG File|*.jif;*.jpg;*.jpe;*.jpeg|All Files (*.*)|*.*");
  EXPECT_EQ(TheConversionState().current_file, "");
}

TEST_F(MainWindowTest, OutputFolderChoiceGoesToTheHistory) {
  OpenMainWindow();
  const std::string chosen = work_ + "out";
  mkdir(chosen.c_str(), 0755);
  choosers_->folder_answers = {work_ + "does-not-exist", chosen};
  window_->RunCommand(Command::kOutFolder);
  EXPECT_EQ(TheSettings().recent_out_folders, "");
  window_->RunCommand(Command::kOutFolder);
  EXPECT_EQ(TheConversionState().output_folder, chosen + "/");
  EXPECT_EQ(window_->out_folder_box()->GetValue().utf8_string(), chosen + "/");
  EXPECT_EQ(RecentOutFolderAt(TheSettings(), 0), chosen + "/");
}

TEST_F(MainWindowTest, ClosingKeepsTheWindowStateAndWritesTheSettings) {
  Settings& settings = TheSettings();
  settings.width = 640;
  settings.height = 400;
  settings.out_folders_history = 0;
  settings.recent_out_folders = "/a/\t/b/";
  OpenMainWindow();
  window_->SetClientSize(700, 450);
  ProcessEvents();
  CloseMainWindow();
  FinishDesktop();
  EXPECT_EQ(settings.width, 700);
  EXPECT_EQ(settings.height, 450);
  EXPECT_EQ(settings.is_maximized, 0);
  EXPECT_EQ(settings.recent_out_folders, "");
  // The file holds exactly what the settings writer writes for these settings.
  const std::string written = ReadFile(settings.config_path);
  ASSERT_TRUE(SaveSettings(settings));
  EXPECT_EQ(ReadFile(settings.config_path), written);
  Settings read_back;
  ResetSettings(read_back, false);
  read_back.config_path = settings.config_path;
  LoadSettings(read_back);
  EXPECT_EQ(read_back.width, 700);
}

// Message boxes show the icon of their kind, centred on the window they belong to; the
// ending that a termination signal gives answers a question No and ends the others.
TEST_F(MainWindowTest, MessageBoxesShowTheirIconCentredAndEndOnRequest) {
  OpenMainWindow();
  const DialogsShown shown;
  struct Case {
    const char* name;
    std::function<bool()> show;  // what the caller of the box got
    long icon;
  };
  const Case cases[] = {
      {"warning", [&] { ShowWarning("A warning.", window_); return false; }, wxICON_WARNING},
      {"error", [&] { ShowError("An error.", window_); return false; }, wxICON_ERROR},
      {"question", [&] { return AskQuestion("Question", "Really?", window_); }, wxICON_QUESTION},
      {"warning question", [&] { return AskWarningQuestion("Really?", window_); }, wxICON_WARNING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool seen = false;
    Stepper stepper([&] {
      MessageBox* box = nullptr;
      for (wxWindow* top : wxTopLevelWindows)
        if (auto* found = dynamic_cast<MessageBox*>(top); found && found->IsShownOnScreen()) box = found;
      if (box == nullptr) return false;
      seen = true;
      ProcessEvents();
      const wxBitmap expected = wxArtProvider::GetMessageBoxIcon(c.icon);
      wxStaticBitmap* icon = nullptr;
      for (wxWindow* child : box->GetChildren())
        if (auto* picture = dynamic_cast<wxStaticBitmap*>(child)) icon = picture;
      EXPECT_TRUE(icon != nullptr && icon->IsShown() && icon->GetBitmap().IsOk()) << "no icon";
      if (icon != nullptr && expected.IsOk()) {
        EXPECT_EQ(icon->GetBitmap().GetSize(), expected.GetSize());
      }
      const wxRect outer = window_->GetScreenRect();
      const wxRect rect = box->GetScreenRect();
      EXPECT_LE(std::abs((rect.x + rect.width / 2) - (outer.x + outer.width / 2)), 2);
      EXPECT_LE(std::abs((rect.y + rect.height / 2) - (outer.y + outer.height / 2)), 2);
      if (std::string(c.name) == "question") {
        mkdir(PICTAVON_SCREENSHOT_DIR, 0755);
        GrabWindow(box).SaveFile(std::string(PICTAVON_SCREENSHOT_DIR) + "/question-box.png", wxBITMAP_TYPE_PNG);
      }
      EXPECT_TRUE(EndOpenDialogs());
      return true;
    });
    EXPECT_FALSE(c.show());
    EXPECT_TRUE(seen);
    EXPECT_FALSE(AnyDialogOpen());
  }
}

// With a window manager, the window comes back where and as large as it was: three
// restarts show the same outer rectangle, also after a window over it was opened and
// closed with Escape, and the client area is the size the settings give.
TEST_F(MainWindowTest, RestartsShowTheSameOuterRectangle) {
  WindowManager manager;
  if (!manager.Ready()) GTEST_SKIP() << "no window manager (openbox)";
  Settings& settings = TheSettings();
  settings.width = 640;
  settings.height = 500;
  settings.x = 50;
  settings.y = 60;
  std::vector<wxRect> seen;
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    OpenMainWindow();
    seen.push_back(SettledOuterRectangle(ProductTitle()));
    if (run == 0) {
      EXPECT_EQ(window_->GetClientSize(), wxSize(640, 500));
      EXPECT_EQ(seen[0].GetPosition(), wxPoint(50, 60));
    }
    if (run == 1) {
      window_->RunCommand(Command::kAbout);
      wxWindow* about = TopWindowNamed(kAboutWindowName);
      ASSERT_NE(about, nullptr);
      ASSERT_TRUE(WaitFor([&] { return about->IsShownOnScreen() && about->HasFocus(); }));
      // On a busy machine the window manager may still be handing the focus over when the
      // first key arrives; the key is sent again until the window has gone.
      wxUIActionSimulator sim;
      const auto closed = [] { return TopWindowNamed(kAboutWindowName) == nullptr; };
      for (int tries = 0; tries < 3 && !closed(); ++tries) {
        sim.Char(WXK_ESCAPE);
        WaitFor(closed, 2000);
      }
      ASSERT_TRUE(closed());
      ProcessEvents();
    }
    CloseMainWindow();
  }
  for (size_t run = 1; run < seen.size(); ++run) EXPECT_EQ(seen[run], seen[0]) << "restart " << run;
  EXPECT_EQ(settings.width, 640);
  EXPECT_EQ(settings.height, 500);
}

// GTK 3 hides the pictures of menu items while its gtk-menu-images setting is off, its
// default: every item of the menu bar that has a picture shows it.
TEST_F(MainWindowTest, MenuItemsShowTheirPictures) {
  using ImageOf = void* (*)(void* item);
  using IsVisible = int (*)(void* widget);
  const auto image_of = reinterpret_cast<ImageOf>(dlsym(RTLD_DEFAULT, "gtk_image_menu_item_get_image"));
  const auto is_visible = reinterpret_cast<IsVisible>(dlsym(RTLD_DEFAULT, "gtk_widget_get_visible"));
  ASSERT_NE(image_of, nullptr);
  ASSERT_NE(is_visible, nullptr);
  OpenMainWindow();
  std::vector<wxMenu*> menus;
  for (size_t i = 0; i < window_->GetMenuBar()->GetMenuCount(); ++i) menus.push_back(window_->GetMenuBar()->GetMenu(i));
  int pictures = 0;
  for (wxMenu* menu : menus) {
    ASSERT_NE(menu, nullptr);
    for (wxMenuItem* item : menu->GetMenuItems()) {
      if (item->IsSeparator() || !item->GetBitmap().IsOk()) continue;
      ++pictures;
      void* image = image_of(item->GetMenuItem());
      ASSERT_NE(image, nullptr) << item->GetItemLabelText();
      EXPECT_TRUE(is_visible(image)) << item->GetItemLabelText();
    }
  }
  EXPECT_GT(pictures, 0);
}

// Each menu title keeps its text and opens with Alt and its first letter.
TEST_F(MainWindowTest, MenuTitlesOpenWithAltAndTheirFirstLetter) {
  OpenMainWindow();
  wxMenuBar* bar = window_->GetMenuBar();
  const char* titles[] = {"File", "Edit", "Converter", "Help"};
  ASSERT_EQ(bar->GetMenuCount(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(bar->GetMenuLabelText(i), wxString::FromUTF8(CatalogueText("Menu", titles[i])));
    EXPECT_EQ(bar->GetMenuLabel(i), "&" + bar->GetMenuLabelText(i));
  }
  wxMenu* opened = nullptr;
  window_->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
    if (!opened) opened = event.GetMenu();
    event.Skip();
  });
  wxUIActionSimulator sim;
  wxListCtrl* list = window_->file_list();
  sim.MouseMove(list->ClientToScreen(wxPoint(list->GetClientSize().x / 2, list->GetClientSize().y / 2)));
  list->SetFocus();
  ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == list; }));
  const wxString help = bar->GetMenuLabelText(3).Lower();
  sim.Char(help[0].GetValue(), wxMOD_ALT);
  ASSERT_TRUE(WaitFor([&] { return opened != nullptr; })) << "Alt+" << help.utf8_string().substr(0, 1) << " opened no menu";
  EXPECT_EQ(opened, bar->GetMenu(3));
  mkdir(PICTAVON_SCREENSHOT_DIR, 0755);
  WaitFor([] { return false; }, 200);
  GrabWindow(window_).SaveFile(std::string(PICTAVON_SCREENSHOT_DIR) + "/main-help-menu.png", wxBITMAP_TYPE_PNG);
  sim.Char(WXK_ESCAPE);
  ProcessEvents();
}

TEST_F(MainWindowTest, ClosingWhileMaximisedKeepsTheEarlierSize) {
  WindowManager manager;
  manager.Ready();  // the manager takes the screen before the window appears
  Settings& settings = TheSettings();
  settings.width = 640;
  settings.height = 400;
  settings.x = 50;
  settings.y = 60;
  OpenMainWindow();
  window_->Maximize(true);
  if (!WaitFor([&] { return window_->IsMaximized(); }, 2000))
    GTEST_SKIP() << "no window manager (openbox) to maximise windows";
  CloseMainWindow();
  EXPECT_EQ(settings.is_maximized, 1);
  EXPECT_EQ(settings.width, 640);
  EXPECT_EQ(settings.height, 400);
  EXPECT_EQ(settings.x, 50);
}

}  // namespace
}  // namespace pictavon::test
