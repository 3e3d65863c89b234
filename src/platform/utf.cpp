/*
 * Converts between UTF-8, UTF-16 and Latin-1, repairs invalid UTF-8 and maps letter case.
 * DecodeOne and EncodeOne are the shared core: every UTF-8 reader here walks its input with
 * DecodeOne, which never fails and always advances at least one byte, and every UTF-8 writer
 * appends with EncodeOne. Case mapping takes a plain ASCII path when it can; otherwise it
 * sanitizes the text and hands it to glib, and GFreeDeleter releases the buffer glib returns.
 */
#include "platform/utf.h"

#include <glib.h>

#include <memory>

namespace pictavon {

namespace {

// Decodes one code point at text[i]; returns the code point and advances i.
// An invalid or truncated sequence yields U+FFFD and consumes one byte.
char32_t DecodeOne(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A lead byte whose sequence would run past the end consumes only itself; each following
  // continuation byte then hits the final else branch above and gives its own U+FFFD.
  if (i + len > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (C0 80 decodes to 0, below min 0x80), values past U+10FFFF (F4 90 80 80
  // gives 0x110000) and encoded surrogates (ED A0 80 gives 0xD800).
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// Every caller in this file passes at most U+10FFFF and never a surrogate, so four bytes are
// always enough.
void EncodeOne(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // The byte count bounds the output: each UTF-8 byte yields at most one UTF-16 unit, and a
  // four-byte sequence yields two.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = DecodeOne(text, i);
    // Example: U+1F600 gives v = 0xF600, high unit 0xD800 + 0x3D = 0xD83D and low unit 0xDC00 +
    // 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // This is only a starting size, since one unit can need up to three bytes.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    EncodeOne(cp, out);
  }
  return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Bytes 0x80 to 0xFF become two bytes each; for example 0xE9 becomes C3 A9.
  for (const char c : bytes) EncodeOne(static_cast<unsigned char>(c), out);
  return out;
}

std::string SanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) EncodeOne(DecodeOne(text, i), out);
  return out;
}

bool IsValidUtf8(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != 0;
}

namespace {

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// The mapped text ends at a NUL byte, as glib's does. ASCII text, most of what is
// compared (keys, extensions, names), takes the plain mapping, the same in every locale
// (no dotted capital I under a Turkish one).
std::string UpperCase(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (IsAscii(text)) return AsciiUpper(text);
  // glib's case functions are given only valid UTF-8, and their result may differ in length from
  // the input.
  const std::string valid = SanitizeUtf8(text);
  std::unique_ptr<gchar, GFreeDeleter> up(
      g_utf8_strup(valid.data(), static_cast<gssize>(valid.size())));
  // If glib returns null, the sanitized text is returned without any case mapping.
  return up ? std::string(up.get()) : valid;
}

std::string LowerCase(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (IsAscii(text)) return AsciiLower(text);
  const std::string valid = SanitizeUtf8(text);
  std::unique_ptr<gchar, GFreeDeleter> down(
      g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())));
  return down ? std::string(down.get()) : valid;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Equal lengths with equal ASCII upper case settle the match quickly; any other pair goes on to
  // the Unicode mapping, so "é" and "É" still match there.
  if (a.size() == b.size() && AsciiUpper(a) == AsciiUpper(b)) return true;
  return UpperCase(a) == UpperCase(b);
}

std::string TrimBlanks(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  return std::string(text.substr(b, e - b));
}

std::string TrimBlanksTabs(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return std::string(text.substr(b, e - b));
}

}  // namespace pictavon
