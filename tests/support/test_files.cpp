/*
 * Implements the file helpers declared with the quillmer runner. They cover a temporary folder
 * made by mkdtemp and removed with rm -rf, whole-file reads and writes, fixture copies, and a file
 * written below a path too long to pass to the system in one call.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pictavon::test {

TempDir::TempDir() {
  char pattern[] = "/tmp/pictavon-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  // The path always ends with "/", so callers can append names directly.
  path_ = std::string(made ? made : "/tmp") + "/";
}

TempDir::~TempDir() {
  const std::string cmd = "rm -rf '" + path_ + "'";
  [[maybe_unused]] const int rc = std::system(cmd.c_str());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsTemporaryName(const std::string& name) {
  // At least one character must come before the suffix, so ".part" alone is not a temporary name.
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
}

std::string WriteBelowOverlongPath(const std::string& folder, const std::string& file_name, const std::string& bytes) {
  const std::string name(200, 'f');
  std::string path = folder;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  // The loop runs only while the previous level's handle is open, and each level adds 201 bytes:
  // 25 x 201 = 5025.
  for (int level = 0; level < 25 && fd >= 0; ++level) {  // 25 x 201 bytes: beyond 4096
    // Each level is made and opened through the handle of the one above, so the long path itself
    // is never passed to the system. If either step fails, fd becomes -1, the loop stops and the
    // function returns "".
    const int next = mkdirat(fd, name.c_str(), 0755) == 0 ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY) : -1;
    close(fd);
    fd = next;
    path += name + "/";
  }
  if (fd < 0) return "";
  const int file = openat(fd, file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  close(fd);
  if (file < 0) return "";
  // A short write counts as a failure and yields "".
  const bool written = write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(file);
  return written ? path + file_name : "";
}

void CopyFixture(const std::string& name, const std::string& dest) {
  WriteFile(dest, ReadFile(std::string(PICTAVON_FIXTURES) + "/" + name));
}

}  // namespace pictavon::test
