// INI files: the reader used for the settings file and profiles, and the writer of the
// settings file.
//
// Reading. A file that starts with the UTF-8 byte-order mark is UTF-8 (invalid bytes
// become U+FFFD); any other file is ISO 8859-1, one byte per character. Lines end with
// CR LF, LF or CR. Blanks and tabs at the start of a line are skipped; ";" starts a
// comment; "[" opens the group named up to the next "]"; any other line is a key: the
// text up to the first "=" without trailing blanks and tabs, with the rest of the line,
// trimmed of blanks and tabs at both ends, as its value (no "=" gives an empty value).
// Group names and keys are compared without regard to letter case, and a key is only
// looked up within the selected group. A group that occurs twice is one group with the
// keys of both occurrences in file order.
//
// Writing. The lines are collected in memory; IniClose writes the byte-order mark, an
// empty line and every line, each ended by CR LF, through the atomic output (a
// temporary file beside the target, flushed, then renamed over the target). A failed
// write leaves any earlier file untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace pictavon {

struct IniEntry {
  std::string key;    // as written in the file
  std::string value;
  std::string upper_key;  // key in upper case, for lookups
};

struct IniGroup {
  std::string name;
  std::string upper_name;
  std::vector<IniEntry> entries;  // file order
};

/// A file read into memory. Keys written before the first group line belong to a group
/// with an empty name.
struct IniReader {
  std::vector<IniGroup> groups;
  std::size_t selected = kNone;  // index into groups, or kNone
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
};

/// Reads and parses the file at path. False when it cannot be opened or read (anything
/// but a regular file, such as a folder, a FIFO or a device, which is refused without
/// waiting; a missing file, no rights, or a file larger than kIniMaxFileSize).
bool IniOpen(IniReader& reader, const std::string& path);
inline constexpr std::size_t kIniMaxFileSize = std::size_t{64} << 20;

/// Parses the raw bytes of a file.
IniReader IniParse(std::string_view bytes);

/// Selects a group for the reads below; false (and nothing selected) when there is none.
bool IniSelectGroup(IniReader& reader, std::string_view name);

/// The value of a key of the selected group as an integer (see ParseLeadingInt), or
/// fallback when the key is missing or no group is selected.
int64_t IniReadInt(const IniReader& reader, std::string_view key, int64_t fallback);
/// The value as a decimal number with a point (see ParseLeadingDecimal), or fallback.
double IniReadFloat(const IniReader& reader, std::string_view key, double fallback);
/// The value as it stands, or fallback.
std::string IniReadString(const IniReader& reader, std::string_view key,
                          std::string_view fallback);

/// The keys of the selected group in file order; empty when nothing is selected.
const std::vector<IniEntry>& IniGroupEntries(const IniReader& reader);

/// Reads a decimal integer with an optional sign from the start of text and stops at
/// the first other character. Text that does not start with a number gives 0 ("80abc"
/// gives 80, "$1F" gives 0). Values beyond 64 bits saturate.
int64_t ParseLeadingInt(std::string_view text);

/// Reads a decimal number with an optional sign and an optional point from the start of
/// text, independent of the locale, and stops at the first other character. Text that
/// does not start with a number gives 0; an overflow gives the largest finite value.
double ParseLeadingDecimal(std::string_view text);

/// A file being written. Move-only; destroying it before IniClose discards the lines and
/// removes the temporary file.
struct IniWriter {
  IniWriter() = default;
  IniWriter(const IniWriter&) = delete;
  IniWriter& operator=(const IniWriter&) = delete;
  IniWriter(IniWriter&& other) noexcept;
  IniWriter& operator=(IniWriter&& other) noexcept;
  ~IniWriter();

  std::string target;     // the file that IniClose replaces
  std::string temp_path;  // the temporary file beside it, empty when none is open
  FileDescriptor fd;      // the temporary file, open until IniClose
  std::string text;       // the lines written so far, CR LF ended
};

/// Starts a new file at path, replacing any file there when it is closed. False when no
/// file can be created in the folder of path.
bool IniCreate(IniWriter& writer, const std::string& path);

/// Writes the group line "[name]".
void IniWriteGroup(IniWriter& writer, std::string_view name);
/// Writes "key = value" lines. Line breaks in a string value become blanks, as a line
/// break would end the value and turn the rest into a line of its own.
void IniWriteInt(IniWriter& writer, std::string_view key, int64_t value);
/// Writes the value with six digits after the point ("1.000000").
void IniWriteFloat(IniWriter& writer, std::string_view key, double value);
void IniWriteString(IniWriter& writer, std::string_view key, std::string_view value);
/// Writes the comment line "; " + text.
void IniWriteComment(IniWriter& writer, std::string_view text);

/// Writes the file out and replaces the target. False when anything fails; the target
/// is then as it was before. The writer is finished either way.
bool IniClose(IniWriter& writer);

}  // namespace pictavon
