// The main window's pictures: the default theme at each tool bar size, themes that
// replace some pictures, a theme that is gone, and a damaged one; screenshots of the
// window for people to look at.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <wx/bmpbuttn.h>
#include <wx/choice.h>
#include <wx/mstream.h>
#include <wx/listctrl.h>
#include <wx/toolbar.h>

#include "desktop_fixture.h"
#include "settings/settings.h"
#include "ui/builtin_images.h"
#include "ui/image_store.h"
#include "ui/preferences_window.h"
#include "ui/theme.h"

namespace pictavon::test {
namespace {

// A zip archive with the given entries, written with libarchive.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  ASSERT_EQ(archive_write_open_filename(zip, path.c_str()), ARCHIVE_OK);
  for (const auto& [name, bytes] : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_write_header(zip, entry);
    archive_write_data(zip, bytes.data(), bytes.size());
    archive_entry_free(entry);
  }
  archive_write_close(zip);
  archive_write_free(zip);
}

// A PNG of one colour.
std::string SolidPng(int side, unsigned char r, unsigned char g, unsigned char b) {
  wxImage image(side, side);
  image.SetRGB(wxRect(0, 0, side, side), r, g, b);
  wxMemoryOutputStream out;
  image.SaveFile(out, wxBITMAP_TYPE_PNG);
  std::string bytes(out.GetSize(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

wxBitmap BuiltIn(const std::string& name) {
  const std::span<const uint8_t> bytes = BuiltInImage(name);
  wxMemoryInputStream in(bytes.data(), bytes.size());
  return wxBitmap(wxImage(in, wxBITMAP_TYPE_PNG));
}

// The colour at the picture's centre as "r,g,b".
std::string CentreColour(const wxBitmap& bitmap) {
  if (!bitmap.IsOk()) return "none";
  const wxImage image = bitmap.ConvertToImage();
  const int x = image.GetWidth() / 2, y = image.GetHeight() / 2;
  return std::to_string(image.GetRed(x, y)) + "," + std::to_string(image.GetGreen(x, y)) + "," +
         std::to_string(image.GetBlue(x, y));
}

wxBitmap ToolPicture(MainWindow* window, Command command) {
  const wxToolBarToolBase* tool = window->GetToolBar()->FindById(CommandId(command));
  return tool ? tool->GetNormalBitmap() : wxBitmap();
}

// How many of the image's pixels in rect differ from the colour at its top left corner.
int MarkedPixels(const wxImage& image, const wxRect& rect) {
  const unsigned char r = image.GetRed(rect.x, rect.y), g = image.GetGreen(rect.x, rect.y),
                      b = image.GetBlue(rect.x, rect.y);
  int marked = 0;
  for (int y = rect.y; y < rect.GetBottom(); ++y)
    for (int x = rect.x; x < rect.GetRight(); ++x)
      if (image.GetRed(x, y) != r || image.GetGreen(x, y) != g || image.GetBlue(x, y) != b) ++marked;
  return marked;
}

class ThemeWindowTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    themes_ = home_.path() + "gfx/";
    mkdir(themes_.c_str(), 0755);
    SetThemeFolders({themes_});
  }
  void TearDown() override {
    DesktopTest::TearDown();
    SetThemeFolders(ThemeFolders());
  }
  std::string themes_;
};

TEST_F(ThemeWindowTest, DefaultThemeGivesSharpIconsAtEverySizeAndScreenshots) {
  SetThemeFolders({PICTAVON_GFX_DIR});
  for (const int ui_size : {0, 2}) {
    SCOPED_TRACE(ui_size);
    TheSettings().ui_size = ui_size;
    TheSettings().ui_theme = "handdrawn";
    TheSettings().recent_out_folders = "/home/user/Pictures/converted/";
    OpenMainWindow();
    const int side = ToolbarIconSize(ui_size);
    // The tool bar shows the theme's own picture of that size, not a scaled one.
    const wxBitmap tool = ToolPicture(window_, Command::kNew);
    ASSERT_TRUE(tool.IsOk());
    EXPECT_EQ(tool.GetSize(), wxSize(side, side));
    AddFiles(MakeFiles(work_ + "Holiday photos/", 4));
    window_->SetClientSize(720, 420);
    ProcessEvents();
    const wxImage shot = GrabWindow(window_);
    ASSERT_TRUE(shot.IsOk());
    mkdir(PICTAVON_SCREENSHOT_DIR, 0755);
    shot.SaveFile(std::string(PICTAVON_SCREENSHOT_DIR) + "/main-window-ui-size-" + std::to_string(ui_size) + ".png",
                  wxBITMAP_TYPE_PNG);
    // Something is drawn on the Convert button and in the status bar.
    const wxRect button = window_->convert_button()->GetScreenRect();
    const wxPoint origin = window_->GetScreenPosition();
    EXPECT_GT(MarkedPixels(shot, wxRect(button.GetPosition() - origin, button.GetSize()).Deflate(8)), 200);
    const wxRect status = window_->GetStatusBar()->GetScreenRect();
    EXPECT_GT(MarkedPixels(shot, wxRect(status.GetPosition() - origin, wxSize(80, status.height))), 20);
    CloseMainWindow();
  }
}

TEST_F(ThemeWindowTest, ThemeReplacesOnlyThePicturesItHolds) {
  // No theme.cfg: the default entry names are looked for, the tool bar at UI Size 3
  // takes New_48.png, the menu keeps its built-in picture.
  WriteZip(themes_ + "red.zip", {{"New_48.png", SolidPng(48, 220, 0, 0)}, {"New_16.png", SolidPng(16, 0, 0, 200)}});
  TheSettings().ui_theme = "red";
  TheSettings().ui_size = 3;
  OpenMainWindow();
  EXPECT_EQ(CentreColour(ToolPicture(window_, Command::kNew)), "220,0,0");
  EXPECT_EQ(CentreColour(MenuImage("New")), "0,0,200");
  EXPECT_NE(CentreColour(ToolPicture(window_, Command::kHelp)), "220,0,0");
  EXPECT_TRUE(ToolPicture(window_, Command::kHelp).IsOk());
}

// A theme chosen in the preferences changes the main window's pictures on OK.
TEST_F(ThemeWindowTest, ThemeChosenInThePreferencesChangesTheToolBarAtOnce) {
  WriteZip(themes_ + "red.zip", {{"New_16.png", SolidPng(16, 220, 0, 0)}});
  WriteZip(themes_ + "blue.zip", {{"New_16.png", SolidPng(16, 0, 0, 200)}});
  TheSettings().ui_theme = "red";
  TheSettings().ui_size = 0;
  OpenMainWindow();
  EXPECT_EQ(CentreColour(ToolPicture(window_, Command::kNew)), "220,0,0");
  OpenPreferences(window_);
  PreferencesWindow* prefs = ThePreferencesWindow();
  ASSERT_NE(prefs, nullptr);
  ASSERT_NE(prefs->theme_box()->FindString("blue"), wxNOT_FOUND);
  prefs->theme_box()->SetStringSelection("blue");
  prefs->Ok();
  EXPECT_TRUE(WaitFor([&] { return ThePreferencesWindow() == nullptr; }));
  EXPECT_TRUE(WaitFor([&] { return CentreColour(ToolPicture(window_, Command::kNew)) == "0,0,200"; }));
  EXPECT_EQ(CentreColour(MenuImage("New")), "0,0,200");
  EXPECT_EQ(TheSettings().ui_theme, "blue");
}

TEST_F(ThemeWindowTest, MissingThemeIsReplacedAndDamagedOnesChangeNothing) {
  WriteZip(themes_ + "alpha.zip", {{"New_16.png", SolidPng(16, 0, 200, 0)}});
  WriteZip(themes_ + "beta.zip", {{"New_16.png", SolidPng(16, 0, 0, 200)}});
  TheSettings().ui_theme = "deleted";
  OpenMainWindow();
  // The last theme the listing found takes the place of the missing one, and stays chosen.
  EXPECT_EQ(TheSettings().ui_theme, "beta");
  EXPECT_EQ(CentreColour(MenuImage("New")), "0,0,200");
  CloseMainWindow();

  // Not a zip, a picture that is no PNG, one too large: the start goes on with the
  // pictures as they were.
  WriteFile(themes_ + "junk.zip", std::string(4096, '\x7f'));
  std::string huge = SolidPng(16, 1, 2, 3);
  // The header claims 10000 x 10000.
  huge[16] = 0, huge[17] = 0, huge[18] = 0x27, huge[19] = 0x10, huge[20] = 0, huge[21] = 0, huge[22] = 0x27,
  huge[23] = 0x10;
  WriteZip(themes_ + "bad.zip", {{"New_16.png", "GIF89a not a png"}, {"Copy_16.png", huge}});
  for (const char* theme : {"junk", "bad"}) {
    SCOPED_TRACE(theme);
    TheSettings().ui_theme = theme;
    OpenMainWindow();
    EXPECT_EQ(TheSettings().ui_theme, theme);
    EXPECT_EQ(CentreColour(MenuImage("New")), CentreColour(BuiltIn("New_16.png")));
    EXPECT_TRUE(MenuImage("Copy").IsOk());
    EXPECT_EQ(MenuImage("Copy").GetWidth(), 16);
    CloseMainWindow();
  }
}

}  // namespace
}  // namespace pictavon::test
