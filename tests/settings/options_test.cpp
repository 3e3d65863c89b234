/*
 * Tests the option layer that applies command-line values to a Settings record. ReadNum and
 * ReadCount turn text into numbers, and FindOption looks rows up in the option table by name in
 * any case. ApplyOption reads the value by the row's kind, stores it in the row's field and
 * switches on the processing stage the option belongs to. Every ApplyOption test starts from the
 * record made by CommandLineDefaults.
 */
#include "settings/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <tuple>

#include "settings/keywords.h"

namespace pictavon {
namespace {

Settings CommandLineDefaults() {
  Settings s;
  // The true argument asks for the defaults of a command-line run rather than those of a settings
  // file.
  ResetSettings(s, true);
  return s;
}

// ReadNum takes an optional sign, then $ for hexadecimal or % for binary, and stops at the first
// character that is no digit of that base: "$1G" is 1 and "%102" is binary 10, or 2. The value is
// built in 64 bits, saturating at the int64 limits, and its low 32 bits are returned, so
// 2147483648 wraps to INT32_MIN and 4294967297, which is 2^32 + 1, gives 1.
TEST(ReadNum, Bases) {
  const std::pair<const char*, int32_t> cases[] = {
      {"95", 95},
      {"-5", -5},
      {"+5", 5},
      {"80abc", 80},
      {"$1F", 31},
      {"$ff", 255},
      {"$1G", 1},
      {"%101", 5},
      {"%102", 2},
      {"-$10", -16},
      {"abc", 0},
      {"", 0},
      {"$", 0},
      {"%", 0},
      {"2147483648", INT32_MIN},  // low 32 bits
      {"4294967297", 1},
      {"$FFFFFFFF", -1},
      {"99999999999999999999999", -1},  // saturates at INT64_MAX, low bits all ones
      {"-99999999999999999999999", 0},   // INT64_MIN, low 32 bits zero
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ReadNum(text), expected) << text;
  EXPECT_EQ(ReadNum64("4102444800"), 4102444800);  // dates beyond 2038 keep all bits
}

// ReadCount accepts decimal digits with leading zeros and surrounding spaces, but no tabs, signs,
// bases or exponents, and only values from 1 up to the bound; a value past INT64_MAX gives nullopt
// instead of saturating as ReadNum does.
TEST(ReadCount, OnlyDecimalDigitsWithinTheBound) {
  constexpr int64_t kMax = INT64_MAX;
  const std::tuple<const char*, int64_t, std::optional<int64_t>> cases[] = {
      {"1", 256, 1},
      {"256", 256, 256},
      {" 12 ", 256, 12},
      {"0007", 256, 7},
      {"257", 256, std::nullopt},
      {"0", 256, std::nullopt},
      {"", 256, std::nullopt},
      {"   ", 256, std::nullopt},
      {"-2", 256, std::nullopt},
      {"+2", 256, std::nullopt},
      {"four", 256, std::nullopt},
      {"12abc", 256, std::nullopt},
      {"1e9", kMax, std::nullopt},
      {"$10", kMax, std::nullopt},
      {"1 2", kMax, std::nullopt},
      {"\t4", 256, std::nullopt},
      {"9223372036854775807", kMax, kMax},
      {"9223372036854775808", kMax, std::nullopt},
      {"9999999999999999999", kMax, std::nullopt},
      {"99999999999999999999999999999999", kMax, std::nullopt},
      {"00000000000000000000000000000000001", kMax, 1},
      {"9223372036854775808", 256, std::nullopt},
  };
  for (const auto& [text, most, expected] : cases) EXPECT_EQ(ReadCount(text, most), expected) << text;

  // CountValueError finds the option in any case and names it in lower case without its dashes;
  // options that take no count give an empty string whatever their value.
  EXPECT_EQ(CountValueError("--jobs", "257"), "Invalid jobs value");
  EXPECT_EQ(CountValueError("--JOBS", "256"), "");
  EXPECT_EQ(CountValueError("--PIXEL-LIMIT", "9223372036854775808"), "Invalid pixel-limit value");
  EXPECT_EQ(CountValueError("--WIDTH", "four"), "");  // no count option
}

TEST(OptionTable, RowsAreWellFormed) {
  std::set<std::string_view> names;
  for (const OptionDef& option : SettingOptions()) {
    EXPECT_TRUE(names.insert(option.name).second) << "duplicate " << option.name;
    EXPECT_EQ(option.name.substr(0, 2), "--");
    EXPECT_EQ(FindOption(option.name), &option);
    if (option.kind == OptionKind::kKeyword) {
      EXPECT_NE(FindKeywordTable(option.keyword_table), nullptr) << option.name;
    }
    if (option.kind == OptionKind::kText) {
      EXPECT_TRUE(std::holds_alternative<std::string Settings::*>(option.field)) << option.name;
    }
  }
  // FindOption matches whole names only, so text with a value attached or a single dash finds
  // nothing, and options handled outside this table have no row.
  for (const char* other : {"--INPUT", "--OUTPUT", "--CONVERSION", "--PROFILE", "--QUIET",
                            "--DEBUG", "--PAUSE", "-I", "--WIDTH=5", ""})
    EXPECT_EQ(FindOption(other), nullptr) << other;
  EXPECT_EQ(FindOption("--jpg-quality"), FindOption("--JPG-QUALITY"));
}

TEST(ApplyOption, EachValueKind) {
  Settings s = CommandLineDefaults();
  // "$50" is hexadecimal 80, and "%1100" below is binary 12.
  EXPECT_TRUE(ApplyOption(s, "--JPG-QUALITY", "$50"));
  EXPECT_EQ(s.jpg_quality, 80);
  EXPECT_TRUE(ApplyOption(s, "--WM-FONT-SIZE", "%1100"));
  EXPECT_EQ(s.font_size, 12);
  EXPECT_TRUE(ApplyOption(s, "--GAMMA", "2.5"));
  EXPECT_FLOAT_EQ(s.image_gamma, 2.5f);
  EXPECT_TRUE(ApplyOption(s, "--RESIZE-ALGORITHM", "  lanczos  "));
  EXPECT_EQ(s.image_resize_algorithm, 5);
  EXPECT_TRUE(ApplyOption(s, "--JPG-CHROMA", "EXTREME"));
  EXPECT_EQ(s.jpg_chroma, 0);
  // Text values keep their spaces, while keyword values are trimmed before the lookup.
  EXPECT_TRUE(ApplyOption(s, "--WM-FONT", " Liberation Sans "));
  EXPECT_EQ(s.font, " Liberation Sans ");
  // Surrounding quotes are removed from the filename mask, both leading ones here, while other
  // text options keep theirs.
  EXPECT_TRUE(ApplyOption(s, "--FILENAME-MASK", "\"\"%filename%_small\""));
  EXPECT_EQ(s.filename_mask, "%filename%_small");
  EXPECT_TRUE(ApplyOption(s, "--ROTATION-BACK-COLOR", "\"FF0000\""));
  EXPECT_EQ(s.image_rotation_back_color, "\"FF0000\"");  // only the mask is unquoted here
  // Flag options set 1 and flag-off options set 0, whatever the value text says.
  EXPECT_TRUE(ApplyOption(s, "--FLIP-VERTICAL", "0"));
  EXPECT_EQ(s.do_image_flip_vertical, 1);
  EXPECT_TRUE(ApplyOption(s, "--NO-SUBFOLDERS", "1"));
  EXPECT_EQ(s.keep_subfolders, 0);
  EXPECT_TRUE(ApplyOption(s, "--FILE-TIMESTAMP-CUSTOM", "4102444800"));
  EXPECT_EQ(s.custom_timestamp, 4102444800);
  // A 61-digit gamma overflows float and is stored as FLT_MAX.
  EXPECT_TRUE(ApplyOption(s, "--GAMMA", "1" + std::string(60, '0')));
  EXPECT_EQ(s.image_gamma, FLT_MAX);

  // Options without a row are refused and change nothing.
  const Settings before = s;
  EXPECT_FALSE(ApplyOption(s, "--INPUT", "/pics"));
  EXPECT_FALSE(ApplyOption(s, "--PROFILE", "x.ini"));
  EXPECT_EQ(s.jpg_quality, before.jpg_quality);
}

// The stage is switched on whatever the value, even "x" or a height of 0; the watermark stage
// takes 1 for text and 2 for an image.
TEST(ApplyOption, SwitchesItsStageOn) {
  struct Case {
    const char* name;
    const char* value;
    int8_t Settings::* stage;
    int8_t expected;
  };
  const Case cases[] = {
      {"--ROTATION", "90", &Settings::do_image_rotation, 1},
      {"--WIDTH", "800", &Settings::do_image_resize, 1},
      {"--HEIGHT", "0", &Settings::do_image_resize, 1},
      {"--BRIGHTNESS", "-50", &Settings::do_image_color_correction, 1},
      {"--CONTRAST", "x", &Settings::do_image_color_correction, 1},
      {"--GAMMA", "1.0", &Settings::do_image_color_correction, 1},
      {"--INVERT", "0", &Settings::do_image_color_correction, 1},
      {"--THRESHOLD", "128", &Settings::do_image_threshold, 1},
      {"--FR-SOLID-LEFT", "5", &Settings::do_frame, 1},
      {"--FR-SOLID-RIGHT", "5", &Settings::do_frame, 1},
      {"--FR-SOLID-TOP", "5", &Settings::do_frame, 1},
      {"--FR-SOLID-BOTTOM", "5", &Settings::do_frame, 1},
      {"--WM-TEXT", "hello", &Settings::do_watermark, 1},
      {"--WM-IMAGE", "/logo.png", &Settings::do_watermark, 2},
      // Options next to a stage that leave it alone.
      {"--ROTATION-TYPE", "ADVANCED", &Settings::do_image_rotation, 0},
      {"--WIDTH-UNIT", "PERCENT", &Settings::do_image_resize, 0},
      {"--FR-SOLID-OPACITY", "128", &Settings::do_frame, 0},
      {"--FR-SOLID-LEFT-COLOR", "FFFFFF", &Settings::do_frame, 0},
      {"--GREYSCALE", "", &Settings::do_image_color_correction, 0},
      {"--WM-FONT", "Arial", &Settings::do_watermark, 0},
  };
  for (const Case& c : cases) {
    Settings s = CommandLineDefaults();
    ASSERT_TRUE(ApplyOption(s, c.name, c.value)) << c.name;
    EXPECT_EQ(s.*(c.stage), c.expected) << c.name;
  }
}

// Both values stay stored; only the stage number follows the option applied last.
TEST(ApplyOption, LaterWatermarkOptionWins) {
  Settings s = CommandLineDefaults();
  ApplyOption(s, "--WM-IMAGE", "/logo.png");
  ApplyOption(s, "--WM-TEXT", "hello");
  EXPECT_EQ(s.do_watermark, 1);
  ApplyOption(s, "--WM-IMAGE", "/logo.png");
  EXPECT_EQ(s.do_watermark, 2);
  EXPECT_EQ(s.text, "hello");
  EXPECT_EQ(s.image, "/logo.png");
}

}  // namespace
}  // namespace pictavon
