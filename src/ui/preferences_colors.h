// Texts of the preferences window that need no window: colour names and hexadecimal
// colour texts, cleaned text settings and the comma-separated lists of fonts and colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pictavon {

/// The most entries of a comma-separated list (Fonts, Font Colors, Back Colors) that the
/// window shows; entries further on are kept in the setting but not listed, so a settings
/// file with a huge list cannot make the window build a huge drop-down list.
inline constexpr size_t kMaxListedEntries = 256;

/// The catalogue name of a known colour ("Black" for 000000, any letter case), else
/// "Color #" and the upper-cased text ("Color #12AB34").
std::string ColorName(std::string_view hex);

/// A colour value (red + green * 256 + blue * 65536) as "RRGGBB", upper case.
std::string ColorToHex(int32_t colour);

/// A non-empty text without blanks at both ends and without any tab, carriage return
/// or line feed.
std::string CleanTextSetting(std::string_view text);

/// The entries of a comma-separated list, each trimmed of blanks, at most `limit` of them.
std::vector<std::string> SplitTrimmed(std::string_view list, size_t limit = kMaxListedEntries);

}  // namespace pictavon
