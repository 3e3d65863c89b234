#include "ui/theme.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "platform/files.h"
#include "ui/image_maps.h"

namespace pictavon {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of needle in text at or after from, ignoring ASCII letter case; npos when absent.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < needle.size() && LowerAscii(text[i + j]) == LowerAscii(needle[j])) ++j;
    if (j == needle.size()) return i;
  }
  return std::string_view::npos;
}

// A regular file within kMaxThemeArchiveBytes. A larger one is neither listed nor kept
// as the chosen theme, since none of its pictures would ever be loaded.
bool IsThemeArchiveFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxThemeArchiveBytes;
}

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

struct DirClose {
  void operator()(DIR* d) const { closedir(d); }
};

enum class ReadResult { kOk, kTooLong, kFailed };

// One theme archive open for reading, walked entry by entry. The descriptor outlives the
// libarchive handle, which reads through it and does not close it.
class ThemeArchive {
 public:
  // Opens path when it is a regular file of 1 byte to kMaxThemeArchiveBytes holding a zip
  // archive. The file is checked before it is opened and opened without waiting, so a FIFO
  // never blocks.
  bool Open(const std::string& path) {
    file_ = OpenRegularFile(path);
    if (!file_.valid()) return false;
    struct stat st {};
    if (fstat(file_.get(), &st) != 0 || st.st_size <= 0 || st.st_size > kMaxThemeArchiveBytes) return false;
    reader_.reset(archive_read_new());
    if (!reader_) return false;
    // Only the reader that trusts the central directory: it skips an unwanted entry by
    // seeking past it instead of unpacking it to find its end.
    if (archive_read_support_format_zip_seekable(reader_.get()) != ARCHIVE_OK) return false;
    return archive_read_open_fd(reader_.get(), file_.get(), 64 * 1024) == ARCHIVE_OK;
  }

  // Calls visit(name) for each of the first kMaxThemeEntriesWalked entries until it
  // returns false. Stops at the first entry header that cannot be read.
  template <class Visit>
  void Walk(Visit&& visit) {
    for (int walked = 0; walked < kMaxThemeEntriesWalked; ++walked) {
      archive_entry* entry = nullptr;
      const int r = archive_read_next_header(reader_.get(), &entry);
      if (r == ARCHIVE_EOF || r < ARCHIVE_WARN || entry == nullptr) return;
      if (r == ARCHIVE_RETRY) continue;
      const char* name = archive_entry_pathname(entry);
      if (name == nullptr) name = archive_entry_pathname_utf8(entry);
      if (name == nullptr) continue;
      if (!visit(std::string_view(name))) return;
    }
  }

  // Unpacks the current entry into out, at most limit + 1 bytes whatever its declared
  // size. kTooLong when it holds more than limit bytes; with stop_at_limit the first limit
  // bytes are taken instead and the rest is never unpacked.
  ReadResult Read(size_t limit, bool stop_at_limit, std::vector<uint8_t>& out) {
    out.clear();
    const size_t room = stop_at_limit ? limit : limit + 1;
    uint8_t chunk[16 * 1024];
    while (out.size() < room) {
      const size_t want = std::min(sizeof chunk, room - out.size());
      const la_ssize_t got = archive_read_data(reader_.get(), chunk, want);
      if (got < 0) return ReadResult::kFailed;
      if (got == 0) return ReadResult::kOk;
      out.insert(out.end(), chunk, chunk + got);
    }
    return (out.size() > limit) ? ReadResult::kTooLong : ReadResult::kOk;
  }

 private:
  FileDescriptor file_;
  std::unique_ptr<archive, ArchiveFree> reader_;
};

// The text of the first entry named "theme.cfg" that holds data: at most limit bytes, up
// to the first zero byte. Empty when there is none or it cannot be unpacked.
std::string ReadConfigText(ThemeArchive& archive, size_t limit) {
  std::string text;
  std::vector<uint8_t> bytes;
  archive.Walk([&](std::string_view name) {
    if (name != "theme.cfg") return true;
    if (archive.Read(limit, true, bytes) != ReadResult::kOk) {
      bytes.clear();
      return false;
    }
    return bytes.empty();  // an empty entry is passed over, as if it were not there
  });
  for (const uint8_t b : bytes) {
    if (b == 0) break;
    text.push_back(static_cast<char>(b));
  }
  return text;
}

std::string DisplayNameOfArchive(const std::string& path, const std::string& id) {
  ThemeArchive archive;
  if (!archive.Open(path)) return id;
  return ThemeConfigValue(ReadConfigText(archive, kThemeNameBufferBytes), "Theme", "Name");
}

bool ValidId(const std::string& id) {
  return !id.empty() && id.find('/') == std::string::npos && id.find('\0') == std::string::npos;
}

// The ids of the theme archives of one folder, in byte order, at most kMaxThemesPerFolder.
std::set<std::string> FolderThemeIds(const std::string& folder) {
  std::set<std::string> ids;
  const std::unique_ptr<DIR, DirClose> dir(opendir(folder.c_str()));
  if (!dir) return ids;
  constexpr std::string_view kExtension = ".zip";
  while (const dirent* item = readdir(dir.get())) {
    const std::string_view name(item->d_name);
    if (name.size() <= kExtension.size() || !name.ends_with(kExtension)) continue;
    if (!IsThemeArchiveFile(folder + std::string(name))) continue;
    ids.emplace(name.substr(0, name.size() - kExtension.size()));
    if (ids.size() > kMaxThemesPerFolder) ids.erase(std::prev(ids.end()));
  }
  return ids;
}

}  // namespace

int ToolbarIconSize(int ui_size) {
  switch (ui_size) {
    case 0: return 16;
    case 1: return 24;
    case 2: return 32;
    case 3: return 48;
    case 4: return 64;
    default: return 16;
  }
}

std::vector<std::string> ThemeFolders() {
  const std::string program = ProgramFolder();
  return {program + "gfx/", program + "../share/pictavon/gfx/"};
}

void ListThemes(ThemeList& list) { ListThemes(list, ThemeFolders()); }

void ListThemes(ThemeList& list, const std::vector<std::string>& folders) {
  list.names.Clear();
  list.last_listed.clear();
  for (const std::string& given : folders) {
    const std::string folder = EnsureTrailingSlash(given);
    for (const std::string& id : FolderThemeIds(folder)) {
      if (list.names.Find(id) != nullptr) continue;
      list.names.Set(id, DisplayNameOfArchive(folder + id + ".zip", id));
      list.last_listed = id;
    }
  }
}

std::string ThemeArchivePath(const std::string& id) { return ThemeArchivePath(id, ThemeFolders()); }

std::string ThemeArchivePath(const std::string& id, const std::vector<std::string>& folders) {
  if (!ValidId(id)) return {};
  for (const std::string& folder : folders) {
    const std::string path = EnsureTrailingSlash(folder) + id + ".zip";
    if (IsThemeArchiveFile(path)) return path;
  }
  return {};
}

std::string ThemeDisplayName(const std::string& id) { return ThemeDisplayName(id, ThemeFolders()); }

std::string ThemeDisplayName(const std::string& id, const std::vector<std::string>& folders) {
  const std::string path = ThemeArchivePath(id, folders);
  return path.empty() ? id : DisplayNameOfArchive(path, id);
}

std::string ThemeConfigValue(std::string_view text, std::string_view section, std::string_view key) {
  constexpr auto npos = std::string_view::npos;
  const size_t a = FindNoCase(text, "[" + std::string(section) + "]", 0);
  if (a == npos) return {};
  size_t e = text.find('[', a + 1);
  if (e == npos) e = text.size();
  const size_t b = FindNoCase(text, "\r\n" + std::string(key), a);
  if (b == npos || b <= a || b >= e) return {};
  const size_t c = text.find("\r\n", b + 2);
  if (c == npos) return {};
  std::string_view line = text.substr(b, c - b);
  const size_t first = line.find('=');
  if (first == npos) return {};
  std::string_view value = line.substr(first + 1);
  value = value.substr(0, value.find('='));
  constexpr std::string_view kSpace = " \t\r\n";
  const size_t start = value.find_first_not_of(kSpace);
  if (start == npos) return {};
  const size_t end = value.find_last_not_of(kSpace);
  return std::string(value.substr(start, end - start + 1));
}

bool PngSizeWithin(std::span<const uint8_t> png, int max_side, int* width, int* height) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static constexpr uint8_t kHeader[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  if (png.size() < 24) return false;
  for (size_t i = 0; i < 8; ++i)
    if (png[i] != kSignature[i] || png[8 + i] != kHeader[i]) return false;
  const auto be32 = [&](size_t at) {
    return (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) |
           uint32_t{png[at + 3]};
  };
  const uint32_t w = be32(16);
  const uint32_t h = be32(20);
  if (max_side < 1 || w < 1 || h < 1 || w > static_cast<uint32_t>(max_side) || h > static_cast<uint32_t>(max_side))
    return false;
  if (width != nullptr) *width = static_cast<int>(w);
  if (height != nullptr) *height = static_cast<int>(h);
  return true;
}

int LoadThemeImages(Settings& settings, const ThemeList& list, bool buttons, bool menu, bool toolbar,
                    const ThemeImageSink& sink) {
  return LoadThemeImages(settings, list, buttons, menu, toolbar, sink, ThemeFolders());
}

int LoadThemeImages(Settings& settings, const ThemeList& list, bool buttons, bool menu, bool toolbar,
                    const ThemeImageSink& sink, const std::vector<std::string>& folders) {
  std::string path = ThemeArchivePath(settings.ui_theme, folders);
  if (path.empty() && !list.names.Empty() && !list.last_listed.empty()) {
    settings.ui_theme = list.last_listed;
    path = ThemeArchivePath(settings.ui_theme, folders);
  }
  if (path.empty()) return 0;

  // First pass: theme.cfg, which names the entries.
  std::string config;
  {
    ThemeArchive archive;
    if (!archive.Open(path)) return 0;
    config = ReadConfigText(archive, kMaxThemeConfigBytes);
  }

  // Entry name -> the image numbers it serves, buttons first, then menu, then tool bar.
  std::map<std::string, std::vector<int32_t>, std::less<>> wanted;
  const auto want = [&](const ImageMap& map, std::string_view section, int size) {
    map.ForEach([&](const std::string& key, const int32_t& number) {
      std::string entry = ThemeConfigValue(config, section, key);
      if (FindNoCase(entry, ".png", 0) == std::string::npos) entry = key + "_" + std::to_string(size) + ".png";
      wanted[entry].push_back(number);
    });
  };
  if (buttons) want(ButtonImages(), "Buttons", 16);
  if (menu) want(MenuImages(), "Icons", 16);
  if (toolbar) want(ToolbarImages(), "Icons", ToolbarIconSize(settings.ui_size));
  if (wanted.empty()) return 0;

  // Second pass: the first entry of each wanted name that holds data. Only that one is
  // unpacked, whatever comes of it, so duplicates cannot multiply the work.
  ThemeArchive archive;
  if (!archive.Open(path)) return 0;
  int taken = 0;
  size_t remaining = wanted.size();
  std::vector<uint8_t> bytes;
  archive.Walk([&](std::string_view name) {
    const auto it = wanted.find(name);
    if (it == wanted.end()) return true;
    const ReadResult read = archive.Read(kMaxThemeImageBytes, false, bytes);
    if (read == ReadResult::kOk && bytes.empty()) return true;  // an empty entry is not there
    if (read == ReadResult::kOk && PngSizeWithin(bytes, kMaxThemeImageSide)) {
      for (const int32_t number : it->second)
        if (sink(number, std::span<const uint8_t>(bytes))) ++taken;
    }
    wanted.erase(it);
    return --remaining > 0;
  });
  return taken;
}

}  // namespace pictavon
