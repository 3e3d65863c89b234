// Module files are checked before the loader maps them: a cut-off library would fault
// inside the loader, and a FIFO of the module's name would keep the program waiting.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/program_module.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

// The bytes of a real shared library of this machine: the PNG library this program uses.
std::vector<char> RealLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&png_create_read_struct), &info) == 0 || info.dli_fname == nullptr) return {};
  std::ifstream in(info.dli_fname, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Save(const std::string& path, const std::vector<char>& bytes, size_t size) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

TEST(ModuleFile, OnlyAWholeSharedLibraryIsLoaded) {
  const std::vector<char> library = RealLibrary();
  ASSERT_GT(library.size(), 4096u);
  test::TempDir dir;
  // A hang fails the test instead of holding it until its time limit.
  alarm(60);
  struct Case {
    const char* name;
    size_t size;  // of the library's bytes kept
  };
  for (const Case& c : {Case{"header_only", 64}, Case{"first_page", 4096}, Case{"half", library.size() / 2},
                        Case{"one_byte_short", library.size() - 1}, Case{"empty", 0}}) {
    const std::string path = dir.path() + c.name + ".so";
    Save(path, library, c.size);
    std::string why;
    EXPECT_FALSE(CheckModuleFile(path, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
  const std::string text = dir.path() + "text.so";
  std::ofstream(text) << "not a library at all, but long enough to hold an ELF header's worth of bytes: "
                         "0123456789012345678901234567890123456789\n";
  EXPECT_FALSE(CheckModuleFile(text, nullptr));
  const std::string fifo = dir.path() + "fifo.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string why;
  EXPECT_FALSE(CheckModuleFile(fifo, &why));
  EXPECT_EQ(why, "not a regular file");
  EXPECT_FALSE(CheckModuleFile(dir.path(), nullptr));

  const std::string whole = dir.path() + "whole.so";
  Save(whole, library, library.size());
  EXPECT_TRUE(CheckModuleFile(whole, &why)) << why;
  alarm(0);
}

// Through the loader's own path: a module of the name beside the program that is cut
// off, or a FIFO, gives the reason and no crash or wait.
TEST(ModuleFile, ACutOffModuleOrAFifoBesideTheProgramIsRefused) {
  const std::vector<char> library = RealLibrary();
  ASSERT_GT(library.size(), 4096u);
  const std::string name = "pictavon-module-test-" + std::to_string(getpid()) + ".so";
  const std::string path = ProgramFolder() + name;
  alarm(60);
  Save(path, library, library.size() / 2);
  std::string why;
  EXPECT_EQ(ProgramModuleEntry(name, "png_create_read_struct", "test", &why), nullptr);
  EXPECT_EQ(why, "the test module " + path + " cannot be loaded: the file is shorter than its headers say");
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(ProgramModuleEntry(name, "png_create_read_struct", "test", &why), nullptr);
  EXPECT_EQ(why, "the test module " + path + " cannot be loaded: not a regular file");
  std::filesystem::remove(path);
  alarm(0);
}

}  // namespace
}  // namespace pictavon
