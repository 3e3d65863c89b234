/*
 * Reads INI text into groups of entries, and writes INI files through a temporary file. IniParse
 * converts the bytes to UTF-8, splits them into lines and passes each to ParseLine. ParseLine
 * tracks the current group index and creates each group on first use through a name map, so
 * repeated group lines merge into one group. Lookups use the reader's selected index, which
 * IniSelectGroup sets; an index out of range counts as nothing selected. Writing collects CR LF
 * lines in writer.text after IniCreate opens the temporary file; IniClose fills and commits that
 * file, and Discard resets the writer on every other path.
 */
#include "platform/ini.h"

#include "platform/atomic_output.h"
#include "platform/files.h"
#include "platform/utf.h"

#include <cerrno>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace pictavon {

namespace {

// Decides at the start of the input between UTF-8 and ISO 8859-1, and begins every written file.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Written after every line; reading also accepts LF or CR alone.
constexpr std::string_view kLineEnd = "\r\n";

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads in chunks of up to 64 KiB until end of file. Returns false when the file cannot be opened,
// on a read error, or when the total would exceed kIniMaxFileSize; out may then already hold part
// of the file.
bool ReadWholeFile(const std::string& path, std::string& out) {
  const FileDescriptor file = OpenRegularFile(path);
  if (!file.valid()) return false;
  out.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      // An interrupted read is retried, not treated as an error.
      if (errno == EINTR) continue;
      return false;  // a read error
    }
    if (n == 0) return true;
    // Endless sources (a device, a pipe that never ends) must not exhaust memory.
    if (out.size() + static_cast<std::size_t>(n) > kIniMaxFileSize) return false;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsBlankOrTab(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view TrimBoth(std::string_view text) {
  while (!text.empty() && IsBlankOrTab(text.front())) text.remove_prefix(1);
  return TrimRight(text);
}

// Group indexes by upper-case name while parsing, so that many group lines stay cheap.
using GroupIndex = std::unordered_map<std::string, std::size_t>;

// Returns the index of the group with the same upper-case name, or appends a new group that keeps
// the name as written. So "[Main]" followed later by "[MAIN]" gives one group named "Main" that
// holds the keys of both.
std::size_t GroupNamed(IniReader& reader, GroupIndex& index, std::string_view name) {
  std::string upper = UpperCase(name);
  const auto found = index.find(upper);
  if (found != index.end()) return found->second;
  reader.groups.push_back(IniGroup{std::string(name), upper, {}});
  index.emplace(std::move(upper), reader.groups.size() - 1);
  return reader.groups.size() - 1;
}

// Takes one line without its line end. current is the index of the group that keys go into; it is
// kNone until a group line or the first key.
void ParseLine(std::string_view line, IniReader& reader, GroupIndex& index,
               std::size_t& current) {
  while (!line.empty() && IsBlankOrTab(line.front())) line.remove_prefix(1);
  if (line.empty() || line.front() == ';') return;
  if (line.front() == '[') {
    line.remove_prefix(1);
    const std::size_t close = line.find(']');
    // Without "]" the rest of the line is the name, and text after "]" is dropped ("[a]b" names
    // "a"). Names are not trimmed, so "[ a ]" is the group " a ".
    if (close != std::string_view::npos) line = line.substr(0, close);
    current = GroupNamed(reader, index, line);
    return;
  }
  // A key before any group line creates the empty-named group, only once.
  if (current == IniReader::kNone) current = GroupNamed(reader, index, "");
  std::string_view key = line;
  std::string_view value;
  // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c". Leading blanks are already
  // gone, so the key needs only a right trim.
  const std::size_t equals = line.find('=');
  if (equals != std::string_view::npos) {
    key = line.substr(0, equals);
    value = TrimBoth(line.substr(equals + 1));
  }
  key = TrimRight(key);
  // Duplicate keys are all kept in file order.
  reader.groups[current].entries.push_back(
      IniEntry{std::string(key), std::string(value), UpperCase(key)});
}

// Searches the selected group linearly by upper-case key, so the first of duplicate keys wins.
// Returns nullptr when nothing is selected.
const IniEntry* FindEntry(const IniReader& reader, std::string_view key) {
  if (reader.selected >= reader.groups.size()) return nullptr;
  const std::string upper = UpperCase(key);
  for (const IniEntry& entry : reader.groups[reader.selected].entries)
    if (entry.upper_key == upper) return &entry;
  return nullptr;
}

// Keeps the file's line structure: a line break inside a text would end the line.
std::string OneLine(std::string_view text) {
  // Each CR and each LF becomes one blank, so "a\r\nb" becomes "a" and "b" with two blanks
  // between.
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

void AppendLine(IniWriter& writer, std::string_view line) {
  writer.text.append(line);
  writer.text.append(kLineEnd);
}

void AppendKey(IniWriter& writer, std::string_view key, std::string_view value) {
  std::string line = OneLine(key);
  // Reading trims the blanks on both sides of "=", so the key and value read back without them.
  line += " = ";
  line += OneLine(value);
  AppendLine(writer, line);
}

// Closes the temporary file (if open) and removes it.
void Discard(IniWriter& writer) {
  // Resets the descriptor before unlinking. Clearing temp_path makes a later Discard, such as the
  // destructor's, leave the file system alone.
  writer.fd = FileDescriptor();
  if (!writer.temp_path.empty()) ::unlink(writer.temp_path.c_str());
  writer.temp_path.clear();
  writer.text.clear();
}

}  // namespace

// ---- reading ---------------------------------------------------------------------

IniReader IniParse(std::string_view bytes) {
  std::string text;
  // With the mark, invalid UTF-8 is sanitized; without it, each byte is one ISO 8859-1 character.
  // Either way the parser sees UTF-8.
  if (bytes.substr(0, kBom.size()) == kBom)
    text = SanitizeUtf8(bytes.substr(kBom.size()));
  else
    text = Latin1ToUtf8(bytes);

  IniReader reader;
  GroupIndex index;
  std::size_t current = IniReader::kNone;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      ParseLine(rest, reader, index, current);
      break;
    }
    ParseLine(rest.substr(0, end), reader, index, current);
    std::size_t next = end + 1;
    // CR LF is one line end, while a lone CR or LF each end a line; "a\r\rb" thus has an empty,
    // ignored line between a and b.
    if (rest[end] == '\r' && next < rest.size() && rest[next] == '\n') ++next;
    rest.remove_prefix(next);
  }
  return reader;
}

bool IniOpen(IniReader& reader, const std::string& path) {
  std::string bytes;
  if (path.empty() || !ReadWholeFile(path, bytes)) return false;
  // The reader changes only on success.
  reader = IniParse(bytes);
  return true;
}

bool IniSelectGroup(IniReader& reader, std::string_view name) {
  // Cleared first, so a failed search leaves nothing selected instead of the earlier group.
  reader.selected = IniReader::kNone;
  const std::string upper = UpperCase(name);
  for (std::size_t i = 0; i < reader.groups.size(); ++i) {
    if (reader.groups[i].upper_name == upper) {
      reader.selected = i;
      return true;
    }
  }
  return false;
}

// A present key whose value is not a number gives 0, not fallback.
int64_t IniReadInt(const IniReader& reader, std::string_view key, int64_t fallback) {
  const IniEntry* entry = FindEntry(reader, key);
  return entry ? ParseLeadingInt(entry->value) : fallback;
}

double IniReadFloat(const IniReader& reader, std::string_view key, double fallback) {
  const IniEntry* entry = FindEntry(reader, key);
  return entry ? ParseLeadingDecimal(entry->value) : fallback;
}

std::string IniReadString(const IniReader& reader, std::string_view key,
                          std::string_view fallback) {
  const IniEntry* entry = FindEntry(reader, key);
  return entry ? entry->value : std::string(fallback);
}

const std::vector<IniEntry>& IniGroupEntries(const IniReader& reader) {
  // A reference must be returned, so a static empty vector serves when nothing is selected.
  static const std::vector<IniEntry> kEmpty;
  if (reader.selected >= reader.groups.size()) return kEmpty;
  return reader.groups[reader.selected].entries;
}

int64_t ParseLeadingInt(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  // No blanks are skipped before the sign; values from the reader are already trimmed. A sign
  // alone gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate the magnitude as a negative number, whose range is one larger.
  int64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const int digit = text[i] - '0';
    // Saturates before value * 10 - digit could pass INT64_MIN, and then stays at INT64_MIN for
    // later digits. With value -922337203685477580, digit 8 gives exactly INT64_MIN, while digit 9
    // saturates.
    if (value < (INT64_MIN + digit) / 10) {
      value = INT64_MIN;
    } else {
      value = value * 10 - digit;
    }
  }
  if (negative) return value;
  // INT64_MIN has no positive counterpart, so a positive overflow gives INT64_MAX, while
  // "-9223372036854775808" reads exactly.
  return value == INT64_MIN ? INT64_MAX : -value;
}

double ParseLeadingDecimal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t start = i;
  bool any_digit = false;
  // Decides below whether an out-of-range result is an overflow or an underflow.
  bool nonzero_whole = false;
  while (i < text.size() && IsDigit(text[i])) {
    any_digit = true;
    nonzero_whole = nonzero_whole || text[i] != '0';
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      any_digit = true;
      ++i;
    }
  }
  // A sign or point without digits, such as "-" or ".", gives 0.
  if (!any_digit) return 0.0;

  double value = 0.0;
  // The span starts after the sign because from_chars accepts no "+"; the sign is applied at the
  // end, so "-0" gives -0.0.
  const char* first = text.data() + start;
  const char* last = text.data() + i;
  const auto result = std::from_chars(first, last, value, std::chars_format::fixed);
  // Out of range with a non-zero whole part is an overflow and gives DBL_MAX; otherwise only the
  // fraction is non-zero, and it is too small, so the result is 0.
  if (result.ec == std::errc::result_out_of_range)
    value = nonzero_whole ? DBL_MAX : 0.0;
  else if (result.ec != std::errc())
    value = 0.0;
  return negative ? -value : value;
}

// ---- writing ---------------------------------------------------------------------

IniWriter::IniWriter(IniWriter&& other) noexcept
    : target(std::move(other.target)),
      temp_path(std::exchange(other.temp_path, std::string())),
      fd(std::move(other.fd)),
      text(std::move(other.text)) {}

// This writer's own temporary file is removed before it takes over the other's. Emptying
// other.temp_path keeps other's destructor from unlinking the file taken over.
IniWriter& IniWriter::operator=(IniWriter&& other) noexcept {
  if (this != &other) {
    Discard(*this);
    target = std::move(other.target);
    temp_path = std::exchange(other.temp_path, std::string());
    fd = std::move(other.fd);
    text = std::move(other.text);
  }
  return *this;
}

IniWriter::~IniWriter() { Discard(*this); }

bool IniCreate(IniWriter& writer, const std::string& path) {
  // Any unfinished file of this writer is dropped first.
  Discard(writer);
  if (path.empty()) return false;

  // Replace the file a link points to, not the link.
  writer.target = path;
  // realpath fails for a file that does not exist yet, so a new file keeps the path as given.
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    writer.target = resolved;
    std::free(resolved);
  }

  // The temporary file goes into the target's folder, so the commit's rename stays within one
  // folder.
  writer.fd = CreateTempFileBeside(writer.target, &writer.temp_path);
  if (!writer.fd.valid()) return false;

  // A replaced file keeps its permissions; a new one is private to the user.
  struct stat existing{};
  // Permission bits, including set-id and sticky bits, are copied only from an existing regular
  // file; otherwise the temporary file keeps the mode it was created with.
  if (::stat(writer.target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    ::fchmod(writer.fd.get(), existing.st_mode & 07777);

  // Writing the mark first makes every written file read back as UTF-8.
  writer.text.assign(kBom);
  writer.text.append(kLineEnd);
  return true;
}

void IniWriteGroup(IniWriter& writer, std::string_view name) {
  AppendLine(writer, "[" + OneLine(name) + "]");
}

void IniWriteInt(IniWriter& writer, std::string_view key, int64_t value) {
  AppendKey(writer, key, std::to_string(value));
}

void IniWriteFloat(IniWriter& writer, std::string_view key, double value) {
  // Fixed notation of DBL_MAX needs 309 whole digits plus sign, point and six decimals, which fits
  // in 400 bytes.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  const std::string_view written =
      result.ec == std::errc() ? std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer))
                               : std::string_view("0.000000");
  AppendKey(writer, key, written);
}

void IniWriteString(IniWriter& writer, std::string_view key, std::string_view value) {
  AppendKey(writer, key, value);
}

void IniWriteComment(IniWriter& writer, std::string_view text) {
  AppendLine(writer, "; " + OneLine(text));
}

// Without an open temporary file (IniCreate failed, was not called, or the writer is already
// closed), the writer is only reset.
bool IniClose(IniWriter& writer) {
  if (!writer.fd.valid()) {
    Discard(writer);
    return false;
  }
  // Both steps remove the temporary file when they fail.
  const bool ok = FillTempFile(std::move(writer.fd), writer.text.data(), writer.text.size(), writer.temp_path) &&
                  CommitOutput(writer.temp_path, writer.target);
  // Cleared so that Discard unlinks nothing. On success the temporary file has become the target;
  // on failure the failing step has already removed it.
  writer.temp_path.clear();
  Discard(writer);
  return ok;
}

}  // namespace pictavon
