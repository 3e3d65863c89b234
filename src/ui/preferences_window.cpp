/*
 * Builds the Preferences dialog: a page list on the left, a header and nine pages of
 * label-and-control rows, and Defaults, OK and Cancel buttons. Each control that edits a setting
 * is recorded as a Binding (its kind, the Settings member and its controls), and each labelled row
 * as a Row. Fill copies TheSettings into the controls through the bindings, ApplyRules enables,
 * shows or hides rows and panels from the current choices, and Store writes the controls back. One
 * window at a time is kept in a static slot that OpenPreferences checks and that Finish and the
 * destructor clear.
 */
#include "ui/preferences_window.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <type_traits>

#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/dcmemory.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/treectrl.h>
#include <wx/valtext.h>

#include "settings/format_lists.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "text/catalogue.h"
#include "ui/choosers.h"
#include "ui/desktop_state.h"
#include "ui/dialogs.h"
#include "ui/image_store.h"
#include "ui/main_window.h"
#include "ui/preferences_colors.h"
#include "ui/theme.h"
// Last: FreeImage's header, behind these, defines a macro that wx headers after it take
// for a Windows build.
#include "engine/formats.h"
#include "engine/geometry.h"

namespace pictavon {

namespace {

using S = Settings;
using Keys = std::vector<std::string_view>;

// Minimum widths in pixels; AtLeast only raises a control to them and never narrows a control
// whose natural size is wider.
constexpr int kLabelWidth = 160;
constexpr int kListWidth = 240;
constexpr int kValueWidth = 160;
constexpr int kUnitWidth = 70;
constexpr int kSliderWidth = 170;
// Vertical gap between grid rows; it is also added to the probe height in RowHeight and used as
// the gap above the format, frame and watermark holders.
constexpr int kRowGap = 6;
// Rows visible at once in a scrolling panel.
constexpr int kScrollingRows = 7;

// The open window or nullptr, a function-local static shared by every caller. The constructor sets
// it; Finish and the destructor clear it.
PreferencesWindow*& Slot() {
  static PreferencesWindow* window = nullptr;
  return window;
}

// Looks up a key in the catalogue's Preferences section and converts the UTF-8 text for wx.
wxString Text(std::string_view key) { return wxString::FromUTF8(CatalogueText("Preferences", key)); }

// A patch of one colour (red + green * 256 + blue * 65536).
wxBitmap Patch(int32_t colour, int width, int height) {
  // Fills the whole image with one colour: the low byte is red, the next green, the third blue;
  // 0x0080FF gives red 255, green 128, blue 0.
  wxImage image(width, height);
  image.SetRGB(wxRect(0, 0, width, height), static_cast<unsigned char>(colour & 0xFF),
               static_cast<unsigned char>((colour >> 8) & 0xFF), static_cast<unsigned char>((colour >> 16) & 0xFF));
  return wxBitmap(image);
}

// Numbers of any integer field, read and written through the field's own type; a value
// outside the type is held at its ends.
int64_t ReadNumber(const Settings& s, const SettingField& field) {
  // Visits whichever member pointer the field holds; members that are not integers read as 0, so
  // kinds bound to strings or the gamma read their member directly in Fill.
  return std::visit(
      [&](auto member) -> int64_t {
        using T = std::remove_reference_t<decltype(s.*member)>;
        if constexpr (std::is_integral_v<T>) return static_cast<int64_t>(s.*member);
        else return 0;
      },
      field);
}

void WriteNumber(Settings& s, const SettingField& field, int64_t value) {
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(s.*member)>;
        if constexpr (std::is_integral_v<T>) {
          // The 64-bit value is held to the member's own range before narrowing, so 5000000000
          // written to an int32_t member becomes 2147483647 rather than wrapping; members that are
          // not integers are left untouched.
          value = std::clamp<int64_t>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
          s.*member = static_cast<T>(value);
        }
      },
      field);
}

// Equal only when both hold the same alternative and the same member pointer.
bool SameField(const SettingField& a, const SettingField& b) { return a == b; }

// The decimal value of a value box: 0 when empty, held to the 64-bit range when huge.
int64_t ValueOfText(const wxString& text) {
  const std::string digits = text.utf8_string();
  int64_t value = 0;
  // from_chars reads an optional minus and digits and stops at the first other character, so
  // "12ab" gives 12 while "" or "abc" give 0.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // On overflow from_chars stores nothing, so the leading sign picks the end:
  // "-99999999999999999999" gives the int64 minimum.
  if (error == std::errc::result_out_of_range)
    return !digits.empty() && digits[0] == '-' ? std::numeric_limits<int64_t>::min()
                                                : std::numeric_limits<int64_t>::max();
  (void)end;
  return error == std::errc() ? value : 0;
}

// Local seconds ("as if UTC") and the picker's date and time of day.
wxDateTime DateOfSeconds(int64_t seconds) {
  // Splits the seconds with gmtime_r, so no time-zone shift is applied; SecondsOfDate undoes this
  // with timegm. Seconds that cannot be split show the current time instead.
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (!gmtime_r(&t, &parts)) return wxDateTime::Now();
  return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(parts.tm_mday), static_cast<wxDateTime::Month>(parts.tm_mon),
                    parts.tm_year + 1900, static_cast<wxDateTime::wxDateTime_t>(parts.tm_hour),
                    static_cast<wxDateTime::wxDateTime_t>(parts.tm_min), static_cast<wxDateTime::wxDateTime_t>(parts.tm_sec));
}

// The day comes from the date picker and the time of day from the time picker; timegm reads the
// parts as UTC, so 1 January 1970 at 00:01:40 gives 100.
int64_t SecondsOfDate(const wxDateTime& date, const wxDateTime& time) {
  std::tm parts{};
  parts.tm_year = date.GetYear() - 1900;
  parts.tm_mon = date.GetMonth();
  parts.tm_mday = date.GetDay();
  parts.tm_hour = time.GetHour();
  parts.tm_min = time.GetMinute();
  parts.tm_sec = time.GetSecond();
  return static_cast<int64_t>(timegm(&parts));
}

// How a binding's controls map to its setting; Fill and Store switch on it, and BindingOf prefers
// any kind other than kList.
enum class Kind { kList, kCheck, kValue, kSlider, kGamma, kSwatch, kColourList, kText, kCleanText, kDate, kBitDepth };

}  // namespace

// Ties one setting to its controls. Instances are owned by bindings_ and deleted in the
// destructor, while the controls are children of the window.
struct PreferencesWindow::Binding {
  Kind kind;
  SettingField field;
  wxWindow* control = nullptr;  // the list, check box, field or spin box
  wxWindow* second = nullptr;   // the slider, the time picker, the swatch button
  // Added when the slider is set and removed when it is read: brightness with offset 100 shows
  // -100..100 on a 0..200 slider.
  int offset = 0;               // slider = value + offset
  std::string format;           // bit-depth lists: the format
};

// A label and its controls, enabled or shown together; the label's state is what RowShown and
// RowEnabled report for the whole row.
struct PreferencesWindow::Row {
  SettingField field;
  wxStaticText* label = nullptr;
  std::vector<wxWindow*> controls;
  void Enable(bool on) const {
    label->Enable(on);
    for (wxWindow* c : controls) c->Enable(on);
  }
  void Show(bool on) const {
    label->Show(on);
    for (wxWindow* c : controls) c->Show(on);
  }
};

namespace {

// Rows of labels and controls on a panel: the label column, then the controls of each
// row side by side. Every control keeps at least its natural size.
class RowGrid {
 public:
  // Two columns, with kRowGap between rows and 10 pixels between columns; each builder hands the
  // sizer to its page with SetSizer.
  explicit RowGrid(wxWindow* parent) : parent_(parent), grid_(new wxFlexGridSizer(2, kRowGap, 10)) {}
  wxWindow* parent() const { return parent_; }
  wxFlexGridSizer* sizer() const { return grid_; }

  // Creates the label at no less than kLabelWidth and lays out the controls on one line, 4 pixels
  // apart. The Row is heap-allocated, and callers push it into rows_ so that ApplyRules finds it
  // and the destructor deletes it.
  PreferencesWindow::Row* Add(std::string_view key, SettingField field, std::vector<wxWindow*> controls) {
    auto* row = new PreferencesWindow::Row{field, new wxStaticText(parent_, wxID_ANY, Text(key)), std::move(controls)};
    row->label->SetMinSize(wxSize(std::max(kLabelWidth, row->label->GetBestSize().x), -1));
    grid_->Add(row->label, 0, wxALIGN_CENTER_VERTICAL);
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    for (size_t i = 0; i < row->controls.size(); ++i)
      line->Add(row->controls[i], 0, wxALIGN_CENTER_VERTICAL | (i ? wxLEFT : 0), 4);
    grid_->Add(line, 0, wxALIGN_CENTER_VERTICAL);
    return row;
  }

 private:
  wxWindow* parent_;
  wxFlexGridSizer* grid_;
};

// A minimum size of at least `width`; the rest stays the control's natural size, which
// the toolkit may still change once the control sits in its window.
wxSize AtLeast(wxWindow* control, int width) {
  // -1 leaves a dimension to the best size, so a control whose best width is 200 keeps 200 when
  // 160 is asked.
  return wxSize(width > control->GetBestSize().x ? width : -1, -1);
}

// Items are catalogue texts in key order, so an item's index is the number a kList binding stores.
wxChoice* MakeList(wxWindow* parent, const Keys& keys, int width = kListWidth) {
  auto* list = new wxChoice(parent, wxID_ANY);
  for (std::string_view key : keys) list->Append(Text(key));
  list->SetMinSize(AtLeast(list, width));
  return list;
}

// A panel whose rows scroll, showing kScrollingRows of them. The rows sit on a panel of
// their own inside it (RowsOf): on each scroll wx moves every widget placed directly in
// the scrolling window, hidden ones too (a row that is switched off, the empty label of
// a check box), and GTK reports each of those as a critical fault; the one inner panel
// is always shown and keeps its own rows out of that.
wxScrolledWindow* MakeScrolling(wxWindow* parent) {
  auto* panel = new wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
  panel->SetScrollRate(0, 10);
  // The inner panel is the scrolling window's first child, which RowsOf returns; rows must be
  // created on RowsOf(panel), not on the scrolling window itself.
  new wxPanel(panel, wxID_ANY);
  return panel;
}

// Valid only for a window made by MakeScrolling, whose first child is the inner rows panel.
wxWindow* RowsOf(wxScrolledWindow* panel) { return panel->GetChildren().GetFirst()->GetData(); }

// The drop-downs of a scrolling panel take the mouse wheel only once they have the
// focus: before that a wheel turned over one scrolls the panel, as the user means,
// instead of changing the drop-down's value on the way.
void PassWheelToPanel(wxScrolledWindow* panel) {
  // Only wxChoice and wxBitmapComboBox children are bound, so this must run once the rows exist,
  // as FinishScrolling does.
  for (wxWindow* child : RowsOf(panel)->GetChildren()) {
    if (dynamic_cast<wxChoice*>(child) == nullptr && dynamic_cast<wxBitmapComboBox*>(child) == nullptr) continue;
    child->Bind(wxEVT_MOUSEWHEEL, [panel, child](wxMouseEvent& event) {
      if (wxWindow::FindFocus() == child) {
        event.Skip();
        return;
      }
      // A zero delta would divide by zero, so 120 is assumed. A rotation of -120 with 3 lines per
      // action gives -3, which scrolls the view 3 units down, or 30 pixels at the scroll rate of
      // 10.
      const int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
      const int lines = event.GetWheelRotation() * std::max(event.GetLinesPerAction(), 1) / delta;
      // Horizontal wheels and turns that round to zero lines are dropped without Skip, so they
      // neither scroll the panel nor reach the drop-down.
      if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || lines == 0) return;
      int x = 0;
      int y = 0;
      panel->GetViewStart(&x, &y);
      // Held at 0 so the view never moves above the top row.
      panel->Scroll(x, std::max(y - lines, 0));
    });
  }
}

// Sizes the panel to the rows' full width plus the scroll bar and a 4-pixel margin, and to at most
// kScrollingRows rows high. Content 400 pixels high with rows 34 high gives min(400, 238) = 238.
void FinishScrolling(wxScrolledWindow* panel, wxSizer* content, int row_height) {
  PassWheelToPanel(panel);
  RowsOf(panel)->SetSizer(content);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(RowsOf(panel), 0, wxRIGHT | wxBOTTOM, 4);
  panel->SetSizer(outer);
  int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, panel);
  // A metric of 0 or less is taken as unknown and replaced by 16 pixels.
  if (bar <= 0) bar = 16;
  const wxSize need = outer->GetMinSize();
  panel->SetMinSize(wxSize(need.x + bar + 4, std::min(need.y, kScrollingRows * row_height)));
  // Sets the scrolled area to the rows' size, so rows beyond the visible height can be scrolled
  // to.
  panel->FitInside();
}

// Gives a holder of panels of which one shows at a time the size of the largest, so
// that switching between them never changes the window's layout.
void HoldLargest(wxWindow* holder, const std::vector<wxWindow*>& panels) {
  // IncTo takes each dimension separately: panels of 300x200 and 250x260 give the holder 300x260.
  wxSize largest(0, 0);
  for (wxWindow* panel : panels) largest.IncTo(panel->GetEffectiveMinSize());
  holder->SetMinSize(largest);
}

}  // namespace

// Item 0 is Auto, selected for value 0; each non-empty entry of the format's bit_depths adds an
// item, and the item whose text equals the value is selected. With "1, 8, 24" and value 24, item 3
// is selected; a value the list lacks leaves no selection, and an unknown format lists only Auto.
void FillBitDepthBox(wxChoice* box, const std::string& extension, int32_t value) {
  box->Clear();
  box->Append(Text("Auto"));
  int selected = value == 0 ? 0 : wxNOT_FOUND;
  const FormatEntry* format = FindFormat(extension);
  for (const std::string& depth : SplitTrimmed(format ? format->bit_depths : std::string())) {
    if (depth.empty()) continue;
    const int item = box->Append(wxString::FromUTF8(depth));
    if (depth == std::to_string(value)) selected = item;
  }
  box->SetSelection(selected);
}

// Each item keeps its colour as client data for ColorOfItem, and the first item is selected
// whenever the list has entries.
void FillColorBox(wxBitmapComboBox* box, const std::string& colours) {
  box->Clear();
  for (const std::string& entry : SplitTrimmed(colours)) {
    const int32_t colour = ParseHexColor(entry);
    box->Append(wxString::FromUTF8(ColorName(entry)), Patch(colour, 16, 16),
                reinterpret_cast<void*>(static_cast<intptr_t>(colour)));
  }
  if (!box->IsListEmpty()) box->SetSelection(0);
}

int32_t ColorOfItem(const wxBitmapComboBox* box, int item) {
  // Items out of range, including -1 for no selection, give colour 0.
  if (item < 0 || item >= static_cast<int>(box->GetCount())) return 0;
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(box->GetClientData(static_cast<unsigned>(item))));
}

// Selects the first item holding the colour and reports whether there was one; otherwise the
// selection stays as it was.
bool SelectColorItem(wxBitmapComboBox* box, int32_t colour) {
  for (unsigned i = 0; i < box->GetCount(); ++i) {
    if (ColorOfItem(box, static_cast<int>(i)) == colour) {
      box->SetSelection(static_cast<int>(i));
      return true;
    }
  }
  return false;
}

PreferencesWindow* ThePreferencesWindow() { return Slot(); }

// A call while a window is open only raises it. The page in the desktop state is shown when it is
// a valid index, else page 0, and the state is reset to 0 so that the next opening starts at the
// first page unless a page is asked for again.
void OpenPreferences(MainWindow* main) {
  if (PreferencesWindow* open = Slot()) {
    open->Raise();
    return;
  }
  DesktopState& desktop = TheDesktopState();
  auto* window = new PreferencesWindow(main);
  window->ShowPage(desktop.preferences_page >= 0 && desktop.preferences_page < kPreferencesPageCount
                       ? desktop.preferences_page
                       : 0);
  desktop.preferences_page = 0;
  // The main window stays disabled until Finish enables it again.
  if (main) main->Disable();
  window->Show();
  window->page_list()->SetFocus();
}

PreferencesWindow::PreferencesWindow(MainWindow* main)
    : wxDialog(main, wxID_ANY, wxString::FromUTF8(CatalogueText("Preferences", "Title")), wxDefaultPosition,
               wxDefaultSize, wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU),
      main_(main) {
  // The slot is set before Build, so ThePreferencesWindow already finds the window while it is
  // built. Fill must follow Build, and ApplyRules must follow Fill, because the rules read the
  // filled controls.
  Slot() = this;
  Build();
  Fill();
  ApplyRules();
  // Closing from the title bar is handled as Cancel.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Cancel(); });
}

PreferencesWindow::~PreferencesWindow() {
  // Cleared only if the slot still points here, since Finish clears it first.
  if (Slot() == this) Slot() = nullptr;
  for (Binding* b : bindings_) delete b;
  for (Row* r : rows_) delete r;
}

void PreferencesWindow::Build() {
  auto* body = new wxBoxSizer(wxHORIZONTAL);
  page_list_ = new wxTreeCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTR_HIDE_ROOT | wxTR_SINGLE | wxTR_NO_LINES | wxTR_NO_BUTTONS | wxTR_FULL_ROW_HIGHLIGHT);
  const wxTreeItemId root = page_list_->AddRoot(wxString());
  static const Keys kPageKeys = {"General", "Interface", "Input",     "Output",  "Transform",
                                 "Adjustment", "Frame",  "Watermark", "Advanced"};
  // page_items_ keeps the tree ids in page order, so a position is also a page number for
  // ShowPage; kPageKeys must stay in the order of kBuilders.
  for (std::string_view key : kPageKeys) page_items_.push_back(page_list_->AppendItem(root, Text(key)).GetID());
  page_list_->SetMinSize(wxSize(120, 295));
  body->Add(page_list_, 0, wxEXPAND | wxALL, 10);

  auto* right = new wxBoxSizer(wxVERTICAL);
  auto* header_panel = new wxPanel(this);
  header_panel->SetBackgroundColour(*wxWHITE);
  header_ = new wxStaticText(header_panel, wxID_ANY, wxString());
  header_->SetForegroundColour(*wxBLACK);
  wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  bold.SetPointSize(10);
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  header_->SetFont(bold);
  auto* header_sizer = new wxBoxSizer(wxHORIZONTAL);
  header_sizer->Add(header_, 1, wxALIGN_CENTER_VERTICAL | wxALL, 6);
  header_panel->SetSizer(header_sizer);
  header_panel->SetMinSize(wxSize(450, std::max(30, header_sizer->GetMinSize().y)));
  right->Add(header_panel, 0, wxEXPAND | wxTOP | wxRIGHT, 10);

  auto* area = new wxPanel(this);
  auto* area_sizer = new wxBoxSizer(wxVERTICAL);
  using Builder = void (PreferencesWindow::*)(wxWindow*);
  // Each builder fills one page panel, and its position here is that page's index.
  static constexpr Builder kBuilders[] = {
      &PreferencesWindow::BuildGeneral,   &PreferencesWindow::BuildInterface, &PreferencesWindow::BuildInput,
      &PreferencesWindow::BuildOutput,    &PreferencesWindow::BuildTransform, &PreferencesWindow::BuildAdjustment,
      &PreferencesWindow::BuildFrame,     &PreferencesWindow::BuildWatermark, &PreferencesWindow::BuildAdvanced};
  for (Builder build : kBuilders) {
    auto* page = new wxPanel(area);
    (this->*build)(page);
    area_sizer->Add(page, 1, wxEXPAND);
    pages_.push_back(page);
  }
  area->SetSizer(area_sizer);
  // The area is sized to the largest page while all pages are still in its sizer, and then every
  // page is hidden until ShowPage shows one.
  HoldLargest(area, pages_);
  for (wxWindow* page : pages_) page->Hide();
  wxSize area_size = area->GetMinSize();
  // Small pages still get an area of at least 450 by 255 pixels.
  area_size.IncTo(wxSize(450, 255));
  area->SetMinSize(area_size);
  right->Add(area, 1, wxEXPAND | wxTOP | wxRIGHT, 10);
  body->Add(right, 1, wxEXPAND);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* defaults = new wxButton(this, wxID_ANY, wxString::FromUTF8(CatalogueText("Dialog", "Defaults")));
  auto* ok = new wxButton(this, wxID_OK, wxString::FromUTF8(CatalogueText("Dialog", "OK")));
  auto* cancel = new wxButton(this, wxID_CANCEL, wxString::FromUTF8(CatalogueText("Dialog", "Cancel")));
  for (wxButton* b : {defaults, ok, cancel}) b->SetMinSize(AtLeast(b, 80));
  buttons->Add(defaults, 0, wxLEFT, 10);
  buttons->AddStretchSpacer();
  buttons->Add(ok, 0, wxRIGHT, 10);
  buttons->Add(cancel, 0, wxRIGHT, 10);
  defaults->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Defaults(); });
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Ok(); });
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); });
  // Escape acts as the Cancel button, whose handler closes the window through Cancel.
  SetEscapeId(wxID_CANCEL);

  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(body, 1, wxEXPAND);
  top->Add(buttons, 0, wxEXPAND | wxTOP | wxBOTTOM, 10);
  SetSizer(top);
  // The window first takes the sizer's minimum and is then enlarged to at least 600 by 350 pixels.
  top->SetSizeHints(this);
  wxSize size = GetSize();
  size.IncTo(wxSize(600, 350));
  SetSize(size);
  CentreOnParent();

  // Finds the selected item's page. ShowPage sets page_ before it selects the item itself, so the
  // selection event it raises returns at once instead of running again.
  page_list_->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& event) {
    for (size_t i = 0; i < page_items_.size(); ++i)
      if (event.GetItem().GetID() == page_items_[i]) ShowPage(static_cast<int>(i));
  });
}

// Row makers: each builds the controls of one row kind, binds them to the setting and
// adds the row to the grid.
namespace {

// Builds rows on one grid and appends to the window's bindings and rows, which own what it makes.
struct Maker {
  RowGrid& grid;
  std::vector<PreferencesWindow::Binding*>& bindings;
  std::vector<PreferencesWindow::Row*>& rows;

  PreferencesWindow::Row* Keep(PreferencesWindow::Row* row) {
    rows.push_back(row);
    return row;
  }
  void Bind(Kind kind, SettingField field, wxWindow* control, wxWindow* second = nullptr, int offset = 0) {
    bindings.push_back(new PreferencesWindow::Binding{kind, field, control, second, offset, {}});
  }

  wxChoice* List(std::string_view key, SettingField field, const Keys& items) {
    wxChoice* list = MakeList(grid.parent(), items);
    Bind(Kind::kList, field, list);
    Keep(grid.Add(key, field, {list}));
    return list;
  }
  wxCheckBox* Check(std::string_view key, SettingField field) {
    auto* box = new wxCheckBox(grid.parent(), wxID_ANY, wxString());
    Bind(Kind::kCheck, field, box);
    Keep(grid.Add(key, field, {box}));
    return box;
  }
  // A digits-only field and its unit list; a unit field binds the list to it.
  wxTextCtrl* Value(std::string_view key, SettingField field, const Keys& units,
                    std::optional<SettingField> unit_field = std::nullopt) {
    // Typing is held to digits, and Store reads the text with ValueOfText and clamps it to the
    // setting's range.
    wxTextValidator digits(wxFILTER_DIGITS);
    auto* box = new wxTextCtrl(grid.parent(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, digits);
    // 19 digits hold every 64-bit value, 10 every 32-bit one.
    box->SetMaxLength(std::holds_alternative<int64_t Settings::*>(field) ? 19 : 10);
    box->SetMinSize(AtLeast(box, kValueWidth));
    wxChoice* unit = MakeList(grid.parent(), units, kUnitWidth);
    // With a unit field the unit list is a bound kList filled from the settings; without one it
    // shows its only unit, selected here.
    if (unit_field) {
      Bind(Kind::kList, *unit_field, unit);
    } else {
      unit->SetSelection(0);
    }
    Bind(Kind::kValue, field, box);
    Keep(grid.Add(key, field, {box, unit}));
    return box;
  }
  // A slider and a spin box that follow each other; the slider shows value + offset.
  wxSpinCtrl* Slider(std::string_view key, SettingField field, int min, int max, int offset = 0) {
    // A range in the settings table replaces the min and max passed in, so those only apply to
    // settings without one.
    if (const SettingDef* def = FindSetting(field); def && def->range) {
      min = static_cast<int>(def->range->stored_min);
      max = static_cast<int>(def->range->max);
    }
    // The slider runs from min + offset to max + offset and starts at its low end; Fill sets the
    // real value.
    auto* slider = new wxSlider(grid.parent(), wxID_ANY, min + offset, min + offset, max + offset);
    slider->SetMinSize(AtLeast(slider, kSliderWidth));
    auto* spin = new wxSpinCtrl(grid.parent(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                wxSP_ARROW_KEYS, min, max, min);
    spin->SetMinSize(AtLeast(spin, kUnitWidth));
    // The offset is removed for the spin box: with offset 100, a slider at 150 shows 50.
    slider->Bind(wxEVT_SLIDER, [=](wxCommandEvent&) { spin->SetValue(slider->GetValue() - offset); });
    // The spin box holds typed values to its range itself; the slider follows.
    spin->Bind(wxEVT_SPINCTRL, [=](wxSpinEvent&) { slider->SetValue(std::clamp(spin->GetValue(), min, max) + offset); });
    Bind(Kind::kSlider, field, spin, slider, offset);
    Keep(grid.Add(key, field, {slider, spin}));
    return spin;
  }
  // The gamma pair: the slider in hundredths (1..999), the spin box with two decimals.
  wxSpinCtrlDouble* Gamma(std::string_view key, SettingField field) {
    auto* slider = new wxSlider(grid.parent(), wxID_ANY, 100, 1, 999);
    slider->SetMinSize(AtLeast(slider, kSliderWidth));
    auto* spin = new wxSpinCtrlDouble(grid.parent(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                      wxSP_ARROW_KEYS, 0.01, 9.99, 1.0, 0.01);
    spin->SetDigits(2);
    spin->SetMinSize(AtLeast(spin, kUnitWidth));
    slider->Bind(wxEVT_SLIDER, [=](wxCommandEvent&) { spin->SetValue(slider->GetValue() / 100.0); });
    spin->Bind(wxEVT_SPINCTRLDOUBLE, [=](wxSpinDoubleEvent&) {
      // A typed 2.346 rounds to 235 hundredths and the box is rewritten as 2.35, so the box and
      // the slider agree on a two-decimal value from 0.01 to 9.99.
      const int hundredths = std::clamp(static_cast<int>(std::lround(spin->GetValue() * 100.0)), 1, 999);
      slider->SetValue(hundredths);
      spin->SetValue(hundredths / 100.0);
    });
    Bind(Kind::kGamma, field, spin, slider);
    Keep(grid.Add(key, field, {slider, spin}));
    return spin;
  }
  wxTextCtrl* Field(std::string_view key, SettingField field, bool clean, int width = kListWidth) {
    auto* text = new wxTextCtrl(grid.parent(), wxID_ANY);
    text->SetMinSize(AtLeast(text, width));
    // Clean fields are stored through CleanTextSetting, others as typed.
    Bind(clean ? Kind::kCleanText : Kind::kText, field, text);
    Keep(grid.Add(key, field, {text}));
    return text;
  }
  // The read-only text box is the bound control and holds the hex value that Store parses; the
  // button shows the colour and opens the chooser through the window.
  PreferencesWindow::Row* Swatch(std::string_view key, SettingField field, PreferencesWindow* window) {
    auto* button = new wxButton(grid.parent(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    button->SetBitmap(Patch(0, 34, 12));
    button->SetMinSize(AtLeast(button, 44));
    auto* hex = new wxTextCtrl(grid.parent(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    hex->SetMinSize(AtLeast(hex, 90));
    button->Bind(wxEVT_BUTTON, [=](wxCommandEvent&) { window->PickSwatchColor(button, hex); });
    Bind(Kind::kSwatch, field, hex, button);
    return Keep(grid.Add(key, field, {button, hex}));
  }
  // The "..." button opens the chooser, which can add a colour both to the box and to the list
  // setting named by colours.
  std::pair<wxBitmapComboBox*, wxButton*> ColourList(std::string_view key, SettingField field,
                                                      std::string Settings::* colours, PreferencesWindow* window) {
    auto* box = new wxBitmapComboBox(grid.parent(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                     nullptr, wxCB_READONLY);
    box->SetMinSize(AtLeast(box, kListWidth - 26));
    auto* more = new wxButton(grid.parent(), wxID_ANY, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    more->SetMinSize(AtLeast(more, 22));
    more->Bind(wxEVT_BUTTON, [=](wxCommandEvent&) { window->PickListColor(box, colours); });
    // Built directly because the binding keeps the box as control and the "..." button as second.
    bindings.push_back(new PreferencesWindow::Binding{Kind::kColourList, field, box, more, 0, {}});
    Keep(grid.Add(key, field, {box, more}));
    return {box, more};
  }
};

}  // namespace

namespace {
// One row's height is a temporary drop-down's best height plus the row gap, used by
// FinishScrolling; the probe is destroyed when the function returns.
int RowHeight(wxWindow* parent) {
  wxChoice probe(parent, wxID_ANY);
  const int height = probe.GetBestSize().y + kRowGap;
  return height;
}
}  // namespace

void PreferencesWindow::BuildGeneral(wxWindow* page) {
  RowGrid grid(page);
  Maker make{grid, bindings_, rows_};
  // The language list is not bound: its one item is selected here, and Store writes "en" whatever
  // it shows.
  wxChoice* language = MakeList(page, {"English"});
  language->SetSelection(0);
  rows_.push_back(grid.Add("Language", &S::language, {language}));
  make.List("Check For Updates", &S::update_range,
            {"Every day", "Every week", "Every month", "Every 3 months", "Every 6 months", "Never"});
  make.Check("Save window position", &S::save_window_position);
  page->SetSizer(grid.sizer());
}

void PreferencesWindow::BuildInterface(wxWindow* page) {
  RowGrid grid(page);
  Maker make{grid, bindings_, rows_};
  // Filled with themes in Fill and not bound; OK reads it through ChosenTheme.
  theme_box_ = MakeList(page, {});
  rows_.push_back(grid.Add("UI Theme", &S::ui_theme, {theme_box_}));
  // Kept so that Defaults can compare the shown size with the reset one.
  ui_size_box_ = make.List("UI Size", &S::ui_size, {"Small", "Medium", "Large", "Extra Large", "Huge"});
  page->SetSizer(grid.sizer());
}

void PreferencesWindow::BuildInput(wxWindow* page) {
  RowGrid grid(page);
  // The input format row is not bound; Store sets input_format to the first input format.
  auto* box = new wxBitmapComboBox(page, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                   wxCB_READONLY);
  for (const std::string& format : InputFormats()) box->Append(wxString::FromUTF8(format).Upper(), MenuImage("New"));
  box->SetSelection(0);
  box->SetMinSize(AtLeast(box, kListWidth));
  rows_.push_back(grid.Add("Input Format", &S::input_format, {box}));
  page->SetSizer(grid.sizer());
}

void PreferencesWindow::BuildOutput(wxWindow* page) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  RowGrid grid(page);
  output_format_box_ = new wxBitmapComboBox(page, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                            nullptr, wxCB_READONLY);
  // FillFormatBox gives each item its position in OutputExtensions as client data, which this loop
  // and Store read back.
  FillFormatBox(output_format_box_, false);
  output_format_box_->SetMinSize(AtLeast(output_format_box_, kListWidth));
  rows_.push_back(grid.Add("Output Format", &S::output_format, {output_format_box_}));
  column->Add(grid.sizer());

  auto* holder = new wxPanel(page);
  auto* holder_sizer = new wxBoxSizer(wxVERTICAL);
  // One panel per item, in the box's order, so panel i belongs to item i; ApplyRules shows the
  // panel at the selected index.
  for (unsigned i = 0; i < output_format_box_->GetCount(); ++i) {
    const auto index = reinterpret_cast<intptr_t>(output_format_box_->GetClientData(i));
    const std::string extension = OutputExtensions()[static_cast<size_t>(index)];
    auto* panel = new wxPanel(holder);
    RowGrid rows(panel);
    Maker make{rows, bindings_, rows_};
    const FormatEntry* format = FindFormat(extension);
    // A format without its own depth setting is bound to bmp_bpp, so more than one kBitDepth
    // binding can share that field.
    SettingField depth_field = format && format->depth_setting ? SettingField(format->depth_setting)
                                                               : SettingField(&S::bmp_bpp);
    wxChoice* depth = MakeList(panel, {"Auto"});
    // The extension is kept so that Fill refills this list with that format's depths.
    bindings_.push_back(new Binding{Kind::kBitDepth, depth_field, depth, nullptr, 0, extension});
    rows_.push_back(rows.Add("Bits Per Pixel", depth_field, {depth}));
    if (extension == "bmp") {
      make.List("Compression", &S::bmp_compression, {"None", "RLE"});
      make.List("Color Table", &S::bmp_color_table, {"Auto", "Exact"});
    } else if (extension == "exr") {
      make.List("Compression", &S::exr_compression, {"None", "ZIP", "PIZ", "PXR24", "B44"});
    } else if (extension == "jpg") {
      make.Slider("Image Quality", &S::jpg_quality, 1, 100);
      make.List("Chroma Subsampling", &S::jpg_chroma, {"None", "Low", "Medium", "High"});
      make.List("Save As", &S::jpg_save_as,
                {"Baseline Standard", "Baseline Simple", "Baseline Optimized", "Progressive"});
    } else if (extension == "pcx") {
      // A fixed single-item list with no binding, so this row only shows the compression and
      // stores nothing.
      wxChoice* rle = MakeList(panel, {"RLE"});
      rle->SetSelection(0);
      rows_.push_back(rows.Add("Compression", &S::pcx_bpp, {rle}));
    } else if (extension == "png") {
      make.List("Compression", &S::png_compression, {"None", "ZLIB1", "ZLIB6", "ZLIB9"});
      make.Check("Interlaced", &S::png_interlaced);
    } else if (extension == "tga") {
      make.List("Compression", &S::tga_compression, {"None", "RLE"});
    } else if (extension == "tiff") {
      make.List("Compression", &S::tiff_compression,
                {"None", "CCITTFAX3", "CCITTFAX4", "PACKBITS", "DEFLATE", "ADOBEDEFLATE", "LZW", "JPEG", "LOGLUV"});
      make.List("Color Model", &S::tiff_color_model, {"RGB", "CMYK"});
    }
    panel->SetSizer(rows.sizer());
    holder_sizer->Add(panel, 0, wxEXPAND);
    format_panels_.push_back(panel);
    format_of_panel_.push_back(extension);
  }
  holder->SetSizer(holder_sizer);
  HoldLargest(holder, format_panels_);
  column->Add(holder, 1, wxEXPAND | wxTOP, kRowGap);
  page->SetSizer(column);
  // A format change reruns the rules so the matching format panel is shown.
  output_format_box_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { ApplyRules(); });
}

void PreferencesWindow::BuildTransform(wxWindow* page) {
  wxScrolledWindow* scrolling = MakeScrolling(page);
  RowGrid grid(RowsOf(scrolling));
  Maker make{grid, bindings_, rows_};
  // Each check box that switches other rows reruns ApplyRules when it changes.
  make.Check("Image Rotation", &S::do_image_rotation)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ApplyRules(); });
  make.List("Rotation Type", &S::image_rotation_type, {"Simple Rotation", "Advanced Rotation"});
  make.Slider("Rotation Angle", &S::transform_image_rotation, 0, 360);
  make.Swatch("Background Color", &S::image_rotation_back_color, this);
  make.Check("Image Resize", &S::do_image_resize)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ApplyRules(); });
  make.Value("Image Width", &S::image_width, {"Pixels", "Percent"}, SettingField(&S::image_width_unit));
  make.Value("Image Height", &S::image_height, {"Pixels", "Percent"}, SettingField(&S::image_height_unit));
  make.Check("Keep Aspect Ratio", &S::keep_aspect_ratio);
  make.List("Resize Type", &S::image_resize_type, {"All Images", "Large Images"});
  make.List("Resize Algorithm", &S::image_resize_algorithm,
            {"Box", "Bilinear", "Bspline", "Bicubic", "Catmullrom", "Lanczos"});
  make.Check("Image Flip Horizontal", &S::do_image_flip_horizontal);
  make.Check("Image Flip Vertical", &S::do_image_flip_vertical);
  FinishScrolling(scrolling, grid.sizer(), RowHeight(page));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(scrolling, 1, wxEXPAND);
  page->SetSizer(sizer);
}

void PreferencesWindow::BuildAdjustment(wxWindow* page) {
  RowGrid grid(page);
  Maker make{grid, bindings_, rows_};
  // Offset 100 maps -100..100 onto a 0..200 slider; a range in the settings table would replace
  // these limits.
  make.Slider("Image Brightness", &S::image_brightness, -100, 100, 100);
  make.Slider("Image Contrast", &S::image_contrast, -100, 100, 100);
  make.Gamma("Image Gamma", &S::image_gamma);
  make.Check("Image Invert", &S::image_invert);
  make.Check("Image Greyscale", &S::do_image_greyscale);
  make.Check("Image Threshold", &S::do_image_threshold)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ApplyRules(); });
  make.Slider("Threshold Level", &S::image_threshold, 0, 255);
  page->SetSizer(grid.sizer());
}

void PreferencesWindow::BuildFrame(wxWindow* page) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  RowGrid top(page);
  Maker make_top{top, bindings_, rows_};
  // Item 1, Frame Solid, shows the frame panel; the list reruns the rules on each choice.
  frame_type_box_ = make_top.List("Frame Type", &S::do_frame, {"None", "Frame Solid"});
  frame_type_box_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ApplyRules(); });
  column->Add(top.sizer());

  wxScrolledWindow* scrolling = MakeScrolling(page);
  RowGrid grid(RowsOf(scrolling));
  Maker make{grid, bindings_, rows_};
  make.Value("Left", &S::solid_left, {"Pixels"});
  make.Value("Right", &S::solid_right, {"Pixels"});
  make.Value("Top", &S::solid_top, {"Pixels"});
  make.Value("Bottom", &S::solid_bottom, {"Pixels"});
  make.Swatch("Left Color", &S::solid_left_color, this);
  make.Swatch("Right Color", &S::solid_right_color, this);
  make.Swatch("Top Color", &S::solid_top_color, this);
  make.Swatch("Bottom Color", &S::solid_bottom_color, this);
  make.Slider("Opacity", &S::solid_opacity, 1, 255);
  FinishScrolling(scrolling, grid.sizer(), RowHeight(page));
  frame_panel_ = scrolling;
  // Hidden until ApplyRules shows it for item 1.
  scrolling->Hide();
  // The page keeps its size whether the panel shows or not.
  auto* holder = new wxBoxSizer(wxVERTICAL);
  // The holder's minimum is taken from the panel first, so the page keeps the panel's space while
  // it is hidden.
  holder->SetMinSize(scrolling->GetMinSize());
  holder->Add(scrolling, 1, wxEXPAND);
  column->Add(holder, 1, wxEXPAND | wxTOP, kRowGap);
  page->SetSizer(column);
}

void PreferencesWindow::BuildWatermark(wxWindow* page) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  RowGrid top(page);
  Maker make_top{top, bindings_, rows_};
  watermark_type_box_ = make_top.List("Watermark Type", &S::do_watermark, {"None", "Watermark Text", "Watermark Image"});
  watermark_type_box_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ApplyRules(); });
  column->Add(top.sizer());
  const int row_height = RowHeight(page);
  const Keys kPositions = {"Top-Left",    "Top-Center",    "Top-Right",    "Middle-Left", "Middle-Center",
                           "Middle-Right", "Bottom-Left", "Bottom-Center", "Bottom-Right"};

  wxScrolledWindow* text = MakeScrolling(page);
  {
    RowGrid grid(RowsOf(text));
    Maker make{grid, bindings_, rows_};
    make.Field("Text", &S::text, true);
    // The font list is not bound: Fill lists Fonts in it, and Store writes the selected name to
    // Font.
    font_box_ = MakeList(RowsOf(text), {}, kListWidth - 26);
    font_button_ = new wxButton(RowsOf(text), wxID_ANY, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    font_button_->SetMinSize(AtLeast(font_button_, 22));
    font_button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PickWatermarkFont(); });
    rows_.push_back(grid.Add("Font", &S::font, {font_box_, font_button_}));
    make.Value("Font Size", &S::font_size, {"Points"});
    make.Value("Font Leading", &S::font_leading, {"Pixels"});
    // The list and its button are kept so that Fill can tell the font colour list from the
    // background colour list.
    std::tie(font_color_box_, font_color_button_) = make.ColourList("Font Color", &S::font_color, &S::font_colors, this);
    make.List("Font Style", &S::font_style, {"Regular", "Bold", "Italic", "Bold Italic"});
    make.List("Font Effect", &S::font_effect, {"None", "Underline", "Strikeout"});
    make.Check("Antialiasing", &S::text_antialiasing);
    make.List("Text Alignment", &S::text_alignment, {"Align Left", "Align Center", "Align Right"});
    make.Value("Text Padding", &S::text_padding, {"Pixels"});
    make.Slider("Text Opacity", &S::text_opacity, 1, 255);
    std::tie(back_color_box_, back_color_button_) = make.ColourList("Background Color", &S::back_color, &S::back_colors, this);
    make.Slider("Background Opacity", &S::back_opacity, 1, 255);
    make.List("Boundary", &S::text_boundary, {"Bound Image", "Bound Frame"});
    make.List("Position", &S::text_position, kPositions);
    make.Value("X-Offset", &S::text_x_offset, {"Pixels"});
    make.Value("Y-Offset", &S::text_y_offset, {"Pixels"});
    make.Slider("Rotation Angle", &S::text_rotation, 0, 360);
    text_size_box_ = make.List("Size", &S::text_size, {"Fixed"});
    text_size_box_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ApplyRules(); });
    make.Slider("Scale", &S::text_scale, 1, 200);
    FinishScrolling(text, grid.sizer(), row_height);
  }
  wxScrolledWindow* image = MakeScrolling(page);
  {
    RowGrid grid(RowsOf(image));
    Maker make{grid, bindings_, rows_};
    image_field_ = new wxTextCtrl(RowsOf(image), wxID_ANY);
    image_field_->SetMinSize(AtLeast(image_field_, kListWidth - 26));
    image_button_ = new wxButton(RowsOf(image), wxID_ANY, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    image_button_->SetMinSize(AtLeast(image_button_, 22));
    image_button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SelectWatermarkImage(); });
    // Bound as clean text, so Store trims and strips the path the same way the file chooser's
    // start path is cleaned.
    bindings_.push_back(new Binding{Kind::kCleanText, &S::image, image_field_, nullptr, 0, {}});
    rows_.push_back(grid.Add("Image", &S::image, {image_field_, image_button_}));
    make.Check("Image Greyscale", &S::image_greyscale);
    make.Slider("Opacity", &S::image_opacity, 1, 255);
    make.List("Boundary", &S::image_boundary, {"Bound Image", "Bound Frame"});
    make.List("Position", &S::image_position, kPositions);
    make.Value("X-Offset", &S::image_x_offset, {"Pixels"});
    make.Value("Y-Offset", &S::image_y_offset, {"Pixels"});
    make.Slider("Rotation Angle", &S::watermark_image_rotation, 0, 360);
    image_size_box_ = make.List("Size", &S::image_size, {"Fixed"});
    image_size_box_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ApplyRules(); });
    make.Slider("Scale", &S::image_scale, 1, 200);
    FinishScrolling(image, grid.sizer(), row_height);
  }
  text_panel_ = text;
  image_panel_ = image;
  // Hidden until the type list shows one, so that the holder takes the larger, not both.
  text->Hide();
  image->Hide();
  auto* holder = new wxBoxSizer(wxVERTICAL);
  // The holder takes the larger of both panels so that switching the watermark type keeps the page
  // size.
  wxSize largest = text->GetMinSize();
  largest.IncTo(image->GetMinSize());
  holder->SetMinSize(largest);
  holder->Add(text, 1, wxEXPAND);
  holder->Add(image, 1, wxEXPAND);
  column->Add(holder, 1, wxEXPAND | wxTOP, kRowGap);
  page->SetSizer(column);
}

void PreferencesWindow::BuildAdvanced(wxWindow* page) {
  RowGrid grid(page);
  Maker make{grid, bindings_, rows_};
  make.Field("Filename Mask", &S::filename_mask, true);
  // Item 2, Custom, enables the custom timestamp row through ApplyRules.
  timestamp_box_ = make.List("File Timestamp", &S::file_timestamp, {"Current", "Original", "Custom"});
  timestamp_box_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ApplyRules(); });
  auto* date = new wxDatePickerCtrl(page, wxID_ANY, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                    wxDP_DROPDOWN | wxDP_SHOWCENTURY);
  auto* time = new wxTimePickerCtrl(page, wxID_ANY);
  // One binding for both pickers: the date as control and the time as second.
  bindings_.push_back(new Binding{Kind::kDate, &S::custom_timestamp, date, time, 0, {}});
  rows_.push_back(grid.Add("Custom Timestamp", &S::custom_timestamp, {date, time}));
  make.List("Out Folders History", &S::out_folders_history, {"Clean On Exit", "Keep Folders"});
  make.Slider("Out Folders Number", &S::out_folders_number, 1, 50);
  make.Check("Keep Subfolders", &S::keep_subfolders);
  // Settings of this program beyond the window's original rows, built from the settings
  // table: flags as check boxes, small ranges as slider pairs, the rest as value boxes.
  for (const SettingField field : {SettingField(&S::jobs), SettingField(&S::pixel_limit), SettingField(&S::strip_metadata),
                                   SettingField(&S::fast_resize)}) {
    const SettingDef* def = FindSetting(field);
    if (!def) continue;
    if (def->kind == OptionKind::kFlag) {
      make.Check(def->key, field);
    } else if (def->range && def->range->max <= 1000) {
      make.Slider(def->key, field, static_cast<int>(def->range->stored_min), static_cast<int>(def->range->max));
    } else {
      make.Value(def->key, field, {"Pixels"});
    }
  }
  page->SetSizer(grid.sizer());
}

void PreferencesWindow::ShowPage(int index) {
  // Out-of-range indexes and the page already shown return at once; page_ is set before the tree
  // selection changes so that the event from SelectItem finds nothing to do.
  if (index < 0 || index >= kPreferencesPageCount || index == page_) return;
  page_ = index;
  for (size_t i = 0; i < pages_.size(); ++i) pages_[i]->Show(static_cast<int>(i) == index);
  header_->SetLabel(page_list_->GetItemText(wxTreeItemId(page_items_[static_cast<size_t>(index)])));
  const wxTreeItemId item(page_items_[static_cast<size_t>(index)]);
  if (page_list_->GetSelection() != item) page_list_->SelectItem(item);
  // The area is laid out before the window, so the newly shown page takes its place.
  pages_[static_cast<size_t>(index)]->GetParent()->Layout();
  Layout();
}

void PreferencesWindow::Fill() {
  Settings& s = TheSettings();
  for (const Binding* b : bindings_) {
    // Every binding reads its number first; the kinds for strings, the gamma and the date read
    // their own member instead.
    const int64_t value = ReadNumber(s, b->field);
    switch (b->kind) {
      case Kind::kList: {
        auto* list = static_cast<wxChoice*>(b->control);
        // A stored index outside the list leaves no selection, which Store then writes as 0.
        list->SetSelection(value >= 0 && value < list->GetCount() ? static_cast<int>(value) : wxNOT_FOUND);
        break;
      }
      case Kind::kCheck:
        static_cast<wxCheckBox*>(b->control)->SetValue(value != 0);
        break;
      case Kind::kValue:
        static_cast<wxTextCtrl*>(b->control)->ChangeValue(std::to_string(value));
        break;
      case Kind::kSlider: {
        auto* spin = static_cast<wxSpinCtrl*>(b->control);
        // Held to the spin box's range: brightness 150 in a -100..100 pair shows 100 in the box
        // and 200 on the slider.
        const int shown = static_cast<int>(std::clamp<int64_t>(value, spin->GetMin(), spin->GetMax()));
        spin->SetValue(shown);
        static_cast<wxSlider*>(b->second)->SetValue(shown + b->offset);
        break;
      }
      case Kind::kGamma: {
        // A NaN or infinite gamma shows as 1.00; others are rounded to hundredths and held to
        // 1..999, so 2.5 puts the slider at 250.
        const double gamma = std::isfinite(s.image_gamma) ? s.image_gamma : 1.0;
        const int hundredths = static_cast<int>(std::clamp(std::lround(gamma * 100.0), 1L, 999L));
        static_cast<wxSlider*>(b->second)->SetValue(hundredths);
        static_cast<wxSpinCtrlDouble*>(b->control)->SetValue(hundredths / 100.0);
        break;
      }
      case Kind::kSwatch: {
        const int32_t colour = ParseHexColor(s.*std::get<std::string Settings::*>(b->field));
        static_cast<wxButton*>(b->second)->SetBitmap(Patch(colour, 34, 12));
        static_cast<wxTextCtrl*>(b->control)->ChangeValue(ColorToHex(colour));
        break;
      }
      case Kind::kColourList: {
        auto* box = static_cast<wxBitmapComboBox*>(b->control);
        // The box itself tells which colour list fills it, since both list bindings are of the
        // same kind.
        FillColorBox(box, b->control == font_color_box_ ? s.font_colors : s.back_colors);
        // A stored colour that is not listed leaves the first item selected by FillColorBox.
        SelectColorItem(box, ParseHexColor(s.*std::get<std::string Settings::*>(b->field)));
        break;
      }
      case Kind::kText:
      case Kind::kCleanText:
        static_cast<wxTextCtrl*>(b->control)->ChangeValue(wxString::FromUTF8(s.*std::get<std::string Settings::*>(b->field)));
        break;
      case Kind::kDate: {
        const wxDateTime when = DateOfSeconds(s.custom_timestamp);
        static_cast<wxDatePickerCtrl*>(b->control)->SetValue(when);
        static_cast<wxTimePickerCtrl*>(b->second)->SetValue(when);
        break;
      }
      case Kind::kBitDepth:
        FillBitDepthBox(static_cast<wxChoice*>(b->control), b->format, static_cast<int32_t>(value));
        break;
    }
  }

  // Themes, sorted by the name shown; with none, one item "None".
  std::vector<std::pair<std::string, std::string>> themes;  // shown name, id
  // Names sort first and ids second, since the pairs hold the shown name before the id; a theme
  // without a name is shown by its id.
  TheThemeList().names.ForEach([&](const std::string& id, const std::string& name) {
    themes.emplace_back(name.empty() ? id : name, id);
  });
  std::sort(themes.begin(), themes.end());
  theme_box_->Clear();
  theme_ids_.clear();
  int chosen = wxNOT_FOUND;
  for (const auto& [name, id] : themes) {
    const int item = theme_box_->Append(wxString::FromUTF8(name));
    theme_ids_.push_back(id);
    if (id == s.ui_theme) chosen = item;
  }
  // The None item has no entry in theme_ids_, so ChosenTheme gives an empty id for it.
  if (themes.empty()) {
    theme_box_->Append(Text("None"));
    chosen = 0;
  }
  theme_box_->SetSelection(chosen);

  // Fonts: the entries of Fonts, and the shown one Font's; a Font the list lacks is
  // listed too, so that what OK stores is what was shown.
  if (s.fonts.empty()) s.fonts = s.font;
  font_box_->Clear();
  for (const std::string& name : SplitTrimmed(s.fonts)) font_box_->Append(wxString::FromUTF8(name));
  // The search is case-sensitive. With Fonts "A,B" and Font "C", C is appended as item 2 and
  // selected.
  int shown = font_box_->FindString(wxString::FromUTF8(s.font), true);
  if (shown == wxNOT_FOUND) shown = font_box_->Append(wxString::FromUTF8(s.font));
  font_box_->SetSelection(shown);
}

// Runs after Fill and on each change of a controlling check box or list. The third argument of
// rows picks Show over Enable.
void PreferencesWindow::ApplyRules() {
  const auto check = [&](SettingField field) {
    const Binding* b = BindingOf(field);
    // A missing binding counts as unchecked; the control is taken to be a check box.
    return b && static_cast<wxCheckBox*>(b->control)->GetValue();
  };
  const auto rows = [&](std::initializer_list<SettingField> fields, bool on, bool show) {
    for (const Row* row : rows_)
      for (const SettingField& f : fields)
        if (SameField(row->field, f)) show ? row->Show(on) : row->Enable(on);
  };
  rows({&S::image_rotation_type, &S::transform_image_rotation, &S::image_rotation_back_color},
       check(&S::do_image_rotation), false);
  rows({&S::image_width, &S::image_height, &S::keep_aspect_ratio, &S::image_resize_type, &S::image_resize_algorithm},
       check(&S::do_image_resize), false);
  rows({&S::image_threshold}, check(&S::do_image_threshold), false);
  // The custom timestamp row is enabled only for item 2, Custom.
  rows({&S::custom_timestamp}, timestamp_box_->GetSelection() == 2, false);
  rows({&S::text_scale}, text_size_box_->GetSelection() == 1, true);
  rows({&S::image_scale}, image_size_box_->GetSelection() == 1, true);
  // Each type list shows at most one panel; item 0, None, hides them all.
  frame_panel_->Show(frame_type_box_->GetSelection() == 1);
  text_panel_->Show(watermark_type_box_->GetSelection() == 1);
  image_panel_->Show(watermark_type_box_->GetSelection() == 2);
  const int format = output_format_box_->GetSelection();
  // Panel i belongs to format item i; no selection (-1) hides them all.
  for (size_t i = 0; i < format_panels_.size(); ++i) format_panels_[i]->Show(static_cast<int>(i) == format);
  // After panels are shown or hidden, each scrolling panel's rows are measured and laid out again
  // from the inside out, and FitInside then resets the scroll area to the rows now shown.
  for (wxWindow* panel : {frame_panel_, text_panel_, image_panel_}) {
    auto* scrolling = static_cast<wxScrolledWindow*>(panel);
    RowsOf(scrolling)->InvalidateBestSize();
    RowsOf(scrolling)->Layout();
    scrolling->Layout();
    panel->GetParent()->Layout();
    scrolling->FitInside();
  }
  if (!format_panels_.empty()) format_panels_[0]->GetParent()->Layout();
}

// Prefers a binding of any kind other than kList for the field and falls back to a list; gives
// nullptr when the field has none.
const PreferencesWindow::Binding* PreferencesWindow::BindingOf(SettingField field) const {
  for (const Binding* b : bindings_)
    if (SameField(b->field, field) && b->kind != Kind::kList) return b;
  for (const Binding* b : bindings_)
    if (SameField(b->field, field)) return b;
  return nullptr;
}

wxWindow* PreferencesWindow::ControlOf(SettingField field) const {
  // The theme, output format and font boxes have no binding, so they are found through their
  // members.
  if (SameField(field, &S::ui_theme)) return theme_box_;
  if (SameField(field, &S::output_format)) return output_format_box_;
  if (SameField(field, &S::font)) return font_box_;
  const Binding* b = BindingOf(field);
  return b ? b->control : nullptr;
}

wxWindow* PreferencesWindow::SliderOf(SettingField field) const {
  const Binding* b = BindingOf(field);
  // Only slider and gamma bindings keep a slider as second; other kinds give nullptr.
  return b && (b->kind == Kind::kSlider || b->kind == Kind::kGamma) ? b->second : nullptr;
}

wxButton* PreferencesWindow::SwatchOf(SettingField field) const {
  const Binding* b = BindingOf(field);
  return b && b->kind == Kind::kSwatch ? static_cast<wxButton*>(b->second) : nullptr;
}

// Gives nullptr for an index outside the built pages.
wxWindow* PreferencesWindow::PagePanel(int index) const {
  return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[static_cast<size_t>(index)] : nullptr;
}

wxWindow* PreferencesWindow::FormatPanel(const std::string& extension) const {
  for (size_t i = 0; i < format_of_panel_.size(); ++i)
    if (format_of_panel_[i] == extension) return format_panels_[i];
  return nullptr;
}

// The first row with the field decides; its label's state stands for the whole row, and a field
// without a row gives false.
bool PreferencesWindow::RowShown(SettingField field) const {
  for (const Row* row : rows_)
    if (SameField(row->field, field)) return row->label->IsShown();
  return false;
}

bool PreferencesWindow::RowEnabled(SettingField field) const {
  for (const Row* row : rows_)
    if (SameField(row->field, field)) return row->label->IsEnabled();
  return false;
}

// Empty extensions are skipped and not counted, so the result is a position among non-empty
// extensions, or -1 when none matches. It reads the stored setting, so it must run after Store or
// a reset.
int PreferencesWindow::OutputFormatPosition() const {
  const std::vector<std::string>& extensions = OutputExtensions();
  int position = 0;
  for (const std::string& extension : extensions) {
    if (extension.empty()) continue;
    if (extension == TheSettings().output_format) return position;
    ++position;
  }
  return -1;
}

// The item's index picks the id in theme_ids_; no selection or the None item give an empty id.
std::string PreferencesWindow::ChosenTheme() const {
  const int chosen = theme_box_->GetSelection();
  return chosen >= 0 && chosen < static_cast<int>(theme_ids_.size()) ? theme_ids_[static_cast<size_t>(chosen)]
                                                                      : std::string();
}

void PreferencesWindow::Store() {
  Settings& s = TheSettings();
  for (const Binding* b : bindings_) {
    switch (b->kind) {
      case Kind::kList: {
        const int chosen = static_cast<wxChoice*>(b->control)->GetSelection();
        // No selection is stored as 0.
        WriteNumber(s, b->field, chosen < 0 ? 0 : chosen);
        break;
      }
      case Kind::kCheck:
        WriteNumber(s, b->field, static_cast<wxCheckBox*>(b->control)->GetValue() ? 1 : 0);
        break;
      case Kind::kValue: {
        int64_t value = ValueOfText(static_cast<wxTextCtrl*>(b->control)->GetValue());
        // The typed value is held to the table's range; a max from 9.2e18 up stands for the int64
        // maximum, which keeps the double-to-integer conversion within range.
        if (const SettingDef* def = FindSetting(b->field); def && def->range)
          value = std::clamp<int64_t>(value, static_cast<int64_t>(def->range->stored_min),
                                      def->range->max >= 9.2e18 ? std::numeric_limits<int64_t>::max()
                                                                : static_cast<int64_t>(def->range->max));
        WriteNumber(s, b->field, value);
        break;
      }
      case Kind::kSlider:
        WriteNumber(s, b->field, static_cast<wxSpinCtrl*>(b->control)->GetValue());
        break;
      case Kind::kGamma:
        // The slider's hundredths are stored: 235 gives 2.35.
        s.image_gamma = static_cast<float>(static_cast<wxSlider*>(b->second)->GetValue() / 100.0);
        break;
      case Kind::kSwatch:
        // Parsing and printing again normalises the text to six upper-case hex digits.
        s.*std::get<std::string Settings::*>(b->field) =
            ColorToHex(ParseHexColor(static_cast<wxTextCtrl*>(b->control)->GetValue().utf8_string()));
        break;
      case Kind::kColourList: {
        auto* box = static_cast<wxBitmapComboBox*>(b->control);
        // No selection gives colour 0, stored as "000000".
        s.*std::get<std::string Settings::*>(b->field) = ColorToHex(ColorOfItem(box, box->GetSelection()));
        break;
      }
      case Kind::kText:
        s.*std::get<std::string Settings::*>(b->field) = static_cast<wxTextCtrl*>(b->control)->GetValue().utf8_string();
        break;
      case Kind::kCleanText:
        s.*std::get<std::string Settings::*>(b->field) =
            CleanTextSetting(static_cast<wxTextCtrl*>(b->control)->GetValue().utf8_string());
        break;
      case Kind::kDate:
        s.custom_timestamp = SecondsOfDate(static_cast<wxDatePickerCtrl*>(b->control)->GetValue(),
                                           static_cast<wxTimePickerCtrl*>(b->second)->GetValue());
        break;
      case Kind::kBitDepth: {
        auto* box = static_cast<wxChoice*>(b->control);
        const int chosen = box->GetSelection();
        // Auto (item 0) and no selection store 0; other items store their text as a number, so
        // "24" gives 24.
        WriteNumber(s, b->field, chosen <= 0 ? 0 : ValueOfText(box->GetString(static_cast<unsigned>(chosen))));
        break;
      }
    }
  }
  // The language row offers no choice, so "en" is always stored.
  s.language = "en";
  const int format = output_format_box_->GetSelection();
  if (format >= 0) {
    const auto index = reinterpret_cast<intptr_t>(output_format_box_->GetClientData(static_cast<unsigned>(format)));
    // The client data is the item's position in OutputExtensions, set by FillFormatBox.
    s.output_format = OutputExtensions()[static_cast<size_t>(index)];
  }
  if (!InputFormats().empty()) s.input_format = InputFormats().front();
  s.font = font_box_->GetSelection() >= 0 ? font_box_->GetStringSelection().utf8_string() : std::string();
  // The flag is set when any of brightness, contrast, gamma or invert differs from neutral;
  // brightness 0, contrast 0, gamma 1.0 and no invert give 0.
  s.do_image_color_correction =
      s.image_brightness != 0 || s.image_contrast != 0 || s.image_gamma != 1.0f || s.image_invert != 0 ? 1 : 0;
}

void PreferencesWindow::Ok() {
  Settings& s = TheSettings();
  // Size and theme are read before Store so that their changes can be found after it.
  const int32_t old_size = s.ui_size;
  const std::string old_theme = s.ui_theme;
  Store();
  // The theme box is not bound, so the theme is stored here.
  s.ui_theme = ChosenTheme();
  DesktopState& desktop = TheDesktopState();
  if (s.ui_size != old_size) desktop.interface_change = 2;
  // Tested after the size check, so when size and theme both change, interface_change ends at 1.
  if (s.ui_theme != old_theme) desktop.interface_change = 1;
  SaveSettings(s);
  // The main window gets the new output format's position, which OutputFormatPosition reads from
  // the saved settings.
  if (main_) main_->ApplyInterfaceChanges(OutputFormatPosition());
  Finish();
}

void PreferencesWindow::Defaults() {
  // Nothing is reset unless the user agrees.
  if (!AskQuestion(CatalogueText("Msg", "Reset to Defaults"), CatalogueText("Msg", "Ask reset to defaults"), this))
    return;
  Settings& s = TheSettings();
  ResetSettings(s, false);
  DesktopState& desktop = TheDesktopState();
  // The reset values are compared with what the size and theme boxes still show, to decide what
  // the main window must rebuild.
  if (ui_size_box_->GetSelection() != s.ui_size) desktop.interface_change = 2;
  if (ChosenTheme() != s.ui_theme) desktop.interface_change = 1;
  SaveSettings(s);
  if (main_) main_->ApplyInterfaceChanges(OutputFormatPosition());
  Finish();
}

void PreferencesWindow::Cancel() { Finish(); }

// Hides the window, enables and focuses the main window, and clears the slot. Destroy leaves
// deletion to wx, which then runs the destructor that frees bindings and rows.
void PreferencesWindow::Finish() {
  Hide();
  if (main_) {
    main_->Enable();
    main_->SetFocus();
  }
  if (Slot() == this) Slot() = nullptr;
  Destroy();
}

void PreferencesWindow::PickSwatchColor(wxButton* swatch, wxTextCtrl* field) {
  const int32_t current = ParseHexColor(field->GetValue().utf8_string());
  int32_t chosen = current;
  // A cancelled chooser or the same colour leaves the button and text as they were; Store reads
  // the text on OK.
  if (!TheChoosers().Colour(this, current, &chosen) || chosen == current) return;
  swatch->SetBitmap(Patch(chosen, 34, 12));
  field->ChangeValue(ColorToHex(chosen));
}

void PreferencesWindow::PickListColor(wxBitmapComboBox* list, std::string Settings::* colours) {
  const int32_t current = ColorOfItem(list, list->GetSelection());
  int32_t chosen = current;
  if (!TheChoosers().Colour(this, current, &chosen)) return;
  std::string& setting = TheSettings().*colours;
  bool known = false;
  // The whole setting is searched, not only the listed entries, so a colour already stored is not
  // appended again.
  for (const std::string& entry : SplitTrimmed(setting, std::numeric_limits<size_t>::max()))
    if (ParseHexColor(entry) == chosen) known = true;
  if (!known) {
    const std::string hex = ColorToHex(chosen);
    list->Append(wxString::FromUTF8(ColorName(hex)), Patch(chosen, 16, 16),
                 reinterpret_cast<void*>(static_cast<intptr_t>(chosen)));
    // The list setting in TheSettings is extended right away, not at Store.
    setting += "," + hex;
  }
  // A colour stored in the setting but not listed in the box, because of the entry limit, is
  // appended to the box and selected here.
  if (!SelectColorItem(list, chosen)) {
    // Known to the setting but beyond the listed entries: listed now.
    const std::string hex = ColorToHex(chosen);
    list->SetSelection(list->Append(wxString::FromUTF8(ColorName(hex)), Patch(chosen, 16, 16),
                                    reinterpret_cast<void*>(static_cast<intptr_t>(chosen))));
  }
}

void PreferencesWindow::PickWatermarkFont() {
  FontChoice start;
  start.name = font_box_->GetStringSelection().utf8_string();
  if (const Binding* size = BindingOf(&S::font_size))
    start.size = static_cast<int32_t>(std::clamp<int64_t>(ValueOfText(static_cast<wxTextCtrl*>(size->control)->GetValue()), 0, 1000));
  FontChoice chosen;
  if (!TheChoosers().Font(this, start, &chosen)) return;
  std::string name;
  // Commas are removed because Fonts is comma-separated: "A, B" becomes "A B".
  for (const char c : chosen.name)
    if (c != ',') name += c;
  Settings& s = TheSettings();
  bool known = false;
  for (const std::string& entry : SplitTrimmed(s.fonts, std::numeric_limits<size_t>::max()))
    if (entry == name) known = true;
  // Fonts is extended in TheSettings right away, and the box gets the name if it is not already
  // listed.
  if (!known) s.fonts += "," + name;
  int item = font_box_->FindString(wxString::FromUTF8(name), true);
  if (item == wxNOT_FOUND) item = font_box_->Append(wxString::FromUTF8(name));
  font_box_->SetSelection(item);
  if (const Binding* size = BindingOf(&S::font_size))
    static_cast<wxTextCtrl*>(size->control)->ChangeValue(std::to_string(chosen.size));
  // The style is set only when neither underline nor strikeout is chosen; bold adds 1 and italic
  // 2, matching Regular, Bold, Italic and Bold Italic.
  if (!chosen.underline && !chosen.strikeout)
    if (const Binding* style = BindingOf(&S::font_style))
      static_cast<wxChoice*>(style->control)->SetSelection((chosen.bold ? 1 : 0) + (chosen.italic ? 2 : 0));
}

void PreferencesWindow::SelectWatermarkImage() {
  const std::string all = "*.png;*.bmp;*.rle;*.dib;*.jpg;*.jpeg;*.jpe;*.jif";
  // Pairs of label and patterns joined by "|", as wx file dialogs take them; the last pair matches
  // every file.
  const std::string filter = CatalogueText("Dialog", "All Supported Files") + "|" + all +
                             "|Portable Network Graphics|*.png|Windows or OS/2 Bitmap|*.bmp;*.rle;*.dib"
                             "|JPEG File|*.jpg;*.jpeg;*.jpe;*.jif|" +
                             CatalogueText("Dialog", "All Files") + " (*.*)|*";
  const std::vector<std::string> chosen =
      TheChoosers().OpenFiles(this, CatalogueText("Dialog", "Select Watermark Image"),
                              CleanTextSetting(image_field_->GetValue().utf8_string()), filter, false);
  // The first chosen file replaces the field's text; a cancelled dialog leaves it as it was.
  if (!chosen.empty()) image_field_->ChangeValue(wxString::FromUTF8(chosen.front()));
}

}  // namespace pictavon
