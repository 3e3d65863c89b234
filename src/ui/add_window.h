// The small window that offers to add files or a whole folder.
#pragma once

class wxFrame;

namespace pictavon {

class MainWindow;

// Opens the window over main and disables main until it closes. Returns the window,
// which destroys itself when it closes.
wxFrame* ShowAddWindow(MainWindow* main);

}  // namespace pictavon
