// The preferences window in a real window: where it opens, what each page shows, what OK
// stores, the choosers behind its buttons, Defaults and the interface changes; the text
// helpers on their own.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/msgdlg.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "ui/desktop_state.h"
#include "ui/image_store.h"
#include "ui/preferences_colors.h"
#include "ui/preferences_window.h"
#include "ui/theme.h"

// Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace pictavon::test {
namespace {

using S = Settings;

// ColorName gives a listed colour's name for a six-digit hex text whatever its letter case
// ("ff8000" is Orange), and otherwise "Color #" with the hex in capitals; an empty text gives just
// that prefix.
TEST(PreferencesTexts, ColourNamesAndHexTexts) {
  struct Case {
    std::string hex;
    std::string name;
  };
  for (const Case& c : std::vector<Case>{{"000000", "Black"},
                                         {"ff8000", "Orange"},
                                         {"8000FF", "Violet"},
                                         {"12ab34", "Color #12AB34"},
                                         {"FF8040", "Color #FF8040"},
                                         {"", "Color #"}})
    EXPECT_EQ(ColorName(c.hex), c.name) << c.hex;
  // ColorToHex writes the integer low byte first: 0x40*65536 + 0x80*256 + 0xFF is 0x4080FF, whose
  // bytes FF, 80 and 40 come out in that order as "FF8040".
  EXPECT_EQ(ColorToHex(0), "000000");
  EXPECT_EQ(ColorToHex(0x40 * 65536 + 0x80 * 256 + 0xFF), "FF8040");
  EXPECT_EQ(ColorToHex(0x0A0B0C), "0C0B0A");  // red is the low byte
}

// CleanTextSetting drops every tab, CR and LF wherever it stands, then trims blanks from both
// ends; blanks between words survive, and "%eol%" passes through as plain text.
TEST(PreferencesTexts, CleanTextRemovesEndBlanksTabsAndLineEnds) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{{" two\twords ", "twowords"},
                                         {"line\r\nbreak", "linebreak"},
                                         {"\t lead and trail \n", "lead and trail"},
                                         {"inner  blanks stay", "inner  blanks stay"},
                                         {"%eol%", "%eol%"},
                                         {"", ""},
                                         {"   ", ""}})
    EXPECT_EQ(CleanTextSetting(c.in), c.out) << c.in;
}

TEST(PreferencesTexts, ListsAreTrimmedAndBounded) {
  // SplitTrimmed cuts at each comma and trims every piece, so the blanks around names and at both
  // ends vanish.
  EXPECT_EQ(SplitTrimmed(" Arial , Tahoma,Verdana "), (std::vector<std::string>{"Arial", "Tahoma", "Verdana"}));
  std::string huge;
  // Builds kMaxListedEntries + 10 names, each followed by a comma, to go past the bound.
  for (size_t i = 0; i < kMaxListedEntries + 10; ++i) huge += "F" + std::to_string(i) + ",";
  const std::vector<std::string> listed = SplitTrimmed(huge);
  // Only the first kMaxListedEntries pieces are kept: the last one kept is F(kMaxListedEntries -
  // 1), so the tail of the list is cut, not its head.
  ASSERT_EQ(listed.size(), kMaxListedEntries);
  EXPECT_EQ(listed.back(), "F" + std::to_string(kMaxListedEntries - 1));
}

// A zip archive holding only a theme.cfg with the display name.
void WriteTheme(const std::string& path, const std::string& name) {
  // The zip format is set before the file is opened; the entry's header goes before its data, and
  // close finishes the archive before free releases the writer.
  archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  ASSERT_EQ(archive_write_open_filename(zip, path.c_str()), ARCHIVE_OK);
  // The theme file is a [Theme] section with CRLF line ends whose Name line gives the name shown
  // in the theme list.
  const std::string cfg = "[Theme]\r\nName=" + name + "\r\n";
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "theme.cfg");
  // The entry's size is taken from the same string that is written next, so the header and the
  // data agree.
  archive_entry_set_size(entry, static_cast<la_int64_t>(cfg.size()));
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  archive_write_header(zip, entry);
  archive_write_data(zip, cfg.data(), cfg.size());
  archive_entry_free(entry);
  archive_write_close(zip);
  archive_write_free(zip);
}

class PreferencesTest : public DesktopTest {
 protected:
  // Each test starts with the bundled graphics folder as its only theme source; a theme written
  // into the work folder is found only after a test adds that folder itself.
  void SetUp() override {
    DesktopTest::SetUp();
    SetThemeFolders({PICTAVON_GFX_DIR});
  }
  void TearDown() override {
    DesktopTest::TearDown();
    SetThemeFolders(ThemeFolders());
  }

  // Opens the main window and the preferences window through the command.
  PreferencesWindow* Open(Command command = Command::kPreferences) {
    // The main window is opened once per test; later calls reuse it and open only a new
    // preferences window.
    if (!window_) OpenMainWindow();
    window_->RunCommand(command);
    // The window is found through the global accessor rather than returned by the command, so a
    // command that opened nothing leaves it null.
    PreferencesWindow* prefs = ThePreferencesWindow();
    EXPECT_NE(prefs, nullptr);
    // EXPECT records the failure but lets the helper return null, so every caller follows with its
    // own ASSERT_NE.
    if (!prefs) return nullptr;
    // Waits until the window is mapped, then runs pending events so layout is done before the test
    // reads sizes or positions.
    EXPECT_TRUE(WaitFor([&] { return prefs->IsShownOnScreen(); }));
    ProcessEvents();
    return prefs;
  }

  // A window with no main window behind it: the interface change stays to be seen.
  PreferencesWindow* OpenAlone() {
    ListThemesInUse();
    // With a null parent there is no main window behind to disable; the window is shown on page 0,
    // General, as the menu's command shows it.
    auto* prefs = new PreferencesWindow(nullptr);
    prefs->ShowPage(0);
    prefs->Show();
    EXPECT_TRUE(WaitFor([&] { return prefs->IsShownOnScreen(); }));
    ProcessEvents();
    return prefs;
  }

  // Closing ends only when the window is destroyed and the global pointer is null; the events that
  // follow run before the test checks the main window or the settings.
  static void WaitClosed() {
    WaitFor([] { return ThePreferencesWindow() == nullptr; });
    ProcessEvents();
  }

  template <class T>
  static T* Control(PreferencesWindow* prefs, SettingField field) {
    // ControlOf hands back a plain wxWindow; a missing control or one of another type gives null
    // and a recorded failure instead of a crash.
    auto* control = dynamic_cast<T*>(prefs->ControlOf(field));
    EXPECT_NE(control, nullptr);
    return control;
  }

  // Types text into a spin box as a user does and moves on with Tab.
  static void TypeInto(wxWindow* spin, const std::string& text) {
    wxUIActionSimulator sim;
    spin->SetFocus();
    ProcessEvents();
    // Ctrl+A selects the box's current text so the typed text replaces it rather than joining it;
    // Tab then moves the focus on, so the box takes in what was typed.
    sim.Char('a', wxMOD_CONTROL);
    sim.Text(text.c_str());
    sim.Char(WXK_TAB);
    ProcessEvents();
  }
};

// Turns the mouse wheel by notches (down when positive) where the pointer is, as the X
// server gives a wheel: presses of buttons 4 and 5 through its XTEST extension.
bool TurnWheel(int notches) {
  using FakeButton = int (*)(::Display*, unsigned, int, unsigned long);
  // Both statics are set on the first call: the XTEST library is loaded once and its button
  // function looked up once, and later calls reuse them.
  static void* library = dlopen("libXtst.so.6", RTLD_NOW);
  static const auto fake = library ? reinterpret_cast<FakeButton>(dlsym(library, "XTestFakeButtonEvent")) : nullptr;
  ::Display* display = XOpenDisplay(nullptr);
  // Each call opens its own connection to the default display; with no library, no function or no
  // display nothing is faked and false tells the caller why.
  if (fake == nullptr || display == nullptr) return false;
  // In X, button 4 is the wheel turned up and button 5 turned down; each notch is one press
  // followed by one release, with no delay.
  const unsigned button = notches > 0 ? 5 : 4;
  for (int i = 0; i < std::abs(notches); ++i) {
    fake(display, button, 1, 0);
    fake(display, button, 0, 0);
  }
  // XFlush sends the queued fake events to the server before the connection is closed.
  XFlush(display);
  XCloseDisplay(display);
  return true;
}

// On a scrolling page the wheel over a drop-down scrolls the page and leaves every
// drop-down as it was, unless the user has put the focus on one; scrolling prints no
// GTK critical (the fixture counts them).
TEST_F(PreferencesTest, TheWheelOverADropDownScrollsThePageUnlessTheDropDownHasTheFocus) {
  // The text watermark is on so its rows and drop-downs are shown, and the window opens on page 7.
  TheSettings().do_watermark = 1;
  TheDesktopState().preferences_page = 7;  // Watermark
  PreferencesWindow* prefs = Open();
  ASSERT_NE(prefs, nullptr);
  auto* style = Control<wxChoice>(prefs, &S::font_style);
  auto* colour = Control<wxBitmapComboBox>(prefs, &S::font_color);
  ASSERT_TRUE(style && colour);
  // The drop-down's parent is the panel of rows; that panel's parent is the scrolling page.
  auto* page = dynamic_cast<wxScrolledWindow*>(style->GetParent()->GetParent());
  ASSERT_NE(page, nullptr);
  std::vector<std::pair<wxWindow*, int>> lists;
  // Records the selection of every drop-down on the panel of rows, so each wheel turn can be
  // checked to have changed none of them.
  for (wxWindow* child : style->GetParent()->GetChildren()) {
    if (auto* list = dynamic_cast<wxChoice*>(child)) lists.emplace_back(list, list->GetSelection());
    if (auto* box = dynamic_cast<wxBitmapComboBox*>(child)) lists.emplace_back(box, box->GetSelection());
  }
  // Reads a selection through the right type: any entry of lists that is not a wxChoice is a
  // wxBitmapComboBox.
  const auto selection = [](wxWindow* list) {
    if (auto* choice = dynamic_cast<wxChoice*>(list)) return choice->GetSelection();
    return dynamic_cast<wxBitmapComboBox*>(list)->GetSelection();
  };
  // The focus goes to OK so that no drop-down holds it while the wheel turns.
  prefs->FindWindow(wxID_OK)->SetFocus();
  wxUIActionSimulator sim;
  for (wxWindow* target : {static_cast<wxWindow*>(colour), static_cast<wxWindow*>(style)}) {
    // Ten notches down, ten up, ten down, each from a view set afresh for the target.
    for (const int notches : {10, -10, 10}) {
      SCOPED_TRACE(notches);
      page->Scroll(0, 0);
      ProcessEvents();
      // Bring the drop-down into view a notch's worth above its row, and point at it.
      int unit_x = 0;
      int unit_y = 0;
      page->GetScrollPixelsPerUnit(&unit_x, &unit_y);
      const int row_y = target->GetPosition().y;  // on the panel of rows, which scrolls whole
      // Scroll takes units, not pixels: a row at y = 300 with 10 pixels per unit scrolls to unit
      // 26, leaving the row about 40 px below the top; the max calls keep the unit at zero or
      // above and avoid a division by zero.
      page->Scroll(0, std::max(row_y - 40, 0) / std::max(unit_y, 1));
      ProcessEvents();
      int start_x = 0;
      int start_y = 0;
      page->GetViewStart(&start_x, &start_y);
      // The pointer rests 20 px inside the drop-down's left edge and halfway down it, so the wheel
      // events start over the drop-down itself.
      sim.MouseMove(target->GetScreenRect().GetLeftTop() + wxPoint(20, target->GetSize().GetHeight() / 2));
      ProcessEvents();
      ASSERT_TRUE(TurnWheel(notches)) << "no XTEST extension";
      // end_y starts equal to start_y, so a page that never scrolls leaves the two equal.
      int end_y = start_y;
      // The wait's result is not asserted: a turn upward from the top cannot scroll, and there the
      // wait just runs out after 2000 ms.
      WaitFor([&] {
        int x = 0;
        page->GetViewStart(&x, &end_y);
        return end_y != start_y;
      }, 2000);
      ProcessEvents();
      for (const auto& [list, before] : lists) EXPECT_EQ(selection(list), before) << list->GetName().utf8_string();
      // Only a downward turn, or an upward one from a view already scrolled, has to move the page.
      if (notches > 0 || start_y > 0) {
        EXPECT_NE(end_y, start_y) << "the page did not scroll";
      }
    }
  }

  mkdir(PICTAVON_SCREENSHOT_DIR, 0755);
  GrabWindow(prefs).SaveFile(std::string(PICTAVON_SCREENSHOT_DIR) + "/preferences-watermark-scrolled.png",
                             wxBITMAP_TYPE_PNG);

  // With the focus on it, the wheel is the drop-down's.
  page->Scroll(0, 0);
  ProcessEvents();
  style->SetFocus();
  ProcessEvents();
  sim.MouseMove(style->GetScreenRect().GetLeftTop() + wxPoint(20, style->GetSize().GetHeight() / 2));
  ProcessEvents();
  // The direction gives the selection somewhere to go: down from item 0, up from any later item.
  const int before = style->GetSelection();
  ASSERT_TRUE(TurnWheel(before == 0 ? 1 : -1));
  EXPECT_TRUE(WaitFor([&] { return style->GetSelection() != before; }, 2000));
}

// Every scrolling part of every page scrolls to its end and back without a GTK critical
// (the fixture counts them), with each panel of the Frame and Watermark pages shown and
// the rows that their lists switch off hidden.
TEST_F(PreferencesTest, EveryPageScrollsWithoutAGtkCritical) {
  // Watermark kind 1 shows the text panel and kind 2 the image panel, so each kind is scrolled in
  // a pass of its own.
  for (const int watermark : {1, 2}) {
    TheSettings().do_watermark = static_cast<int8_t>(watermark);
    TheSettings().do_frame = 1;
    // With both size settings 0 the scale rows stay hidden while the panels are scrolled.
    TheSettings().text_size = 0;
    TheSettings().image_size = 0;
    PreferencesWindow* prefs = Open();
    ASSERT_NE(prefs, nullptr);
    int scrolled = 0;
    for (int page = 0; page < kPreferencesPageCount; ++page) {
      prefs->ShowPage(page);
      ProcessEvents();
      // A depth-first walk over every window below the page panel, with open as its stack.
      std::vector<wxWindow*> open = {prefs->PagePanel(page)};
      while (!open.empty()) {
        wxWindow* window = open.back();
        open.pop_back();
        for (wxWindow* child : window->GetChildren()) open.push_back(child);
        auto* scrolling = dynamic_cast<wxScrolledWindow*>(window);
        // Scrolling windows that are not shown, such as the panel of the other watermark kind, are
        // skipped and not counted.
        if (scrolling == nullptr || !scrolling->IsShownOnScreen()) continue;
        for (int step = 0; step < 40; ++step) scrolling->Scroll(0, step);
        for (int step = 40; step >= 0; --step) scrolling->Scroll(0, step);
        ProcessEvents();
        ++scrolled;
      }
    }
    EXPECT_GE(scrolled, 3);  // Transform, Frame and one Watermark panel
    // Cancel closes the window without storing, and the wait lets the next pass open a fresh one.
    Click(prefs->FindWindow(wxID_CANCEL));
    WaitClosed();
  }
}

TEST_F(PreferencesTest, OpensOnOutputFromTheFormatButtonAndOnGeneralFromTheMenu) {
  TheSettings().output_format = "png";
  // The format button's command opens the window straight on the Output page with the current
  // format's panel shown.
  PreferencesWindow* prefs = Open(Command::kOutFormat);
  ASSERT_NE(prefs, nullptr);
  EXPECT_EQ(prefs->CurrentPage(), kOutputPage);
  EXPECT_EQ(prefs->header()->GetLabel(), "Output");
  // The stored lowercase "png" shows as "PNG" in the format box.
  EXPECT_EQ(prefs->output_format_box()->GetStringSelection(), "PNG");
  EXPECT_TRUE(prefs->FormatPanel("png")->IsShownOnScreen());
  EXPECT_FALSE(prefs->FormatPanel("bmp")->IsShown());
  // The remembered page reads 0 although Output is the page shown.
  EXPECT_EQ(TheDesktopState().preferences_page, 0);
  EXPECT_FALSE(window_->IsEnabled());
  // Choosing another format shows its panel.
  prefs->output_format_box()->SetSelection(prefs->output_format_box()->FindString("TIFF"));
  // SetSelection sends no event, so the combo box event is sent by hand to make the window switch
  // format panels as a user's choice does.
  wxCommandEvent choose(wxEVT_COMBOBOX, prefs->output_format_box()->GetId());
  prefs->output_format_box()->GetEventHandler()->ProcessEvent(choose);
  EXPECT_TRUE(prefs->FormatPanel("tiff")->IsShown());
  EXPECT_FALSE(prefs->FormatPanel("png")->IsShown());

  // Escape is Cancel: nothing stored, the main window usable again.
  wxUIActionSimulator sim;
  // The page tree takes the focus so the key goes to the preferences window.
  prefs->page_list()->SetFocus();
  ProcessEvents();
  // Escape ends the window as Cancel does: the main window is enabled again and the format stays
  // png.
  sim.Char(WXK_ESCAPE);
  WaitClosed();
  ASSERT_EQ(ThePreferencesWindow(), nullptr);
  EXPECT_TRUE(window_->IsEnabled());
  EXPECT_EQ(TheSettings().output_format, "png");

  // The menu's command opens on General; the close box closes too.
  prefs = Open(Command::kPreferences);
  ASSERT_NE(prefs, nullptr);
  EXPECT_EQ(prefs->CurrentPage(), 0);
  EXPECT_EQ(prefs->header()->GetLabel(), "General");
  EXPECT_EQ(prefs->GetTitle(), "Preferences...");
  // A click on a page's name shows that page.
  wxTreeItemIdValue cookie;
  // Eight steps past the first item reach the ninth, the Advanced page with index 8.
  wxTreeItemId item = prefs->page_list()->GetFirstChild(prefs->page_list()->GetRootItem(), cookie);
  for (int i = 0; i < 8; ++i) item = prefs->page_list()->GetNextSibling(item);
  wxRect rect;
  // With its last argument true the rectangle covers only the label; the click lands 8 px inside
  // it at half its height.
  ASSERT_TRUE(prefs->page_list()->GetBoundingRect(item, rect, true));
  sim.MouseMove(prefs->page_list()->ClientToScreen(rect.GetPosition() + wxPoint(8, rect.height / 2)));
  ProcessEvents();
  sim.MouseClick();
  EXPECT_TRUE(WaitFor([&] { return prefs->CurrentPage() == 8; }));
  EXPECT_EQ(prefs->header()->GetLabel(), "Advanced");
  EXPECT_TRUE(prefs->PagePanel(8)->IsShownOnScreen());
  EXPECT_FALSE(prefs->PagePanel(0)->IsShown());
  // Close, as the window's close box gives, also ends without storing and gives the main window
  // back.
  prefs->Close();
  WaitClosed();
  EXPECT_EQ(ThePreferencesWindow(), nullptr);
  EXPECT_TRUE(window_->IsEnabled());
}

// Every shown control keeps at least its natural size and lies inside its parent's area
// (the scrolled area for rows of a scrolling panel), and no text is missing.
void ExpectNothingClipped(wxWindow* parent, const std::string& where) {
  // Hidden children and top-level windows are skipped.
  for (wxWindow* child : parent->GetChildren()) {
    if (!child->IsShown() || child->IsTopLevel()) continue;
    const wxRect rect = child->GetRect();
    // For a scrolling parent the child's position is turned back into unscrolled coordinates and
    // compared with the virtual size; any other parent bounds its children by its client area.
    auto* scrolling = dynamic_cast<wxScrolledWindow*>(parent);
    const wxSize area = scrolling ? scrolling->GetVirtualSize() : parent->GetClientSize();
    const wxRect origin_rect = scrolling ? wxRect(scrolling->CalcUnscrolledPosition(rect.GetPosition()), rect.GetSize())
                                         : rect;
    EXPECT_TRUE(wxRect(area).Contains(origin_rect))
        << where << ": " << child->GetClassInfo()->GetClassName() << " at " << origin_rect.x << "," << origin_rect.y
        << " " << rect.width << "x" << rect.height << " outside " << area.x << "x" << area.y;
    // Every label and list item has its catalogue text.
    if (auto* label = dynamic_cast<wxStaticText*>(child)) {
      // "NO_STRING" in a label or list item shows that the catalogue had no text for it.
      EXPECT_EQ(label->GetLabel().Find("NO_STRING"), wxNOT_FOUND) << where;
    }
    if (auto* list = dynamic_cast<wxChoice*>(child)) {
      for (const wxString& item : list->GetStrings()) EXPECT_EQ(item.Find("NO_STRING"), wxNOT_FOUND) << where;
    }
    // Controls, labels among them, are checked against their best size and not entered; any other
    // window, such as a panel, is walked in turn by the same rules.
    if (dynamic_cast<wxControl*>(child)) {
      const wxSize best = child->GetBestSize();
      EXPECT_GE(rect.width, best.x) << where << ": " << child->GetClassInfo()->GetClassName();
      EXPECT_GE(rect.height, best.y) << where << ": " << child->GetClassInfo()->GetClassName();
    } else {
      ExpectNothingClipped(child, where);
    }
  }
}

TEST_F(PreferencesTest, EveryPageShowsItsRowsUnclipped) {
  Settings& s = TheSettings();
  // Frame and rotation are on so that their dependent rows are shown and checked too.
  s.do_frame = 1;
  s.do_image_rotation = 1;
  PreferencesWindow* prefs = Open();
  ASSERT_NE(prefs, nullptr);
  // The window opens at least 600 by 350 pixels.
  EXPECT_GE(prefs->GetSize().x, 600);
  EXPECT_GE(prefs->GetSize().y, 350);
  mkdir(PICTAVON_SCREENSHOT_DIR, 0755);
  // Lays the window out again, checks it from the top and saves a screenshot named after the page,
  // so each state is checked after the change that made it.
  const auto shoot = [&](const std::string& name) {
    prefs->Layout();
    ProcessEvents();
    ExpectNothingClipped(prefs, name);
    const wxImage shot = GrabWindow(prefs);
    ASSERT_TRUE(shot.IsOk());
    shot.SaveFile(std::string(PICTAVON_SCREENSHOT_DIR) + "/preferences-" + name + ".png", wxBITMAP_TYPE_PNG);
  };
  // Nine names, one per page index 0 to 8; the Output and Watermark pages build names of their own
  // below.
  const char* const kNames[] = {"general", "interface", "input",     "output", "transform",
                                "adjustment", "frame", "watermark", "advanced"};
  for (int page = 0; page < kPreferencesPageCount; ++page) {
    prefs->ShowPage(page);
    EXPECT_TRUE(prefs->PagePanel(page)->IsShownOnScreen());
    // The Output page is checked once per format panel, jpg, png and tiff, each shown by selecting
    // its capitalised name and sending the event.
    if (page == kOutputPage) {
      for (const char* format : {"jpg", "png", "tiff"}) {
        wxBitmapComboBox* box = prefs->output_format_box();
        box->SetSelection(box->FindString(wxString(format).Upper()));
        wxCommandEvent choose(wxEVT_COMBOBOX, box->GetId());
        box->GetEventHandler()->ProcessEvent(choose);
        EXPECT_TRUE(prefs->FormatPanel(format)->IsShownOnScreen());
        shoot(std::string("output-") + format);
      }
    } else if (page == 7) {
      auto* type = Control<wxChoice>(prefs, &S::do_watermark);
      for (int kind : {1, 2}) {
        // Kind 1 must show only the text panel and kind 2 only the image panel.
        type->SetSelection(kind);
        wxCommandEvent choose(wxEVT_CHOICE, type->GetId());
        type->GetEventHandler()->ProcessEvent(choose);
        EXPECT_EQ(prefs->TextPanel()->IsShownOnScreen(), kind == 1);
        EXPECT_EQ(prefs->ImagePanel()->IsShownOnScreen(), kind == 2);
        shoot(kind == 1 ? "watermark-text" : "watermark-image");
      }
    } else {
      shoot(kNames[page]);
    }
  }
  // Cancel stores nothing, so the settings stay as the test set them.
  prefs->Cancel();
  WaitClosed();
}

TEST_F(PreferencesTest, SliderPairsHoldTypedValuesToTheirRange) {
  // Gamma shows on its slider times 100: 2.2 gives 220, and the spin box "2.20" with two decimals.
  TheSettings().image_gamma = 2.2f;
  // Brightness runs from -100 to 100 while its slider runs from 0 to 200, so -30 shows as 70.
  TheSettings().image_brightness = -30;
  PreferencesWindow* prefs = Open(Command::kOutFormat);
  ASSERT_NE(prefs, nullptr);
  auto* gamma_slider = static_cast<wxSlider*>(prefs->SliderOf(&S::image_gamma));
  auto* gamma = Control<wxSpinCtrlDouble>(prefs, &S::image_gamma);
  ASSERT_TRUE(gamma_slider && gamma);
  EXPECT_EQ(gamma_slider->GetValue(), 220);
  EXPECT_EQ(gamma->GetTextValue(), "2.20");
  EXPECT_EQ(static_cast<wxSlider*>(prefs->SliderOf(&S::image_brightness))->GetValue(), 70);

  struct Case {
    int page;
    SettingField field;
    std::string typed;
    int slider;
  };
  // JPG is selected so the quality box belongs to the panel shown on the Output page.
  TheSettings().output_format = "jpg";
  prefs->output_format_box()->SetSelection(prefs->output_format_box()->FindString("JPG"));
  wxCommandEvent choose(wxEVT_COMBOBOX, prefs->output_format_box()->GetId());
  prefs->output_format_box()->GetEventHandler()->ProcessEvent(choose);
  // Each typed value outside its range lands on the nearest bound: quality 150 gives 100 and 0
  // gives 1, rotation 400 gives 360, brightness -250 gives slider 0 (-100), gamma 0.004 gives
  // slider 1 and 12 gives 999.
  for (const Case& c : std::vector<Case>{{kOutputPage, &S::jpg_quality, "150", 100},
                                         {kOutputPage, &S::jpg_quality, "0", 1},
                                         {4, &S::transform_image_rotation, "400", 360},
                                         {5, &S::image_brightness, "-250", 0},
                                         {5, &S::image_gamma, "0.004", 1},
                                         {5, &S::image_gamma, "12", 999}}) {
    prefs->ShowPage(c.page);
    // A row can be disabled by its switch (rotation is off here), so the control is enabled to
    // take typed text.
    prefs->ControlOf(c.field)->Enable();
    ProcessEvents();
    TypeInto(prefs->ControlOf(c.field), c.typed);
    auto* slider = static_cast<wxSlider*>(prefs->SliderOf(c.field));
    // The slider follows through events after Tab, so the check waits up to 2000 ms.
    EXPECT_TRUE(WaitFor([&] { return slider->GetValue() == c.slider; }, 2000))
        << c.typed << " gives the slider " << slider->GetValue();
  }
  // The last gamma typed, 12, was held at 9.99.
  EXPECT_EQ(gamma->GetTextValue(), "9.99");
  // Moving a slider moves its spin box.
  gamma_slider->SetValue(1);
  // Setting a slider's value sends no event, so the slider event is sent by hand to make the spin
  // box follow.
  wxCommandEvent moved(wxEVT_SLIDER, gamma_slider->GetId());
  gamma_slider->GetEventHandler()->ProcessEvent(moved);
  EXPECT_EQ(gamma->GetTextValue(), "0.01");
  // OK stores the last value each field got: quality 0 held to 1, rotation 360, brightness -100,
  // and the gamma the slider set.
  prefs->Ok();
  WaitClosed();
  EXPECT_EQ(TheSettings().jpg_quality, 1);
  EXPECT_EQ(TheSettings().transform_image_rotation, 360);
  EXPECT_EQ(TheSettings().image_brightness, -100);
  EXPECT_FLOAT_EQ(TheSettings().image_gamma, 0.01f);
}

// Sets a control as a user would leave it.
void Choose(wxWindow* control, int item) { static_cast<wxChoice*>(control)->SetSelection(item); }
// These setters send no change events; the table rows that use them rely on OK reading each
// control's value as it stands.
void Tick(wxWindow* control, bool on) { static_cast<wxCheckBox*>(control)->SetValue(on); }
void Type(wxWindow* control, const std::string& text) {
  static_cast<wxTextCtrl*>(control)->ChangeValue(wxString::FromUTF8(text));
}
void Spin(wxWindow* control, int value) { static_cast<wxSpinCtrl*>(control)->SetValue(value); }
// Chooses the item that shows that text (a drop-down list or a list with pictures).
void Pick(wxWindow* control, const std::string& shown) {
  auto* list = dynamic_cast<wxItemContainer*>(control);
  ASSERT_NE(list, nullptr);
  // The search is case-sensitive, so the shown text must match exactly; a text not in the list
  // fails the test before anything is selected.
  const int item = list->FindString(wxString::FromUTF8(shown), true);
  ASSERT_NE(item, wxNOT_FOUND) << shown;
  list->SetSelection(item);
}
// Edits a spin box with decimals: the box reports the change, as typing does, so that
// its slider follows.
void SpinDecimal(wxWindow* control, double value) {
  auto* spin = static_cast<wxSpinCtrlDouble*>(control);
  // SetValue alone sends no event; the hand-made wxEVT_SPINCTRLDOUBLE, with the spin box as its
  // object, is what moves the slider.
  spin->SetValue(value);
  wxSpinDoubleEvent changed(wxEVT_SPINCTRLDOUBLE, spin->GetId(), value);
  changed.SetEventObject(spin);
  spin->GetEventHandler()->ProcessEvent(changed);
}
// Sets the date picker and the time picker of its row.
void Date(wxWindow* control, const wxDateTime& when) {
  static_cast<wxDatePickerCtrl*>(control)->SetValue(when);
  // The row's time picker is found among the date picker's siblings; if there are several, the
  // last one found is used.
  wxTimePickerCtrl* time = nullptr;
  for (wxWindow* sibling : control->GetParent()->GetChildren())
    if (auto* picker = dynamic_cast<wxTimePickerCtrl*>(sibling)) time = picker;
  ASSERT_NE(time, nullptr);
  time->SetValue(when);
}
// Clicks the button that opens the colour chooser, which answers with colour.
void ChooseColour(ScriptedChoosers& choosers, wxWindow* button, int32_t colour) {
  ASSERT_NE(button, nullptr);
  // One answer is queued; an empty queue after the click shows that the button reached the
  // chooser.
  choosers.colour_answers = {colour};
  Click(button);
  EXPECT_TRUE(choosers.colour_answers.empty()) << "the chooser was not asked";
}

// The table of every control runs in slices, each a test of its own: every row opens
// the window, and the whole table would outlast a window test's time limit under the
// sanitizers.
constexpr int kTableSlices = 6;
// Each parameter from 0 to kTableSlices - 1 runs one slice of the table as a test of its own.
class PreferencesTableTest : public PreferencesTest, public ::testing::WithParamInterface<int> {};

TEST_P(PreferencesTableTest, OkStoresWhatEachControlShows) {
  struct Case {
    const char* what;
    SettingField field;
    std::function<void(wxWindow*)> set;
    std::function<bool(const Settings&)> stored;
  };
  // A format's bit-depth list set to one of its depths.
  const auto depth = [](const char* what, int32_t S::* field, int bpp) {
    // The depth list is picked by its shown text, the number itself, and the setting must then
    // hold that number.
    return Case{what, field, [bpp](wxWindow* c) { Pick(c, std::to_string(bpp)); },
                [field, bpp](const S& s) { return s.*field == bpp; }};
  };
  // A swatch button given a colour (red in the low byte) that the chooser answers.
  const auto swatch = [this](const char* what, std::string S::* field, int32_t colour, const char* hex) {
    // The swatch button is found through the open window, not the control handed in; the stored
    // hex puts red first, so 0x123456 becomes "563412".
    return Case{what, field,
                [this, field, colour](wxWindow*) {
                  ChooseColour(*choosers_, ThePreferencesWindow()->SwatchOf(field), colour);
                },
                [field, hex](const S& s) { return s.*field == hex; }};
  };
  // Rows of note: "huge left" stores 9999999999 as 2147483647, the int32 maximum; "pixel limit"
  // keeps 5000000000, beyond 32 bits, and an empty pixel limit stores 1 while an empty height
  // stores 0; text fields lose tabs, line ends and end blanks; the theme shown as "Zeta look"
  // stores its archive name "zeta".
  const std::vector<Case> cases = {
      {"update range", &S::update_range, [](wxWindow* c) { Choose(c, 5); }, [](const S& s) { return s.update_range == 5; }},
      {"window position", &S::save_window_position, [](wxWindow* c) { Tick(c, false); },
       [](const S& s) { return s.save_window_position == 0; }},
      {"theme", &S::ui_theme, [](wxWindow* c) { Pick(c, "Zeta look"); }, [](const S& s) { return s.ui_theme == "zeta"; }},
      {"icon size", &S::ui_size, [](wxWindow* c) { Pick(c, "Extra Large"); }, [](const S& s) { return s.ui_size == 3; }},
      {"output format", &S::output_format, [](wxWindow* c) { Pick(c, "TIFF"); },
       [](const S& s) { return s.output_format == "tiff"; }},
      {"bmp compression", &S::bmp_compression, [](wxWindow* c) { Choose(c, 1); },
       [](const S& s) { return s.bmp_compression == 1; }},
      {"bmp colour table", &S::bmp_color_table, [](wxWindow* c) { Pick(c, "Exact"); },
       [](const S& s) { return s.bmp_color_table == 1; }},
      {"png bpp auto", &S::png_bpp, [](wxWindow* c) { Choose(c, 0); }, [](const S& s) { return s.png_bpp == 0; }},
      {"bmp bpp 24", &S::bmp_bpp, [](wxWindow* c) { Choose(c, static_cast<wxChoice*>(c)->FindString("24")); },
       [](const S& s) { return s.bmp_bpp == 24; }},
      depth("dds bpp", &S::dds_bpp, 32),
      depth("exr bpp", &S::exr_bpp, 96),
      depth("gif bpp", &S::gif_bpp, 8),
      depth("hdr bpp", &S::hdr_bpp, 96),
      depth("ico bpp", &S::ico_bpp, 4),
      depth("j2k bpp", &S::j2k_bpp, 48),
      depth("jng bpp", &S::jng_bpp, 32),
      depth("jp2 bpp", &S::jp2_bpp, 8),
      depth("jpg bpp", &S::jpg_bpp, 8),
      depth("jxr bpp", &S::jxr_bpp, 96),
      depth("pbm bpp", &S::pbm_bpp, 1),
      depth("pcx bpp", &S::pcx_bpp, 24),
      depth("pfm bpp", &S::pfm_bpp, 96),
      depth("pgm bpp", &S::pgm_bpp, 8),
      depth("png bpp 48", &S::png_bpp, 48),
      depth("ppm bpp", &S::ppm_bpp, 48),
      depth("psd bpp", &S::psd_bpp, 32),
      depth("tga bpp", &S::tga_bpp, 16),
      depth("tiff bpp", &S::tiff_bpp, 96),
      depth("wbmp bpp", &S::wbmp_bpp, 1),
      depth("webp bpp", &S::webp_bpp, 32),
      depth("xpm bpp", &S::xpm_bpp, 24),
      {"exr compression", &S::exr_compression, [](wxWindow* c) { Pick(c, "PIZ Wavelet"); },
       [](const S& s) { return s.exr_compression == 2; }},
      {"jpg chroma", &S::jpg_chroma, [](wxWindow* c) { Pick(c, "High"); }, [](const S& s) { return s.jpg_chroma == 3; }},
      {"jpg save as", &S::jpg_save_as, [](wxWindow* c) { Pick(c, "Baseline Optimized"); },
       [](const S& s) { return s.jpg_save_as == 2; }},
      {"png compression", &S::png_compression, [](wxWindow* c) { Pick(c, "ZLib Level 9"); },
       [](const S& s) { return s.png_compression == 3; }},
      {"png interlaced", &S::png_interlaced, [](wxWindow* c) { Tick(c, true); },
       [](const S& s) { return s.png_interlaced == 1; }},
      {"tga compression", &S::tga_compression, [](wxWindow* c) { Pick(c, "RLE"); },
       [](const S& s) { return s.tga_compression == 1; }},
      {"tiff compression", &S::tiff_compression, [](wxWindow* c) { Pick(c, "LZW"); },
       [](const S& s) { return s.tiff_compression == 6; }},
      {"tiff model", &S::tiff_color_model, [](wxWindow* c) { Choose(c, 1); },
       [](const S& s) { return s.tiff_color_model == 1; }},
      {"jpg quality", &S::jpg_quality, [](wxWindow* c) { Spin(c, 42); }, [](const S& s) { return s.jpg_quality == 42; }},
      {"rotation", &S::do_image_rotation, [](wxWindow* c) { Tick(c, true); },
       [](const S& s) { return s.do_image_rotation == 1; }},
      {"rotation type", &S::image_rotation_type, [](wxWindow* c) { Pick(c, "Advanced"); },
       [](const S& s) { return s.image_rotation_type == 1; }},
      {"rotation angle", &S::transform_image_rotation, [](wxWindow* c) { Spin(c, 90); },
       [](const S& s) { return s.transform_image_rotation == 90; }},
      swatch("rotation background", &S::image_rotation_back_color, 0x123456, "563412"),
      {"resize", &S::do_image_resize, [](wxWindow* c) { Tick(c, true); }, [](const S& s) { return s.do_image_resize == 1; }},
      {"width", &S::image_width, [](wxWindow* c) { Type(c, "640"); }, [](const S& s) { return s.image_width == 640; }},
      {"width unit", &S::image_width_unit, [](wxWindow* c) { Choose(c, 1); },
       [](const S& s) { return s.image_width_unit == 1; }},
      {"height", &S::image_height, [](wxWindow* c) { Type(c, "480"); }, [](const S& s) { return s.image_height == 480; }},
      {"empty height", &S::image_height, [](wxWindow* c) { Type(c, ""); }, [](const S& s) { return s.image_height == 0; }},
      {"height unit", &S::image_height_unit, [](wxWindow* c) { Pick(c, "percent"); },
       [](const S& s) { return s.image_height_unit == 1; }},
      {"keep proportions", &S::keep_aspect_ratio, [](wxWindow* c) { Tick(c, false); },
       [](const S& s) { return s.keep_aspect_ratio == 0; }},
      {"resize type", &S::image_resize_type, [](wxWindow* c) { Pick(c, "Large Images"); },
       [](const S& s) { return s.image_resize_type == 1; }},
      {"algorithm", &S::image_resize_algorithm, [](wxWindow* c) { Choose(c, 5); },
       [](const S& s) { return s.image_resize_algorithm == 5; }},
      {"flip horizontal", &S::do_image_flip_horizontal, [](wxWindow* c) { Tick(c, true); },
       [](const S& s) { return s.do_image_flip_horizontal == 1; }},
      {"flip vertical", &S::do_image_flip_vertical, [](wxWindow* c) { Tick(c, true); },
       [](const S& s) { return s.do_image_flip_vertical == 1; }},
      {"brightness", &S::image_brightness, [](wxWindow* c) { Spin(c, -40); },
       [](const S& s) { return s.image_brightness == -40; }},
      {"contrast", &S::image_contrast, [](wxWindow* c) { Spin(c, 25); }, [](const S& s) { return s.image_contrast == 25; }},
      {"gamma", &S::image_gamma, [](wxWindow* c) { SpinDecimal(c, 2.5); }, [](const S& s) { return s.image_gamma == 2.5f; }},
      {"invert", &S::image_invert, [](wxWindow* c) { Tick(c, true); }, [](const S& s) { return s.image_invert == 1; }},
      {"greyscale", &S::do_image_greyscale, [](wxWindow* c) { Tick(c, true); },
       [](const S& s) { return s.do_image_greyscale == 1; }},
      {"threshold switch", &S::do_image_threshold, [](wxWindow* c) { Tick(c, true); },
       [](const S& s) { return s.do_image_threshold == 1; }},
      {"threshold", &S::image_threshold, [](wxWindow* c) { Spin(c, 128); },
       [](const S& s) { return s.image_threshold == 128; }},
      {"frame", &S::do_frame, [](wxWindow* c) { Choose(c, 1); }, [](const S& s) { return s.do_frame == 1; }},
      {"huge left", &S::solid_left, [](wxWindow* c) { Type(c, "9999999999"); },
       [](const S& s) { return s.solid_left == 2147483647; }},
      {"right", &S::solid_right, [](wxWindow* c) { Type(c, "12"); }, [](const S& s) { return s.solid_right == 12; }},
      {"top", &S::solid_top, [](wxWindow* c) { Type(c, "3"); }, [](const S& s) { return s.solid_top == 3; }},
      {"bottom", &S::solid_bottom, [](wxWindow* c) { Type(c, "40"); }, [](const S& s) { return s.solid_bottom == 40; }},
      swatch("left colour", &S::solid_left_color, 0x010203, "030201"),
      swatch("right colour", &S::solid_right_color, 0xA0B0C0, "C0B0A0"),
      swatch("top colour", &S::solid_top_color, 0x00FF00, "00FF00"),
      swatch("bottom colour", &S::solid_bottom_color, 0xFF0000, "0000FF"),
      {"opacity", &S::solid_opacity, [](wxWindow* c) { Spin(c, 7); }, [](const S& s) { return s.solid_opacity == 7; }},
      {"watermark", &S::do_watermark, [](wxWindow* c) { Choose(c, 2); }, [](const S& s) { return s.do_watermark == 2; }},
      {"text", &S::text, [](wxWindow* c) { Type(c, " two\twords "); }, [](const S& s) { return s.text == "twowords"; }},
      {"font", &S::font, [](wxWindow* c) { Pick(c, "Tahoma"); }, [](const S& s) { return s.font == "Tahoma"; }},
      {"font size", &S::font_size, [](wxWindow* c) { Type(c, "31"); }, [](const S& s) { return s.font_size == 31; }},
      {"font leading", &S::font_leading, [](wxWindow* c) { Type(c, "6"); }, [](const S& s) { return s.font_leading == 6; }},
      {"font colour", &S::font_color, [](wxWindow* c) { Pick(c, "Yellow"); }, [](const S& s) { return s.font_color == "FFFF00"; }},
      {"font style", &S::font_style, [](wxWindow* c) { Pick(c, "Bold Italic"); },
       [](const S& s) { return s.font_style == 3; }},
      {"font effect", &S::font_effect, [](wxWindow* c) { Pick(c, "Strikethrough"); },
       [](const S& s) { return s.font_effect == 2; }},
      {"antialiasing", &S::text_antialiasing, [](wxWindow* c) { Tick(c, true); },
       [](const S& s) { return s.text_antialiasing == 1; }},
      {"alignment", &S::text_alignment, [](wxWindow* c) { Pick(c, "Right"); },
       [](const S& s) { return s.text_alignment == 2; }},
      {"padding", &S::text_padding, [](wxWindow* c) { Type(c, "8"); }, [](const S& s) { return s.text_padding == 8; }},
      {"text opacity", &S::text_opacity, [](wxWindow* c) { Spin(c, 128); }, [](const S& s) { return s.text_opacity == 128; }},
      {"back colour", &S::back_color, [](wxWindow* c) { Choose(c, 2); }, [](const S& s) { return s.back_color == "FF0000"; }},
      // A colour the list lacks: listed, kept in the list setting and chosen.
      {"back colour from the chooser", &S::back_color,
       [this](wxWindow* c) { ChooseColour(*choosers_, c->GetNextSibling(), 0x408000); },
       [](const S& s) { return s.back_color == "008040" && s.back_colors == Settings().back_colors + ",008040"; }},
      {"back opacity", &S::back_opacity, [](wxWindow* c) { Spin(c, 200); }, [](const S& s) { return s.back_opacity == 200; }},
      {"text boundary", &S::text_boundary, [](wxWindow* c) { Pick(c, "Frame"); },
       [](const S& s) { return s.text_boundary == 1; }},
      {"position", &S::text_position, [](wxWindow* c) { Choose(c, 0); }, [](const S& s) { return s.text_position == 0; }},
      {"text x offset", &S::text_x_offset, [](wxWindow* c) { Type(c, "25"); },
       [](const S& s) { return s.text_x_offset == 25; }},
      {"text y offset", &S::text_y_offset, [](wxWindow* c) { Type(c, "0"); }, [](const S& s) { return s.text_y_offset == 0; }},
      {"text rotation", &S::text_rotation, [](wxWindow* c) { Spin(c, 45); }, [](const S& s) { return s.text_rotation == 45; }},
      {"text scale", &S::text_scale, [](wxWindow* c) { Spin(c, 150); }, [](const S& s) { return s.text_scale == 150; }},
      {"image", &S::image, [](wxWindow* c) { Type(c, " /pics/mark.png\n"); },
       [](const S& s) { return s.image == "/pics/mark.png"; }},
      {"image greyscale", &S::image_greyscale, [](wxWindow* c) { Tick(c, true); },
       [](const S& s) { return s.image_greyscale == 1; }},
      {"image opacity", &S::image_opacity, [](wxWindow* c) { Spin(c, 99); }, [](const S& s) { return s.image_opacity == 99; }},
      {"image boundary", &S::image_boundary, [](wxWindow* c) { Pick(c, "Frame"); },
       [](const S& s) { return s.image_boundary == 1; }},
      {"image position", &S::image_position, [](wxWindow* c) { Pick(c, "Middle-Center"); },
       [](const S& s) { return s.image_position == 4; }},
      {"image x offset", &S::image_x_offset, [](wxWindow* c) { Type(c, "3"); },
       [](const S& s) { return s.image_x_offset == 3; }},
      {"image y offset", &S::image_y_offset, [](wxWindow* c) { Type(c, "45"); },
       [](const S& s) { return s.image_y_offset == 45; }},
      {"image rotation", &S::watermark_image_rotation, [](wxWindow* c) { Spin(c, 270); },
       [](const S& s) { return s.watermark_image_rotation == 270; }},
      {"image scale", &S::image_scale, [](wxWindow* c) { Spin(c, 200); }, [](const S& s) { return s.image_scale == 200; }},
      {"mask", &S::filename_mask, [](wxWindow* c) { Type(c, "\t%filename%_x.%ext% "); },
       [](const S& s) { return s.filename_mask == "%filename%_x.%ext%"; }},
      {"timestamp", &S::file_timestamp, [](wxWindow* c) { Choose(c, 2); },
       [](const S& s) { return s.file_timestamp == 2; }},
      // Local seconds of 2021-03-04 05:06 (as if UTC).
      {"custom timestamp", &S::custom_timestamp,
       [](wxWindow* c) { Date(c, wxDateTime(4, wxDateTime::Mar, 2021, 5, 6, 0)); },
       [](const S& s) { return s.custom_timestamp == 1614834360; }},
      {"folders history", &S::out_folders_history, [](wxWindow* c) { Pick(c, "Clean on Exit"); },
       [](const S& s) { return s.out_folders_history == 0; }},
      {"folders", &S::out_folders_number, [](wxWindow* c) { Spin(c, 50); },
       [](const S& s) { return s.out_folders_number == 50; }},
      {"keep subfolders", &S::keep_subfolders, [](wxWindow* c) { Tick(c, false); },
       [](const S& s) { return s.keep_subfolders == 0; }},
      {"jobs", &S::jobs, [](wxWindow* c) { Spin(c, 3); }, [](const S& s) { return s.jobs == 3; }},
      {"pixel limit", &S::pixel_limit, [](wxWindow* c) { Type(c, "5000000000"); },
       [](const S& s) { return s.pixel_limit == 5000000000; }},
      {"pixel limit empty", &S::pixel_limit, [](wxWindow* c) { Type(c, ""); }, [](const S& s) { return s.pixel_limit == 1; }},
      {"strip", &S::strip_metadata, [](wxWindow* c) { Tick(c, true); }, [](const S& s) { return s.strip_metadata == 1; }},
      {"fast resize", &S::fast_resize, [](wxWindow* c) { Tick(c, true); }, [](const S& s) { return s.fast_resize == 1; }},
  };
  // A second theme to choose; it holds no pictures, so the shown ones stay.
  const std::string themes = work_ + "themes/";
  // The extra folder holds zeta.zip, shown as "Zeta look", so the theme row has a second theme to
  // pick.
  mkdir(themes.c_str(), 0755);
  WriteTheme(themes + "zeta.zip", "Zeta look");
  SetThemeFolders({PICTAVON_GFX_DIR, themes});
  OpenMainWindow();
  // Integer division splits the rows into six ranges that meet end to end: with 100 rows, slice 0
  // runs 0 to 15, slice 1 16 to 32 and slice 5 83 to 99, so every row runs once.
  const auto slice = static_cast<size_t>(GetParam());
  for (size_t i = cases.size() * slice / kTableSlices; i < cases.size() * (slice + 1) / kTableSlices; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // A fresh window per row, so each row starts from the settings that the earlier rows stored.
    PreferencesWindow* prefs = Open();
    ASSERT_NE(prefs, nullptr);
    wxWindow* control = prefs->ControlOf(c.field);
    ASSERT_NE(control, nullptr);
    c.set(control);
    // OK stores the settings and writes the file; the window must be gone before the settings are
    // read.
    prefs->Ok();
    WaitClosed();
    EXPECT_TRUE(c.stored(TheSettings()));
    // Stored in the settings file too.
    Settings reread;
    // A fresh Settings loaded from the same path shows the value reached the file, not only the
    // settings in memory.
    reread.config_path = TheSettings().config_path;
    LoadSettings(reread);
    EXPECT_TRUE(c.stored(reread));
  }
}

// Six instances, Slices/0 to Slices/5.
INSTANTIATE_TEST_SUITE_P(Slices, PreferencesTableTest, ::testing::Range(0, kTableSlices));

TEST_F(PreferencesTest, ColourCorrectionIsOnExactlyWhenAnAdjustmentIsNotNeutral) {
  struct Case {
    const char* what;
    std::function<void(PreferencesWindow*)> set;
    int8_t stored;
  };
  // Builds a setter that puts a value into the spin box of the given field.
  const auto spin = [](SettingField field, int value) {
    return [=](PreferencesWindow* p) { Spin(p->ControlOf(field), value); };
  };
  // The gamma slider's 101 is one step from 100; every other case moves one adjustment off its
  // neutral value, and the neutral case changes nothing, so OK turns the switch off.
  const std::vector<Case> cases = {
      {"neutral", [](PreferencesWindow*) {}, 0},
      {"brightness", spin(&S::image_brightness, 5), 1},
      {"contrast", spin(&S::image_contrast, -1), 1},
      {"gamma", [](PreferencesWindow* p) { static_cast<wxSlider*>(p->SliderOf(&S::image_gamma))->SetValue(101); }, 1},
      {"invert", [](PreferencesWindow* p) { Tick(p->ControlOf(&S::image_invert), true); }, 1},
  };
  OpenMainWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The switch is on before each case, so a stored 0 can only come from OK's own computation.
    TheSettings().do_image_color_correction = 1;
    PreferencesWindow* prefs = Open();
    ASSERT_NE(prefs, nullptr);
    c.set(prefs);
    prefs->Ok();
    WaitClosed();
    EXPECT_EQ(TheSettings().do_image_color_correction, c.stored);
    // The settings are reset between cases so no change carries into the next, and the config path
    // is set again so writes stay in the test's home folder.
    ResetSettings(TheSettings(), false);
    TheSettings().config_path = home_.path() + "config.ini";
  }
}

TEST_F(PreferencesTest, BitDepthListsShowAutoAndTheFormatsDepths) {
  Settings& s = TheSettings();
  s.png_bpp = 24;
  // 17 is not in the TIFF list, so no item is selected.
  s.tiff_bpp = 17;  // not a depth of tiff
  PreferencesWindow* prefs = Open();
  ASSERT_NE(prefs, nullptr);
  auto* png = Control<wxChoice>(prefs, &S::png_bpp);
  auto* tiff = Control<wxChoice>(prefs, &S::tiff_bpp);
  ASSERT_TRUE(png && tiff);
  // Every depth list begins with "Auto" as item 0.
  EXPECT_EQ(png->GetString(0), "Auto");
  EXPECT_EQ(png->GetStringSelection(), "24");
  EXPECT_EQ(tiff->GetSelection(), wxNOT_FOUND);
  // bmp_bpp was not set here, and its list shows item 0.
  EXPECT_EQ(Control<wxChoice>(prefs, &S::bmp_bpp)->GetSelection(), 0);
  prefs->Ok();
  WaitClosed();
  EXPECT_EQ(s.png_bpp, 24);
  // A depth list with nothing selected stores 0, the Auto value.
  EXPECT_EQ(s.tiff_bpp, 0);
}

TEST_F(PreferencesTest, ANewListColourIsKeptEvenAfterCancel) {
  Settings& s = TheSettings();
  s.font_color = "123456";  // not among Font Colors: the first colour shows
  // The list setting is kept to compare with what the chooser appends to it.
  const std::string colours = s.font_colors;
  PreferencesWindow* prefs = Open();
  ASSERT_NE(prefs, nullptr);
  wxBitmapComboBox* box = prefs->font_color_box();
  EXPECT_EQ(box->GetSelection(), 0);
  EXPECT_EQ(box->GetString(0), "Black");
  const unsigned before = box->GetCount();

  // One answer per PickListColor call: a new colour, -1 for a cancelled chooser, then white, which
  // is already listed.
  choosers_->colour_answers = {0x40 * 65536 + 0x80 * 256 + 0xFF, -1, 0xFFFFFF};
  prefs->PickListColor(box, &S::font_colors);
  // The chooser starts at the colour shown, Black, whose value is 0.
  EXPECT_EQ(choosers_->colour_starts.back(), 0);  // started with the selected colour
  ASSERT_EQ(box->GetCount(), before + 1);
  EXPECT_EQ(box->GetStringSelection(), "Color #FF8040");
  // The new colour goes into the list setting at once, before OK.
  EXPECT_EQ(s.font_colors, colours + ",FF8040");
  // Cancelled: nothing changes; a colour already listed is only selected.
  prefs->PickListColor(box, &S::font_colors);
  prefs->PickListColor(box, &S::font_colors);
  EXPECT_EQ(box->GetCount(), before + 1);
  // White, already listed, is only selected: no new item and no new list entry.
  EXPECT_EQ(box->GetStringSelection(), "White");
  EXPECT_EQ(s.font_colors, colours + ",FF8040");

  prefs->Cancel();
  WaitClosed();
  // Cancel keeps the appended list colour, while the colour shown is never stored.
  EXPECT_EQ(s.font_colors, colours + ",FF8040");
  EXPECT_EQ(s.font_color, "123456");

  // Not cancelled: OK stores the colour shown, the first one when the setting's was not listed.
  prefs = Open();
  ASSERT_NE(prefs, nullptr);
  prefs->Ok();
  WaitClosed();
  // The unlisted 123456 was never shown, so OK stores the first colour, Black.
  EXPECT_EQ(s.font_color, "000000");
}

TEST_F(PreferencesTest, SwatchTakesTheChosenColour) {
  TheSettings().solid_top_color = "00ff00";
  PreferencesWindow* prefs = Open();
  ASSERT_NE(prefs, nullptr);
  auto* field = Control<wxTextCtrl>(prefs, &S::solid_top_color);
  ASSERT_NE(field, nullptr);
  // The field shows the stored hex in capitals.
  EXPECT_EQ(field->GetValue(), "00FF00");
  choosers_->colour_answers = {0x0000FF};
  prefs->PickSwatchColor(prefs->SwatchOf(&S::solid_top_color), field);
  // The chooser starts from the field's colour; 00FF00 reads the same in either byte order.
  EXPECT_EQ(choosers_->colour_starts.back(), 0x00FF00);
  // The answer 0x0000FF has its red in the low byte, so the field shows "FF0000".
  EXPECT_EQ(field->GetValue(), "FF0000");
  EXPECT_EQ(TheSettings().solid_top_color, "00ff00");  // until OK
  prefs->Ok();
  WaitClosed();
  EXPECT_EQ(TheSettings().solid_top_color, "FF0000");
}

TEST_F(PreferencesTest, FontChooserAddsTheFontAndSetsSizeAndStyle) {
  Settings& s = TheSettings();
  PreferencesWindow* prefs = Open();
  ASSERT_NE(prefs, nullptr);
  auto* style = Control<wxChoice>(prefs, &S::font_style);
  auto* size = Control<wxTextCtrl>(prefs, &S::font_size);
  ASSERT_TRUE(style && size);
  EXPECT_EQ(prefs->font_box()->GetStringSelection(), "Arial");
  // The first answer's name holds a comma; the font list setting is comma-separated, and the name
  // is shown and stored without it, as "DejaVu Serif".
  FontChoice serif{"DejaVu, Serif", 22, true, true, false, false};
  FontChoice underlined{"Tahoma", 9, true, false, true, false};
  // The third answer, a default FontChoice, acts as a cancelled chooser.
  choosers_->font_answers = {serif, underlined, FontChoice{}};
  prefs->PickWatermarkFont();
  EXPECT_EQ(prefs->font_box()->GetStringSelection(), "DejaVu Serif");
  EXPECT_EQ(size->GetValue(), "22");
  // Style 3 is Bold Italic, as the table's font style row shows.
  EXPECT_EQ(style->GetSelection(), 3);
  // The new font is appended to the list setting straight away.
  EXPECT_EQ(s.fonts, "Arial,Tahoma,Verdana,DejaVu Serif");
  // A listed font is not added again; underline leaves the style as it was.
  prefs->PickWatermarkFont();
  EXPECT_EQ(s.fonts, "Arial,Tahoma,Verdana,DejaVu Serif");
  EXPECT_EQ(prefs->font_box()->GetStringSelection(), "Tahoma");
  EXPECT_EQ(style->GetSelection(), 3);
  prefs->PickWatermarkFont();  // cancelled
  EXPECT_EQ(prefs->font_box()->GetStringSelection(), "Tahoma");
  prefs->Cancel();
  WaitClosed();
  // Cancel leaves the chosen font unstored, while the appended name stays in the list.
  EXPECT_EQ(s.font, "Arial");
  EXPECT_EQ(s.fonts, "Arial,Tahoma,Verdana,DejaVu Serif");
}

TEST_F(PreferencesTest, ImageChooserStartsAtTheFieldAndFillsIt) {
  TheSettings().image = "/old/mark.png";
  PreferencesWindow* prefs = Open();
  ASSERT_NE(prefs, nullptr);
  // The second answer, an empty list of files, acts as a cancelled chooser.
  choosers_->file_answers = {{"/pics/new mark.png"}, {}};
  prefs->SelectWatermarkImage();
  ASSERT_EQ(choosers_->titles.size(), 1u);
  EXPECT_EQ(choosers_->titles[0], "Select Watermark Image");
  // Only the start of the filter is checked: its first entry lists the supported image extensions.
  EXPECT_EQ(choosers_->filters[0].rfind("All Supported Files|*.png;*.bmp;*.rle;*.dib;*.jpg;*.jpeg;*.jpe;*.jif|", 0), 0u);
  EXPECT_EQ(prefs->image_field()->GetValue(), "/pics/new mark.png");
  prefs->SelectWatermarkImage();  // cancelled: the field stays
  EXPECT_EQ(prefs->image_field()->GetValue(), "/pics/new mark.png");
  prefs->Ok();
  WaitClosed();
  // The path is stored as chosen, space included.
  EXPECT_EQ(TheSettings().image, "/pics/new mark.png");
}

TEST_F(PreferencesTest, IconSizeGivesChangeTwoAndThemeGivesOne) {
  // The archive names differ from the shown names: alpha.zip shows "Zeta look", which sorts after
  // "Beta" though its file sorts first.
  const std::string themes = work_ + "themes/";
  mkdir(themes.c_str(), 0755);
  WriteTheme(themes + "beta.zip", "Beta");
  WriteTheme(themes + "alpha.zip", "Zeta look");
  SetThemeFolders({themes});
  struct Case {
    const char* what;
    int size;
    const char* theme_shown;
    int change;
  };
  // From size 2 and theme Beta: a size change alone gives 2, a theme change gives 1 whether or not
  // the size changed too, and no change gives 0.
  for (const Case& c : std::vector<Case>{{"nothing", 2, "Beta", 0},
                                         {"size", 4, "Beta", 2},
                                         {"theme", 2, "Zeta look", 1},
                                         {"both", 0, "Zeta look", 1}}) {
    SCOPED_TRACE(c.what);
    TheSettings().ui_theme = "beta";
    TheSettings().ui_size = 2;
    // Reset on each pass so the value read afterwards is this pass's own.
    TheDesktopState().interface_change = 0;
    PreferencesWindow* prefs = OpenAlone();
    EXPECT_EQ(prefs->theme_box()->GetString(0), "Beta");  // sorted by the name shown
    EXPECT_EQ(prefs->theme_box()->GetStringSelection(), "Beta");
    Choose(prefs->ControlOf(&S::ui_size), c.size);
    prefs->theme_box()->SetStringSelection(c.theme_shown);
    prefs->Ok();
    WaitClosed();
    EXPECT_EQ(TheDesktopState().interface_change, c.change);
    // The stored theme is the archive's stem: "alpha" for "Zeta look".
    EXPECT_EQ(TheSettings().ui_theme, std::string(c.theme_shown) == "Beta" ? "beta" : "alpha");
  }
}

TEST_F(PreferencesTest, IconSizeChangeReloadsTheToolBar) {
  TheSettings().ui_size = 0;
  PreferencesWindow* prefs = Open();
  ASSERT_NE(prefs, nullptr);
  // Icon size 0 gives 16-pixel tool icons.
  EXPECT_EQ(window_->GetToolBar()->GetToolBitmapSize().y, 16);
  Choose(prefs->ControlOf(&S::ui_size), 3);
  prefs->Ok();
  WaitClosed();
  // With a main window behind, the change is applied at once and the pending change goes back to
  // 0; size 3 gives 48-pixel icons.
  EXPECT_EQ(TheDesktopState().interface_change, 0);  // applied
  EXPECT_TRUE(WaitFor([&] { return window_->GetToolBar()->GetToolBitmapSize().y == 48; }));
  EXPECT_TRUE(window_->IsEnabled());
}

TEST_F(PreferencesTest, DefaultsAskFirst) {
  Settings& s = TheSettings();
  s.jpg_quality = 50;
  s.output_format = "png";
  // The saved file is kept to show that a No answer writes nothing.
  SaveSettings(s);
  const std::string saved = ReadFile(s.config_path);
  PreferencesWindow* prefs = Open();
  ASSERT_NE(prefs, nullptr);
  // Defaults asks first; No keeps the window open and leaves both the settings and the file
  // unchanged.
  wxTEST_DIALOG(prefs->Defaults(), wxExpectModal<MessageBox>(wxID_NO).Describe(
                                       "Are you sure you want to reset all your settings to the default values?"));
  ProcessEvents();
  EXPECT_EQ(ThePreferencesWindow(), prefs);
  EXPECT_EQ(s.jpg_quality, 50);
  EXPECT_EQ(ReadFile(s.config_path), saved);

  // Yes resets every setting, closes the window and rewrites the file; the defaults here are
  // quality 95 and format bmp, which the main window's output box follows.
  wxTEST_DIALOG(prefs->Defaults(), wxExpectModal<MessageBox>(wxID_YES));
  WaitClosed();
  EXPECT_EQ(ThePreferencesWindow(), nullptr);
  EXPECT_EQ(s.jpg_quality, 95);
  EXPECT_EQ(s.output_format, "bmp");
  EXPECT_EQ(window_->SelectedOutputExtension(), "bmp");
  EXPECT_NE(ReadFile(s.config_path), saved);
  EXPECT_TRUE(window_->IsEnabled());
}

TEST_F(PreferencesTest, WithoutThemesTheListShowsNoneAndOkStoresNoTheme) {
  const std::string empty = work_ + "no-themes/";
  mkdir(empty.c_str(), 0755);
  SetThemeFolders({empty});
  PreferencesWindow* prefs = OpenAlone();
  // With no theme in the folders the box holds one item, "None", and OK stores an empty theme
  // name.
  ASSERT_EQ(prefs->theme_box()->GetCount(), 1u);
  EXPECT_EQ(prefs->theme_box()->GetStringSelection(), "None");
  prefs->Ok();
  WaitClosed();
  EXPECT_EQ(TheSettings().ui_theme, "");
}

TEST_F(PreferencesTest, OkWithoutEditsLeavesTheSettingsFileAsItWas) {
  Settings& s = TheSettings();
  // Values chosen to test the round trip: a timestamp, a float gamma, a text with a non-ASCII sign
  // and the %eol% marker; the switch is set as OK computes it, so no field changes.
  s.custom_timestamp = 1234567891;
  s.image_gamma = 2.2f;
  s.do_image_color_correction = 1;  // as OK computes it for that gamma
  s.text = "\u00A9 me %eol% you";
  s.do_watermark = 1;
  SaveSettings(s);
  const std::string saved = ReadFile(s.config_path);
  PreferencesWindow* prefs = Open();
  ASSERT_NE(prefs, nullptr);
  prefs->Ok();
  WaitClosed();
  // OK with nothing edited writes the file byte for byte as it was.
  EXPECT_EQ(ReadFile(s.config_path), saved);
}

TEST_F(PreferencesTest, SettingsTheControlsCannotShowOpenAndOkStoresWhatIsShown) {
  Settings& s = TheSettings();
  // Each value is one the controls cannot show: an unknown format, numbers out of range, a colour
  // of the wrong length and an empty colour list.
  s.output_format = "nope";
  s.jpg_quality = 400;
  s.update_range = 99;
  s.text_opacity = -5;
  s.image_gamma = -3.0f;
  s.font_color = "12345";  // wrong length: black
  s.back_colors = "";
  s.fonts.clear();
  // 5000 fonts, far past kMaxListedEntries, with the chosen one at the very end.
  for (int i = 0; i < 5000; ++i) s.fonts += "Font" + std::to_string(i) + ",";
  s.font = "Font4999";
  PreferencesWindow* prefs = Open();
  ASSERT_NE(prefs, nullptr);
  // An unknown format shows BMP.
  EXPECT_EQ(prefs->output_format_box()->GetStringSelection(), "BMP");
  // The listed fonts stop at the bound; the shown font is listed anyway.
  EXPECT_EQ(prefs->font_box()->GetCount(), kMaxListedEntries + 1);
  EXPECT_EQ(prefs->font_box()->GetStringSelection(), "Font4999");
  prefs->Ok();
  WaitClosed();
  // OK stores what the controls showed: bmp, quality held to 100, update range 0, text opacity 1,
  // gamma 0.01, black for both colours, and the font, kept though it lay past the bound.
  EXPECT_EQ(s.output_format, "bmp");
  EXPECT_EQ(s.jpg_quality, 100);
  EXPECT_EQ(s.update_range, 0);
  EXPECT_EQ(s.text_opacity, 1);
  EXPECT_FLOAT_EQ(s.image_gamma, 0.01f);
  EXPECT_EQ(s.font_color, "000000");
  EXPECT_EQ(s.back_color, "000000");
  EXPECT_EQ(s.font, "Font4999");
}

TEST_F(PreferencesTest, DependentRowsFollowTheirSwitches) {
  TheSettings().do_image_resize = 1;
  PreferencesWindow* prefs = Open();
  ASSERT_NE(prefs, nullptr);
  prefs->ShowPage(4);
  // With rotation off its angle row is disabled, while the resize rows are enabled.
  EXPECT_FALSE(prefs->RowEnabled(&S::transform_image_rotation));
  EXPECT_TRUE(prefs->RowEnabled(&S::image_width));
  auto* rotation = Control<wxCheckBox>(prefs, &S::do_image_rotation);
  rotation->SetValue(true);
  // The checkbox event is sent by hand because SetValue sends none; the window enables the
  // dependent rows on that event.
  wxCommandEvent ticked(wxEVT_CHECKBOX, rotation->GetId());
  rotation->GetEventHandler()->ProcessEvent(ticked);
  EXPECT_TRUE(prefs->RowEnabled(&S::transform_image_rotation));
  EXPECT_TRUE(prefs->RowEnabled(&S::image_rotation_back_color));
  // The threshold row stays disabled with its own switch off; the custom timestamp row is enabled
  // only by timestamp choice 2.
  EXPECT_FALSE(prefs->RowEnabled(&S::image_threshold));
  EXPECT_FALSE(prefs->RowEnabled(&S::custom_timestamp));
  auto* stamp = Control<wxChoice>(prefs, &S::file_timestamp);
  stamp->SetSelection(2);
  wxCommandEvent chosen(wxEVT_CHOICE, stamp->GetId());
  stamp->GetEventHandler()->ProcessEvent(chosen);
  EXPECT_TRUE(prefs->RowEnabled(&S::custom_timestamp));
  // The size lists hold only "Fixed", so the scale rows stay hidden.
  EXPECT_FALSE(prefs->RowShown(&S::text_scale));
  EXPECT_FALSE(prefs->RowShown(&S::image_scale));
  // The frame panel stays hidden here, the frame switch not having been set.
  EXPECT_FALSE(prefs->FramePanel()->IsShown());
  // Cancel, so nothing the events changed is stored.
  prefs->Cancel();
  WaitClosed();
}

}  // namespace
}  // namespace pictavon::test
