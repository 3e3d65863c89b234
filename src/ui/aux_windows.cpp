/*
 * Holds the About window, the converter search window, the uninstall window and the demo capture,
 * with the small text helpers they use. About and converter search are OwnedWindows opened over
 * the main window and closed by their buttons or by Enter. The uninstall window is a frame with no
 * parent that runs its own nested event loop until Next or closing ends it. DemoMode fills the
 * existing main window with sample rows and waits half a second for it to redraw. It then copies
 * the window's screen area into a bitmap, draws the site address on it and saves a full-size and a
 * 180-pixel-wide JPEG.
 */
#include "ui/aux_windows.h"

#include <algorithm>
#include <cmath>

#include <wx/bmpbuttn.h>
#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "cli/version.h"
#include "platform/files.h"
#include "platform/product_links.h"
#include "platform/shell.h"
#include "text/catalogue.h"
#include "ui/dialogs.h"
#include "ui/image_store.h"
#include "ui/main_window.h"
#include "ui/owned_window.h"

namespace pictavon {

// Only ASCII letters and digits pass; every byte of a multi-byte UTF-8 character falls outside the
// ranges and is dropped, so ".j p-g" becomes "jpg".
std::string KeepAlphanumeric(const std::string& text) {
  std::string kept;
  for (const char c : text)
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) kept += c;
  return kept;
}

std::string ConverterSearchAddress(const std::string& from, const std::string& to) {
  const std::string clean_from = KeepAlphanumeric(from);
  const std::string clean_to = KeepAlphanumeric(to);
  // Cleaning first lets input such as ".JPG" work as "JPG"; input of only punctuation or spaces
  // gives an empty address, which Search turns into a warning.
  if (clean_from.empty() || clean_to.empty()) return {};
  return std::string(kConverterSearchPage) + clean_from + "-" + clean_to + "/";
}

int DemoThumbnailHeight(int width, int height) {
  if (width <= 0) return 0;
  // Keeps the capture's shape at a fixed 180-pixel width: a 520 x 370 capture gives 180 * 370 /
  // 520 = 128.08, so 128. A zero or negative width gives 0, which DemoMode raises to 1.
  return static_cast<int>(std::lround(180.0 * height / width));
}

namespace {

wxString Text(const char* group, const char* key) { return wxString::FromUTF8(CatalogueText(group, key)); }

// Gives a control at least its natural height, keeping its place and width.
void AtLeastNaturalHeight(wxWindow* control, int height) {
  control->SetSize(control->GetSize().GetWidth(), std::max(height, control->GetBestSize().GetHeight()));
}

class AboutWindow final : public OwnedWindow {
 public:
  explicit AboutWindow(MainWindow* main) : OwnedWindow(main, Text("About", "Title"), kAboutWindowName) {
    auto* panel = new wxPanel(this);
    // The first image of the image store fills a 360 x 40 strip across the top, above the sunken
    // box that frames the texts.
    new wxStaticBitmap(panel, wxID_ANY, TheImages().Get(0), wxPoint(0, 0), wxSize(360, 40));
    new wxStaticBox(panel, wxID_ANY, "", wxPoint(0, 40), wxSize(360, 150), wxBORDER_SUNKEN);
    const auto centred = [panel](const wxString& text, int y) {
      auto* label = new wxStaticText(panel, wxID_ANY, text, wxPoint(20, y), wxSize(320, 20),
                                     wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
      AtLeastNaturalHeight(label, 20);
    };
    centred(wxString::FromUTF8(ProductTitle()), 50);
    centred(wxString::FromUTF8(kCopyrightNotice), 70);
    new wxStaticText(panel, wxID_ANY, Text("About", "Website"), wxPoint(80, 100), wxSize(60, 20));
    new wxStaticText(panel, wxID_ANY, Text("About", "Email"), wxPoint(80, 120), wxSize(60, 20));
    const auto link = [panel](const std::string& text, int y, const std::string& target, const char* name) {
      auto* label = new wxStaticText(panel, wxID_ANY, wxString::FromUTF8(text), wxPoint(140, y), wxSize(215, 20),
                                     wxST_NO_AUTORESIZE);
      label->SetName(name);
      label->SetForegroundColour(wxColour(0, 0, 255));
      label->SetCursor(wxCursor(wxCURSOR_HAND));
      // target is captured by value, so the handler keeps it after the constructor returns; a
      // left-button release opens it with the shell, as a mailto: address for the email row.
      label->Bind(wxEVT_LEFT_UP, [target](wxMouseEvent&) { OpenWithShell(target); });
    };
    link(kMakerWebSite, 100, kMakerWebSite, "web");
    link(kSupportEmail, 120, std::string("mailto:") + kSupportEmail, "email");
    auto* ok = new wxButton(panel, wxID_OK, Text("Dialog", "OK"), wxPoint(140, 200), wxSize(80, 25));
    AtLeastNaturalHeight(ok, 25);
    ok->SetDefault();
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CloseWindow(); });
    // 240 is the designed height; an OK button taller than 34 pixels pushes the bottom to its
    // lower edge plus 6.
    SetClientSize(360, std::max(240, 200 + ok->GetSize().GetHeight() + 6));
  }

 protected:
  void OnKey(wxKeyEvent& event) override {
    // Enter closes the window wherever the focus is; every other key goes to OwnedWindow's
    // handling.
    if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER)
      CloseWindow();
    else
      OwnedWindow::OnKey(event);
  }
};

class ConverterSearchWindow final : public OwnedWindow {
 public:
  explicit ConverterSearchWindow(MainWindow* main)
      : OwnedWindow(main, Text("Custom-Converter", "Title"), kConverterWindowName) {
    auto* panel = new wxPanel(this);
    from_ = new wxTextCtrl(panel, wxID_ANY, "", wxPoint(50, 20), wxSize(80, 20));
    to_ = new wxTextCtrl(panel, wxID_ANY, "", wxPoint(180, 20), wxSize(80, 20));
    from_->SetName("from");
    to_->SetName("to");
    auto* search = new wxButton(panel, wxID_FIND, Text("Custom-Converter", "Search"), wxPoint(280, 18), wxSize(80, 25));
    search->SetName("search");
    // Text fields and the button take their natural heights; labels stay centred on the
    // fields' middle line, and the window grows by what that needs.
    AtLeastNaturalHeight(from_, 20);
    AtLeastNaturalHeight(to_, 20);
    AtLeastNaturalHeight(search, 25);
    const int field_height = from_->GetSize().GetHeight();
    // Centres the button on the field's middle line: a 20-pixel field and a 29-pixel button give y
    // = 20 + (-9 / 2) = 20 - 4 = 16, because integer division truncates toward zero.
    search->Move(280, 20 + (field_height - search->GetSize().GetHeight()) / 2);
    const auto label = [panel, field_height](const wxString& text, int x, int width) {
      auto* control = new wxStaticText(panel, wxID_ANY, text, wxPoint(x, 23), wxSize(width, -1));
      // The label starts at y 23 and is then moved so that its natural height is centred on the
      // same line as the button.
      control->Move(x, 20 + (field_height - control->GetBestSize().GetHeight()) / 2);
    };
    label(Text("Custom-Converter", "From"), 10, 40);
    label(Text("Custom-Converter", "To"), 150, 30);
    search->SetDefault();
    search->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Search(); });
    // The client height is the taller of field and button plus 20 pixels above and below, and at
    // least 60.
    SetClientSize(370, std::max(60, 20 + std::max(field_height, search->GetSize().GetHeight()) + 20));
  }

  void Open() {
    OwnedWindow::Open();
    from_->SetFocus();
  }

 protected:
  void OnKey(wxKeyEvent& event) override {
    if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER)
      Search();
    else
      OwnedWindow::OnKey(event);
  }

 private:
  void Search() {
    // An empty address means one side had no letters or digits left; the window stays open and
    // shows the warning over itself.
    const std::string address = ConverterSearchAddress(from_->GetValue().utf8_string(), to_->GetValue().utf8_string());
    if (address.empty()) {
      ShowWarning(CatalogueText("Msg", "Empty extensions"), this);
      return;
    }
    // The window hides before the shell opens the search page and is closed afterwards.
    Hide();
    OpenWithShell(address);
    CloseWindow();
  }

  wxTextCtrl* from_ = nullptr;
  wxTextCtrl* to_ = nullptr;
};

// The check box starts ticked. Next opens the uninstall page only if it is still ticked. Both Next
// and the close button only end the window's own event loop.
class UninstallWindow final : public wxFrame {
 public:
  UninstallWindow()
      : wxFrame(nullptr, wxID_ANY, Text("Uninstall", "Title"), wxDefaultPosition, wxDefaultSize,
                wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU) {
    SetName(kUninstallWindowName);
    auto* panel = new wxPanel(this);
    check_ = new wxCheckBox(panel, wxID_ANY, Text("Uninstall", "Uninstall Text"), wxPoint(30, 20), wxSize(250, 20));
    check_->SetValue(true);
    check_->SetName("check");
    // The check box takes at least its natural size (its text is wider than 250 pixels in
    // some fonts); the window and the Next button's place follow.
    const wxSize check_best = check_->GetBestSize();
    check_->SetSize(std::max(250, check_best.GetWidth()), std::max(20, check_best.GetHeight()));
    // With a 250-pixel box the width is max(300, 300) = 300; a 280-pixel box text widens the
    // window to 330.
    const int width = std::max(300, 30 + check_->GetSize().GetWidth() + 20);
    // Next's left edge is width - 100, so the 80-pixel button ends 20 pixels from the right edge:
    // at 200 to 280 in a 300-wide window.
    next_ = new wxButton(panel, wxID_FORWARD, Text("Uninstall", "Next"), wxPoint(width - 100, 60), wxSize(80, 25));
    next_->SetName("next");
    AtLeastNaturalHeight(next_, 25);
    SetClientSize(width, std::max(100, 60 + next_->GetSize().GetHeight() + 10));
    CentreOnScreen();
    next_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      if (check_->GetValue()) OpenWithShell(kUninstallPage);
      End();
    });
    // The handler neither skips nor destroys, so closing does not delete the frame;
    // RunUninstallWindow destroys it after the loop ends.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { End(); });
  }

  void Run() {
    Show();
    SetFocus();
    // Run blocks in this nested loop until End exits it; loop_ points at it only while it runs, so
    // End does nothing before or after.
    wxEventLoop loop;
    loop_ = &loop;
    loop.Run();
    loop_ = nullptr;
  }

 private:
  void End() {
    if (loop_) loop_->Exit();
  }

  wxCheckBox* check_ = nullptr;
  wxButton* next_ = nullptr;
  wxEventLoop* loop_ = nullptr;
};

// Waits for ms milliseconds while the window's events are handled.
void WaitWhileShown(wxWindow* window, int ms) {
  wxEventLoop loop;
  wxTimer timer;
  // A one-shot timer ends the nested loop after ms, and paint and focus events queued for the
  // window are handled meanwhile.
  timer.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
  timer.StartOnce(ms);
  (void)window;
  loop.Run();
}

}  // namespace

void OpenAboutWindow(MainWindow* main) { (new AboutWindow(main))->Open(); }

void OpenConverterSearchWindow(MainWindow* main) { (new ConverterSearchWindow(main))->Open(); }

// Returns 0 whatever the user chose; the frame is destroyed only once its loop has ended.
int RunUninstallWindow() {
  auto* window = new UninstallWindow;
  window->Run();
  window->Destroy();
  return 0;
}

bool DemoMode(const std::string& folder_given) {
  std::string folder = folder_given.empty() ? ProgramFolder() : folder_given;
  // A trailing slash is added so the file names below can be appended directly.
  if (folder.back() != '/') folder += '/';
  if (!IsFolder(folder)) return false;

  MainWindow* main = TheMainWindow();
  // Without a main window there is nothing to capture, and the demo reports failure.
  if (!main) return false;
  main->SetPosition(wxPoint(400, 400));
  main->SetClientSize(510, 330);
  main->Raise();
  main->FinishStartup();

  static const char* const kSamples[] = {"/images/pic0102.", "/images/picture_a.", "/images/picture_b.",
                                         "/images/brenvale.", "/images/layout-haus.", "/images/summer.",
                                         "/images/winter."};
  wxListCtrl* list = main->file_list();
  // Each sample path gets "jpg" appended, and the rows are added after any already in the list.
  for (const char* sample : kSamples) list->InsertItem(list->GetItemCount(), wxString::FromUTF8(sample) + "jpg");
  list->EnsureVisible(5);
  main->out_folder_box()->Append("/converted/", MenuImage("FavFolder"));
  main->out_folder_box()->SetSelection(main->out_folder_box()->GetCount() - 1);
  // Only the last SetFocus decides where focus ends: on the Convert button.
  main->out_format_box()->SetFocus();
  main->out_folder_box()->SetFocus();
  main->convert_button()->SetFocus();
  // Half a second of event handling lets the window repaint with its new rows and selection before
  // the screen is read.
  WaitWhileShown(main, 500);

  // The window as the screen shows it, frame included.
  const wxRect outer = main->GetScreenRect();
  const int w = outer.GetWidth();
  const int h = outer.GetHeight();
  wxBitmap capture(w, h, 24);
  {
    wxMemoryDC memory(capture);
    wxScreenDC screen;
    // The screen is read rather than the window, so the frame and whatever overlaps the window at
    // that moment end up in the picture.
    memory.Blit(0, 0, w, h, &screen, outer.GetX(), outer.GetY());
    memory.SetFont(wxFont(wxFontInfo(8).FaceName("DejaVu Sans")));
    memory.SetTextForeground(*wxBLACK);
    memory.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxString site = wxString::FromUTF8(kMakerWebSite);
    // The address is right-aligned, its end 35 pixels in from the right edge and its top 26 pixels
    // above the bottom.
    memory.DrawText(site, w - memory.GetTextExtent(site).GetWidth() - 35, h - 26);
  }
  wxImage picture = capture.ConvertToImage();
  picture.SetOption(wxIMAGE_OPTION_QUALITY, 90);
  bool written = picture.SaveFile(wxString::FromUTF8(folder + "quillmer1.jpg"), wxBITMAP_TYPE_JPEG);
  wxImage small = picture.Scale(180, std::max(1, DemoThumbnailHeight(w, h)), wxIMAGE_QUALITY_HIGH);
  small.SetOption(wxIMAGE_OPTION_QUALITY, 90);
  // The thumbnail is saved even when the first save failed, because SaveFile runs before && is
  // tested; the result is true only if both succeed.
  written = small.SaveFile(wxString::FromUTF8(folder + "quillmer1x.jpg"), wxBITMAP_TYPE_JPEG) && written;
  return written;
}

}  // namespace pictavon
