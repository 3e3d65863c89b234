/*
 * Writes output files all-or-nothing: the bytes go into a temporary file, which is written,
 * flushed and closed, and CommitOutput then renames it onto the final name and flushes the folder.
 * CreateTempFile makes the temporary file by exclusive create, and CreateTempFileBeside makes one
 * with a fresh mkostemp name. For files that a library fills by name, ClaimTempFile reserves the
 * name, then FinishTempFile or CommitTempFile checks the size before the same rename. A function
 * that fails once the temporary file exists removes it. Every failure is reported through
 * SetSaveError, which accepts a null SaveError.
 */
#include "platform/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace pictavon {

namespace {

// Builds messages such as "Cannot flush out.png: No space left on device" from the action, the
// path and the errno text.
std::string Describe(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

// Flushes a folder's entries so that a finished rename survives a power loss. The
// file itself is already on the disk; a folder that cannot be flushed is not an error.
void SyncFolder(const std::string& file_path) {
  std::string folder = FolderPart(file_path);
  if (folder.empty()) folder = ".";
  // O_DIRECTORY makes the open fail on anything but a folder; the result of fsync is not checked,
  // in line with the comment above.
  FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) fsync(fd.get());
}

// Flushes and closes fd; false (with *err filled) when either fails.
bool SyncAndClose(FileDescriptor& fd, const std::string& path, SaveError* err) {
  if (fsync(fd.get()) != 0) {
    // errno is copied first, because building the message calls strerror and allocates strings,
    // and either may change errno.
    const int error = errno;
    SetSaveError(err, error, Describe("Cannot flush", path, error));
    return false;
  }
  // close() is not retried: on Linux the descriptor is gone even when it reports EINTR.
  if (close(fd.Release()) != 0) {
    const int error = errno;
    SetSaveError(err, error, Describe("Cannot close", path, error));
    return false;
  }
  return true;
}

bool RenameOnto(const std::string& temp_path, const std::string& final_path, SaveError* err) {
  // rename swaps the name in one step, so readers see either the old output or the new one, never
  // a mix; both paths must lie on one file system.
  if (rename(temp_path.c_str(), final_path.c_str()) != 0) {
    const int error = errno;
    SetSaveError(err, error, Describe("Cannot rename " + temp_path + " to", final_path, error));
    return false;
  }
  // The folder is flushed only after a successful rename, and a failed flush does not turn the
  // commit into a failure.
  SyncFolder(final_path);
  return true;
}

}  // namespace

void SetSaveError(SaveError* err, int errno_value, std::string message) {
  // A null err simply drops the report, so every function here may be called without a SaveError.
  if (err == nullptr) return;
  err->errno_value = errno_value;
  err->message = std::move(message);
}

namespace {

// Creates the temporary file, which must not exist yet: a name that is taken belongs
// to someone else and is never written over.
FileDescriptor CreateTempFile(const std::string& temp_path, SaveError* err) {
  if (temp_path.empty()) {
    SetSaveError(err, EINVAL, "No output path");
    return FileDescriptor();
  }
  // O_EXCL makes open fail with EEXIST when anything already has that name; the 0666 mode is
  // narrowed by the process umask.
  FileDescriptor fd(open(temp_path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    const int error = errno;
    SetSaveError(err, error, Describe("Cannot create", temp_path, error));
  }
  return fd;
}

}  // namespace

bool WriteTempFile(const void* data, size_t size, const std::string& temp_path, SaveError* err) {
  FileDescriptor fd = CreateTempFile(temp_path, err);
  if (!fd.valid()) return false;
  return FillTempFile(std::move(fd), data, size, temp_path, err);
}

FileDescriptor CreateTempFileBeside(const std::string& final_path, std::string* temp_path, SaveError* err) {
  if (final_path.empty()) {
    SetSaveError(err, EINVAL, "No output path");
    return FileDescriptor();
  }
  // The temporary name sits in the final file's folder behind a leading dot, and mkostemp replaces
  // the trailing six X characters with characters that make the name unused.
  const std::string pattern = FolderPart(final_path) + "." + FilePart(final_path) + ".XXXXXX";
  // mkostemp rewrites the template in place, so it needs a writable, NUL-terminated copy rather
  // than the const string.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  FileDescriptor fd(mkostemp(name.data(), O_CLOEXEC));
  if (!fd.valid()) {
    const int error = errno;
    // On failure the message names the pattern, and *temp_path is left unchanged.
    SetSaveError(err, error, Describe("Cannot create", pattern, error));
    return fd;
  }
  *temp_path = name.data();
  return fd;
}

namespace {

// Writes all size bytes at data to fd; false (with *err filled) when the system refuses.
bool WriteAll(int fd, const void* data, size_t size, const std::string& temp_path, SaveError* err) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t written = 0;
  // write may accept fewer bytes than asked: with size 10000 and a first return of 4096, the next
  // call starts at byte 4096 with 5904 left. An EINTR simply retries.
  while (written < size) {
    const ssize_t n = write(fd, bytes + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      SetSaveError(err, error, Describe("Cannot write", temp_path, error));
      return false;
    }
    if (n == 0) {
      // write() gives 0 only when nothing more fits; treat it as a full disk.
      SetSaveError(err, ENOSPC, Describe("Cannot write", temp_path, ENOSPC));
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

bool FillTempFileParts(FileDescriptor fd, std::initializer_list<std::span<const uint8_t>> parts,
                       const std::string& temp_path, SaveError* err) {
  // fd is emptied before the name is removed, so both failure points leave neither an open
  // descriptor in fd nor the temporary file.
  const auto fail = [&] {
    fd = FileDescriptor();
    unlink(temp_path.c_str());
    return false;
  };
  // Parts are written in list order into one file; an empty part writes nothing, because
  // WriteAll's loop does not run.
  for (const std::span<const uint8_t> part : parts) {
    if (!WriteAll(fd.get(), part.data(), part.size(), temp_path, err)) return fail();
  }
  if (!SyncAndClose(fd, temp_path, err)) return fail();
  return true;
}

}  // namespace

// One buffer is wrapped as a single-part list, so both entry points share one write, flush and
// cleanup path.
bool FillTempFile(FileDescriptor fd, const void* data, size_t size, const std::string& temp_path, SaveError* err) {
  return FillTempFileParts(std::move(fd), {std::span<const uint8_t>(static_cast<const uint8_t*>(data), size)},
                           temp_path, err);
}

bool WriteTempFileParts(std::initializer_list<std::span<const uint8_t>> parts, const std::string& temp_path,
                        SaveError* err) {
  FileDescriptor fd = CreateTempFile(temp_path, err);
  if (!fd.valid()) return false;
  return FillTempFileParts(std::move(fd), parts, temp_path, err);
}

bool CommitOutput(const std::string& temp_path, const std::string& final_path, SaveError* err) {
  // An empty final name still removes the temporary file, so a caller never cleans up after a
  // failed commit.
  if (final_path.empty()) {
    SetSaveError(err, EINVAL, "No output path");
    unlink(temp_path.c_str());
    return false;
  }
  if (!RenameOnto(temp_path, final_path, err)) {
    unlink(temp_path.c_str());
    return false;
  }
  return true;
}

bool WriteFileAtomically(const void* data, size_t size, const std::string& temp_path,
                         const std::string& final_path, SaveError* err) {
  // Checked before anything is created, so an empty final name costs no temporary file and has
  // nothing to remove.
  if (final_path.empty()) {
    SetSaveError(err, EINVAL, "No output path");
    return false;
  }
  // The && runs the commit only after a complete write; a failed write has already removed its
  // temporary file.
  return WriteTempFile(data, size, temp_path, err) && CommitOutput(temp_path, final_path, err);
}

bool ClaimTempFile(const std::string& temp_path, SaveError* err) {
  FileDescriptor fd = CreateTempFile(temp_path, err);
  if (!fd.valid()) return false;
  // The file is closed at once and left empty, so that a library writing by name opens it again.
  if (close(fd.Release()) != 0) {
    const int error = errno;
    unlink(temp_path.c_str());
    SetSaveError(err, error, Describe("Cannot close", temp_path, error));
    return false;
  }
  return true;
}

int ReasonForShortFile(const std::string& path, int64_t expected_size) {
  // Errors of open and fstat are returned directly. If the file already holds expected_size bytes
  // or more, no missing space explains the shortfall and the answer is EIO.
  FileDescriptor fd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return errno;
  if (expected_size <= info.st_size) return EIO;
  // posix_fallocate returns its error number instead of setting errno. For a 1000-byte file
  // expected at 5000 bytes, a full disk gives ENOSPC.
  const int reserve = posix_fallocate(fd.get(), 0, static_cast<off_t>(expected_size));
  // A successful reservation, or a file system that cannot reserve space at all, leaves no system
  // reason to report, so EIO stands in.
  if (reserve == 0 || reserve == EOPNOTSUPP || reserve == EINVAL) return EIO;
  return reserve;
}

bool FinishTempFile(const std::string& temp_path, int64_t expected_size, SaveError* err) {
  const auto fail = [&] {
    unlink(temp_path.c_str());
    return false;
  };
  // Opened read-only; on Linux a read-only descriptor is still enough for fsync.
  FileDescriptor fd(open(temp_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    const int error = errno;
    SetSaveError(err, error, Describe("Cannot open", temp_path, error));
    return fail();
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) {
    const int error = errno;
    SetSaveError(err, error, Describe("Cannot read the size of", temp_path, error));
    return fail();
  }
  // With expected_size 5000 and st_size 1000, the message reads "Incomplete file …: 1000 of 5000
  // bytes (No space left on device)".
  if (static_cast<int64_t>(info.st_size) != expected_size) {
    // A short file is what a library leaves when its writes failed unnoticed.
    fd = FileDescriptor();
    const int error = ReasonForShortFile(temp_path, expected_size);
    SetSaveError(err, error,
                 "Incomplete file " + temp_path + ": " + std::to_string(info.st_size) + " of " +
                     std::to_string(expected_size) + " bytes (" + std::strerror(error) + ")");
    return fail();
  }
  // The file is flushed only once its size is right, so a short file never costs a disk flush.
  if (!SyncAndClose(fd, temp_path, err)) return fail();
  return true;
}

bool CommitTempFile(const std::string& temp_path, int64_t expected_size,
                    const std::string& final_path, SaveError* err) {
  // A failed check has already removed the temporary file, and the && then skips the rename.
  return FinishTempFile(temp_path, expected_size, err) && CommitOutput(temp_path, final_path, err);
}

}  // namespace pictavon
