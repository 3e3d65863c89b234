#include "ui/main_window.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <wx/app.h>
#include <wx/bmpcbox.h>
#include <wx/bmpbuttn.h>
#include <wx/clipbrd.h>
#include <wx/dnd.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "cli/version.h"
#include "engine/conversion_state.h"
#include "engine/formats.h"
#include "engine/input_list.h"
#include "input/input_list.h"
#include "platform/files.h"
#include "settings/format_lists.h"
#include "settings/settings.h"
#include "text/catalogue.h"
#include "ui/add_window.h"
#include "ui/choosers.h"
#include "ui/desktop_state.h"
#include "ui/image_store.h"
#include "platform/manual.h"
#include "platform/product_links.h"
#include "platform/shell.h"
#include "ui/aux_windows.h"
#include "ui/dialogs.h"
#include "update/update_check.h"
#include "ui/conversion_window.h"
#include "ui/list_progress.h"
#include "ui/preferences_window.h"
#include "ui/theme.h"
#include "ui/update_task.h"

namespace pictavon {
namespace {

MainWindow*& MainWindowSlot() {
  static MainWindow* window = nullptr;
  return window;
}

wxString Text(std::string_view group, std::string_view key) {
  return wxString::FromUTF8(CatalogueText(group, key));
}

// Window ids of the controls that raise events of their own.
enum ControlId : int {
  kFileListId = wxID_HIGHEST + 100,
  kOutFolderBoxId,
  kOutFormatBoxId,
  kConvertButtonId,
};

// The folder part of a path, ending with "/" ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WithTrailingSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// A dropped path is taken only when it is a folder, or a regular file this process can
// read: a path that is gone, a socket, a FIFO or a device is skipped.
bool DroppedPathUsable(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  return S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// A drop-down list with images whose text cannot be edited. Such a list has no text
// entry inside, and the toolkit's key handling of the combo box assumes one: a key
// pressed in it would reach the input method through a missing entry.
class ImageChoiceBox final : public wxBitmapComboBox {
 public:
  ImageChoiceBox(wxWindow* parent, int id, const wxPoint& position, const wxSize& size)
      : wxBitmapComboBox(parent, id, wxString(), position, size, 0, nullptr, wxCB_READONLY) {}
  int GTKIMFilterKeypress(GdkEventKey* event) const override {
    return GetEntry() ? wxBitmapComboBox::GTKIMFilterKeypress(event) : wxWindow::GTKIMFilterKeypress(event);
  }
};

class FileDrop final : public wxFileDropTarget {
 public:
  explicit FileDrop(MainWindow* window) : window_(window) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
    std::vector<std::string> paths;
    for (const wxString& name : names) paths.push_back(name.utf8_string());
    window_->DropPaths(paths);
    return true;
  }

 private:
  MainWindow* window_;
};

struct MenuRow {
  Command command;
  const char* key;         // Menu group key of the item's text
  const char* image;       // MenuImages name
  const char* shortcut;    // shown after a tab, "" for none
};

void AppendItem(wxMenu* menu, const MenuRow& row) {
  wxString label = Text("Menu", row.key);
  if (*row.shortcut) label += wxString("\t") + row.shortcut;
  auto* item = new wxMenuItem(menu, CommandId(row.command), label);
  const wxBitmap image = MenuImage(row.image);
  if (image.IsOk()) item->SetBitmap(image);
  menu->Append(item);
}

// A menu bar title with its first letter as its Alt+letter key (underlined), the text
// otherwise as it is; an "&" of the text itself is kept as a letter.
wxString MenuTitle(const char* key) {
  wxString title = Text("Menu", key);
  title.Replace("&", "&&");
  return "&" + title;
}

wxMenu* BuildListMenu() {
  auto* menu = new wxMenu;
  AppendItem(menu, {Command::kCopy, "Copy", "Copy", "Ctrl+C"});
  AppendItem(menu, {Command::kDelete, "Delete", "Delete", "Ctrl+Del"});
  menu->AppendSeparator();
  AppendItem(menu, {Command::kSelectAll, "Select All", "SelectAll", "Ctrl+A"});
  return menu;
}

// A tool bar of one image button inside the panel, placed freely by the layout.
wxToolBar* BuildOneButtonBar(wxWindow* parent, Command command, const char* image, const char* tip_key) {
  auto* bar = new wxToolBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER | wxTB_NOALIGN);
  const wxBitmap bitmap = MenuImage(image);
  bar->SetToolBitmapSize(bitmap.IsOk() ? bitmap.GetSize() : wxSize(16, 16));
  bar->AddTool(CommandId(command), wxString(), bitmap, Text("Menu", tip_key));
  bar->Realize();
  return bar;
}

using WindowPositionFunction = void (*)(void* window, int* x, int* y);

// The top-left corner of the window manager's frame around window, where the frame is
// placed again at the next start. The toolkit reads it from the X server. wx's own
// position of a top-level window is worked out from the frame sizes it has seen, kept
// per kind of window; once a window of another kind has been open (the About window,
// say) it can give the inner corner instead, which would move the window down and right
// at each start. The toolkit's function is looked up at run time, as the program does
// not build against the toolkit's headers; without it wx's position is taken.
wxPoint OuterPosition(wxWindow* window) {
  static const auto frame_position =
      reinterpret_cast<WindowPositionFunction>(dlsym(RTLD_DEFAULT, "gtk_window_get_position"));
  if (frame_position != nullptr && window->GetHandle() != nullptr) {
    int x = 0;
    int y = 0;
    frame_position(window->GetHandle(), &x, &y);
    return {x, y};
  }
  return window->GetPosition();
}

using SettingsDefaultFunction = void* (*)();
using ObjectSetFunction = void (*)(void* object, const char* first_property, ...);

// GTK 3 leaves the pictures of menu items out unless its gtk-menu-images setting is on,
// and it is off by default; the menus of this window are drawn with their pictures, so
// the setting is turned on for this program. The toolkit's functions are looked up at
// run time, as the program does not build against the toolkit's headers.
void ShowMenuImages() {
  static const auto settings_default =
      reinterpret_cast<SettingsDefaultFunction>(dlsym(RTLD_DEFAULT, "gtk_settings_get_default"));
  static const auto object_set = reinterpret_cast<ObjectSetFunction>(dlsym(RTLD_DEFAULT, "g_object_set"));
  if (settings_default == nullptr || object_set == nullptr) return;
  void* settings = settings_default();
  if (settings != nullptr) object_set(settings, "gtk-menu-images", 1, static_cast<void*>(nullptr));
}

}  // namespace

int CommandId(Command command) { return wxID_HIGHEST + 1 + static_cast<int>(command); }

MainWindow* TheMainWindow() { return MainWindowSlot(); }

MainWindow::MainWindow()
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(ProductTitle()),
              wxPoint(TheSettings().x, TheSettings().y), wxDefaultSize, wxDEFAULT_FRAME_STYLE) {
  MainWindowSlot() = this;
  ShowMenuImages();
  manual_places_ = ManualPlaces();
  update_task_ = std::make_unique<UpdateTask>(this);
  update_time_limit_ = kHttpTimeLimit;
  const Settings& settings = TheSettings();
  SetDropTarget(new FileDrop(this));

  BuildMainMenu();
  BuildMainToolBar();
  CreateStatusBar(1);
  SetStatusText(wxString());
  // The settings' size is the client area's, between the bars: it is set once they exist.
  SetClientSize(std::max(settings.width, 510), std::max(settings.height, 330));

  panel_ = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxSize(settings.width, settings.height - 130),
                       wxBORDER_NONE);
  file_list_ = new wxListCtrl(panel_, kFileListId, wxPoint(10, 10), wxSize(380, 100), wxLC_REPORT);
  file_list_->InsertColumn(0, Text("General", "Filename"), wxLIST_FORMAT_LEFT, 290);
  out_folder_label_ = new wxStaticText(panel_, wxID_ANY, Text("General", "Output Folder"), wxPoint(10, 115));
  out_folder_box_ = new ImageChoiceBox(panel_, kOutFolderBoxId, wxPoint(10, 130), wxSize(380, -1));
  out_format_label_ = new wxStaticText(panel_, wxID_ANY, Text("General", "Output Format"), wxPoint(10, 155));
  out_format_box_ = new ImageChoiceBox(panel_, kOutFormatBoxId, wxPoint(10, 170), wxSize(380, -1));
  convert_button_ = new wxBitmapButton(panel_, kConvertButtonId, ButtonImage("Convert"), wxPoint(400, 10),
                                       wxSize(100, 100));
  BuildPanelToolBars();
  list_menu_ = BuildListMenu();

  Bind(wxEVT_MENU, &MainWindow::OnMenu, this);
  Bind(wxEVT_CLOSE_WINDOW, &MainWindow::OnClose, this);
  Bind(wxEVT_SIZE, &MainWindow::OnSize, this);
  file_list_->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &MainWindow::OnListRightClick, this);
  file_list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, &MainWindow::OnListActivated, this);
  file_list_->Bind(wxEVT_LIST_KEY_DOWN, &MainWindow::OnListKey, this);
  file_list_->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& event) {
    OnListEvent();
    event.Skip();
  });
  // The list's events are the user's clicks and keys in it (a click on its empty part
  // too); selections the program makes are not.
  std::vector<wxWindow*> parts = {file_list_};
  for (wxWindow* child : file_list_->GetChildren()) parts.push_back(child);
  for (wxWindow* part : parts) {
    part->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
      OnListEvent();
      event.Skip();
    });
    part->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& event) {
      OnListEvent();
      event.Skip();
    });
  }
  out_folder_box_->Bind(wxEVT_COMBOBOX, &MainWindow::OnOutFolderChoice, this);
  out_format_box_->Bind(wxEVT_COMBOBOX, &MainWindow::OnOutFormatChoice, this);
  convert_button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RunCommand(Command::kConvert); });

  // Rows are added on the thread that added the file; the list itself is only touched
  // here, on the main thread.
  SetInputAddedHook([this](const std::string& path) { QueueRow(path); });

  // Keys of the window from the start; the list's three come with its first event.
  wxAcceleratorEntry keys[] = {
      {wxACCEL_CTRL, 'N', CommandId(Command::kNew)},
      {wxACCEL_ALT, 'X', CommandId(Command::kExit)},
      {wxACCEL_NORMAL, WXK_F5, CommandId(Command::kConvert)},
      {wxACCEL_NORMAL, WXK_F1, CommandId(Command::kHelp)},
  };
  SetAcceleratorTable(wxAcceleratorTable(4, keys));
  UpdateMinSize();
  LayoutMainWindow();
}

MainWindow::~MainWindow() {
  SetInputAddedHook({});
  delete list_menu_;
  if (MainWindowSlot() == this) MainWindowSlot() = nullptr;
}

void MainWindow::BuildMainMenu() {
  auto* bar = new wxMenuBar;
  auto* file = new wxMenu;
  AppendItem(file, {Command::kNew, "New", "New", "Ctrl+N"});
  file->AppendSeparator();
  AppendItem(file, {Command::kAdd, "Select Input Files", "Add", ""});
  AppendItem(file, {Command::kOutFolder, "Select Output Folder", "OutFolder", ""});
  file->AppendSeparator();
  AppendItem(file, {Command::kImportFiles, "Import Input Files", "ImportFiles", ""});
  AppendItem(file, {Command::kExportFiles, "Export Input Files", "ExportFiles", ""});
  file->AppendSeparator();
  AppendItem(file, {Command::kExit, "Exit", "Exit", "Alt+X"});
  bar->Append(file, MenuTitle("File"));

  auto* edit = new wxMenu;
  AppendItem(edit, {Command::kCopy, "Copy", "Copy", "Ctrl+C"});
  AppendItem(edit, {Command::kDelete, "Delete", "Delete", "Ctrl+Del"});
  edit->AppendSeparator();
  AppendItem(edit, {Command::kSelectAll, "Select All", "SelectAll", "Ctrl+A"});
  bar->Append(edit, MenuTitle("Edit"));

  auto* converter = new wxMenu;
  AppendItem(converter, {Command::kConvert, "Convert", "Convert", "F5"});
  converter->AppendSeparator();
  AppendItem(converter, {Command::kCustomConverter, "Custom Converter", "CustomConverter", ""});
  converter->AppendSeparator();
  AppendItem(converter, {Command::kPreferences, "Preferences", "Preferences", ""});
  bar->Append(converter, MenuTitle("Converter"));

  auto* help = new wxMenu;
  AppendItem(help, {Command::kHelp, "Manual", "Help", "F1"});
  help->AppendSeparator();
  AppendItem(help, {Command::kEmail, "Send Feedback", "Email", ""});
  AppendItem(help, {Command::kWeb, "Visit Homepage", "Web", ""});
  AppendItem(help, {Command::kUpdates, "Check For New Version", "Updates", ""});
  help->AppendSeparator();
  AppendItem(help, {Command::kAbout, "About", "About", ""});
  bar->Append(help, MenuTitle("Help"));

  wxMenuBar* old = GetMenuBar();
  SetMenuBar(bar);
  delete old;

  // The pop-up menu of the list is rebuilt with the menu bar, to show the same images.
  if (list_menu_) {
    delete list_menu_;
    list_menu_ = BuildListMenu();
  }
}

void MainWindow::BuildMainToolBar() {
  if (wxToolBar* old = GetToolBar()) {
    SetToolBar(nullptr);
    old->Destroy();
  }
  const int size = ToolbarIconSize(TheSettings().ui_size);
  wxToolBar* bar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT);
  bar->SetToolBitmapSize(wxSize(size, size));
  struct Tool {
    Command command;
    const char* image;
    const char* tip;
  };
  const Tool tools[] = {
      {Command::kNew, "New", "New"},
      {Command::kAdd, "Add", "Select Input Files"},
      {Command::kOutFolder, "OutFolder", "Select Output Folder"},
      {Command::kNew, nullptr, nullptr},
      {Command::kPreferences, "Preferences", "Preferences"},
      {Command::kNew, nullptr, nullptr},
      {Command::kConvert, "Convert", "Convert"},
      {Command::kNew, nullptr, nullptr},
      {Command::kHelp, "Help", "Manual"},
      {Command::kEmail, "Email", "Send Feedback"},
      {Command::kWeb, "Web", "Visit Homepage"},
      {Command::kUpdates, "Updates", "Check For New Version"},
  };
  for (const Tool& tool : tools) {
    if (!tool.image) {
      bar->AddSeparator();
      continue;
    }
    wxBitmap bitmap = ToolbarImage(tool.image);
    // A picture of another size than the bar's (a theme without this size) is shown
    // centred on a transparent square of the bar's size rather than refused.
    if (bitmap.IsOk() && (bitmap.GetWidth() != size || bitmap.GetHeight() != size)) {
      wxImage image = bitmap.ConvertToImage();
      if (!image.HasAlpha()) image.InitAlpha();
      image.Resize(wxSize(size, size), wxPoint((size - image.GetWidth()) / 2, (size - image.GetHeight()) / 2));
      bitmap = wxBitmap(image);
    }
    bar->AddTool(CommandId(tool.command), wxString(), bitmap, Text("Menu", tool.tip));
  }
  bar->Realize();
  UpdateMinSize();
}

void MainWindow::UpdateMinSize() {
  // The minimum is one of the client area; the bars around it change with the icon size.
  SetMinSize(wxDefaultSize);
  const wxSize bars = GetSize() - GetClientSize();
  SetMinSize(wxSize(510, 330) + bars);
}

void MainWindow::BuildPanelToolBars() {
  if (out_folder_bar_) out_folder_bar_->Destroy();
  if (out_format_bar_) out_format_bar_->Destroy();
  out_folder_bar_ = BuildOneButtonBar(panel_, Command::kOutFolder, "OutFolder", "Select Output Folder");
  out_format_bar_ = BuildOneButtonBar(panel_, Command::kOutFormat, "OutFormat", "Output Format Options");
  // The buttons of these bars raise menu events on the bar; the window handles them.
  for (wxToolBar* bar : {out_folder_bar_, out_format_bar_})
    bar->Bind(wxEVT_TOOL, [this](wxCommandEvent& event) { OnMenu(event); });
}

void MainWindow::LayoutMainWindow() {
  if (!panel_) return;
  const wxSize client = GetClientSize();
  const int w = client.GetWidth();
  // The client area excludes the menu, tool and status bars: it is the height that
  // the bars leave.
  const int b = client.GetHeight();
  const int panel_height = std::max(b - 10, 0);
  panel_->SetSize(0, 0, w, panel_height);

  // Each control gets at least its natural height; the rows keep their order and
  // spacing from the bottom up, and the list takes what is left.
  const int box_height = std::max(out_folder_box_->GetBestSize().GetHeight(), 21);
  const int label_height = std::max(out_folder_label_->GetBestSize().GetHeight(), 15);
  const int format_box_y = panel_height - 8 - box_height;
  const int format_label_y = format_box_y - label_height;
  const int folder_box_y = format_label_y - 4 - box_height;
  const int folder_label_y = folder_box_y - label_height;
  const int list_y = file_list_->GetPosition().y;
  const int list_height = std::max(folder_label_y - 5 - list_y, 20);

  file_list_->SetSize(file_list_->GetPosition().x, list_y, w - 130, list_height);
  file_list_->SetColumnWidth(0, w - 160);
  out_folder_label_->SetSize(out_folder_label_->GetPosition().x, folder_label_y,
                             out_folder_label_->GetSize().GetWidth(), label_height);
  out_folder_box_->SetSize(out_folder_box_->GetPosition().x, folder_box_y, w - 130, box_height);
  out_format_label_->SetSize(out_format_label_->GetPosition().x, format_label_y,
                             out_format_label_->GetSize().GetWidth(), label_height);
  out_format_box_->SetSize(out_format_box_->GetPosition().x, format_box_y, w - 130, box_height);
  // The one-button bars keep their natural size, centred on the row of their box.
  for (auto [bar, row_y] : {std::pair{out_folder_bar_, folder_box_y}, std::pair{out_format_bar_, format_box_y}}) {
    const wxSize size = bar->GetBestSize();
    bar->SetSize(w - 114, row_y + (box_height - size.GetHeight()) / 2, size.GetWidth(), size.GetHeight());
  }
  convert_button_->SetSize(w - 110, convert_button_->GetPosition().y, 100, 100);
  Refresh(false);
}

void MainWindow::OnSize(wxSizeEvent& event) {
  LayoutMainWindow();
  event.Skip(false);
}

void MainWindow::SetStatus(const std::string& text) { SetStatusText(wxString::FromUTF8(text)); }

std::string MainWindow::StatusText() const { return GetStatusBar()->GetStatusText().utf8_string(); }

void MainWindow::FillOutFolderBox() {
  const Settings& settings = TheSettings();
  if (settings.recent_out_folders.empty()) return;
  out_folder_box_->Clear();
  const std::string& current = TheConversionState().output_folder;
  int selected = 0;
  int position = 0;
  for (int i = 0; i < settings.out_folders_number; ++i) {
    const std::string folder = RecentOutFolderAt(settings, i);
    if (folder.empty()) continue;
    out_folder_box_->Append(wxString::FromUTF8(folder), MenuImage("FavFolder"));
    if (folder == current) selected = position;
    ++position;
  }
  if (!out_folder_box_->IsListEmpty()) out_folder_box_->SetSelection(selected);
}

void FillFormatBox(wxBitmapComboBox* box, bool descriptions) {
  box->Clear();
  const std::vector<std::string>& extensions = OutputExtensions();
  const std::string& chosen = TheSettings().output_format;
  int selected = 0;
  for (size_t i = 0; i < extensions.size(); ++i) {
    if (extensions[i].empty()) continue;
    wxString text = wxString::FromUTF8(extensions[i]).Upper();
    if (descriptions) {
      const FormatEntry* format = FindFormat(extensions[i]);
      text += " (" + wxString::FromUTF8(format ? format->description : std::string()) + ")";
    }
    const int position = box->Append(text, MenuImage("New"), reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    if (extensions[i] == chosen) selected = position;
  }
  if (!box->IsListEmpty()) box->SetSelection(selected);
}

void MainWindow::RefreshMainImages() {
  convert_button_->SetBitmap(ButtonImage("Convert"));
  const wxBitmap folder = MenuImage("FavFolder");
  for (unsigned i = 0; i < out_folder_box_->GetCount(); ++i) out_folder_box_->SetItemBitmap(i, folder);
  const wxBitmap page = MenuImage("New");
  for (unsigned i = 0; i < out_format_box_->GetCount(); ++i) out_format_box_->SetItemBitmap(i, page);
}

void MainWindow::ApplyInterfaceChanges(int output_format_position) {
  DesktopState& desktop = TheDesktopState();
  if (desktop.interface_change == 2) {
    LoadThemeImagesIntoStore(false, false, true);
    BuildMainToolBar();
    PostSizeEvent();
    desktop.interface_change = 0;
  } else if (desktop.interface_change == 1) {
    LoadThemeImagesIntoStore(true, true, true);
    BuildMainMenu();
    BuildMainToolBar();
    BuildPanelToolBars();
    RefreshMainImages();
    PostSizeEvent();
    desktop.interface_change = 0;
  }
  if (output_format_position >= 0 && output_format_position < static_cast<int>(out_format_box_->GetCount()))
    out_format_box_->SetSelection(output_format_position);
  if (static_cast<int>(out_folder_box_->GetCount()) != TheSettings().out_folders_number) FillOutFolderBox();
}

void MainWindow::FinishStartup() {
  BuildFormatTable();
  BuildInputExtensionTable();
  Settings& settings = TheSettings();
  UpdateMinSize();
  if (settings.is_maximized) Maximize(true);
  if (settings.recent_out_folders.empty()) out_folder_box_->Append(wxString(), MenuImage("FavFolder"));
  FillFormatBox(out_format_box_, true);
  NewCommand();
  Show();
  PostSizeEvent();
  // The start-up check for a newer version, when its time has come (not in the demo).
  if (TheConversionState().run_mode != "T") UpdateSchedule(settings, UpdateDialogsOver(this));
}

void MainWindow::NewCommand() {
  FillOutFolderBox();
  ResetConversionState();
  TheConversionState().console_mode = false;
  file_list_->DeleteAllItems();
  {
    std::lock_guard<std::mutex> guard(pending_lock_);
    pending_rows_.clear();
  }
  out_folder_box_->SetSelection(wxNOT_FOUND);
  SetStatus(CatalogueText("General", "Ready"));
  file_list_->SetFocus();
}

void MainWindow::QueueRow(const std::string& path) {
  std::lock_guard<std::mutex> guard(pending_lock_);
  pending_rows_.push_back(path);
}

void MainWindow::AddPendingRows() {
  std::vector<std::string> rows;
  {
    std::lock_guard<std::mutex> guard(pending_lock_);
    rows.swap(pending_rows_);
  }
  if (rows.empty()) return;
  ConversionState& state = TheConversionState();
  for (const std::string& path : rows) {
    file_list_->InsertItem(file_list_->GetItemCount(), wxString::FromUTF8(path));
    // The first file added while no output folder is shown sets it: the folder being
    // imported, else the file's own folder.
    if (out_folder_box_->GetValue().IsEmpty()) {
      const std::string folder = state.input_base.empty() ? FolderOf(path) : state.input_base;
      PushRecentOutFolder(TheSettings(), folder);
      state.output_folder = folder;
      FillOutFolderBox();
    }
  }
}

UpdateDialogs UpdateDialogsOver(wxWindow* parent) {
  UpdateDialogs dialogs;
  dialogs.ask = [parent](const std::string& title, const std::string& text) {
    return AskQuestion(title, text, parent);
  };
  dialogs.show_information = [parent](const std::string& title, const std::string& text) {
    ShowInformation(title, text, parent);
  };
  dialogs.show_error = [parent](const std::string& text) { ShowError(text, parent); };
  dialogs.open = [](const std::string& target) { OpenWithShell(target); };
  return dialogs;
}

void MainWindow::RunCommand(Command command) {
  switch (command) {
    case Command::kNew:
      NewCommand();
      break;
    case Command::kExit:
      TheDesktopState().quit = true;
      Close(true);
      break;
    case Command::kAdd:
      OpenAddWindow();
      break;
    case Command::kOutFolder:
      SelectOutputFolder();
      break;
    case Command::kOutFormat:
      TheDesktopState().preferences_page = kOutputPage;
      OpenPreferences(this);
      break;
    case Command::kCopy:
      if (list_shortcuts_ && FileListIsActive()) CopySelectedPaths();
      break;
    case Command::kDelete:
      if (list_shortcuts_ && FileListIsActive()) DeleteSelectedFiles();
      break;
    case Command::kSelectAll:
      if (list_shortcuts_ && FileListIsActive()) SelectAllFiles();
      break;
    case Command::kImportFiles:
      ImportInputFiles(this);
      break;
    case Command::kExportFiles:
      ExportInputFiles(this);
      break;
    case Command::kConvert:
      StartConversion(this);
      break;
    case Command::kCustomConverter:
      OpenConverterSearchWindow(this);
      break;
    case Command::kAbout:
      OpenAboutWindow(this);
      break;
    case Command::kPreferences:
      OpenPreferences(this);
      break;
    case Command::kHelp:
      OpenManual();
      break;
    case Command::kEmail: {
      // A blank in the subject is written %20: a mail link is an address.
      std::string subject;
      for (const char c : ProductTitle() + " Feedback") subject += c == ' ' ? std::string("%20") : std::string(1, c);
      OpenWithShell(std::string("mailto:") + kSupportEmail + "?subject=" + subject);
      break;
    }
    case Command::kWeb:
      OpenWithShell(kProgramPage);
      break;
    case Command::kUpdates: {
      // The check runs apart from the window, which stays drawn and answering; a second
      // Updates command while one runs does nothing.
      UpdateSource source = DefaultUpdateSource();
      source.time_limit = update_time_limit_;
      update_task_->Start(source, [this](const UpdateOutcome& outcome) {
        ShowUpdateOutcome(outcome, UpdateDialogsOver(this));
      });
      break;
    }
  }
}

bool MainWindow::UpdateCheckRunning() const { return update_task_->running(); }

void MainWindow::OpenManual() {
  const std::string manual = FindManual(manual_places_);
  if (!manual.empty()) {
    OpenWithShell(manual);
    return;
  }
  std::string text = "The user manual was not found. It was looked for in these places:";
  for (const std::string& place : manual_places_) text += "\n" + place;
  ShowWarning(text, this);
}

void MainWindow::OnMenu(wxCommandEvent& event) {
  const int number = event.GetId() - CommandId(Command::kNew);
  if (number < 0 || number > static_cast<int>(Command::kAbout)) {
    event.Skip();
    return;
  }
  RunCommand(static_cast<Command>(number));
}

void MainWindow::OnClose(wxCloseEvent& event) {
  (void)event;
  TheDesktopState().quit = true;
  StoreWindowState();
  Destroy();
}

void MainWindow::StoreWindowState() {
  Settings& settings = TheSettings();
  if (IsMaximized()) {
    settings.is_maximized = 1;
    return;
  }
  if (IsIconized()) return;
  settings.is_maximized = 0;
  const wxSize client = GetClientSize();
  const wxPoint position = OuterPosition(this);
  settings.width = client.GetWidth();
  settings.height = client.GetHeight();
  settings.x = position.x;
  settings.y = position.y;
}

void MainWindow::EnableListShortcuts() {
  if (list_shortcuts_) return;
  list_shortcuts_ = true;
  wxAcceleratorEntry keys[] = {
      {wxACCEL_CTRL, 'N', CommandId(Command::kNew)},
      {wxACCEL_ALT, 'X', CommandId(Command::kExit)},
      {wxACCEL_NORMAL, WXK_F5, CommandId(Command::kConvert)},
      {wxACCEL_NORMAL, WXK_F1, CommandId(Command::kHelp)},
      {wxACCEL_CTRL, 'C', CommandId(Command::kCopy)},
      {wxACCEL_CTRL, WXK_DELETE, CommandId(Command::kDelete)},
      {wxACCEL_CTRL, 'A', CommandId(Command::kSelectAll)},
  };
  SetAcceleratorTable(wxAcceleratorTable(7, keys));
}

void MainWindow::OnListEvent() { EnableListShortcuts(); }

void MainWindow::OnListKey(wxListEvent& event) {
  OnListEvent();
  event.Skip();
}

void MainWindow::OnListRightClick(wxListEvent&) {
  OnListEvent();
  // The list's count of selected rows can be stale after deletions; the rows are not.
  if (file_list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) != -1) PopupMenu(list_menu_);
}

void MainWindow::OnListActivated(wxListEvent& event) {
  (void)event;
  OnListEvent();
  OpenAddWindow();
}

bool MainWindow::FileListIsActive() const {
  for (wxWindow* focus = FindFocus(); focus; focus = focus->GetParent())
    if (focus == file_list_) return true;
  return false;
}

void MainWindow::OnOutFolderChoice(wxCommandEvent& event) {
  (void)event;
  TheConversionState().output_folder = out_folder_box_->GetValue().utf8_string();
}

std::string MainWindow::SelectedOutputExtension() const {
  const int selection = out_format_box_->GetSelection();
  if (selection == wxNOT_FOUND) return {};
  const auto index = reinterpret_cast<intptr_t>(out_format_box_->GetClientData(selection));
  const std::vector<std::string>& extensions = OutputExtensions();
  if (index < 0 || static_cast<size_t>(index) >= extensions.size()) return {};
  return extensions[static_cast<size_t>(index)];
}

void MainWindow::OnOutFormatChoice(wxCommandEvent& event) {
  (void)event;
  const std::string extension = SelectedOutputExtension();
  if (!extension.empty()) TheSettings().output_format = extension;
}

void MainWindow::CopySelectedPaths() {
  if (file_list_->GetItemCount() == 0) return;
  std::string text;
  for (long row = file_list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
       row = file_list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    text += file_list_->GetItemText(row).utf8_string() + "\r\n";
  if (text.empty()) return;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  while (!text.empty() && text.back() == '\r') text.pop_back();
  if (wxTheClipboard->Open()) {
    wxTheClipboard->Clear();
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
    wxTheClipboard->Close();
  }
}

void MainWindow::DeleteSelectedFiles() {
  if (file_list_->GetItemCount() == 0) return;
  long position = -1;
  for (long row = file_list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
       row = file_list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    TheInputList().Erase(file_list_->GetItemText(row).utf8_string());
    file_list_->DeleteItem(row);
    position = row;
  }
  const long count = file_list_->GetItemCount();
  if (position < 0 || count == 0) return;
  const long row = std::min(position, count - 1);
  file_list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

void MainWindow::SelectAllFiles() {
  const long count = file_list_->GetItemCount();
  if (count == 0) return;
  for (long row = 0; row < count; ++row) file_list_->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  for (long row = 0; row < count; ++row)
    file_list_->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void MainWindow::OpenAddWindow() { ShowAddWindow(this); }

std::string InputFilesFilter() {
  // Patterns in list order for the supported entry; under each description, each new
  // pattern goes before those gathered so far.
  std::string supported;
  std::map<std::string, std::string> by_description;
  std::vector<std::string> order;
  for (const std::string& ext : AcceptedInputExtensions()) {
    const std::string pattern = "*." + ext;
    if (!supported.empty()) supported += ";";
    supported += pattern;
    const InputExtension* entry = InputExtensionTable().Find(ext);
    const std::string description = entry ? entry->description : std::string();
    auto [it, inserted] = by_description.try_emplace(description, pattern);
    if (inserted)
      order.push_back(description);
    else
      it->second = pattern + ";" + it->second;
  }
  std::string filter = CatalogueText("Dialog", "All Supported Files") + "|" + supported + "|";
  for (const std::string& description : order) filter += description + "|" + by_description[description] + "|";
  filter += CatalogueText("Dialog", "All Files") + " (*.*)|*.*";
  return filter;
}

bool MainWindow::SelectInputFiles() {
  ConversionState& state = TheConversionState();
  const std::vector<std::string> chosen = TheChoosers().OpenFiles(
      this, CatalogueText("Dialog", "Select Input Files"), state.current_file, InputFilesFilter(), true);
  bool added = false;
  for (const std::string& path : chosen) {
    if (AddInputFile(path, TheSettings(), state, TheInputList())) added = true;
    AddPendingRows();
    wxTheApp->Yield(true);
  }
  state.current_file.clear();
  PostSizeEvent();
  return added;
}

bool MainWindow::SelectInputFolder() {
  ConversionState& state = TheConversionState();
  std::string start = state.input_base;
  if (start.empty() && !state.current_file.empty()) start = FolderOf(state.current_file);
  const std::string folder = TheChoosers().Folder(this, CatalogueText("Dialog", "Select Input Folder"), start);
  if (folder.empty() || !IsFolder(folder)) return false;
  TheProgressState().result_count = 0;
  state.input_base = WithTrailingSlash(folder);
  ImportFolder();
  return true;
}

void MainWindow::SelectOutputFolder() {
  ConversionState& state = TheConversionState();
  std::string start = state.output_folder;
  const std::string shown = out_folder_box_->GetValue().utf8_string();
  if (!shown.empty()) start = FolderOf(WithTrailingSlash(shown));
  const std::string folder = TheChoosers().Folder(this, CatalogueText("Dialog", "Select Output Folder"), start);
  if (!folder.empty() && IsFolder(folder)) {
    const std::string chosen = WithTrailingSlash(folder);
    PushRecentOutFolder(TheSettings(), chosen);
    state.output_folder = chosen;
    FillOutFolderBox();
  }
  PostSizeEvent();
}

void MainWindow::DropPaths(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  ConversionState& state = TheConversionState();
  TheProgressState().result_count = 0;
  for (const std::string& dropped : paths) {
    if (dropped.empty() || !DroppedPathUsable(dropped)) continue;
    if (IsFolder(dropped)) {
      state.input_base = WithTrailingSlash(dropped);
      ImportFolder();
      continue;
    }
    AddInputFile(dropped, TheSettings(), state, TheInputList());
    AddPendingRows();
    wxTheApp->Yield(true);
  }
}

void MainWindow::ImportFolder() {
  RunListJob(this, ListJob::kImportFolder);
  AddPendingRows();
}

}  // namespace pictavon
