#include "engine/naming.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "engine/random.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace pictavon {

namespace {

constexpr std::string_view kDefaultMask = "%filename%.%ext%";

// Positions in the table below; the value switch depends on this order.
enum PlaceholderIndex : size_t {
  kFilename,
  kFilenameUpper,
  kFilenameLower,
  kFilenameTitle,
  kExt,
  kExtUpper,
  kExtTitle,
  kYear,
  kMonth,
  kDay,
  kHour,
  kMinute,
  kSecond,
  kBpp,
  kWidth,
  kHeight,
  kRandom,
  kCounter,
  kPlaceholderCount
};

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// First position at or after `from` where `needle` occurs, ASCII letter case ignored.
// Bytes of multi-byte UTF-8 characters never equal an ASCII byte, so positions found
// always lie on character boundaries.
size_t FindNoCase(std::string_view haystack, std::string_view needle, size_t from) {
  if (needle.empty() || haystack.size() < needle.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= haystack.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && FoldAscii(haystack[i + k]) == FoldAscii(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

size_t TableIndex(std::string_view placeholder) {
  const std::vector<std::string_view>& table = Placeholders();
  const std::string lowered = AsciiLower(placeholder);
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i] == lowered) return i;
  return kPlaceholderCount;
}

// First character upper-cased, the rest lower-cased; characters are code points.
std::string TitleCase(std::string_view text) {
  const std::string valid = SanitizeUtf8(text);
  if (valid.empty()) return valid;
  const auto lead = static_cast<unsigned char>(valid[0]);
  size_t first = 1;
  if (lead >= 0xF0)
    first = 4;
  else if (lead >= 0xE0)
    first = 3;
  else if (lead >= 0xC0)
    first = 2;
  if (first > valid.size()) first = valid.size();
  const std::string_view view(valid);
  return UpperCase(view.substr(0, first)) + LowerCase(view.substr(first));
}

std::string Number(int64_t value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(value));
  return buf;
}

// The broken-down current date and time. LocalNow() counts local time as if it were
// UTC, so breaking it down as UTC gives the local fields.
std::tm Now() {
  const auto now = static_cast<std::time_t>(LocalNow());
  std::tm broken{};
  gmtime_r(&now, &broken);
  return broken;
}

std::string PlaceholderValue(size_t index, const ConversionState& state) {
  const std::string name = StripExtension(FilePart(state.current_file));
  const std::string& ext = state.output_extension;
  switch (index) {
    case kFilename: return name;
    case kFilenameUpper: return UpperCase(name);
    case kFilenameLower: return LowerCase(name);
    case kFilenameTitle: return TitleCase(name);
    case kExt: return ext;
    case kExtUpper: return UpperCase(ext);
    case kExtTitle: return TitleCase(ext);
    case kYear: return Number(Now().tm_year + 1900, 4);
    case kMonth: return Number(Now().tm_mon + 1, 2);
    case kDay: return Number(Now().tm_mday, 2);
    case kHour: return Number(Now().tm_hour, 2);
    case kMinute: return Number(Now().tm_min, 2);
    case kSecond: return Number(Now().tm_sec, 2);
    case kBpp: return Number(state.target_bpp, 1);
    case kWidth: return Number(state.image_width, 1);
    case kHeight: return Number(state.image_height, 1);
    case kRandom: return Number(state.random_number, 5);
    case kCounter: return Number(state.file_counter, 5);
    default: return std::string();
  }
}

}  // namespace

const std::vector<std::string_view>& Placeholders() {
  static const std::vector<std::string_view> table = {
      "%filename%", "%filename[u]%", "%filename[l]%", "%filename[t]%", "%ext%",
      "%ext[u]%",   "%ext[t]%",      "%yyyy%",        "%mm%",          "%dd%",
      "%hh%",       "%ii%",          "%ss%",          "%bpp%",         "%width%",
      "%height%",   "%rnd%",         "%n%"};
  return table;
}

std::string ExpandPlaceholder(std::string_view text, std::string_view placeholder,
                              const ConversionState& state) {
  const size_t index = TableIndex(placeholder);
  if (index >= kPlaceholderCount) return std::string(text);
  size_t pos = FindNoCase(text, placeholder, 0);
  if (pos == std::string_view::npos) return std::string(text);

  // One value for all occurrences. The search resumes after each inserted value, so
  // a value holding the placeholder itself is not expanded again.
  const std::string value = PlaceholderValue(index, state);
  std::string result;
  size_t copied = 0;
  while (pos != std::string_view::npos) {
    result.append(text.substr(copied, pos - copied));
    result += value;
    copied = pos + placeholder.size();
    pos = FindNoCase(text, placeholder, copied);
  }
  result.append(text.substr(copied));
  return result;
}

std::string ExpandFilenameMask(const Settings& settings, const ConversionState& state) {
  std::string mask = LowerCase(settings.filename_mask);
  if (mask.empty()) mask = kDefaultMask;
  for (std::string_view placeholder : Placeholders())
    if (FindNoCase(mask, placeholder, 0) != std::string_view::npos)
      mask = ExpandPlaceholder(mask, placeholder, state);
  return mask;
}

std::string StripExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name);
  if (name.find_first_of(" /\\", dot + 1) != std::string_view::npos) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string BuildOutputPath(const Settings& settings, const ConversionState& state) {
  std::string path = state.output_folder;
  if (settings.keep_subfolders != 0) path += state.current_subfolder;
  path += ExpandFilenameMask(settings, state);
  return path;
}

std::string TempPathBeside(std::string_view output_path, std::string_view extension) {
  // A hidden name with a ".part" ending: a file left by a killed run is never taken
  // for an output, nor for an input of a later run.
  std::string path = FolderPart(output_path);
  path += '.';
  path += RandomLetterName("quillmer", "");
  path += '.';
  path += extension;
  path += kTempSuffix;
  return path;
}

std::string BuildTempOutputPath(const Settings& settings, const ConversionState& state) {
  return TempPathBeside(BuildOutputPath(settings, state), state.output_extension);
}

std::string RandomLetterName(std::string_view prefix, std::string_view suffix) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
  std::string name(prefix);
  // Only the digits count: a date before 1970 has a minus sign, which is no letter.
  for (char digit : std::to_string(LocalNow()))
    if (digit >= '0' && digit <= '9') name += kLetters[static_cast<size_t>(digit - '0')];
  for (int i = 0; i < 5; ++i)
    name += kLetters[static_cast<size_t>(RandomBetween(0, static_cast<int32_t>(kLetters.size()) - 1))];
  name += suffix;
  return name;
}

}  // namespace pictavon
