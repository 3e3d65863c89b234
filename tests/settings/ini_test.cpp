/*
 * Tests the INI reader and writer against each other and against exact bytes. The reader side
 * parses text into groups of key and value entries; a group is selected by name, and reads then
 * look up keys in that group and fall back to a given default. The number parsers take only the
 * leading number of a value. The writer is checked through a temporary file that must replace the
 * target only when closing succeeds, so every failure keeps the old file and leaves no extra file
 * in the folder.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <csignal>
#include <filesystem>

#include "settings/temp_folder.h"

namespace pictavon {
namespace {

using testing::ReadBytes;
using testing::TempFolder;

// The default "<missing>" tells a key that is absent apart from a key whose value is empty, as in
// the line without an equals sign.
std::string ValueOf(std::string_view file, std::string_view group, std::string_view key) {
  IniReader ini = IniParse(file);
  IniSelectGroup(ini, group);
  return IniReadString(ini, key, "<missing>");
}

TEST(IniParse, LineRules) {
  struct Case {
    const char* name;
    std::string file;
    const char* group;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"blanks and tabs around key and value", "[G]\r\n \t Key \t=\t  some value \t\r\n", "G",
       "Key", "some value"},
      {"blanks inside the key stay", "[G]\nUI Theme = dark\n", "G", "UI Theme", "dark"},
      {"value split at the first equals sign", "[G]\nK = a = b\n", "G", "K", "a = b"},
      {"key line without equals sign", "[G]\n  --INVERT  \n", "G", "--INVERT", ""},
      {"group and key in another case", "[general]\ncfg = 9\n", "GENERAL", "Cfg", "9"},
      {"group name ends at the bracket", "[G] trailing\nK = 1\n", "G", "K", "1"},
      {"comment lines are skipped", "[G]\n ; K = 1\nK = 2\n", "G", "K", "2"},
      {"lone CR ends a line", "[G]\rA = 1\rK = 2\r", "G", "K", "2"},
      {"LF ends a line", "[G]\nK = 3", "G", "K", "3"},
      {"a key is only found in its own group", "[A]\nK = 1\n[B]\nX = 2\n", "B", "K",
       "<missing>"},
      {"a group given twice is one group", "[A]\nK = 1\n[B]\n[a]\nL = 2\n", "A", "L", "2"},
      {"first of two equal keys is read", "[A]\nK = 1\nK = 2\n", "A", "K", "1"},
  };
  // Each failure is tagged with the case name, so the failing rule can be read off directly.
  for (const Case& c : cases) EXPECT_EQ(ValueOf(c.file, c.group, c.key), c.expected) << c.name;
}

TEST(IniParse, ByteOrderMarkDecidesTheEncoding) {
  // The same bytes C3 A9 are "é" in UTF-8 and two characters in ISO 8859-1.
  EXPECT_EQ(ValueOf("\xEF\xBB\xBF[G]\r\nK = caf\xC3\xA9\r\n", "G", "K"), "caf\xC3\xA9");
  // Without the mark each byte is one ISO 8859-1 character: C3 becomes C3 83 and A9 becomes C2 A9
  // in UTF-8.
  EXPECT_EQ(ValueOf("[G]\r\nK = caf\xC3\xA9\r\n", "G", "K"), "caf\xC3\x83\xC2\xA9");
  // A lone E9 is "é" in ISO 8859-1 and an invalid byte in UTF-8.
  EXPECT_EQ(ValueOf("[G]\r\nK = caf\xE9\r\n", "G", "K"), "caf\xC3\xA9");
  // With the mark, the invalid E9 becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(ValueOf("\xEF\xBB\xBF[G]\r\nK = caf\xE9\r\n", "G", "K"), "caf\xEF\xBF\xBD");
}

TEST(IniParse, GroupEntriesKeepFileOrder) {
  // "Cli" matches both [CLI] and [cli], so the entries of the two are joined in file order and the
  // [Other] group is left out; both --B entries are kept.
  IniReader ini = IniParse("[CLI]\n--B = 1\n--A\n[Other]\n--C = 3\n[cli]\n--B = 2\n");
  ASSERT_TRUE(IniSelectGroup(ini, "Cli"));
  const std::vector<IniEntry>& entries = IniGroupEntries(ini);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].key, "--B");
  EXPECT_EQ(entries[1].key, "--A");
  EXPECT_EQ(entries[1].value, "");
  EXPECT_EQ(entries[2].value, "2");

  EXPECT_FALSE(IniSelectGroup(ini, "Missing"));
  EXPECT_TRUE(IniGroupEntries(ini).empty());
  // After a failed select no group is current, so every read returns its default.
  EXPECT_EQ(IniReadInt(ini, "--B", 7), 7);
}

TEST(IniNumbers, LeadingInteger) {
  // No blanks are skipped ("5" after a space gives 0), a hex prefix is not read, and values past
  // the 64-bit range clamp to its ends.
  const std::pair<const char*, int64_t> cases[] = {
      {"80", 80},          {"80abc", 80},        {"-12", -12},   {"+7", 7},
      {"$1F", 0},          {"abc", 0},           {"", 0},        {"-", 0},
      {" 5", 0},           {"1.9", 1},           {"--3", 0},
      {"99999999999999999999", INT64_MAX},       {"-99999999999999999999", INT64_MIN},
      {"9223372036854775807", INT64_MAX},        {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseLeadingInt(text), expected) << text;
}

TEST(IniNumbers, LeadingDecimal) {
  const std::pair<const char*, double> cases[] = {
      {"1.5", 1.5}, {"2.25xyz", 2.25}, {"-0.5", -0.5}, {"+3", 3.0},   {".5", 0.5},
      {"7.", 7.0},  {"abc", 0.0},      {"", 0.0},      {".", 0.0},    {"1,5", 1.0},
      {"1e3", 1.0}, {"inf", 0.0},      {"nan", 0.0},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_DOUBLE_EQ(ParseLeadingDecimal(text), expected) << text;
  // A value too large for a double clamps to DBL_MAX rather than becoming infinity; 851 shows that
  // one too small becomes 0.
  EXPECT_EQ(ParseLeadingDecimal(std::string(400, '9')), DBL_MAX);
  EXPECT_EQ(ParseLeadingDecimal("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(IniParse, SurvivesHostileBytes) {
  std::string garbage;
  // A fixed seed gives the same 200000 bytes on every run; the test passes as long as parsing
  // returns.
  uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245u + 12345u;
    garbage.push_back(static_cast<char>(state >> 16));
  }
  IniParse(garbage);
  IniParse("\xEF\xBB\xBF" + garbage);

  // 10 << 20 is 10485760 bytes; the value is kept whole, and the line after it is still read.
  const std::string huge_line = "[G]\nK = " + std::string(10u << 20, 'x') + "\nL = 1\n";
  IniReader ini = IniParse(huge_line);
  ASSERT_TRUE(IniSelectGroup(ini, "G"));
  EXPECT_EQ(IniReadString(ini, "K", "").size(), 10u << 20);
  EXPECT_EQ(IniReadInt(ini, "L", 0), 1);

  // The length 17 is passed so the string keeps its NUL, which stays inside the value instead of
  // ending the line.
  const std::string with_nul("[G]\nK = a\0b\nL = 2\n", 17);
  ini = IniParse(with_nul);
  IniSelectGroup(ini, "G");
  EXPECT_EQ(IniReadString(ini, "K", ""), std::string("a\0b", 3));
  EXPECT_EQ(IniReadInt(ini, "L", 0), 2);

  // Cut inside the byte-order mark, inside a group line and inside a UTF-8 sequence.
  for (const char* cut : {"\xEF\xBB", "[Gro", "\xEF\xBB\xBF[G]\nK = \xC3"}) IniParse(cut);
}

TEST(IniOpen, FailsOnWhatCannotBeRead) {
  TempFolder temp;
  IniReader ini;
  EXPECT_FALSE(IniOpen(ini, temp.File("missing.ini")));
  EXPECT_FALSE(IniOpen(ini, temp.path()));  // a folder
  EXPECT_FALSE(IniOpen(ini, ""));
  // An empty file opens, and it yields no groups.
  EXPECT_TRUE(IniOpen(ini, temp.Write("empty.ini", "")));
  EXPECT_TRUE(ini.groups.empty());
}

TEST(IniWriter, WritesByteOrderMarkAndCrLfLines) {
  TempFolder temp;
  const std::string path = temp.File("out.ini");
  IniWriter ini;
  ASSERT_TRUE(IniCreate(ini, path));
  IniWriteGroup(ini, "G");
  IniWriteInt(ini, "Int", -56);
  IniWriteFloat(ini, "Float", 2.2f);
  IniWriteString(ini, "Text", "\xC2\xA9 x");
  IniWriteString(ini, "Empty", "");
  IniWriteComment(ini, "");
  ASSERT_TRUE(IniClose(ini));
  // The writer puts the mark and an empty line before the first group, writes floats with six
  // decimals, and writes an empty comment as "; ".
  EXPECT_EQ(ReadBytes(path),
            "\xEF\xBB\xBF\r\n[G]\r\nInt = -56\r\nFloat = 2.200000\r\nText = \xC2\xA9 x\r\n"
            "Empty = \r\n; \r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1)
      << "no temporary file is left behind";
}

TEST(IniWriter, LineBreakInValueCannotInjectLines) {
  TempFolder temp;
  const std::string path = temp.File("out.ini");
  IniWriter ini;
  ASSERT_TRUE(IniCreate(ini, path));
  IniWriteGroup(ini, "File");
  // Each CR and LF in a value is written as a blank, so "\r\n" gives two blanks and no [General]
  // line is written.
  IniWriteString(ini, "Recent Out Folders", "/a\r\n[General]\nCFG = 1");
  ASSERT_TRUE(IniClose(ini));

  IniReader back;
  ASSERT_TRUE(IniOpen(back, path));
  EXPECT_FALSE(IniSelectGroup(back, "General"));
  ASSERT_TRUE(IniSelectGroup(back, "File"));
  EXPECT_EQ(IniReadString(back, "Recent Out Folders", ""), "/a  [General] CFG = 1");
}

TEST(IniWriter, ReplacesTheFileALinkPointsTo) {
  TempFolder temp;
  const std::string real = temp.Write("real.ini", "old");
  const std::string link = temp.File("link.ini");
  std::filesystem::create_symlink(real, link);
  IniWriter ini;
  ASSERT_TRUE(IniCreate(ini, link));
  IniWriteGroup(ini, "G");
  ASSERT_TRUE(IniClose(ini));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // The link stays a link, and the file it points to gets the new contents.
  EXPECT_EQ(ReadBytes(real), "\xEF\xBB\xBF\r\n[G]\r\n");
}

TEST(IniWriter, FailuresLeaveTheOldFileAlone) {
  TempFolder temp;
  IniWriter ini;
  EXPECT_FALSE(IniCreate(ini, temp.File("no/such/folder/x.ini")));
  // Closing a writer whose create failed also reports failure.
  EXPECT_FALSE(IniClose(ini));

  // The target is a folder: the final rename fails and nothing is left behind.
  const std::string folder = temp.File("taken");
  std::filesystem::create_directory(folder);
  temp.Write("taken/keep", "x");
  // Create succeeds because only the temporary file is opened; the rename onto the folder fails at
  // close.
  ASSERT_TRUE(IniCreate(ini, folder));
  IniWriteGroup(ini, "G");
  EXPECT_FALSE(IniClose(ini));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);

  // A writer dropped before closing removes its temporary file.
  const std::string path = temp.Write("kept.ini", "old");
  {
    IniWriter dropped;
    ASSERT_TRUE(IniCreate(dropped, path));
    IniWriteGroup(dropped, "G");
  }
  EXPECT_EQ(ReadBytes(path), "old");
  // The two entries are the folder from the case above and kept.ini.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 2);
}

// Writes a file larger than the file size limit allows, as a full disk would refuse
// it; ends the process with 0 when the writer reported the failure.
[[noreturn]] void WriteBeyondSizeLimit(const std::string& path) {
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
  // process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{1000, 1000};
  setrlimit(RLIMIT_FSIZE, &limit);
  IniWriter ini;
  if (!IniCreate(ini, path)) std::_Exit(2);
  IniWriteGroup(ini, "G");
  // 5000 bytes is well past the 1000-byte limit set above.
  IniWriteString(ini, "K", std::string(5000, 'v'));
  // Exit code 2 means create failed and 3 means close wrongly succeeded; only 0 passes.
  std::_Exit(IniClose(ini) ? 3 : 0);
}

TEST(IniWriterDeathTest, FullDiskKeepsTheOldFile) {
  TempFolder temp;
  const std::string path = temp.Write("config.ini", "old contents");
  // The death test runs this in a child process, so the size limit never reaches the test process.
  EXPECT_EXIT(WriteBeyondSizeLimit(path), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadBytes(path), "old contents");
  // Only config.ini is left: the temporary file is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

}  // namespace
}  // namespace pictavon
