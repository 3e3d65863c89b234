// The small windows beside the main work: About, the converter search, the uninstall
// window of "-u" and the demo mode of "-t".
#pragma once

#include <string>

namespace pictavon {

class MainWindow;

// Opens the About window over main (main is disabled while it is open).
void OpenAboutWindow(MainWindow* main);
// Opens the converter search window over main (main is disabled while it is open).
void OpenConverterSearchWindow(MainWindow* main);

// text with only the characters 0-9, A-Z and a-z, in their order.
std::string KeepAlphanumeric(const std::string& text);
// The search page for a converter between two formats: the site's search page ("/find/"),
// the cleaned From text, "-", the cleaned To text and "/"; "" when either cleaned text is
// empty.
std::string ConverterSearchAddress(const std::string& from, const std::string& to);

// Shows the uninstall window until it is closed or Next is clicked (which opens the
// uninstall page when the box is checked). Returns the exit status, 0.
int RunUninstallWindow();

// The demo: the main window with sample rows, captured from the screen with its frame,
// the site's address drawn on it, saved as folder/quillmer1.jpg and, 180 pixels wide, as
// folder/quillmer1x.jpg. An empty folder means the program's folder; a folder that does
// not exist does nothing. Returns whether the pictures were written.
bool DemoMode(const std::string& folder);
// The thumbnail's height for a capture of width x height: 180 * height / width, rounded
// half away from zero.
int DemoThumbnailHeight(int width, int height);

// Window names, for finding the windows from outside.
inline constexpr const char* kAboutWindowName = "About";
inline constexpr const char* kConverterWindowName = "ConverterSearch";
inline constexpr const char* kUninstallWindowName = "Uninstall";

}  // namespace pictavon
