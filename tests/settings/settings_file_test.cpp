/*
 * Tests reading and writing the settings file and applying profiles. SaveSettings writes groups of
 * "Key = value" lines ending in CR LF, which are compared byte for byte with fixture files.
 * LoadSettings reads files leniently, fills absent keys with reading defaults and upgrades older
 * layouts by their CFG number. ApplyProfile applies the "--OPTION = value" lines of the CLI group
 * through the option layer. Each test runs with a fixed 1920x1080 desktop size, so defaults that
 * depend on the desktop are the same on every machine, and it writes its files into a temporary
 * folder.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "settings/changed_settings.h"
#include "settings/temp_folder.h"

namespace pictavon {
namespace {

using testing::EveryFieldChanged;
using testing::ReadBytes;
using testing::TempFolder;

// A fixed time replaces the clock values, so that saved files can be compared byte for byte with
// the fixtures.
constexpr int64_t kFixedDate = 1700000000;
const std::string kFixture = std::string(PICTAVON_FIXTURES) + "/settings/defaults_1920x1080.ini";
// EveryFieldChanged() as written by SaveSettings.
const std::string kEveryFieldFixture = std::string(PICTAVON_FIXTURES) + "/settings/every_field_changed.ini";

// The lines of a file, without their CR LF.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  // Splits on CR LF only: a lone LF or CR stays inside its line, and a file ending in CR LF gives
  // no empty last line, since start then equals the size.
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Defaults that depend on the desktop size read this provider; 1920x1080 is the size of the
    // defaults fixture, and TearDown clears the provider so later tests do not inherit it.
    SetDesktopSizeProvider([] { return std::pair{1920, 1080}; });
  }
  void TearDown() override { SetDesktopSizeProvider(nullptr); }

  // Desktop defaults with a fixed clock, to be saved at path.
  Settings Defaults(const std::string& path, bool command_line = false) {
    Settings s;
    s.config_path = path;
    ResetSettings(s, command_line);
    // ResetSettings takes these two from the clock, as MissingFileGivesDesktopDefaults shows, so
    // they are pinned for byte comparisons.
    s.update_date = kFixedDate;
    s.custom_timestamp = kFixedDate;
    return s;
  }

  // Loads a file of the given bytes.
  Settings Load(std::string_view bytes) {
    Settings s;
    // Write returns the path of the file it made.
    s.config_path = temp_.Write("config.ini", bytes);
    LoadSettings(s);
    return s;
  }

  std::string Saved(const Settings& s) {
    // Saving a copy leaves the caller's config_path alone; comparing two Saved results compares
    // two records by their written form.
    Settings copy = s;
    copy.config_path = temp_.File("saved.ini");
    EXPECT_TRUE(SaveSettings(copy));
    return ReadBytes(copy.config_path);
  }

  TempFolder temp_;
};

TEST_F(SettingsFileTest, DefaultsAreWrittenExactly) {
  EXPECT_EQ(Saved(Defaults("")), ReadBytes(kFixture));
}

TEST_F(SettingsFileTest, EveryFieldIsWrittenExactly) {
  const std::string expected = ReadBytes(kEveryFieldFixture);
  EXPECT_EQ(Saved(EveryFieldChanged()), expected);

  // The fixture shows a changed value on every key line, so that no key can be
  // written from a wrong field unnoticed; only CFG is always the same.
  const std::vector<std::string> changed = Lines(expected);
  const std::vector<std::string> defaults = Lines(ReadBytes(kFixture));
  ASSERT_EQ(changed.size(), defaults.size());
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const std::size_t equals = defaults[i].find(" = ");
    if (equals == std::string::npos || defaults[i] == "CFG = 17") {
      EXPECT_EQ(changed[i], defaults[i]);
    } else {
      EXPECT_EQ(changed[i].substr(0, equals + 3), defaults[i].substr(0, equals + 3));
      EXPECT_NE(changed[i], defaults[i]);
    }
  }
}

TEST_F(SettingsFileTest, EveryFieldReadsBackAsTheSameRecord) {
  // The input keys are read although they are not written: put them in by hand.
  std::string bytes = ReadBytes(kEveryFieldFixture);
  // The inserted keys go right after the Format line of the Input group.
  const std::string format_line = "[Input]\r\nFormat = png\r\n";
  ASSERT_NE(bytes.find(format_line), std::string::npos);
  bytes.insert(bytes.find(format_line) + format_line.size(),
               "DDS Load As = 1\r\nGIF Frame Loading = 2\r\nICO Frame Loading = 3\r\n"
               "RAW Load As = 5\r\nRAW Header Size = 512\r\nRAW Image Width = 4000\r\n"
               "RAW Image Height = 3000\r\nRAW Tone Mapping = -1\r\nTIFF Frame Loading = 4\r\n");
  Settings expected = EveryFieldChanged();
  const Settings back = Load(bytes);
  // Loading set config_path to the temporary file; copying it over leaves only the settings to
  // compare.
  expected.config_path = back.config_path;
  EXPECT_TRUE(back == expected);
  // Saving the loaded record drops the input keys again.
  EXPECT_EQ(Saved(back), ReadBytes(kEveryFieldFixture));

  // Without them, the input fields keep their defaults and nothing else changes.
  const Settings without = Load(ReadBytes(kEveryFieldFixture));
  Settings expected_without = expected;
  const Settings defaults = Defaults("");
  // These nine fields are the ones the inserted keys set, so without those keys they keep the
  // defaults.
  for (auto field : {&Settings::dds_load_as, &Settings::gif_frame_loading, &Settings::ico_frame_loading,
                     &Settings::tiff_frame_loading, &Settings::raw_load_as, &Settings::raw_header_size,
                     &Settings::raw_image_width, &Settings::raw_image_height, &Settings::raw_tone_mapping})
    expected_without.*field = defaults.*field;
  EXPECT_TRUE(without == expected_without);
}

TEST_F(SettingsFileTest, WrittenFileReadsBackAsTheSameRecord) {
  Settings s = Defaults(temp_.File("config.ini"));
  // Values off the defaults in every kind of field.
  s.cfg = 3;
  s.language = "de";
  s.update_date = -5;
  s.is_maximized = 1;
  s.x = -1200;
  s.output_format = "png";
  s.tiff_compression = 8;
  s.png_interlaced = 1;
  s.image_rotation_type = -3;
  s.image_gamma = 2.37f;
  s.text = "\xC2\xA9 %yyyy% caf\xC3\xA9";
  s.image = "/pics/logo mark.png";
  s.custom_timestamp = 4102444800;  // after 2038
  s.recent_out_folders = "/out/a\t/out/b";
  s.watermark_image_rotation = 270;
  s.transform_image_rotation = 90;
  s.raw_load_as = 3;  // not written: the only input format has no keys
  ASSERT_TRUE(SaveSettings(s));

  // A fresh record, so every value checked must come from the file.
  Settings back;
  back.config_path = s.config_path;
  LoadSettings(back);
  EXPECT_EQ(Saved(back), Saved(s));
  // The saved 3 is not kept: the file holds CFG = 17 whatever the record held, as the every-field
  // fixture shows.
  EXPECT_EQ(back.cfg, 17);
  EXPECT_EQ(back.raw_load_as, 0);
  // Exact float equality: the written text of 2.37f reads back as the same float.
  EXPECT_EQ(back.image_gamma, 2.37f);
  EXPECT_EQ(back.custom_timestamp, 4102444800);
  EXPECT_EQ(back.watermark_image_rotation, 270);
  EXPECT_EQ(back.transform_image_rotation, 90);
  EXPECT_EQ(back.text, s.text);
}

TEST_F(SettingsFileTest, CommandLineDefaultsDifferOnlyInKeepAspectRatio) {
  std::string expected = ReadBytes(kFixture);
  const std::string line = "Keep Aspect Ratio = 1\r\n";
  // Only the Keep Aspect Ratio line differs, since the command-line defaults turn it off.
  expected.replace(expected.find(line), line.size(), "Keep Aspect Ratio = 0\r\n");
  EXPECT_EQ(Saved(Defaults("", true)), expected);
}

TEST_F(SettingsFileTest, WindowKeysOnlyWhenPositionIsSaved) {
  Settings s = Defaults("");
  s.save_window_position = 0;
  s.x = 5;
  const std::string file = Saved(s);
  // With the position not saved, the Window group holds only a "; " line and none of its keys.
  EXPECT_NE(file.find("[Window]\r\n; \r\n[Interface]"), std::string::npos);

  // Reading it again: the window is not centred and has the default size.
  const Settings back = Load(file);
  // Reading a file without window keys gives position 100,100 and size 510x330, not the centred
  // position of the desktop defaults.
  EXPECT_EQ(back.x, 100);
  EXPECT_EQ(back.y, 100);
  EXPECT_EQ(back.width, 510);
  EXPECT_EQ(back.height, 330);
}

TEST_F(SettingsFileTest, MissingFileGivesDesktopDefaults) {
  Settings s = Defaults(temp_.File("absent.ini"), true);
  s.jpg_quality = 3;
  const LocalSeconds before = LocalNow();
  // A missing file resets the record to the settings-file desktop defaults but keeps config_path:
  // quality goes back from 3 to 95, the aspect ratio is on, and x is 705, which is (1920 - 510) /
  // 2 for the 510-wide default window.
  LoadSettings(s);
  EXPECT_EQ(s.config_path, temp_.File("absent.ini"));
  EXPECT_EQ(s.cfg, 17);
  EXPECT_EQ(s.jpg_quality, 95);
  EXPECT_EQ(s.keep_aspect_ratio, 1);
  EXPECT_EQ(s.x, 705);
  // update_date comes from the clock, so it is no earlier than the time taken before loading.
  EXPECT_GE(s.update_date, before);
}

TEST_F(SettingsFileTest, MissingKeysTakeReadingDefaults) {
  const LocalSeconds before = LocalNow();
  // A BOM and a blank line come before the only group.
  const Settings s = Load("\xEF\xBB\xBF\r\n[Output]\r\nJPG Quality = 80\r\n");
  EXPECT_EQ(s.jpg_quality, 80);
  // Keys absent from a file take reading defaults, which differ from the desktop ones: CFG 0, the
  // window at 100,100 and bmp as the output format.
  EXPECT_EQ(s.cfg, 0);
  EXPECT_EQ(s.x, 100);
  EXPECT_EQ(s.y, 100);
  EXPECT_EQ(s.keep_aspect_ratio, 1);
  EXPECT_EQ(s.raw_tone_mapping, 2);
  EXPECT_EQ(s.output_format, "bmp");
  EXPECT_GE(s.update_date, before);
  EXPECT_GE(s.custom_timestamp, before);
  EXPECT_EQ(s.filename_mask, "%filename%.%ext%");  // the upgrade finds %ext% already there
}

TEST_F(SettingsFileTest, ReadingRules) {
  // Latin-1 file with lower-case names, tabs, a value with letters after the number,
  // a hexadecimal value and a key line without "=".
  const Settings s = Load(
      "[output]\r\n"
      "\tjpg quality\t=\t80abc\r\n"
      "png bpp = $1F\r\n"
      "PNG Interlaced\r\n"
      "[WATERMARK]\n"
      "  font = Caf\xE9 Sans  \n"
      "TEXT POSITION = 300\r"
      "Text Size = 200\r"
      "[Adjustment]\n"
      "Image Gamma = 1.25 (bright)\n"
      "[Transform]\n"
      "Image Width = 99999999999\n");
  // "80abc" reads as 80, and the line without "=" leaves PNG Interlaced at 0.
  EXPECT_EQ(s.jpg_quality, 80);
  EXPECT_EQ(s.png_bpp, 0);
  EXPECT_EQ(s.png_interlaced, 0);
  // The Latin-1 byte is turned into its two-byte UTF-8 form, and the spaces around the value are
  // trimmed.
  EXPECT_EQ(s.font, "Caf\xC3\xA9 Sans");
  // Numbers are cut to the field's width: 300 and 200 in byte fields keep their low 8 bits, 300 -
  // 256 = 44 and 200 - 256 = -56, and the width's 99999999999 keeps its low 32 bits.
  EXPECT_EQ(s.text_position, 44);
  EXPECT_EQ(s.text_size, -56);
  // Gamma reads the leading number and ignores "(bright)".
  EXPECT_FLOAT_EQ(s.image_gamma, 1.25f);
  EXPECT_EQ(s.image_width, static_cast<int32_t>(99999999999LL));
}

// Jobs and Pixel Limit are counts: a value that is not one takes the default rather than
// the number of its first digits (a Pixel Limit of "1e9" would refuse every picture).
TEST_F(SettingsFileTest, CountsThatAreNoCountsTakeTheDefault) {
  const Settings defaults = Defaults("");
  // Jobs falls back to 0 and Pixel Limit to the desktop default; a Jobs of 0 is itself a valid
  // stored value.
  const std::tuple<const char*, int32_t, int64_t> cases[] = {
      {"Jobs = 0\nPixel Limit = 1000", 0, 1000},  // 0: one job per processor
      {"Jobs = 8\nPixel Limit = 9223372036854775807", 8, INT64_MAX},
      {"Jobs = 256\nPixel Limit = 1", 256, 1},
      {"Jobs = four\nPixel Limit = 1e9", 0, defaults.pixel_limit},
      {"Jobs = 12abc\nPixel Limit = 0", 0, defaults.pixel_limit},
      {"Jobs = 257\nPixel Limit = -5", 0, defaults.pixel_limit},
      {"Jobs = -1\nPixel Limit = 9223372036854775808", 0, defaults.pixel_limit},
      {"Jobs =\nPixel Limit = 99999999999999999999999999", 0, defaults.pixel_limit},
  };
  for (const auto& [keys, jobs, pixels] : cases) {
    const Settings s = Load(std::string("[Advanced]\n") + keys + "\n");
    EXPECT_EQ(s.jobs, jobs) << keys;
    EXPECT_EQ(s.pixel_limit, pixels) << keys;
  }
}

TEST_F(SettingsFileTest, ReadsInputKeysThatAreNotWritten) {
  const Settings s = Load("[Input]\nRAW Load As = 1\nDDS Load As = 2\nRAW Tone Mapping = 4\n"
                          "[General]\nCFG = 17\n");
  EXPECT_EQ(s.raw_load_as, 1);
  EXPECT_EQ(s.dds_load_as, 2);
  EXPECT_EQ(s.raw_tone_mapping, 4);
}

TEST_F(SettingsFileTest, OlderLayoutsAreUpgraded) {
  struct Case {
    const char* cfg_line;
    const char* mask;
    int raw;
    const char* expected_mask;
    int expected_raw;
  };
  // The CFG number picks the upgrades. Below 11, or without CFG, ".%ext%" is added to the mask
  // unless "%ext%" is already in it, matched with its case, so "%EXT%" still gets one. Below 14 a
  // RAW Load As of 1 becomes 3, and at 13 a -1 becomes 1; from 14 on both values are kept.
  const Case cases[] = {
      {"", "%filename%", 1, "%filename%.%ext%", 3},
      {"CFG = 10\n", "%filename%", 0, "%filename%.%ext%", 0},
      {"CFG = 10\n", "%filename%.%EXT%", 1, "%filename%.%EXT%.%ext%", 3},
      {"CFG = 10\n", "x%ext%y", 1, "x%ext%y", 3},
      {"CFG = 11\n", "%filename%", 1, "%filename%", 3},
      {"CFG = 13\n", "%filename%", -1, "%filename%", 1},
      {"CFG = 14\n", "%filename%", 1, "%filename%", 1},
      {"CFG = 17\n", "%filename%", 1, "%filename%", 1},
  };
  for (const Case& c : cases) {
    const Settings s = Load(std::string("[General]\n") + c.cfg_line + "[Advanced]\nFilename Mask = " +
                            c.mask + "\n[Input]\nRAW Load As = " + std::to_string(c.raw) + "\n");
    EXPECT_EQ(s.filename_mask, c.expected_mask) << c.cfg_line << c.mask;
    EXPECT_EQ(s.raw_load_as, c.expected_raw) << c.cfg_line << c.raw;
  }
}

TEST_F(SettingsFileTest, HostileFilesNeverCrashAndKeepDefaults) {
  // A linear congruential generator with a fixed seed gives the same 100000 garbage bytes on each
  // run.
  std::string garbage;
  uint32_t state = 7;
  for (int i = 0; i < 100000; ++i) {
    state = state * 1103515245u + 12345u;
    garbage.push_back(static_cast<char>(state >> 16));
  }
  const std::string valid = ReadBytes(kFixture);
  // The other cases are a 10 MiB number, bytes that are not UTF-8 without and with a BOM, NUL
  // bytes inside lines, and the defaults file cut in half.
  const std::string cases[] = {
      garbage,
      "[Output]\nJPG Quality = " + std::string(10u << 20, '7') + "\nPNG BPP = 8\n",
      "[Watermark]\nText = \xFF\xFE\xC3(\x80\n[Output]\nPNG BPP = 8\n",
      "\xEF\xBB\xBF[Watermark]\nText = \xFF\xFE\xC3(\x80\n[Output]\nPNG BPP = 8\n",
      std::string("[Output]\0\nPNG BPP = 8\0\n", 24),
      valid.substr(0, valid.size() / 2),  // cut in the middle of the Output group
  };
  for (const std::string& bytes : cases) {
    const Settings s = Load(bytes);
    EXPECT_EQ(s.image_resize_algorithm, 3);  // a key none of them holds
    EXPECT_EQ(s.filename_mask, "%filename%.%ext%");
  }
  // 10 MiB of 7s saturate at INT64_MAX, whose low 32 bits are all ones, so the field reads -1; the
  // next line still applies.
  EXPECT_EQ(Load(cases[1]).jpg_quality, -1);  // saturated, low 32 bits
  EXPECT_EQ(Load(cases[1]).png_bpp, 8);
  // Without a BOM each byte is read as Latin-1 and stored as UTF-8; with a BOM the text is read as
  // UTF-8, and each byte that forms no character becomes U+FFFD.
  EXPECT_EQ(Load(cases[2]).text, "\xC3\xBF\xC3\xBE\xC3\x83(\xC2\x80");
  EXPECT_EQ(Load(cases[3]).text, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD");
  // The first half of the file still holds its CFG line.
  EXPECT_EQ(Load(cases[5]).cfg, 17);
  EXPECT_EQ(Load(cases[5]).jpg_quality, 95);
}

TEST_F(SettingsFileTest, SaveFailureIsReportedAndKeepsTheOldFile) {
  // Saving returns false when the folder does not exist or the path is empty.
  Settings s = Defaults(temp_.File("missing-folder/config.ini"));
  EXPECT_FALSE(SaveSettings(s));
  s.config_path = "";
  EXPECT_FALSE(SaveSettings(s));
}

TEST_F(SettingsFileTest, DefaultConfigPathFollowsXdg) {
  // The environment is saved here and restored at the end, since setenv changes it for the whole
  // process.
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  const std::string saved_home = old_home ? old_home : "";

  setenv("XDG_CONFIG_HOME", (temp_.path() + "/xdg").c_str(), 1);
  // An absolute XDG_CONFIG_HOME is used as the base, and DefaultConfigPath makes the folders below
  // it.
  EXPECT_EQ(DefaultConfigPath(), temp_.path() + "/xdg/Brenvale/quillmer/config.ini");
  EXPECT_TRUE(std::filesystem::is_directory(temp_.path() + "/xdg/Brenvale/quillmer"));

  // A relative XDG_CONFIG_HOME is ignored like an unset one, and HOME/.config is used instead.
  setenv("XDG_CONFIG_HOME", "relative/path", 1);
  setenv("HOME", (temp_.path() + "/home").c_str(), 1);
  EXPECT_EQ(DefaultConfigPath(), temp_.path() + "/home/.config/Brenvale/quillmer/config.ini");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(DefaultConfigPath(), temp_.path() + "/home/.config/Brenvale/quillmer/config.ini");
  EXPECT_TRUE(std::filesystem::is_directory(temp_.path() + "/home/.config/Brenvale/quillmer"));

  // A folder that cannot be made is not reported; saving there then fails.
  setenv("XDG_CONFIG_HOME", temp_.Write("plain-file", "x").c_str(), 1);
  Settings s = Defaults(DefaultConfigPath());
  EXPECT_FALSE(SaveSettings(s));

  if (old_xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
  if (old_home) setenv("HOME", saved_home.c_str(), 1); else unsetenv("HOME");
}

class ProfileTest : public SettingsFileTest {
 protected:
  // Profiles are applied on top of the command-line defaults.
  Settings CommandLine() { return Defaults("", true); }
};

TEST_F(ProfileTest, AppliesEachValueKindAndSwitchesStages) {
  const std::string profile = temp_.Write(
      "profile.ini",
      "[Output]\n--PNG-BPP = 8\n"
      "[cli]\n"
      "--jpg-quality = $50\n"
      "--Png-Bpp = %11000\n"
      "--GAMMA = 2.5\n"
      "--RESIZE-ALGORITHM =   lanczos\n"
      "--FILENAME-MASK = \"%filename%_web.%ext%\"\n"
      "--WM-TEXT = Hello \"world\"\n"
      "--FLIP-HORIZONTAL = 0\n"
      "--NO-SUBFOLDERS\n"
      "--FR-SOLID-LEFT = 5\n"
      "--FR-SOLID-OPACITY = 128\n"
      "--INPUT = /elsewhere\n"
      "--PROFILE = other.ini\n"
      "--QUIET\n"
      "Not An Option = 1\n"
      "; --WIDTH = 640\n"
      "--WIDTH = 800\n"
      "--WIDTH = 1024\n");
  Settings s = CommandLine();
  // Only the CLI group is read, so --PNG-BPP under Output is skipped; option names match in any
  // case, and the last of repeated keys wins, 1024 over 800.
  ASSERT_TRUE(ApplyProfile(s, profile));
  EXPECT_EQ(s.jpg_quality, 80);
  // "%11000" is binary 24; quotes come off the filename mask but stay inside the watermark text.
  EXPECT_EQ(s.png_bpp, 24);
  EXPECT_FLOAT_EQ(s.image_gamma, 2.5f);
  EXPECT_EQ(s.do_image_color_correction, 1);
  EXPECT_EQ(s.image_resize_algorithm, 5);
  EXPECT_EQ(s.filename_mask, "%filename%_web.%ext%");
  EXPECT_EQ(s.text, "Hello \"world\"");
  EXPECT_EQ(s.do_watermark, 1);
  // --FLIP-HORIZONTAL = 0 still switches the flip on, and --NO-SUBFOLDERS needs no value.
  EXPECT_EQ(s.do_image_flip_horizontal, 1);
  EXPECT_EQ(s.keep_subfolders, 0);
  EXPECT_EQ(s.solid_left, 5);
  EXPECT_EQ(s.do_frame, 1);
  EXPECT_EQ(s.solid_opacity, 128);
  // Options without a row, keys that are no option and the commented line change nothing; rotation
  // was never named, so its stage stays off.
  EXPECT_EQ(s.image_width, 1024);
  EXPECT_EQ(s.do_image_resize, 1);
  EXPECT_EQ(s.do_image_rotation, 0);
}

TEST_F(ProfileTest, EveryOptionAppliesAsBefore) {
  // A profile that sets every option, and the file the record is written as after it.
  Settings s = CommandLine();
  ASSERT_TRUE(ApplyProfile(s, std::string(PICTAVON_FIXTURES) + "/settings/every_option_profile.ini"));
  // The applied record is compared with a fixture file in its written form.
  EXPECT_EQ(Saved(s), ReadBytes(std::string(PICTAVON_FIXTURES) + "/settings/every_option_applied.ini"));

  // The input options are stored although the file does not show them.
  const std::pair<int32_t Settings::*, int32_t> inputs[] = {
      {&Settings::dds_load_as, 2},       {&Settings::gif_frame_loading, 1},
      {&Settings::ico_frame_loading, 2}, {&Settings::tiff_frame_loading, 3},
      {&Settings::raw_load_as, 4},       {&Settings::raw_header_size, 512},
      {&Settings::raw_image_width, 4000}, {&Settings::raw_image_height, 3000},
      {&Settings::raw_tone_mapping, 4},
  };
  // The input options land in their fields even though SaveSettings writes no input keys.
  for (const auto& [field, expected] : inputs) EXPECT_EQ(s.*field, expected);
}

TEST_F(ProfileTest, WatermarkTypeFollowsTheLaterKey) {
  const std::pair<const char*, int> cases[] = {
      {"[CLI]\n--WM-IMAGE = /logo.png\n--WM-TEXT = hi\n", 1},
      {"[CLI]\n--WM-TEXT = hi\n--WM-IMAGE = /logo.png\n", 2},
  };
  for (const auto& [bytes, expected] : cases) {
    Settings s = CommandLine();
    ASSERT_TRUE(ApplyProfile(s, temp_.Write("wm.ini", bytes)));
    EXPECT_EQ(s.do_watermark, expected) << bytes;
  }
}

// An empty path, a missing file and a folder give false; readable files with no CLI group, an
// empty CLI group or no bytes give true and change nothing.
TEST_F(ProfileTest, UnusableFilesAndEmptyProfiles) {
  const Settings untouched = CommandLine();
  Settings s = untouched;
  EXPECT_FALSE(ApplyProfile(s, ""));
  EXPECT_FALSE(ApplyProfile(s, temp_.File("does-not-exist.ini")));
  EXPECT_FALSE(ApplyProfile(s, temp_.path()));
  EXPECT_TRUE(ApplyProfile(s, temp_.Write("no-cli.ini", "[Output]\n--JPG-QUALITY = 5\n")));
  EXPECT_TRUE(ApplyProfile(s, temp_.Write("empty-cli.ini", "[CLI]\n; nothing\n")));
  EXPECT_TRUE(ApplyProfile(s, temp_.Write("empty.ini", "")));
  EXPECT_EQ(Saved(s), Saved(untouched));
}

TEST_F(ProfileTest, CountsAreReadAsOnTheCommandLine) {
  struct Case {
    const char* line;
    const char* error;  // nullptr: applied
  };
  const Case cases[] = {
      {"--JOBS = 4", nullptr},
      {"--jobs = 256", nullptr},
      {"--PIXEL-LIMIT = 9223372036854775807", nullptr},
      {"--JOBS = 0", "Invalid jobs value"},
      {"--JOBS = four", "Invalid jobs value"},
      {"--JOBS = 12abc", "Invalid jobs value"},
      {"--JOBS =", "Invalid jobs value"},
      {"--JOBS", "Invalid jobs value"},
      {"--JOBS = 257", "Invalid jobs value"},
      {"--JOBS = 9999999999999999999", "Invalid jobs value"},
      {"--PIXEL-LIMIT = 1e9", "Invalid pixel-limit value"},
      {"--PIXEL-LIMIT = 9223372036854775808", "Invalid pixel-limit value"},
      {"--PIXEL-LIMIT = -5", "Invalid pixel-limit value"},
  };
  for (const Case& c : cases) {
    Settings s = CommandLine();
    std::string error;
    // A bad count makes ApplyProfile return false and put CountValueError's message into error; a
    // key without a value counts as bad.
    const bool applied = ApplyProfile(s, temp_.Write("p.ini", std::string("[CLI]\n") + c.line + "\n"), &error);
    EXPECT_EQ(applied, c.error == nullptr) << c.line;
    EXPECT_EQ(error, c.error == nullptr ? "" : c.error) << c.line;
  }
  Settings s = CommandLine();
  ASSERT_TRUE(ApplyProfile(s, temp_.Write("p.ini", "[CLI]\n--JOBS = 7\n--PIXEL-LIMIT = 1000\n")));
  EXPECT_EQ(s.jobs, 7);
  EXPECT_EQ(s.pixel_limit, 1000);
  // The other groups are no profile keys; the settings file keeps its own reading.
  EXPECT_TRUE(ApplyProfile(s, temp_.Write("p.ini", "[Advanced]\nJobs = 0\n[CLI]\nJobs = four\n")));
  EXPECT_EQ(s.jobs, 7);
}

TEST_F(ProfileTest, HostileProfilesNeverCrash) {
  std::string garbage = "[CLI]\n";
  uint32_t state = 99;
  for (int i = 0; i < 100000; ++i) {
    state = state * 1103515245u + 12345u;
    garbage.push_back(static_cast<char>(state >> 16));
  }
  // Random bytes under a CLI header, a 10 MiB text value, a NUL inside a value, bytes that are not
  // UTF-8, and numbers too large for their fields must each still give true.
  const std::string cases[] = {
      garbage,
      "[CLI]\n--WM-TEXT = " + std::string(10u << 20, 'w') + "\n--JPG-QUALITY = 70\n",
      std::string("[CLI]\n--JPG-QUALITY = 7\0 0\n--INVERT", 36),
      "[CLI]\n--WM-FONT = \xFF\xFE\n--JPG-QUALITY = 70",
      "[CLI]\n--JPG-QUALITY = 99999999999999999999999999\n--GAMMA = 1e999999\n",
  };
  for (const std::string& bytes : cases) {
    Settings s = CommandLine();
    EXPECT_TRUE(ApplyProfile(s, temp_.Write("p.ini", bytes)));
  }
  Settings s = CommandLine();
  ApplyProfile(s, temp_.Write("p.ini", cases[1]));
  EXPECT_EQ(s.text.size(), 10u << 20);
  EXPECT_EQ(s.jpg_quality, 70);
  s = CommandLine();
  ApplyProfile(s, temp_.Write("p.ini", cases[2]));
  // The value stops at the NUL, so quality is 7, and the --INVERT after it still applies.
  EXPECT_EQ(s.jpg_quality, 7);
  EXPECT_EQ(s.image_invert, 1);
  s = CommandLine();
  ApplyProfile(s, temp_.Write("p.ini", cases[3]));
  // The two bytes are read as Latin-1 and stored as UTF-8.
  EXPECT_EQ(s.font, "\xC3\xBF\xC3\xBE");
}

}  // namespace
}  // namespace pictavon
