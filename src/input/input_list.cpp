#include "input/input_list.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "engine/formats.h"
#include "platform/atomic_output.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace pictavon {

namespace {

std::function<void(const std::string&)>& InputAddedHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}


// While the face asks whether to stop, the thread takes no further item.
void HoldWhilePaused(const ProgressState& progress) {
  while (progress.paused && progress.running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void PublishProcessed(ProgressState& progress, int32_t count) {
  std::lock_guard<std::mutex> guard(progress.lock);
  progress.processed_count = count;
}

void AddResult(ProgressState& progress, int32_t added) {
  std::lock_guard<std::mutex> guard(progress.lock);
  progress.result_count += added;
}

// The folders a walk has entered, by device and inode: a folder reached a second time
// (a bind mount of a folder inside itself, or a path that names a folder above it) is
// not listed again, so no tree can make the walk endless.
using FolderIdentity = std::pair<dev_t, ino_t>;
using VisitedFolders = std::set<FolderIdentity>;

struct OpenDirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The entries of the folder open at fd, other than "." and "..". A link counts as a
// file when it leads to a file; a link to a folder is left out, so the walk stays
// inside the real tree.
std::vector<DirEntry> ListOpenFolder(int fd) {
  std::vector<DirEntry> entries;
  const int listing = dup(fd);
  if (listing < 0) return entries;
  std::unique_ptr<DIR, OpenDirCloser> dir(fdopendir(listing));
  if (!dir) {
    close(listing);
    return entries;
  }
  while (const dirent* e = readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat own {};
      if (fstatat(fd, e->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
      struct stat target {};
      if (S_ISLNK(own.st_mode) && fstatat(fd, e->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode)) continue;
      is_folder = S_ISDIR(own.st_mode);
    }
    entries.push_back({name, is_folder});
  }
  return entries;
}

// Adds the files of the folder open at fd, whose path is folder (ending with "/"), and
// walks its folders through their handles: a path longer than the system takes in one
// piece is still walked, and its files are added under their full paths (they then
// fail, with the reason, when they are read).
int32_t WalkOpenFolder(const FileDescriptor& fd, const std::string& folder, int depth, const Settings& settings,
                       ConversionState& state, InputListMap& list, VisitedFolders& visited) {
  if (depth > kMaxFolderDepth) return 0;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  if (!visited.insert({st.st_dev, st.st_ino}).second) return 0;
  int32_t added = 0;
  for (const DirEntry& entry : ListOpenFolder(fd.get())) {
    const std::string path = folder + entry.name;
    if (!entry.is_folder) {
      added += AddInputFile(path, settings, state, list) ? 1 : 0;
      continue;
    }
    const FileDescriptor child(openat(fd.get(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (child.valid()) added += WalkOpenFolder(child, path + "/", depth + 1, settings, state, list, visited);
  }
  return added;
}

FileDescriptor OpenFolder(const std::string& folder) {
  return FileDescriptor(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A list line naming a path cannot hold control characters: the system would cut the
// path at a NUL byte, and no other control character belongs in a path typed or
// exported into a list.
bool HoldsControlCharacter(std::string_view line) {
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

void SetInputAddedHook(std::function<void(const std::string& path)> hook) {
  InputAddedHook() = std::move(hook);
}

bool IsAcceptedInput(std::string_view ext) {
  for (const std::string& accepted : AcceptedInputExtensions())
    if (accepted == ext) return true;
  return false;
}

std::string RelativeSubfolder(std::string_view path, std::string_view base) {
  if (base.empty() || path.empty()) return {};
  const std::string folder = FolderPart(path);
  const std::string base_folder = EnsureTrailingSlash(base);
  if (folder.size() < base_folder.size() || folder.compare(0, base_folder.size(), base_folder) != 0)
    return {};
  return folder.substr(base_folder.size());
}

bool AddInputFile(const std::string& path, const Settings& /*settings*/, ConversionState& state,
                  InputListMap& list) {
  // Only a file that reads as empty is refused here; a missing path fails when loaded.
  if (FileSize(path) == 0) return false;
  if (!IsAcceptedInput(LowerCase(ExtensionPart(path)))) return false;
  if (const InputItem* item = list.Find(path); item != nullptr && item->present == 1) return false;
  list.Set(path, InputItem{1, RelativeSubfolder(path, state.input_base)});
  if (!state.console_mode && InputAddedHook()) InputAddedHook()(path);
  return true;
}

int32_t WalkFolder(const std::string& folder, const Settings& settings, ConversionState& state,
                   InputListMap& list) {
  // The system would cut a path at a NUL byte and open another folder than named.
  if (folder.find('\0') != std::string::npos) return 0;
  VisitedFolders visited;
  const FileDescriptor fd = OpenFolder(folder);
  if (!fd.valid()) return 0;
  return WalkOpenFolder(fd, EnsureTrailingSlash(folder), 0, settings, state, list, visited);
}

void ScanInputFolder(const Settings& settings, ConversionState& state, InputListMap& list,
                     ProgressState& progress) {
  // An empty input folder lists the current directory, with paths relative to it.
  const std::string base = state.input_base.empty() ? std::string() : EnsureTrailingSlash(state.input_base);
  int32_t added = 0;
  int32_t position = 0;
  VisitedFolders visited;
  const FileDescriptor fd = OpenFolder(base);
  struct stat st {};
  if (fd.valid() && fstat(fd.get(), &st) == 0) visited.insert({st.st_dev, st.st_ino});
  const std::vector<DirEntry> entries = fd.valid() ? ListOpenFolder(fd.get()) : std::vector<DirEntry>{};
  for (const DirEntry& entry : entries) {
    HoldWhilePaused(progress);
    if (!progress.running) break;
    PublishProcessed(progress, ++position);
    const std::string path = base + entry.name;
    if (!entry.is_folder) {
      added += AddInputFile(path, settings, state, list) ? 1 : 0;
      continue;
    }
    const FileDescriptor child(openat(fd.get(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (child.valid()) added += WalkOpenFolder(child, path + "/", 1, settings, state, list, visited);
  }
  AddResult(progress, added);
}

void ReadListFile(const Settings& settings, ConversionState& state, InputListMap& list,
                  ProgressState& progress) {
  int32_t added = 0;
  int32_t count = 0;
  std::vector<std::string> lines;
  if (ReadTextLines(state.current_file, lines)) {
    for (const std::string& line : lines) {
      HoldWhilePaused(progress);
      if (!progress.running) break;
      const std::string path = TrimBlanks(line);
      if (path.empty() || HoldsControlCharacter(path) || !FileExists(path)) continue;
      PublishProcessed(progress, ++count);
      if (IsFolder(path))
        added += WalkFolder(EnsureTrailingSlash(path), settings, state, list);
      else if (AddInputFile(path, settings, state, list))
        ++added;
    }
  }
  AddResult(progress, added);
}

bool PushRecentOutFolder(Settings& settings, const std::string& folder) {
  if (folder.empty()) return false;
  const int n = settings.out_folders_number;
  const std::string folder_upper = UpperCase(folder);
  std::string updated = folder;
  int kept = 1;
  for (int i = 0; i < n; ++i) {
    const std::string entry = RecentOutFolderAt(settings, i);
    if (entry.empty() || kept > n - 1 || UpperCase(entry) == folder_upper) continue;
    updated += '\t';
    updated += entry;
    ++kept;
  }
  settings.recent_out_folders = std::move(updated);
  return true;
}

std::string RecentOutFolderAt(const Settings& settings, int index) {
  if (index < 0) return {};
  const std::string_view list = settings.recent_out_folders;
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const size_t tab = list.find('\t', start);
    if (tab == std::string_view::npos) return {};
    start = tab + 1;
  }
  const size_t end = list.find('\t', start);
  return TrimBlanks(list.substr(start, end == std::string_view::npos ? list.npos : end - start));
}

namespace {

// The process's file mode creation mask, read without changing it (umask() would set it
// for every thread for a moment); 022 when the system does not say.
mode_t CurrentUmask() {
  const FileDescriptor fd(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (fd.valid()) {
    char text[4096];
    const ssize_t got = read(fd.get(), text, sizeof text - 1);
    if (got > 0) {
      text[got] = '\0';
      if (const char* line = std::strstr(text, "\nUmask:")) {
        char* end = nullptr;
        const unsigned long mask = std::strtoul(line + 7, &end, 8);
        if (end != line + 7) return static_cast<mode_t>(mask & 0777);
      }
    }
  }
  return 022;
}

}  // namespace

void WriteListFile(const std::string& path, const std::vector<std::string>& rows, ProgressState& progress,
                   std::string* error) {
  std::string text = "\xEF\xBB\xBF";
  int32_t taken = 0;
  for (const std::string& row : rows) {
    HoldWhilePaused(progress);
    if (!progress.running) break;
    PublishProcessed(progress, ++taken);
    text += row;
    text += "\r\n";
  }
  int32_t written = 0;
  if (taken == static_cast<int32_t>(rows.size())) {
    SaveError why;
    std::string temp_path;
    FileDescriptor fd = CreateTempFileBeside(path, &temp_path, &why);
    // The temporary file is private to the user; the list gets the mode any new file of
    // the user's gets (the umask's), and a replaced list keeps its own.
    if (fd.valid()) {
      struct stat existing {};
      const mode_t mode = stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                              ? existing.st_mode & 07777
                              : 0666 & ~CurrentUmask();
      fchmod(fd.get(), mode);
    }
    if (fd.valid() && FillTempFile(std::move(fd), text.data(), text.size(), temp_path, &why) &&
        CommitOutput(temp_path, path, &why)) {
      written = taken;
    } else if (error) {
      *error = why.message;
    }
  }
  AddResult(progress, written);
}

int64_t CountLineFeeds(const std::string& path) {
  const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return 0;
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  std::vector<char> block(65536);
  int64_t count = 0;
  for (;;) {
    const ssize_t got = read(fd.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) count += block[static_cast<size_t>(i)] == '\n' ? 1 : 0;
  }
  return count;
}

}  // namespace pictavon
