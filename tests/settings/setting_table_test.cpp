/*
 * Checks the setting table, whose rows tie each Settings field to a group and key in the settings
 * file and, for some, to an option name, a value kind, a keyword table, a range and a stage byte
 * the option switches on. FindSetting finds a row by field pointer, SettingInRange tests a value
 * against the command-line or stored range, and SettingListingText and SettingLabel give the text
 * and label a field is listed with.
 */
#include "settings/setting_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "settings/changed_settings.h"
#include "settings/format_lists.h"
#include "settings/keywords.h"

namespace pictavon {
namespace {

// The kind a row must have for its field's type: text fields read text, the float reads
// a real number, flags live in byte fields.
bool KindFitsField(const SettingDef& def) {
  const bool text = std::holds_alternative<std::string Settings::*>(def.field);
  const bool real = std::holds_alternative<float Settings::*>(def.field);
  const bool byte = std::holds_alternative<int8_t Settings::*>(def.field);
  switch (def.kind) {
    case OptionKind::kText:
      return text;
    case OptionKind::kReal:
      return real;
    case OptionKind::kFlag:
    case OptionKind::kFlagOff:
      return byte;
    case OptionKind::kNum:
    case OptionKind::kKeyword:
      // Numbers and keywords may live in any field that is neither text nor the float, such as the
      // byte, 32-bit and 64-bit integer fields.
      return !text && !real;
  }
  // Reached only for a kind outside the enumerators.
  return false;
}

TEST(SettingTable, RowsAreWellFormed) {
  std::set<std::pair<std::string_view, std::string_view>> keys;
  std::set<std::string_view> options;
  std::set<std::string_view> finished_groups;
  std::string_view group;
  for (const SettingDef& def : SettingTable()) {
    SCOPED_TRACE(std::string(def.group) + "/" + std::string(def.key));
    // A group's rows stay together, since the writer writes each group once.
    if (def.group != group) {
      EXPECT_TRUE(finished_groups.insert(group).second);
      group = def.group;
      EXPECT_EQ(finished_groups.count(group), 0u);
    }
    EXPECT_FALSE(def.key.empty());
    EXPECT_TRUE(keys.insert({def.group, def.key}).second) << "key twice in its group";
    // FindSetting gives back one row per field, so a field in two rows fails here for at least one
    // of them.
    EXPECT_EQ(FindSetting(def.field), &def) << "field in two rows";
    EXPECT_TRUE(KindFitsField(def));
    // A negative keyword_table means none, and only keyword rows may have one.
    EXPECT_EQ(def.kind == OptionKind::kKeyword, def.keyword_table >= 0);
    if (def.keyword_table >= 0) {
      EXPECT_NE(FindKeywordTable(def.keyword_table), nullptr);
    }
    // Only Input and Output rows carry a format; an Output format missing from OutputExtensions
    // would belong to no written group.
    if (!def.format.empty()) {
      EXPECT_TRUE(def.group == "Input" || def.group == "Output");
    }
    if (def.group == "Output" && !def.format.empty()) {
      const auto& list = OutputExtensions();
      EXPECT_NE(std::find(list.begin(), list.end(), def.format), list.end()) << "never written";
    }
    if (!def.option.empty()) {
      EXPECT_TRUE(options.insert(def.option).second) << "option twice";
      EXPECT_EQ(def.option.substr(0, 2), "--");
    }
    // The stage byte must itself have a row, so it is stored like any other setting.
    if (def.switch_field != nullptr) {
      EXPECT_FALSE(def.option.empty()) << "only options switch stages";
      EXPECT_NE(FindSetting(def.switch_field), nullptr);
    }
    if (def.range) {
      // The stored range may reach lower than the command-line one, as jobs does: 0 is stored but
      // refused on the command line.
      EXPECT_LE(def.range->stored_min, def.range->min);
    }
  }
  // These two fields have no row.
  EXPECT_EQ(FindSetting(&Settings::cfg), nullptr);
  EXPECT_EQ(FindSetting(&Settings::config_path), nullptr);
}

// The fixtures of the settings file tests show a fault in a row only if the record they
// are written from changes that row's field.
TEST(SettingTable, EveryFieldChangedChangesEveryRow) {
  const Settings changed = testing::EveryFieldChanged();
  // Both the settings-file and the command-line defaults are checked.
  for (const bool command_line : {false, true}) {
    Settings defaults;
    ResetSettings(defaults, command_line);
    for (const SettingDef& def : SettingTable()) {
      // std::visit picks the member pointer's type out of the variant, so each comparison uses
      // that field's own operator==.
      const bool differs = std::visit(
          [&](auto field) { return !(changed.*field == defaults.*field); }, def.field);
      EXPECT_TRUE(differs) << def.key;
    }
  }
}

// command_line checks the default range use and stored checks RangeUse::kStored.
TEST(SettingTable, RangesOnEachSide) {
  struct Case {
    const char* what;
    void (*set)(Settings&);
    SettingField field;
    bool command_line;  // in range for the command-line run
    bool stored;        // in range for the settings file
  };
  // The rows probe each bound and the value just past it; NaN fails both range comparisons, so it
  // is out of range on each side.
  const Case cases[] = {
      {"quality 0", [](Settings& s) { s.jpg_quality = 0; }, &Settings::jpg_quality, false, false},
      {"quality 1", [](Settings& s) { s.jpg_quality = 1; }, &Settings::jpg_quality, true, true},
      {"quality 100", [](Settings& s) { s.jpg_quality = 100; }, &Settings::jpg_quality, true, true},
      {"quality 101", [](Settings& s) { s.jpg_quality = 101; }, &Settings::jpg_quality, false, false},
      {"brightness -101", [](Settings& s) { s.image_brightness = -101; }, &Settings::image_brightness,
       false, false},
      {"brightness -100", [](Settings& s) { s.image_brightness = -100; }, &Settings::image_brightness,
       true, true},
      {"contrast 100", [](Settings& s) { s.image_contrast = 100; }, &Settings::image_contrast, true, true},
      {"contrast 101", [](Settings& s) { s.image_contrast = 101; }, &Settings::image_contrast, false,
       false},
      // The gamma typed as 0.01 or 9.99 is a float a little off those numbers.
      {"gamma 0.01", [](Settings& s) { s.image_gamma = 0.01f; }, &Settings::image_gamma, true, true},
      {"gamma 9.99", [](Settings& s) { s.image_gamma = 9.99f; }, &Settings::image_gamma, true, true},
      {"gamma 0.0099", [](Settings& s) { s.image_gamma = 0.0099f; }, &Settings::image_gamma, false,
       false},
      {"gamma 9.991", [](Settings& s) { s.image_gamma = 9.991f; }, &Settings::image_gamma, false, false},
      {"gamma NaN", [](Settings& s) { s.image_gamma = std::numeric_limits<float>::quiet_NaN(); },
       &Settings::image_gamma, false, false},
      {"jobs -1", [](Settings& s) { s.jobs = -1; }, &Settings::jobs, false, false},
      {"jobs 0", [](Settings& s) { s.jobs = 0; }, &Settings::jobs, false, true},
      {"jobs 256", [](Settings& s) { s.jobs = 256; }, &Settings::jobs, true, true},
      {"jobs 257", [](Settings& s) { s.jobs = 257; }, &Settings::jobs, false, false},
      {"pixel limit 0", [](Settings& s) { s.pixel_limit = 0; }, &Settings::pixel_limit, false, false},
      {"pixel limit 1", [](Settings& s) { s.pixel_limit = 1; }, &Settings::pixel_limit, true, true},
      {"pixel limit max", [](Settings& s) { s.pixel_limit = INT64_MAX; }, &Settings::pixel_limit, true,
       true},
      // Rows without a range take anything.
      {"width 0", [](Settings& s) { s.image_width = 0; }, &Settings::image_width, true, true},
      {"threshold 999", [](Settings& s) { s.image_threshold = 999; }, &Settings::image_threshold, true,
       true},
      {"text", [](Settings& s) { s.text.clear(); }, &Settings::text, true, true},
  };
  // Each case changes one field of fresh command-line defaults, so only that row's range decides
  // the result.
  for (const Case& c : cases) {
    Settings s;
    ResetSettings(s, true);
    c.set(s);
    const SettingDef* def = FindSetting(c.field);
    ASSERT_NE(def, nullptr) << c.what;
    EXPECT_EQ(SettingInRange(s, *def), c.command_line) << c.what;
    EXPECT_EQ(SettingInRange(s, *def, RangeUse::kStored), c.stored) << c.what;
  }
}

// Gamma 2.375 is listed with two decimals as 2.38, and flags list any nonzero byte as 1. Keyword
// fields list ValueToKeyword of their number, so 5 lists as lanczos, do_frame 1 as solid, and text
// position 9, which has no word, as an empty string. The 64-bit timestamp keeps all its digits.
TEST(SettingTable, ListingTextAndLabels) {
  Settings s;
  ResetSettings(s, true);
  s.image_gamma = 2.375f;
  s.png_interlaced = 5;
  s.keep_subfolders = 1;
  s.image_resize_algorithm = 5;
  s.text_position = 9;
  s.do_frame = 1;
  s.custom_timestamp = 4102444800;
  s.solid_left_color = "12ab34";
  const std::pair<SettingField, const char*> cases[] = {
      {&Settings::image_gamma, "2.38"},  // two decimals, rounded
      {&Settings::png_interlaced, "1"},  // any value but 0 is on
      {&Settings::keep_subfolders, "1"}, // an option that turns it off still lists it as on
      {&Settings::image_resize_algorithm, "lanczos"},
      {&Settings::text_position, ""},  // a number without a keyword
      {&Settings::do_frame, "solid"},
      {&Settings::custom_timestamp, "4102444800"},
      {&Settings::solid_left_color, "12ab34"},
  };
  for (const auto& [field, expected] : cases)
    EXPECT_EQ(SettingListingText(s, *FindSetting(field)), expected) << FindSetting(field)->key;

  // Fields listed on another field's line, and fields without a row, have an empty label.
  EXPECT_EQ(SettingLabel(&Settings::jpg_chroma), "JPG Chroma Subsampling");
  EXPECT_EQ(SettingLabel(&Settings::image_width_unit), "");  // listed on the width's line
  EXPECT_EQ(SettingLabel(&Settings::cfg), "");
}

}  // namespace
}  // namespace pictavon
