// The main window: menu bar, tool bar, the file list, the output folder and format rows,
// the Convert button and the status bar, kept laid out as the window changes size.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <wx/frame.h>

class wxBitmapComboBox;
class wxBitmapButton;
class wxListCtrl;
class wxListEvent;
class wxMenu;
class wxPanel;
class wxStaticText;
class wxToolBar;

namespace pictavon {

class UpdateTask;

// Every action of the main window, shared by menu items, tool bar buttons and keys.
enum class Command : int {
  kNew = 0,
  kExit = 3,
  kAdd = 4,
  kOutFolder = 7,
  kOutFormat = 8,
  kImportFiles = 9,
  kExportFiles = 10,
  kCopy = 11,
  kDelete = 12,
  kSelectAll = 13,
  kConvert = 14,
  kCustomConverter = 16,
  kPreferences = 17,
  kHelp = 18,
  kEmail = 21,
  kWeb = 22,
  kUpdates = 23,
  kAbout = 24,
};

// The window id of a command's menu item, tool bar button and shortcut.
int CommandId(Command command);

// Tool bar icon size in pixels for a UI Size value: 0..4 give 16, 24, 32, 48, 64;
// anything else 16.
int ToolbarIconSize(int ui_size);

class MainWindow final : public wxFrame {
 public:
  // Builds the window and its controls, hidden.
  MainWindow();
  ~MainWindow() override;

  // Shows the settings' state and the window (called once after construction).
  void FinishStartup();

  // Commands.
  void RunCommand(Command command);
  void NewCommand();
  bool SelectInputFiles();
  bool SelectInputFolder();
  void SelectOutputFolder();
  void CopySelectedPaths();
  void DeleteSelectedFiles();
  void SelectAllFiles();
  void OpenAddWindow();

  // A drop of files and folders, as a file manager gives it.
  void DropPaths(const std::vector<std::string>& paths);

  // Imports the folder of the conversion state's input base into the list.
  void ImportFolder();

  void LayoutMainWindow();
  void FillOutFolderBox();
  void RefreshMainImages();
  void ApplyInterfaceChanges(int output_format_position);
  void BuildMainMenu();
  void BuildMainToolBar();
  void BuildPanelToolBars();
  // Posts a size event, so that the layout runs once the event is handled.
  void PostSizeEvent() { wxFrame::PostSizeEvent(); }

  // Opens the first of the manual's places that holds it, else says where it looked.
  void OpenManual();
  void SetManualPlaces(std::vector<std::string> places) { manual_places_ = std::move(places); }

  // Whether the Updates command's check is still waiting for the server.
  bool UpdateCheckRunning() const;
  // The time limit of the Updates command's check (the HTTP client's standard one).
  void SetUpdateTimeLimit(std::chrono::milliseconds limit) { update_time_limit_ = limit; }

  // Stores the window's state in the settings: maximised, or size and position.
  void StoreWindowState();

  // Rows added by any thread since the last call appear in the list.
  void AddPendingRows();

  // Controls, for the commands and for tests.
  wxListCtrl* file_list() const { return file_list_; }
  wxBitmapComboBox* out_folder_box() const { return out_folder_box_; }
  wxBitmapComboBox* out_format_box() const { return out_format_box_; }
  wxBitmapButton* convert_button() const { return convert_button_; }
  wxToolBar* out_folder_bar() const { return out_folder_bar_; }
  wxToolBar* out_format_bar() const { return out_format_bar_; }
  wxStaticText* out_folder_label() const { return out_folder_label_; }
  wxStaticText* out_format_label() const { return out_format_label_; }
  wxPanel* main_panel() const { return panel_; }
  wxMenu* list_menu() const { return list_menu_; }
  bool list_shortcuts_enabled() const { return list_shortcuts_; }
  void SetStatus(const std::string& text);
  // The extension of the format chosen in the format box ("" when none is chosen).
  std::string SelectedOutputExtension() const;
  std::string StatusText() const;

 private:
  void OnMenu(wxCommandEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnListEvent();
  void OnListKey(wxListEvent& event);
  void OnListRightClick(wxListEvent& event);
  void OnListActivated(wxListEvent& event);
  void OnOutFolderChoice(wxCommandEvent& event);
  void OnOutFormatChoice(wxCommandEvent& event);
  void EnableListShortcuts();
  void UpdateMinSize();
  bool FileListIsActive() const;
  void QueueRow(const std::string& path);

  wxPanel* panel_ = nullptr;
  wxListCtrl* file_list_ = nullptr;
  wxStaticText* out_folder_label_ = nullptr;
  wxBitmapComboBox* out_folder_box_ = nullptr;
  wxToolBar* out_folder_bar_ = nullptr;
  wxStaticText* out_format_label_ = nullptr;
  wxBitmapComboBox* out_format_box_ = nullptr;
  wxToolBar* out_format_bar_ = nullptr;
  wxBitmapButton* convert_button_ = nullptr;
  wxMenu* list_menu_ = nullptr;
  bool list_shortcuts_ = false;

  std::vector<std::string> manual_places_;
  std::unique_ptr<UpdateTask> update_task_;
  std::chrono::milliseconds update_time_limit_{};
  std::mutex pending_lock_;
  std::vector<std::string> pending_rows_;
};

// The update check's message boxes and opener, over parent.
struct UpdateDialogs;
UpdateDialogs UpdateDialogsOver(wxWindow* parent);

// Fills a format list with the output formats, upper case (with their descriptions when
// asked), each item's data its position in OutputExtensions; selects the setting's format.
void FillFormatBox(wxBitmapComboBox* box, bool descriptions);

// The main window of the running desktop face, or nullptr.
MainWindow* TheMainWindow();

}  // namespace pictavon
