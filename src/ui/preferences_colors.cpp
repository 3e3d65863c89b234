/*
 * Converts colour values and setting texts into what the preferences window shows. A six-digit hex
 * colour becomes a catalogue name or "Color #" text, and a packed colour value becomes a hex text.
 * Setting texts are trimmed of blanks and line characters, and comma-separated lists are split
 * into trimmed entries. ColorToHex writes the same upper-case form that ColorName and the colour
 * table compare against.
 */
#include "ui/preferences_colors.h"

#include <array>
#include <utility>

#include "text/catalogue.h"

namespace pictavon {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kColourNames = {{
    {"000000", "Black"},  {"C0C0C0", "Silver"}, {"808080", "Gray"},   {"FFFFFF", "White"},
    {"800000", "Maroon"}, {"FF0000", "Red"},    {"800080", "Purple"}, {"FF00FF", "Fuchsia"},
    {"008000", "Green"},  {"00FF00", "Lime"},   {"808000", "Olive"},  {"FFFF00", "Yellow"},
    {"000080", "Navy"},   {"0000FF", "Blue"},   {"008080", "Teal"},   {"00FFFF", "Aqua"},
    {"FF8000", "Orange"}, {"804000", "Brown"},  {"8000FF", "Violet"},
}};

// Blanks, tabs and line ends: everything up to the space character.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string ColorName(std::string_view hex) {
  // Upper-cases ASCII letters only, so "ff8000" matches the table's "FF8000" while other bytes
  // stay as they are.
  std::string upper(hex);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const auto& [code, key] : kColourNames)
    if (upper == code) return CatalogueText("Preferences", key);
  return CatalogueText("Preferences", "Color") + " #" + upper;
}

std::string ColorToHex(int32_t colour) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto value = static_cast<uint32_t>(colour);
  std::string hex;
  // Writes the low byte first: red 255, green 128, blue 0 is 0x0080FF and gives "FF" "80" "00",
  // which is "FF8000". Bits above the third byte are dropped.
  for (int shift : {0, 8, 16}) {
    const uint32_t part = (value >> shift) & 0xFF;
    hex += kDigits[part >> 4];
    hex += kDigits[part & 0xF];
  }
  return hex;
}

std::string CleanTextSetting(std::string_view text) {
  // Blanks are trimmed from both ends before tabs and line ends are removed inside, so "  a\tb\n"
  // gives "ab"; an all-blank text gives "".
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  std::string clean;
  for (const char c : text.substr(first, last - first))
    if (c != '\t' && c != '\r' && c != '\n') clean += c;
  return clean;
}

std::vector<std::string> SplitTrimmed(std::string_view list, size_t limit) {
  std::vector<std::string> entries;
  size_t start = 0;
  // Each pass takes the text up to the next comma. "a, ,b" gives "a", "" and "b", an empty list
  // gives one empty entry, and a limit of 0 gives none.
  while (entries.size() < limit) {
    const size_t comma = list.find(',', start);
    std::string_view entry = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!entry.empty() && IsBlank(entry.front())) entry.remove_prefix(1);
    while (!entry.empty() && IsBlank(entry.back())) entry.remove_suffix(1);
    entries.emplace_back(entry);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return entries;
}

}  // namespace pictavon
