#include "support/run_binary.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pictavon::test {

TempDir::TempDir() {
  char pattern[] = "/tmp/pictavon-test-XXXXXX";
  const char* made = mkdtemp(pattern);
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
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
}

void CopyFixture(const std::string& name, const std::string& dest) {
  WriteFile(dest, ReadFile(std::string(PICTAVON_FIXTURES) + "/" + name));
}

}  // namespace pictavon::test
