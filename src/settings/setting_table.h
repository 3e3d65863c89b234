// The settings table: one row per setting of the record, naming everything the program
// knows about it in one place: the field, its key in the settings file, the command-line
// option that sets it and how that option's value is read, the stage the option switches
// on, the range of valid values and the label of the debug listing.
//
// The option table (settings/options.h), the settings file reader and writer and the
// profile reader (settings/settings_file.h) are all built from these rows; the
// command-line run and the preferences window read them for ranges and labels.
//
// Not in the table: config_path and cfg, which are not settings (the file writes cfg as
// CFG, always kSettingsLayoutVersion, ahead of the General keys).
#pragma once

#include "settings/settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pictavon {

/// How an option's value is read. Rows without an option use the same kinds to say what
/// their value is (a flag, a keyword of a table, a number...), for listings and windows.
enum class OptionKind {
  kNum,      // whole number: decimal, "$" hexadecimal or "%" binary
  kReal,     // decimal number with a point
  kKeyword,  // a word of a keyword table
  kText,     // text as it stands
  kFlag,     // no value; sets 1
  kFlagOff,  // no value; sets 0
};

/// A field of Settings. Byte fields are int8_t, numbers int32_t, dates int64_t.
using SettingField = std::variant<int8_t Settings::*, int32_t Settings::*, int64_t Settings::*,
                                  float Settings::*, std::string Settings::*>;

/// A closed range of valid values.
struct SettingRange {
  /// Smallest and largest value the command-line run accepts.
  double min = 0;
  double max = 0;
  /// Smallest value the settings file and the preferences window keep. Below min only
  /// where a smaller value has a meaning of its own there (Jobs: 0 is one job per
  /// processor); otherwise equal to min.
  double stored_min = 0;
};

/// Which of a range's lower bounds applies.
enum class RangeUse {
  kCommandLine,  // min..max
  kStored,       // stored_min..max
};

/// One setting.
struct SettingDef {
  /// The field of the record.
  SettingField field;
  /// Group and key in the settings file, as written ("Output", "JPG Quality").
  std::string_view group = {};
  std::string_view key = {};
  /// For the per-format keys of the Input and Output groups: the format they belong to
  /// ("jpg"). Such keys are written only for the formats of InputFormats() and
  /// OutputExtensions() respectively, in the order of those lists. Empty otherwise.
  std::string_view format = {};
  /// The long option that sets it, upper case with "--" ("--JPG-QUALITY"); empty when
  /// none does. The same names are the keys of a profile's CLI group.
  std::string_view option = {};
  /// How the option's value is read, or for rows without an option what the value is.
  OptionKind kind = OptionKind::kNum;
  /// KeywordTableId of enumerated settings, else -1.
  int keyword_table = -1;
  /// The stage the option switches on, and the value it sets there; nullptr for none.
  int8_t Settings::* switch_field = nullptr;
  int8_t switch_value = 0;
  /// Valid values; none when the setting takes any value of its type.
  std::optional<SettingRange> range = {};
  /// Label of the setting in the debug listing of a command-line run ("JPG Quality");
  /// empty where the listing does not show it on its own line.
  std::string_view label = {};
};

/// Every setting: the groups in the order the settings file writes them, and within a
/// group the order of its keys (per-format keys in the order of the option table).
const std::vector<SettingDef>& SettingTable();

/// The row of that field, or nullptr for a field that is not a setting (config_path, cfg).
const SettingDef* FindSetting(SettingField field);

/// True when the row has no range or the field's value lies within it; for the float
/// field the bounds are compared as floats, and a value that is not a number is outside.
/// Text fields have no range.
bool SettingInRange(const Settings& s, const SettingDef& def,
                    RangeUse use = RangeUse::kCommandLine);

/// The debug-listing label of the field; empty when it has none or is not a setting.
std::string_view SettingLabel(SettingField field);

/// The value as the debug listing shows it: numbers in decimal, flags as 1 or 0 (any
/// value but 0 is 1), keywords as the lower-case word of their table ("" for a number
/// the table lacks), the real number with two decimals, text as it stands.
std::string SettingListingText(const Settings& s, const SettingDef& def);

}  // namespace pictavon
