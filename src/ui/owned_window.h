// A window over the main window that holds it disabled while it is open and gives it the
// focus back when it closes; Escape and the close box close it.
#pragma once

#include <wx/frame.h>

#include "ui/main_window.h"

namespace pictavon {

class OwnedWindow : public wxFrame {
 public:
  OwnedWindow(MainWindow* main, const wxString& title, const char* name)
      : wxFrame(main, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxFRAME_FLOAT_ON_PARENT),
        main_(main) {
    SetName(name);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CloseWindow(); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) { OnKey(event); });
  }

  void Open() {
    CentreOnParent();
    Show();
    main_->Disable();
    SetFocus();
  }

  void CloseWindow() {
    if (closed_) return;
    closed_ = true;
    main_->Enable();
    Destroy();
    main_->SetFocus();
  }

 protected:
  virtual void OnKey(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE)
      CloseWindow();
    else
      event.Skip();
  }

  MainWindow* main_;

 private:
  bool closed_ = false;
};

}  // namespace pictavon
