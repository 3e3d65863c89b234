/*
 * Wraps POSIX calls for files, folders and path texts. OpenRegularFile is the way in for reading
 * whole files: it checks the status by path, opens without waiting, checks the status again
 * through the descriptor and only then turns blocking reads back on. ReadTextLines reads list
 * files through it. The status queries each make their own stat call, so their answers describe
 * the path only at the moment of the call. FolderPart, FilePart and ExtensionPart work on "/"
 * alone and never touch the file system.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/utf.h"

namespace pictavon {

namespace {

// Lets unique_ptr close the DIR on every return path of ListFolder.
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this check a self-move would close fd_ and then take the closed number back from
  // itself.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

FileDescriptor OpenRegularFile(const std::string& path, std::string* why) {
  const auto fail = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return FileDescriptor();
  };
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return fail(std::string("cannot open the file: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return fail(std::string("cannot open the file: ") + std::strerror(errno));
  // The path may have changed between stat and open, so the status is checked again on what was
  // actually opened.
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("not a regular file");
  // Removes only O_NONBLOCK and keeps the other status flags; a failure here gives up the
  // descriptor rather than hand out a non-blocking one.
  const int flags = fcntl(file.get(), F_GETFL);
  if (flags < 0 || fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return fail(std::string("cannot read the file: ") + std::strerror(errno));
  return file;
}

int64_t FileSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<LocalSeconds> FileModTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  // Only whole seconds are kept; the nanoseconds of st_mtim are dropped.
  return ToLocalSeconds(st.st_mtim.tv_sec);
}

bool SetFileModTime(const std::string& path, LocalSeconds when) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = FromLocalSeconds(when);
  // The new time is whole seconds. Flags 0 make a link's target change, not the link.
  times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool CreateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  // An existing path counts as success only when it is a folder; a file of that name gives false.
  return errno == EEXIST && IsFolder(path);
}

std::vector<DirEntry> ListFolder(const std::string& folder) {
  std::vector<DirEntry> entries;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return entries;
  const std::string base = EnsureTrailingSlash(folder);
  while (const dirent* e = readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_folder = false;
    // DT_DIR is taken as given. An unknown type or a link is checked with stat, which follows
    // links, so a link to a folder counts as a folder. Other types count as files.
    if (e->d_type == DT_DIR) {
      is_folder = true;
    } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      is_folder = IsFolder(base + name);
    }
    entries.push_back({name, is_folder});
  }
  return entries;
}

bool IsListFileName(std::string_view path) {
  const std::string ext = AsciiLower(ExtensionPart(path));
  return ext == "txt" || ext == "lst";
}

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  const FileDescriptor file = OpenRegularFile(path);
  if (!file.valid()) return false;
  std::string current;
  bool first = true;
  bool pending_cr = false;
  char buf[65536];
  int64_t total = 0;
  for (;;) {
    const ssize_t got = read(file.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    total += got;
    // The running total is checked after each read, so a file that grows while it is read is also
    // refused, and no partial list is left behind.
    if (total > kMaxListFileBytes) {
      lines.clear();
      return false;
    }
    const auto n = static_cast<size_t>(got);
    size_t i = 0;
    // The mark is looked for only at the start of the first read, and only when that read returned
    // at least three bytes.
    if (first) {
      first = false;
      if (n >= 3 && static_cast<unsigned char>(buf[0]) == 0xEF &&
          static_cast<unsigned char>(buf[1]) == 0xBB && static_cast<unsigned char>(buf[2]) == 0xBF)
        i = 3;
    }
    for (; i < n; ++i) {
      const char c = buf[i];
      // pending_cr survives from one read to the next, so a CR at the end of one buffer and an LF
      // at the start of the next make one line end. For example, "a\r\nb" gives "a" and "b", while
      // "a\r\r" gives "a" and "".
      if (pending_cr) {
        pending_cr = false;
        if (c == '\n') continue;
      }
      if (c == '\r' || c == '\n') {
        lines.push_back(SanitizeUtf8(current));
        current.clear();
        pending_cr = (c == '\r');
      } else {
        current.push_back(c);
      }
    }
  }
  // A last line with no line end is kept, and a file ending in a line end adds no empty line. An
  // empty file gives true with no lines.
  if (!current.empty()) lines.push_back(SanitizeUtf8(current));
  return true;
}

std::string EnsureTrailingSlash(std::string_view folder) {
  std::string out(folder);
  // An empty text becomes "/".
  if (out.empty() || out.back() != '/') out.push_back('/');
  return out;
}

std::string FolderPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  // For "a/b.c" this gives "a/", FilePart gives "b.c" and ExtensionPart gives "c". ".bashrc" has
  // the extension "bashrc", and "x." has "".
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string FilePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtensionPart(std::string_view path) {
  const std::string name = FilePart(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ProgramFolder() {
  char buf[PATH_MAX + 1];
  // readlink does not add a terminator, so only its returned length n is used. On failure the
  // current folder stands in.
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return CurrentFolder();
  return FolderPart(std::string_view(buf, static_cast<size_t>(n)));
}

std::string CurrentFolder() {
  char buf[PATH_MAX + 1];
  // When the working folder cannot be read, the result is "/".
  if (getcwd(buf, sizeof buf) == nullptr) return "/";
  return EnsureTrailingSlash(buf);
}

}  // namespace pictavon
