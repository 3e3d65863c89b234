// Paths and files. The folder separator is "/" and folder texts end with "/".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace pictavon {

// Owns an open file descriptor and closes it unless Release() took it back.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Opens path for reading only when it names a regular file (links followed). A FIFO,
// a device, a socket or a folder is refused from its status, before any open, and the
// open itself does not wait (a FIFO put in place meanwhile is seen by its descriptor),
// so nothing blocks waiting for a writer or reads an endless stream. The descriptor
// returned reads in blocking mode. Invalid, with a reason in *why, otherwise.
FileDescriptor OpenRegularFile(const std::string& path, std::string* why = nullptr);

// Size in bytes, or -1 when the path does not exist or cannot be read. A folder gives -1.
int64_t FileSize(const std::string& path);
bool FileExists(const std::string& path);
bool IsFolder(const std::string& path);

// Modification time as local seconds; nullopt when the path does not exist.
std::optional<LocalSeconds> FileModTime(const std::string& path);
// Sets only the modification time; the access time is left alone.
bool SetFileModTime(const std::string& path, LocalSeconds when);

bool RenameFile(const std::string& from, const std::string& to);
bool DeleteFile(const std::string& path);
// Creates one folder level; true when it exists afterwards.
bool CreateFolder(const std::string& path);

struct DirEntry {
  std::string name;
  bool is_folder = false;
};
// Entries of a folder other than "." and "..", in the system's listing order.
// An unreadable folder gives an empty list.
std::vector<DirEntry> ListFolder(const std::string& folder);

// An input named .txt or .lst (any letter case) is a list of paths.
bool IsListFileName(std::string_view path);

// The largest list file read: 64 MiB, about a million paths. The lines are held in
// memory, so a larger file is refused rather than read.
inline constexpr int64_t kMaxListFileBytes = int64_t{64} << 20;

// Reads a text file line by line. A UTF-8 byte-order mark is skipped; CR LF, LF and
// CR end a line; invalid UTF-8 is replaced. False when the file cannot be opened or read,
// is not a regular file, or holds more than kMaxListFileBytes (also when it grows past
// them while it is read).
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);

// Path texts.
std::string EnsureTrailingSlash(std::string_view folder);
// Everything up to and including the last "/", or "" when there is none.
std::string FolderPart(std::string_view path);
// The last path component.
std::string FilePart(std::string_view path);
// Text after the last dot of the last component, or "" when there is none.
std::string ExtensionPart(std::string_view path);

// Folder of the running executable, ending with "/".
std::string ProgramFolder();
// Current working directory, ending with "/".
std::string CurrentFolder();

}  // namespace pictavon
