#include "input/input_list.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/formats.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace pictavon {

namespace {

std::function<void(const std::string&)>& InputAddedHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// True when path itself is a symbolic link (whatever it points to).
bool IsSymbolicLink(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::symlink;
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

int32_t WalkBelow(const std::string& folder, int depth, const Settings& settings, ConversionState& state,
                  InputListMap& list, VisitedFolders& visited);

// Adds one folder entry found by a listing: files one by one, real folders by a walk.
// A link to a folder is left alone, so the walk stays inside the real tree.
int32_t AddEntry(const std::string& folder, const DirEntry& entry, int depth, const Settings& settings,
                 ConversionState& state, InputListMap& list, VisitedFolders& visited) {
  const std::string path = folder + entry.name;
  if (!entry.is_folder) return AddInputFile(path, settings, state, list) ? 1 : 0;
  if (IsSymbolicLink(path)) return 0;
  return WalkBelow(EnsureTrailingSlash(path), depth, settings, state, list, visited);
}

int32_t WalkBelow(const std::string& folder, int depth, const Settings& settings, ConversionState& state,
                  InputListMap& list, VisitedFolders& visited) {
  if (depth > kMaxFolderDepth) return 0;
  const std::string base = EnsureTrailingSlash(folder);
  struct stat st {};
  if (stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  if (!visited.insert({st.st_dev, st.st_ino}).second) return 0;
  int32_t added = 0;
  for (const DirEntry& entry : ListFolder(base))
    added += AddEntry(base, entry, depth + 1, settings, state, list, visited);
  return added;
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
  VisitedFolders visited;
  return WalkBelow(folder, 0, settings, state, list, visited);
}

void ScanInputFolder(const Settings& settings, ConversionState& state, InputListMap& list,
                     ProgressState& progress) {
  // An empty input folder lists the current directory, with paths relative to it.
  const std::string base = state.input_base.empty() ? std::string() : EnsureTrailingSlash(state.input_base);
  int32_t added = 0;
  int32_t position = 0;
  VisitedFolders visited;
  struct stat st {};
  if (stat(base.empty() ? "." : base.c_str(), &st) == 0) visited.insert({st.st_dev, st.st_ino});
  const std::vector<DirEntry> entries = ListFolder(base);
  for (const DirEntry& entry : entries) {
    if (!progress.running) break;
    PublishProcessed(progress, ++position);
    added += AddEntry(base, entry, 1, settings, state, list, visited);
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

}  // namespace pictavon
