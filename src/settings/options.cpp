/*
 * Turns option text into Settings fields. The option list is the subset of SettingTable rows that
 * carry an option name; it is built once and searched without regard to letter case. ApplyOption
 * reads the value according to the row's kind and stores it through the row's member pointer with
 * one of the Store visitors, which narrow or clamp it to the field's type, and then sets the row's
 * switch field. The count options are checked separately by ReadCount, which is stricter than
 * ReadNum64.
 */
#include "settings/options.h"

#include "platform/ini.h"
#include "platform/utf.h"
#include "settings/keywords.h"

#include <cfloat>
#include <climits>
#include <type_traits>

namespace pictavon {

namespace {

using S = Settings;

// The rows of the settings table that have an option, built once.
const std::vector<OptionDef>& Table() {
  // Runs once, on first call; each OptionDef copies six columns of a row, so the options keep the
  // table's order.
  static const std::vector<OptionDef> table = [] {
    std::vector<OptionDef> options;
    for (const SettingDef& def : SettingTable()) {
      // Rows without an option name, such as Language or the window size, get no OptionDef, so
      // ApplyOption cannot set them.
      if (def.option.empty()) continue;
      options.push_back({def.option, def.kind, def.keyword_table, def.field, def.switch_field,
                         def.switch_value});
    }
    return options;
  }();
  return table;
}

// Stores a number with the field's width: the low 8 or 32 bits of the number
// (well defined since C++20), or all of it for a date.
struct StoreNumber {
  Settings& s;
  int64_t value;
  // Keeps the low 8 bits: 300 stored into an int8_t field becomes 44, and 200 becomes -56.
  void operator()(int8_t S::* f) const { s.*f = static_cast<int8_t>(value); }
  void operator()(int32_t S::* f) const { s.*f = static_cast<int32_t>(value); }
  void operator()(int64_t S::* f) const { s.*f = value; }
  void operator()(float S::* f) const { s.*f = static_cast<float>(value); }
  void operator()(std::string S::* f) const { s.*f = std::to_string(value); }
};

struct StoreReal {
  Settings& s;
  double value;
  template <typename Field>
  void operator()(Field f) const {
    if constexpr (std::is_same_v<Field, float S::*>) {
      // A value beyond the float range would make the conversion undefined.
      double clamped = value;
      if (clamped > FLT_MAX) clamped = FLT_MAX;
      if (clamped < -FLT_MAX) clamped = -FLT_MAX;
      s.*f = static_cast<float>(clamped);
    } else {
      // Whole-number fields take the value truncated, within the 64-bit range.
      double clamped = value;
      // The negated test also sends a NaN to the lower bound. 9.2e18 stays below 2^63, so the cast
      // to int64_t is in range; the cast truncates toward zero, so 3.9 stores 3 and -3.9 stores
      // -3.
      if (!(clamped > -9.2e18)) clamped = -9.2e18;
      if (clamped > 9.2e18) clamped = 9.2e18;
      StoreNumber{s, static_cast<int64_t>(clamped)}(f);
    }
  }
};

struct StoreText {
  Settings& s;
  std::string_view value;
  void operator()(std::string S::* f) const { s.*f = std::string(value); }
  template <typename Field>
  void operator()(Field f) const {
    // Fields that are not text read the text as a number, so "$10" stores 16.
    StoreNumber{s, ReadNum64(value)}(f);
  }
};

// Removes every quote at each end, not just one pair, so a value wrapped in two quotes on each
// side loses all four; quotes inside the text stay.
std::string_view StripQuotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above every base, so any other character ends the number.
  return 99;
}

}  // namespace

const std::vector<OptionDef>& SettingOptions() { return Table(); }

const OptionDef* FindOption(std::string_view upperName) {
  // A linear search after upper-casing, so "--jpg-quality" finds the row named "--JPG-QUALITY".
  const std::string upper = AsciiUpper(upperName);
  for (const OptionDef& option : Table())
    if (option.name == upper) return &option;
  return nullptr;
}

int64_t ReadNum64(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  // The base prefix comes after the sign: "-$ff" gives -255, "%101" gives 5, and "$" alone gives
  // 0.
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i < text.size() && text[i] == '%') {
    base = 2;
    ++i;
  }
  // The magnitude saturates at 2^63; the sign is applied afterwards.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    if (digit >= base) break;
    const uint64_t b = static_cast<uint64_t>(base);
    const uint64_t d = static_cast<uint64_t>(digit);
    // The test comes before the step, so magnitude * b + d never exceeds kLimit. Once saturated,
    // the value stays saturated, because kLimit is above (kLimit - d) / b for base 2 and up.
    magnitude = magnitude > (kLimit - d) / b ? kLimit : magnitude * b + d;
  }
  if (negative) return magnitude >= kLimit ? INT64_MIN : -static_cast<int64_t>(magnitude);
  return magnitude >= kLimit ? INT64_MAX : static_cast<int64_t>(magnitude);
}

// Keeps the low 32 bits: "4294967297" (2^32 + 1) gives 1.
int32_t ReadNum(std::string_view text) { return static_cast<int32_t>(ReadNum64(text)); }

double ReadReal(std::string_view text) { return ParseLeadingDecimal(text); }

const CountOption* FindCountOption(std::string_view upperName) {
  // kMaxJobs caps --JOBS, while --PIXEL-LIMIT may take any positive 64-bit value.
  static constexpr CountOption kCounts[] = {
      {"--JOBS", kMaxJobs, "Invalid jobs value"},
      {"--PIXEL-LIMIT", INT64_MAX, "Invalid pixel-limit value"},
  };
  const std::string upper = AsciiUpper(upperName);
  for (const CountOption& count : kCounts)
    if (count.name == upper) return &count;
  return nullptr;
}

std::optional<int64_t> ReadCount(std::string_view text, int64_t most) {
  const std::string digits = TrimBlanks(text);
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const int64_t digit = c - '0';
    // Checked before each step, so that no number of digits can overflow.
    if (value > (most - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // "0" and "000" end here, since a count starts at 1.
  if (value < 1) return std::nullopt;
  return value;
}

std::string_view CountValueError(std::string_view upperName, std::string_view value) {
  const CountOption* count = FindCountOption(upperName);
  if (count == nullptr || ReadCount(value, count->most)) return {};
  return count->error;
}

bool ApplyOption(Settings& s, std::string_view upperName, std::string_view value) {
  const OptionDef* option = FindOption(upperName);
  if (option == nullptr) return false;

  switch (option->kind) {
    case OptionKind::kNum:
      std::visit(StoreNumber{s, ReadNum64(value)}, option->field);
      break;
    case OptionKind::kReal:
      std::visit(StoreReal{s, ReadReal(value)}, option->field);
      break;
    case OptionKind::kKeyword:
      std::visit(StoreNumber{s, KeywordToValue(option->keyword_table, TrimBlanks(value))},
                 option->field);
      break;
    case OptionKind::kText:
      // The file name mask may arrive quoted from a profile.
      std::visit(StoreText{s, option->name == "--FILENAME-MASK" ? StripQuotes(value) : value},
                 option->field);
      break;
    case OptionKind::kFlag:
      // The value text is ignored: "--PNG-INTERLACED=0" still stores 1.
      std::visit(StoreNumber{s, 1}, option->field);
      break;
    case OptionKind::kFlagOff:
      std::visit(StoreNumber{s, 0}, option->field);
      break;
  }
  // Runs after the store, whatever the value was, so "--WIDTH=0" still switches on the resize.
  // "--WM-IMAGE" sets do_watermark to 2, while "--WM-TEXT" sets it to 1.
  if (option->switch_field != nullptr) s.*(option->switch_field) = option->switch_value;
  return true;
}

}  // namespace pictavon
