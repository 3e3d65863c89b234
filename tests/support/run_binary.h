// Runs the built quillmer in a temporary home, so tests never touch a real
// configuration and never collide on the single-instance lock.
#pragma once

#include <string>
#include <vector>

namespace pictavon::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Ends with "/".
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
  long max_rss_kb = 0;  // peak resident memory of the run
  std::vector<std::string> OutLines() const;
};

// The built quillmer; defined by the end-to-end test program.
const char* QuillmerBinary();

// Runs the built quillmer with args in the folder cwd. HOME, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR point below home. Standard input is /dev/null. No display is passed
// on, so that a run which starts the desktop face ends the same way everywhere.
// binary, when given, is started instead of the built quillmer (a renamed copy, say).
RunResult RunQuillmer(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& home, const std::string& binary = "");

// Whether a started program sees the display of the test (the desktop tests) or none.
enum class DisplayUse { kNone, kInherit };

// The same in two steps, so that a test can signal the running program.
int StartQuillmer(const std::vector<std::string>& args, const std::string& cwd, const std::string& home,
                  const std::string& binary = "", DisplayUse display = DisplayUse::kNone);
RunResult WaitQuillmer(int pid, const std::string& home);

// Whether one of the lines is exactly line, or holds text.
bool HasLine(const std::vector<std::string>& lines, const std::string& line);
bool AnyLineContains(const std::vector<std::string>& lines, const std::string& text);

// Whether a file name is a temporary output name (they end in ".part").
bool IsTemporaryName(const std::string& name);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// Writes bytes to file_name 25 folders of 200-letter names below folder: a path of
// over 4096 bytes, longer than the system takes, made through directory handles.
// Returns the file's whole path ("" when it could not be made).
std::string WriteBelowOverlongPath(const std::string& folder, const std::string& file_name, const std::string& bytes);

// Copies a fixture from tests/fixtures (relative name) to dest.
void CopyFixture(const std::string& name, const std::string& dest);

}  // namespace pictavon::test
