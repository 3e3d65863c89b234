/*
 * Builds the small window that offers two picture buttons, one to pick input files and one to pick
 * an input folder, each with a caption from the text catalogue beneath it. ShowAddWindow creates
 * the window and opens it through OwnedWindow. A click hides the window, hands the choice to the
 * main window's SelectInputFiles or SelectInputFolder, and then closes it.
 */
#include "ui/add_window.h"

#include <algorithm>

#include <wx/bmpbuttn.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "text/catalogue.h"
#include "ui/image_store.h"
#include "ui/main_window.h"
#include "ui/owned_window.h"

namespace pictavon {
namespace {

class AddWindow final : public OwnedWindow {
 public:
  explicit AddWindow(MainWindow* main)
      : OwnedWindow(main, wxString::FromUTF8(CatalogueText("Menu", "Select Input Files")), "Add") {
    auto* panel = new wxPanel(this);
    files_ = new wxBitmapButton(panel, wxID_ANY, ButtonImage("InFiles"), wxPoint(30, 30), wxSize(80, 80));
    folder_ = new wxBitmapButton(panel, wxID_ANY, ButtonImage("InFolder"), wxPoint(160, 30), wxSize(80, 80));
    files_label_ = new wxStaticText(panel, wxID_ANY, wxString::FromUTF8(CatalogueText("Menu", "Select Input File")),
                                    wxPoint(10, 120), wxSize(120, -1), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    folder_label_ =
        new wxStaticText(panel, wxID_ANY, wxString::FromUTF8(CatalogueText("Menu", "Select Input Folder")),
                         wxPoint(140, 120), wxSize(120, -1), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    // The labels take at least their natural height; the window grows by what that needs.
    const int label_height = std::max(files_label_->GetBestSize().GetHeight(), 30);
    files_label_->SetSize(120, label_height);
    folder_label_->SetSize(120, label_height);
    // With the 30-pixel minimum caption the height is max(160, 120 + 30 + 10) = 160; a 44-pixel
    // caption gives 174.
    SetClientSize(270, std::max(160, 120 + label_height + 10));

    files_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Choose(false); });
    folder_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Choose(true); });
  }

  void Open() {
    OwnedWindow::Open();
    // Focus starts on the files button, so Enter or Space picks files at once.
    files_->SetFocus();
  }

  wxBitmapButton* files_button() const { return files_; }
  wxBitmapButton* folder_button() const { return folder_; }

 private:
  void Choose(bool folder) {
    // The window is hidden before the main window's selection runs and is closed only after that
    // call returns.
    Hide();
    if (folder) {
      main_->SelectInputFolder();
    } else {
      main_->SelectInputFiles();
    }
    CloseWindow();
  }

  wxBitmapButton* files_ = nullptr;
  wxBitmapButton* folder_ = nullptr;
  wxStaticText* files_label_ = nullptr;
  wxStaticText* folder_label_ = nullptr;
};

}  // namespace

wxFrame* ShowAddWindow(MainWindow* main) {
  auto* window = new AddWindow(main);
  window->Open();
  return window;
}

}  // namespace pictavon
