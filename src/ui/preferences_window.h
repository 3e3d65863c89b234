// The preferences window: a page list at the left, the page's name above its rows, and
// Defaults, OK and Cancel along the bottom. It edits the settings record; OK stores every
// control, writes the settings file and lets the main window apply interface changes.
// The main window is disabled while it is open.
#pragma once

#include <string>
#include <vector>

#include <wx/dialog.h>

#include "settings/setting_table.h"

class wxBitmapComboBox;
class wxButton;
class wxChoice;
class wxPanel;
class wxSizer;
class wxStaticText;
class wxTextCtrl;
class wxTreeCtrl;
class wxTreeEvent;
class wxWindow;

namespace pictavon {

class MainWindow;

/// The number of pages; page 3 is Output.
inline constexpr int kPreferencesPageCount = 9;
inline constexpr int kOutputPage = 3;

class PreferencesWindow final : public wxDialog {
 public:
  // Builds the window, hidden, with every control filled from the settings.
  explicit PreferencesWindow(MainWindow* main);
  ~PreferencesWindow() override;

  /// Shows page index (0..8) and its name in the header; other indices are ignored.
  void ShowPage(int index);
  int CurrentPage() const { return page_; }

  /// The buttons' actions.
  void Ok();
  void Cancel();
  void Defaults();

  /// The choosers behind the "..." buttons and the swatch buttons.
  void PickSwatchColor(wxButton* swatch, wxTextCtrl* field);
  void PickListColor(wxBitmapComboBox* list, std::string Settings::* colours);
  void PickWatermarkFont();
  void SelectWatermarkImage();

  /// The control that edits a setting (a drop-down list, check box, text field, spin box,
  /// the field of a swatch button or a colour list); nullptr for none.
  wxWindow* ControlOf(SettingField field) const;
  /// The slider of a slider pair; nullptr for other settings.
  wxWindow* SliderOf(SettingField field) const;
  /// The swatch button of a colour setting; nullptr for other settings.
  wxButton* SwatchOf(SettingField field) const;
  /// A page's panel, a format's option panel, the watermark panels.
  wxWindow* PagePanel(int index) const;
  wxWindow* FormatPanel(const std::string& extension) const;
  wxWindow* FramePanel() const { return frame_panel_; }
  wxWindow* TextPanel() const { return text_panel_; }
  wxWindow* ImagePanel() const { return image_panel_; }
  /// The row (label and controls) of a setting is shown and enabled.
  bool RowShown(SettingField field) const;
  bool RowEnabled(SettingField field) const;

  wxTreeCtrl* page_list() const { return page_list_; }
  wxStaticText* header() const { return header_; }
  wxBitmapComboBox* output_format_box() const { return output_format_box_; }
  wxChoice* theme_box() const { return theme_box_; }
  wxChoice* font_box() const { return font_box_; }
  wxBitmapComboBox* font_color_box() const { return font_color_box_; }
  wxBitmapComboBox* back_color_box() const { return back_color_box_; }
  wxButton* font_color_button() const { return font_color_button_; }
  wxButton* font_button() const { return font_button_; }
  wxButton* image_button() const { return image_button_; }
  wxTextCtrl* image_field() const { return image_field_; }

  struct Binding;
  struct Row;

 private:
  void Build();
  void BuildGeneral(wxWindow* page);
  void BuildInterface(wxWindow* page);
  void BuildInput(wxWindow* page);
  void BuildOutput(wxWindow* page);
  void BuildTransform(wxWindow* page);
  void BuildAdjustment(wxWindow* page);
  void BuildFrame(wxWindow* page);
  void BuildWatermark(wxWindow* page);
  void BuildAdvanced(wxWindow* page);
  void Fill();
  void ApplyRules();
  void Store();
  void Finish();
  const Binding* BindingOf(SettingField field) const;
  int OutputFormatPosition() const;
  std::string ChosenTheme() const;

  MainWindow* main_;
  int page_ = -1;
  wxTreeCtrl* page_list_ = nullptr;
  std::vector<void*> page_items_;  // wxTreeItemId ids of the pages
  wxStaticText* header_ = nullptr;
  std::vector<wxWindow*> pages_;
  wxBitmapComboBox* output_format_box_ = nullptr;
  std::vector<wxWindow*> format_panels_;  // by position in the output format list
  std::vector<std::string> format_of_panel_;
  std::vector<std::string> theme_ids_;    // by position in the theme list
  wxChoice* theme_box_ = nullptr;
  wxChoice* ui_size_box_ = nullptr;
  wxChoice* frame_type_box_ = nullptr;
  wxChoice* watermark_type_box_ = nullptr;
  wxChoice* text_size_box_ = nullptr;
  wxChoice* image_size_box_ = nullptr;
  wxChoice* timestamp_box_ = nullptr;
  wxWindow* frame_panel_ = nullptr;
  wxWindow* text_panel_ = nullptr;
  wxWindow* image_panel_ = nullptr;
  wxChoice* font_box_ = nullptr;
  wxButton* font_button_ = nullptr;
  wxBitmapComboBox* font_color_box_ = nullptr;
  wxBitmapComboBox* back_color_box_ = nullptr;
  wxButton* font_color_button_ = nullptr;
  wxButton* back_color_button_ = nullptr;
  wxTextCtrl* image_field_ = nullptr;
  wxButton* image_button_ = nullptr;
  std::vector<Binding*> bindings_;
  std::vector<Row*> rows_;
};

/// Opens the window on the page TheDesktopState().preferences_page names (which then goes
/// back to 0), disables the main window and focuses the page list. With the window already
/// open, raises it.
void OpenPreferences(MainWindow* main);

/// The open preferences window, or nullptr.
PreferencesWindow* ThePreferencesWindow();

/// Fills a format's bit-depth list: "Auto", then the format's depths in order. 0 selects
/// "Auto", a depth in the list its item, any other value nothing.
void FillBitDepthBox(wxChoice* box, const std::string& extension, int32_t value);

/// Fills a colour list from a comma-separated list of "RRGGBB" colours (at most
/// kMaxListedEntries), each item with a patch, its name and its colour value as data; the
/// first item is selected.
void FillColorBox(wxBitmapComboBox* box, const std::string& colours);

/// Selects the first item of the colour; false (selection unchanged) when none has it.
bool SelectColorItem(wxBitmapComboBox* box, int32_t colour);

/// The colour value behind an item of a colour list.
int32_t ColorOfItem(const wxBitmapComboBox* box, int item);

}  // namespace pictavon
