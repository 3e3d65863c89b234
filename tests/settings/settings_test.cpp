/*
 * Tests ResetSettings against a desktop size provider that each test replaces and the fixture
 * clears. A reset centres the window on each axis where the desktop is larger than the window and
 * puts it at 100 otherwise, in both modes. It restores default values and a fresh timestamp but
 * keeps config_path.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace pictavon {
namespace {

class ResetSettingsTest : public ::testing::Test {
 protected:
  // Clears the provider so that no later test sees a desktop left over from a case of this one.
  void TearDown() override { SetDesktopSizeProvider(nullptr); }
};

TEST_F(ResetSettingsTest, CentresTheWindowOnTheDesktop) {
  struct Case {
    int width, height;
    int32_t x, y;
  };
  // The expectations fit a 510 x 330 window: (1920 - 510) / 2 = 705, (1080 - 330) / 2 = 375, and
  // 1921 gives 1411 / 2 = 705 by integer division.
  const Case cases[] = {
      {0, 0, 100, 100},        // no desktop known
      {1920, 1080, 705, 375},
      {1921, 1081, 705, 375},  // integer division
      {510, 330, 100, 100},    // exactly the window size is not enough
      {511, 331, 0, 0},
      {400, 1080, 100, 375},
  };
  for (const Case& c : cases) {
    SetDesktopSizeProvider([&] { return std::pair{c.width, c.height}; });
    // Both modes must place the window the same way.
    for (bool command_line : {false, true}) {
      Settings s;
      ResetSettings(s, command_line);
      EXPECT_EQ(s.x, c.x) << c.width;
      EXPECT_EQ(s.y, c.y) << c.height;
    }
  }
}

TEST_F(ResetSettingsTest, RestoresDefaultsAndKeepsConfigPath) {
  Settings desktop;
  desktop.config_path = "/cfg/config.ini";
  desktop.jpg_quality = 12;
  desktop.cfg = 3;
  // Reading the clock on both sides of the reset brackets the timestamp it stores.
  const LocalSeconds before = LocalNow();
  ResetSettings(desktop, false);
  const LocalSeconds after = LocalNow();

  EXPECT_EQ(desktop.config_path, "/cfg/config.ini");
  EXPECT_EQ(desktop.cfg, 17);
  EXPECT_EQ(desktop.jpg_quality, 95);
  EXPECT_EQ(desktop.keep_aspect_ratio, 1);
  EXPECT_GE(desktop.update_date, before);
  EXPECT_LE(desktop.update_date, after);
  EXPECT_EQ(desktop.custom_timestamp, desktop.update_date);
  EXPECT_EQ(desktop.text, "\xC2\xA9 2008-2026 Brenvale");
  EXPECT_EQ(desktop.input_format, "jpg");
  EXPECT_EQ(desktop.output_format, "bmp");

  Settings command_line;
  ResetSettings(command_line, true);
  EXPECT_EQ(command_line.keep_aspect_ratio, 0);
}

}  // namespace
}  // namespace pictavon
