/*
 * Exercises the platform file helpers against real files in a throwaway folder: line reading with
 * its size bound, refusal of anything but regular files, sizes, times, folders, renames, path
 * splitting, and UTF conversions and case mapping. TempFolder gives each test its own folder under
 * /tmp and deletes it with its contents when the test ends. WriteBytes writes exact bytes so that
 * line ends and invalid sequences reach the readers untouched.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/utf.h"

namespace pictavon {
namespace {

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/pictavon-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    // mkdtemp replaces the XXXXXX with a unique name and creates the folder.
    path_ = made ? EnsureTrailingSlash(made) : "/tmp/";
  }
  ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps \r and \n bytes exactly as given.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Files, ReadTextLinesHandlesBomAndEveryLineEnd) {
  TempFolder dir;
  const std::string path = dir.path() + "list.txt";
  // The byte-order mark is skipped, and CRLF, LF and lone CR each end a line. "\r\n\r\n" yields
  // one empty line, and a last line without an ending is still returned.
  WriteBytes(path, "\xEF\xBB\xBF" "one\r\ntwo\nthree\rfour\r\n\r\nlast");
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextLines(path, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "last"}));

  WriteBytes(path, "bad \xFF byte\n");
  ASSERT_TRUE(ReadTextLines(path, lines));
  // An invalid byte is replaced by the UTF-8 replacement character rather than failing the read.
  EXPECT_EQ(lines, (std::vector<std::string>{"bad \xEF\xBF\xBD byte"}));

  EXPECT_FALSE(ReadTextLines(dir.path() + "missing.txt", lines));

  // At the bound the file is read; one byte more and it is refused whole.
  WriteBytes(path, "");
  // truncate grows the empty file to exactly kMaxListFileBytes zero bytes, which read as one line
  // since no byte ends a line.
  ASSERT_EQ(truncate(path.c_str(), kMaxListFileBytes), 0);
  ASSERT_TRUE(ReadTextLines(path, lines));
  EXPECT_EQ(lines.size(), 1u);
  ASSERT_EQ(truncate(path.c_str(), kMaxListFileBytes + 1), 0);
  EXPECT_FALSE(ReadTextLines(path, lines));
  // A refused file also leaves the output vector empty.
  EXPECT_TRUE(lines.empty());
}

TEST(Files, ReadersRefuseWhatIsNotARegularFileWithoutWaiting) {
  TempFolder dir;
  // Nobody ever writes to the FIFO: a blocking open or read would wait for ever, and
  // /dev/zero never ends.
  ASSERT_EQ(mkfifo((dir.path() + "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(CreateFolder(dir.path() + "folder"));
  const std::vector<std::string> refused = {dir.path() + "fifo", dir.path() + "folder", "/dev/zero",
                                            dir.path() + "missing"};
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    std::string why;
    EXPECT_FALSE(OpenRegularFile(path, &why).valid());
    // Every refusal has to say why.
    EXPECT_FALSE(why.empty());
    std::vector<std::string> lines;
    EXPECT_FALSE(ReadTextLines(path, lines));
    IniReader reader;
    EXPECT_FALSE(IniOpen(reader, path));
  }
  WriteBytes(dir.path() + "plain.ini", "[CLI]\nkey=1\n");
  EXPECT_TRUE(OpenRegularFile(dir.path() + "plain.ini").valid());
  std::vector<std::string> lines;
  EXPECT_TRUE(ReadTextLines(dir.path() + "plain.ini", lines));
  IniReader reader;
  EXPECT_TRUE(IniOpen(reader, dir.path() + "plain.ini"));
}

TEST(Files, SizesFoldersAndTimes) {
  TempFolder dir;
  const std::string file = dir.path() + "a.jpg";
  WriteBytes(file, "12345");
  EXPECT_EQ(FileSize(file), 5);
  // FileSize gives -1 both for a folder and for a missing path.
  EXPECT_EQ(FileSize(dir.path()), -1);
  EXPECT_EQ(FileSize(dir.path() + "none"), -1);
  EXPECT_TRUE(IsFolder(dir.path()));
  EXPECT_FALSE(IsFolder(file));

  ASSERT_TRUE(SetFileModTime(file, 1600000000));
  EXPECT_EQ(FileModTime(file), LocalSeconds{1600000000});

  EXPECT_TRUE(CreateFolder(dir.path() + "sub"));
  // Creating a folder that already exists succeeds, while a path taken by a file fails.
  EXPECT_TRUE(CreateFolder(dir.path() + "sub"));
  EXPECT_FALSE(CreateFolder(file));
  EXPECT_TRUE(RenameFile(file, dir.path() + "sub/b.jpg"));
  // After the move, the top folder holds only sub.
  const std::vector<DirEntry> entries = ListFolder(dir.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "sub");
  EXPECT_TRUE(entries[0].is_folder);
  EXPECT_TRUE(DeleteFile(dir.path() + "sub/b.jpg"));
  EXPECT_TRUE(ListFolder(dir.path() + "sub").empty());
}

TEST(Files, PathParts) {
  struct Case {
    const char* path;
    const char* folder;
    const char* file;
    const char* ext;
  };
  // The extension is whatever follows the last dot in the file part, with its case kept. A dot in
  // a folder name gives no extension, and a trailing slash leaves the file part empty.
  const Case cases[] = {
      {"/pics/2019/a.jpg", "/pics/2019/", "a.jpg", "jpg"},
      {"a.tar.JPEG", "", "a.tar.JPEG", "JPEG"},
      {"/pics.old/photo", "/pics.old/", "photo", ""},
      {"/pics/", "/pics/", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(FilePart(c.path), c.file) << c.path;
    EXPECT_EQ(ExtensionPart(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(EnsureTrailingSlash("/pics"), "/pics/");
  EXPECT_EQ(EnsureTrailingSlash("/pics/"), "/pics/");
}

TEST(Utf, ConversionsAndCase) {
  // A four-byte UTF-8 sequence becomes a surrogate pair in UTF-16, and back again.
  EXPECT_EQ(Utf8ToUtf16("a\xC3\xA9\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xE9, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(u"a\u00e9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(Latin1ToUtf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(UpperCase("stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9"), "STRASSE \xC3\x89T\xC3\x89");
  EXPECT_EQ(LowerCase("\xC3\x89T\xC3\x89 ABC"), "\xC3\xA9t\xC3\xA9 abc");
  EXPECT_EQ(UpperCase("x\xFFy"), "X\xEF\xBF\xBDY");  // invalid bytes never fail
  // The text ends at a NUL byte, ASCII or not.
  EXPECT_EQ(UpperCase(std::string_view("key\0tail", 8)), "KEY");
  EXPECT_EQ(LowerCase(std::string_view("\xC3\x89T\0X", 5)), "\xC3\xA9t");
  // TrimBlanks removes only spaces, while TrimBlanksTabs also removes tabs.
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(TrimBlanksTabs("\t a\t"), "a");
}

}  // namespace
}  // namespace pictavon
