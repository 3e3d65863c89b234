// The setting options: every row of the settings table that has a command-line option,
// with how its value is read, which field it stores into and which stage it switches on.
// The command line and profiles both apply options through ApplyOption.
#pragma once

#include "settings/setting_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pictavon {

struct OptionDef {
  std::string_view name;            // long name in upper case, with "--"
  OptionKind kind;
  int keyword_table;                // KeywordTableId for kKeyword, else -1
  SettingField field;
  int8_t Settings::* switch_field;  // stage switched on by the option, or nullptr
  int8_t switch_value;
};

/// Every setting option, in the order of the settings table.
const std::vector<OptionDef>& SettingOptions();

/// The option with that long name ("--JPG-QUALITY"; letter case does not matter), or
/// nullptr when it is not a setting option (so also for --INPUT, --PROFILE and the like).
const OptionDef* FindOption(std::string_view upperName);

/// Applies one option with its value (the text after "="; ignored by flags) and sets
/// the stage it switches on. False, with nothing changed, when the name is not a setting
/// option. Numbers that cannot be read store 0, unknown keywords store 0.
bool ApplyOption(Settings& s, std::string_view upperName, std::string_view value);

/// Reads a whole number from the start of text: an optional sign, then decimal digits,
/// "$" and hexadecimal digits, or "%" and binary digits; reading stops at the first
/// character that does not fit, and text without a number gives 0. The number is read
/// in 64 bits with saturation; ReadNum keeps its low 32 bits.
int64_t ReadNum64(std::string_view text);
int32_t ReadNum(std::string_view text);

/// Reads a decimal number with a point, independent of the locale; no number gives 0.
double ReadReal(std::string_view text);

/// An option whose value is a count (files at once, pixels): a positive whole number up
/// to most, written in decimal digits only.
struct CountOption {
  std::string_view name;   // long name in upper case, with "--"
  int64_t most;
  std::string_view error;  // the error text for a value that is not such a count
};

/// The count option of that long name (letter case does not matter), or nullptr.
const CountOption* FindCountOption(std::string_view upperName);

/// Reads a count: blanks (spaces) at both ends are ignored, the rest must be decimal digits whose
/// value lies in 1..most. Nothing for any other text: empty, a sign, "0", "12abc", "1e9",
/// or a number beyond most however many digits it has.
std::optional<int64_t> ReadCount(std::string_view text, int64_t most);

/// The error text when the option is a count option and value is no valid count for it;
/// empty otherwise (also for every option that is no count).
std::string_view CountValueError(std::string_view upperName, std::string_view value);

}  // namespace pictavon
