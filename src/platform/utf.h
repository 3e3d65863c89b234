// UTF-8 / UTF-16 conversion and Unicode-aware letter case.
//
// Texts are UTF-8 std::string throughout the program. Where an order or a hash is
// defined over UTF-16 code units (the ordered map, the text catalogue), convert with
// Utf8ToUtf16 first. Invalid UTF-8 bytes become U+FFFD, so no input can make a
// conversion fail.
#pragma once

#include <string>
#include <string_view>

namespace pictavon {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Each byte is one character (ISO 8859-1), as files without a byte-order mark are read.
std::string Latin1ToUtf8(std::string_view bytes);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string SanitizeUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);

// Unicode-aware case mapping of UTF-8 text.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// ASCII-only helpers for texts that are known to be ASCII (keywords, extensions).
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Removes blanks (spaces) at both ends; TrimBlanksTabs also removes tabs.
std::string TrimBlanks(std::string_view text);
std::string TrimBlanksTabs(std::string_view text);

}  // namespace pictavon
