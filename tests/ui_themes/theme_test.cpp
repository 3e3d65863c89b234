/*
 * Checks the theme loader's rules by writing real zip archives with libarchive into a private
 * temporary folder and reading them back through the theme functions. The Themes fixture makes a
 * gfx/ folder per test and routes LoadThemeImages through a sink that records each image number
 * with the text tagged after a minimal PNG header. Expected results are therefore small maps from
 * image number to tag. Free tests cover tool bar sizes, theme.cfg lookup and the PNG header check;
 * fixture tests cover entry choice, listing, falling back to the last listed theme, and the size
 * and count bounds on damaged archives.
 */
#include "ui/theme.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ui/image_maps.h"

namespace pictavon {
namespace {

// Each instance makes its own folder with mkdtemp and deletes it with all its contents on
// destruction; copying is deleted, so only one owner removes it.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a writable array,
    // not a string literal.
    char pattern[] = "/tmp/pictavon-themes-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = std::string(made != nullptr ? made : "/tmp") + "/";
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the next line reads or loads it.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // istreambuf_iterator copies every byte without skipping whitespace; a file that cannot be
  // opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Entry {
  std::string name;
  std::string data;
  bool store = false;  // stored as is instead of deflated
};

// Deleters for unique_ptr, so the writer and each entry are freed on every early return below.
struct WriterFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// Writes a zip archive with libarchive's writer; the file's size in bytes, or -1.
int64_t WriteZip(const std::string& path, const std::vector<Entry>& entries) {
  {
    // Scoped to the inner block so the writer is freed before stat measures the file.
    const std::unique_ptr<archive, WriterFree> writer(archive_write_new());
    if (archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
        archive_write_open_filename(writer.get(), path.c_str()) != ARCHIVE_OK)
      return -1;
    for (const Entry& e : entries) {
      // The compression setting applies to the entries written after it, so it is chosen anew
      // before each header.
      if (e.store)
        archive_write_zip_set_compression_store(writer.get());
      else
        archive_write_zip_set_compression_deflate(writer.get());
      const std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
      archive_entry_set_pathname(entry.get(), e.name.c_str());
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_perm(entry.get(), 0644);
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
      if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) return -1;
      // Empty entries skip the data call, so a zero-byte write is never compared as a short one.
      if (!e.data.empty() &&
          archive_write_data(writer.get(), e.data.data(), e.data.size()) != static_cast<la_ssize_t>(e.data.size()))
        return -1;
    }
    // Closing writes the central directory; only after it is the archive complete and its size
    // final.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return -1;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Writes a zip archive of exactly size bytes: entries plus a stored filler entry.
bool WriteZipOfSize(const std::string& path, std::vector<Entry> entries, int64_t size) {
  // The filler is stored, not deflated, so every byte added to it adds exactly one byte to the
  // file.
  entries.push_back({"filler.bin", "", true});
  // The first pass with an empty filler measures the overhead; e.g. bare = 300 and size = 1000
  // gives a filler of 700 bytes, and the second write is checked to land on exactly 1000.
  const int64_t bare = WriteZip(path, entries);
  if (bare < 0 || bare > size) return false;
  entries.back().data.assign(static_cast<size_t>(size - bare), 'f');
  return WriteZip(path, entries) == size;
}

// The start of a PNG file: signature and IHDR chunk of w x h, 8-bit RGBA, then tag. Only
// the header matters here: the desktop face decodes the pictures.
std::string Png(uint32_t w, uint32_t h, const std::string& tag) {
  std::string png = "\x89PNG\r\n\x1A\n";
  // Length and type built with an explicit count, since the embedded zero bytes would otherwise
  // end the string early.
  png += std::string("\0\0\0\x0DIHDR", 8);
  // Width then height, each as four bytes with the most significant byte first; e.g. 513 gives 0,
  // 0, 2, 1.
  for (const uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>((v >> shift) & 0xFF));
  // Bit depth 8 and colour type 6 (RGBA), then zero compression, filter and interlace bytes: the
  // 13 IHDR data bytes.
  png += std::string("\x08\x06\0\0\0", 5);
  png += std::string(4, '\0');  // CRC, not checked here
  // The header is 8 + 8 + 8 + 5 + 4 = 33 bytes, so the tag starts at offset 33, where the Load
  // sink reads it back.
  return png + tag;
}
std::string Png(const std::string& tag) { return Png(16, 16, tag); }

// What the sink received: image number -> the tag after the PNG header (or the size).
using Received = std::map<int32_t, std::string>;

class Themes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Image maps are filled before any theme is loaded; each test gets a fresh gfx/ folder, and
    // only that folder is searched.
    FillImageMaps();
    gfx_ = dir_.path() + "gfx/";
    ASSERT_EQ(mkdir(gfx_.c_str(), 0755), 0);
    folders_ = {gfx_};
  }

  std::string Archive(const std::string& id) const { return gfx_ + id + ".zip"; }

  // Wraps LoadThemeImages with a sink that records each picture and accepts all of them; pictures
  // up to 64 bytes are kept as their tag, longer ones as "N bytes", which the bound tests compare
  // against.
  Received Load(Settings& settings, const ThemeList& list, bool buttons = true, bool menu = true,
                bool toolbar = true, int* taken = nullptr) const {
    Received got;
    const int n = LoadThemeImages(
        settings, list, buttons, menu, toolbar,
        [&](int32_t number, std::span<const uint8_t> png) {
          // Each image number is expected to be handed over at most once per load.
          EXPECT_FALSE(got.contains(number)) << "image " << number << " handed over twice";
          // Large pictures by their size, so that a failure message stays short.
          got[number] = png.size() <= 64 ? std::string(png.begin() + 33, png.end())
                                         : std::to_string(png.size()) + " bytes";
          return true;
        },
        folders_);
    // The loader's return value, which SinkThatRefusesLeavesTheCountAtWhatItTook checks on its
    // own.
    if (taken != nullptr) *taken = n;
    return got;
  }

  // Fresh settings and an empty ThemeList: there is no listed theme to fall back to, so an archive
  // that cannot be used yields an empty map.
  Received LoadTheme(const std::string& id, int ui_size = 2, bool buttons = true, bool menu = true,
                     bool toolbar = true) const {
    Settings settings;
    settings.ui_theme = id;
    settings.ui_size = ui_size;
    return Load(settings, ThemeList{}, buttons, menu, toolbar);
  }

  TempFolder dir_;
  std::string gfx_;
  std::vector<std::string> folders_;
};

TEST(ThemeSizes, ToolbarIconSizeFollowsUiSize) {
  // UI sizes 0 to 4 give 16, 24, 32, 48 and 64 pixels; any value outside that range, negative or
  // large, gives 16.
  const std::map<int, int> expected = {{-1, 16}, {0, 16}, {1, 24}, {2, 32}, {3, 48}, {4, 64}, {5, 16}, {1000, 16}};
  for (const auto& [ui_size, pixels] : expected) EXPECT_EQ(ToolbarIconSize(ui_size), pixels) << ui_size;
}

TEST(ThemeConfig, ValueSearchRules) {
  struct Case {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    const char* value;
  };
  // Rules the cases pin down: only lines ended by CR LF count, a key matches as a line prefix, the
  // value stops at a second = and is trimmed, a [ anywhere ends the section, and anything not
  // found gives an empty string.
  const Case cases[] = {
      {"plain", "[Theme]\r\nName=Hand drawn\r\n", "Theme", "Name", "Hand drawn"},
      {"section and key in other letter case", "[THEME]\r\nname=x\r\n", "theme", "NAME", "x"},
      {"blanks, tabs and CR around the value", "[Theme]\r\nName = \t x y \t\r\r\n", "Theme", "Name", "x y"},
      {"value ends at a second =", "[Theme]\r\nName=a=b\r\n", "Theme", "Name", "a"},
      {"key matched as a line prefix, first line wins", "[Theme]\r\nNameless=p\r\nName=q\r\n", "Theme", "Name", "p"},
      {"LF line ends give no keys", "[Theme]\nName=x\n", "Theme", "Name", ""},
      {"key on the last line without a line end", "[Theme]\r\nName=x", "Theme", "Name", ""},
      {"key of the next section only", "[Theme]\r\nAuthor=a\r\n[Icons]\r\nName=x\r\n", "Theme", "Name", ""},
      {"a key before the section does not count", "\r\nName=a\r\n[Theme]\r\nName=b\r\n", "Theme", "Name", "b"},
      {"a [ in a value ends the section", "[Theme]\r\nAuthor=[me]\r\nName=x\r\n", "Theme", "Name", ""},
      {"missing section", "[Icons]\r\nName=x\r\n", "Theme", "Name", ""},
      {"line without =", "[Theme]\r\nName\r\n", "Theme", "Name", ""},
      {"empty text", "", "Theme", "Name", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ThemeConfigValue(c.text, c.section, c.key), c.value);
  }
}

TEST(ThemePng, HeaderCheckBoundsTheSize) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  };
  // Byte offsets: 8–11 are the IHDR length, 12–15 its type, 16–19 the width and 20–23 the height;
  // so substr(0, 23) drops the height's last byte, p[12] alters the type and p[11] the length.
  const Case cases[] = {
      {"16 x 16", Png(16, 16, ""), true},
      {"512 x 512, the bound", Png(512, 512, ""), true},
      {"1 x 512", Png(1, 512, ""), true},
      {"513 wide", Png(513, 16, ""), false},
      {"513 high", Png(16, 513, ""), false},
      {"10000 x 10000", Png(10000, 10000, ""), false},
      {"4294967295 wide", Png(0xFFFFFFFFu, 16, ""), false},
      {"zero width", Png(0, 16, ""), false},
      {"zero height", Png(16, 0, ""), false},
      {"cut before the height ends", Png(16, 16, "").substr(0, 23), false},
      {"another signature", "GIF89a" + Png(16, 16, "").substr(6), false},
      {"first chunk not IHDR", [] { std::string p = Png(16, 16, ""); p[12] = 'i'; return p; }(), false},
      {"IHDR of another length", [] { std::string p = Png(16, 16, ""); p[11] = 12; return p; }(), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    int w = -1;
    int h = -1;
    EXPECT_EQ(PngSizeWithin(bytes, kMaxThemeImageSide, &w, &h), c.ok);
    if (c.ok) {
      // Only the low two bytes are read back, which covers every accepted side up to the 512
      // bound.
      EXPECT_EQ(w, static_cast<int>(static_cast<uint8_t>(c.bytes[18]) << 8 | static_cast<uint8_t>(c.bytes[19])));
      EXPECT_EQ(h, static_cast<int>(static_cast<uint8_t>(c.bytes[22]) << 8 | static_cast<uint8_t>(c.bytes[23])));
    }
  }
}

// Which entry each image number gets, for themes that follow the rules.
TEST_F(Themes, EntriesChosenByThemeCfgAndDefaultNames) {
  // New comes at 16, 32 and 48 pixels but Add only at 48, so Add appears only as tool bar image 30
  // at UI Size 3 and never in the menu.
  const std::vector<Entry> defaults = {
      {"Convert_16.png", Png("convert16")}, {"InFiles_16.png", Png("infiles16")}, {"New_16.png", Png("new16")},
      {"New_32.png", Png("new32")},         {"New_48.png", Png("new48")},         {"Add_48.png", Png("add48")},
  };
  // Builds an archive: the defaults, then theme.cfg when given, then the extra entries.
  const auto with = [&](std::string cfg, std::vector<Entry> more) {
    std::vector<Entry> entries = defaults;
    if (!cfg.empty()) entries.push_back({"theme.cfg", cfg});
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
  };
  // Buttons 2 Convert, 3 InFiles; menu 5 New, 6 Add, 7 InFiles, 18 Convert; tool bar = menu + 24.
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    int ui_size;
    bool buttons, menu, toolbar;
    Received expected;
  };
  // The tool bar picks the entry whose size is ToolbarIconSize(ui_size), e.g. UI Size 2 →
  // New_32.png as image 29; a value in theme.cfg replaces the default name for the menu and the
  // tool bar alike.
  const Case cases[] = {
      {"no theme.cfg: default names, tool bar at 32",
       with("", {}), 2, true, true, true,
       {{2, "convert16"}, {3, "infiles16"}, {5, "new16"}, {7, "infiles16"}, {18, "convert16"}, {29, "new32"}}},
      {"UI Size 3 takes the 48-pixel tool bar icons",
       with("", {}), 3, true, true, true,
       {{2, "convert16"}, {3, "infiles16"}, {5, "new16"}, {7, "infiles16"}, {18, "convert16"}, {29, "new48"},
        {30, "add48"}}},
      {"a named file serves the menu and the tool bar alike",
       with("[Icons]\r\nNew = my new.PNG \r\n", {{"my new.PNG", Png("mine")}}), 3, false, true, true,
       {{5, "mine"}, {7, "infiles16"}, {18, "convert16"}, {29, "mine"}, {30, "add48"}}},
      {"a value without .png falls back to the default name",
       with("[Icons]\r\nNew=newicon\r\n", {{"newicon", Png("named")}}), 2, false, true, false,
       {{5, "new16"}, {7, "infiles16"}, {18, "convert16"}}},
      {"sections and keys in other letter case",
       with("[ICONS]\r\nnew=a.png\r\n[buttons]\r\nCONVERT=b.png\r\n", {{"a.png", Png("a")}, {"b.png", Png("b")}}),
       2, true, true, false, {{2, "b"}, {3, "infiles16"}, {5, "a"}, {7, "infiles16"}, {18, "convert16"}}},
      {"LF line ends name nothing",
       with("[Icons]\nNew=a.png\n", {{"a.png", Png("a")}}), 2, false, true, false,
       {{5, "new16"}, {7, "infiles16"}, {18, "convert16"}}},
      {"NewFile= before New= answers for New",
       with("[Icons]\r\nNewFile=f.png\r\nNew=n.png\r\n", {{"f.png", Png("f")}, {"n.png", Png("n")}}), 2, false,
       true, false, {{5, "f"}, {7, "infiles16"}, {18, "convert16"}}},
      {"the value ends at a second =",
       with("[Icons]\r\nNew=a.png=b.png\r\n", {{"a.png", Png("a")}, {"a.png=b.png", Png("ab")}}), 2, false, true,
       false, {{5, "a"}, {7, "infiles16"}, {18, "convert16"}}},
      {"a key on the last line without CR LF is not found",
       with("[Icons]\r\nNew=a.png", {{"a.png", Png("a")}}), 2, false, true, false,
       {{5, "new16"}, {7, "infiles16"}, {18, "convert16"}}},
      {"the Theme section after byte 255 does not stop the images",
       with(std::string(300, ';') + "\r\n[Theme]\r\nName=Late\r\n[Icons]\r\nNew=a.png\r\n", {{"a.png", Png("a")}}), 2,
       false, true, false, {{5, "a"}, {7, "infiles16"}, {18, "convert16"}}},
      {"only the tool bar", with("", {}), 3, false, false, true, {{29, "new48"}, {30, "add48"}}},
      {"entry names with ../ are only names",
       with("[Icons]\r\nNew=../../escape.png\r\n", {{"../../escape.png", Png("up")}}), 0, false, true, false,
       {{5, "up"}, {7, "infiles16"}, {18, "convert16"}}},
      {"an empty entry is passed over, then the first entry of a name is taken",
       {{"New_16.png", ""}, {"New_16.png", Png("second")}, {"New_16.png", Png("third")}}, 2, false, true, false,
       {{5, "second"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case rewrites the same t.zip, so no case sees another's entries.
    ASSERT_GT(WriteZip(Archive("t"), c.entries), 0);
    EXPECT_EQ(LoadTheme("t", c.ui_size, c.buttons, c.menu, c.toolbar), c.expected);
  }
  // Nothing was unpacked to disk, wherever the names point.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "../escape.png"));
  // Entries are read into memory only: neither target of the ../ names appears on disk.
  EXPECT_FALSE(std::filesystem::exists(gfx_ + "../../escape.png"));
}

// The sink accepts only image 5 (New) and refuses 6 (Add), and the returned count is 1, so only
// accepted pictures are counted.
TEST_F(Themes, SinkThatRefusesLeavesTheCountAtWhatItTook) {
  ASSERT_GT(WriteZip(Archive("t"), {{"New_16.png", Png("a")}, {"Add_16.png", Png("b")}}), 0);
  Settings settings;
  settings.ui_theme = "t";
  const int taken = LoadThemeImages(
      settings, ThemeList{}, false, true, false,
      [](int32_t number, std::span<const uint8_t>) { return number == 5; }, folders_);
  EXPECT_EQ(taken, 1);
}

TEST_F(Themes, DisplayNames) {
  // "[Theme]\r\nName=X\r\n" is 17 bytes: padded to end exactly at byte 255, and one past.
  const std::string name_line = "[Theme]\r\nName=X\r\n";
  // 255 − 17 − 2 = 236 semicolons plus CR LF make 238 bytes; with the 17-byte name line the text
  // ends at byte 255. One more leading ; pushes it to 256, and the name is lost.
  const std::string pad_to_255 = std::string(255 - name_line.size() - 2, ';') + "\r\n";
  struct Case {
    const char* what;
    std::vector<Entry> entries;  // empty: raw bytes instead
    std::string raw;
    std::string expected;
  };
  // A fixed seed, so the noise is the same on every run.
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& ch : noise) ch = static_cast<char>(random());
  const Case cases[] = {
      {"Name of the Theme section", {{"theme.cfg", "[Theme]\r\nName=Hand drawn\r\n"}}, "", "Hand drawn"},
      {"no theme.cfg", {{"New_16.png", Png("n")}}, "", ""},
      {"theme.cfg without the key", {{"theme.cfg", "[Icons]\r\nNew=a.png\r\n"}}, "", ""},
      {"Name line ends at byte 255", {{"theme.cfg", pad_to_255 + name_line}}, "", "X"},
      {"Name line ends at byte 256", {{"theme.cfg", ";" + pad_to_255 + name_line}}, "", ""},
      {"text ends at a zero byte", {{"theme.cfg", std::string("[Theme]\0\r\nName=X\r\n", 18)}}, "", ""},
      {"binary theme.cfg", {{"theme.cfg", noise}}, "", ""},
      {"not a zip archive", {}, noise, "t"},
      {"empty file", {}, "", "t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.entries.empty())
      WriteBytes(Archive("t"), c.raw);
    else
      ASSERT_GT(WriteZip(Archive("t"), c.entries), 0);
    // A missing Name key gives an empty name, while an archive that cannot be opened gives its id.
    EXPECT_EQ(ThemeDisplayName("t", folders_), c.expected);
  }
  EXPECT_EQ(ThemeDisplayName("missing", folders_), "missing");
}

// Listing takes regular files and links to them whose names end in lower-case .zip after a
// non-empty stem; directories, FIFOs, dangling links, UPPER.ZIP and .zip are left out, and an id
// found in an earlier folder hides the same id further on.
TEST_F(Themes, ListingTakesRegularZipFilesInOrderFirstFolderFirst) {
  TempFolder second;
  ASSERT_GT(WriteZip(Archive("b"), {{"theme.cfg", "[Theme]\r\nName=B here\r\n"}}), 0);
  ASSERT_GT(WriteZip(Archive("a"), {{"New_16.png", Png("n")}}), 0);
  WriteBytes(gfx_ + "notes.txt", "not a theme");
  WriteBytes(gfx_ + "UPPER.ZIP", "");
  WriteBytes(gfx_ + ".zip", "");
  ASSERT_EQ(mkdir((gfx_ + "folder.zip").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((gfx_ + "fifo.zip").c_str(), 0600), 0);
  ASSERT_EQ(symlink((gfx_ + "b.zip").c_str(), (gfx_ + "link.zip").c_str()), 0);
  ASSERT_EQ(symlink((gfx_ + "gone.zip").c_str(), (gfx_ + "dangling.zip").c_str()), 0);
  ASSERT_GT(WriteZip(second.path() + "b.zip", {{"theme.cfg", "[Theme]\r\nName=B there\r\n"}}), 0);
  WriteBytes(second.path() + "c.zip", "not a zip");
  ASSERT_GT(WriteZip(second.path() + "0.zip", {{"New_16.png", Png("n")}}), 0);

  const std::vector<std::string> folders = {gfx_, second.path(), dir_.path() + "missing/"};
  ThemeList list;
  // A stale entry checks that ListThemes clears what the list held before.
  list.names.Set("stale", "left from before");
  ListThemes(list, folders);
  std::map<std::string, std::string> names;
  list.names.ForEach([&](const std::string& id, const std::string& name) { names[id] = name; });
  EXPECT_EQ(names, (std::map<std::string, std::string>{
                       {"a", ""}, {"b", "B here"}, {"link", "B here"}, {"0", ""}, {"c", "c"}}));
  // Folders in the order given, names in byte order within each: c is the last one added.
  EXPECT_EQ(list.last_listed, "c");
  EXPECT_EQ(ThemeDisplayName("b", folders), "B here");
  EXPECT_EQ(ThemeArchivePath("b", folders), gfx_ + "b.zip");
  EXPECT_EQ(ThemeArchivePath("c", folders), second.path() + "c.zip");
  // The FIFO is passed over without waiting for a writer, here and when named directly.
  EXPECT_EQ(ThemeArchivePath("fifo", folders), "");
  EXPECT_EQ(ThemeDisplayName("fifo", folders), "fifo");

  // A listing of only a missing folder empties the names and resets last_listed.
  ListThemes(list, {dir_.path() + "missing/"});
  EXPECT_TRUE(list.names.Empty());
  EXPECT_EQ(list.last_listed, "");
}

TEST_F(Themes, ListingKeepsTheFirstThemesOfAFolderUpToTheBound) {
  // kMaxThemesPerFolder + 1 empty archives, named with three zero-padded digits so byte order
  // follows numeric order.
  for (size_t i = 0; i <= kMaxThemesPerFolder; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "t%03zu", i);
    WriteBytes(Archive(id), "");
  }
  ThemeList list;
  ListThemes(list, folders_);
  EXPECT_EQ(list.names.Size(), kMaxThemesPerFolder);
  char last[16];
  std::snprintf(last, sizeof last, "t%03zu", kMaxThemesPerFolder - 1);
  EXPECT_EQ(list.last_listed, last);
  EXPECT_NE(list.names.Find(last), nullptr);
  std::snprintf(last, sizeof last, "t%03zu", kMaxThemesPerFolder);
  EXPECT_EQ(list.names.Find(last), nullptr);
}

// An unknown, empty or path-like id is replaced by last_listed, and the replacement is written
// back to the settings; a listed id stays as it is.
TEST_F(Themes, MissingThemeFallsBackToTheLastListedAndKeepsIt) {
  ASSERT_GT(WriteZip(Archive("alpha"), {{"New_16.png", Png("alpha")}}), 0);
  ASSERT_GT(WriteZip(Archive("beta"), {{"New_16.png", Png("beta")}}), 0);
  ThemeList list;
  ListThemes(list, folders_);
  ASSERT_EQ(list.last_listed, "beta");

  struct Case {
    const char* ui_theme;
    const char* kept;
    const char* loaded;
  };
  const Case cases[] = {
      {"alpha", "alpha", "alpha"},
      {"deleted", "beta", "beta"},
      {"", "beta", "beta"},
      {"../gfx/alpha", "beta", "beta"},  // a path is no id
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ui_theme);
    Settings settings;
    settings.ui_theme = c.ui_theme;
    EXPECT_EQ(Load(settings, list, false, true, false), (Received{{5, c.loaded}}));
    EXPECT_EQ(settings.ui_theme, c.kept);
  }

  // Without a listing there is nothing to fall back to: the setting stays as it was.
  Settings settings;
  settings.ui_theme = "deleted";
  // With an empty ThemeList nothing is loaded, and the setting stays as it was.
  EXPECT_TRUE(Load(settings, ThemeList{}).empty());
  EXPECT_EQ(settings.ui_theme, "deleted");
}

// Damaged and hostile archives: nothing crashes, blocks or grows without bound, and each
// bound holds exactly at its value.
TEST_F(Themes, BadArchivesAndEntriesAtTheirBounds) {
  std::mt19937 random(11);
  std::string noise(64 * 1024, '\0');
  for (char& ch : noise) ch = static_cast<char>(random());
  const std::string new16 = Png("n");
  // A 33-byte header padded with zeros to size bytes, used to reach the byte bounds exactly.
  const auto padded_png = [](size_t size) {
    std::string png = Png("");
    png.resize(size, '\0');
    return png;
  };
  // A theme.cfg of exactly size bytes whose last line names a.png for New.
  const auto config_of = [](size_t size) {
    const std::string tail = "[Icons]\r\nNew=a.png\r\n";
    // The tail is 20 bytes, so size − 22 semicolons plus CR LF plus the tail make exactly size
    // bytes; one more leading ; pushes the final CR LF past the bound.
    return std::string(size - tail.size() - 2, ';') + "\r\n" + tail;
  };
  std::vector<Entry> walked_to_bound;
  // Fillers f1 to f(kMax − 1), then the icon as entry number kMax; inserting f0 in front makes the
  // icon number kMax + 1.
  for (int i = 1; i < kMaxThemeEntriesWalked; ++i) walked_to_bound.push_back({"f" + std::to_string(i), "x"});
  walked_to_bound.push_back({"New_16.png", new16});
  std::vector<Entry> walked_past_bound = walked_to_bound;
  walked_past_bound.insert(walked_past_bound.begin(), {"f0", "x"});

  ASSERT_GT(WriteZip(Archive("whole"), {{"New_16.png", new16}, {"theme.cfg", "[Theme]\r\nName=x\r\n"}}), 0);
  std::string cut_short = ReadBytes(Archive("whole"));
  // Drops the archive's last 30 bytes, so its closing directory data is incomplete.
  cut_short.resize(cut_short.size() - 30);
  ASSERT_EQ(unlink(Archive("whole").c_str()), 0);

  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::string raw;  // written as the archive when entries is empty
    Received expected;
  };
  const Received loaded = {{5, "n"}};
  // Every bound is inclusive: 512-pixel sides, kMaxThemeImageBytes and kMaxThemeConfigBytes are
  // accepted, and one past each is refused; the 32 MB entry deflates to a small file yet is still
  // refused.
  const Case cases[] = {
      {"random bytes", {}, noise, {}},
      {"empty file", {}, "", {}},
      {"zip archive cut short", {}, cut_short, {}},
      {"binary theme.cfg", {{"theme.cfg", noise}, {"New_16.png", new16}}, "", loaded},
      {"icon that is no PNG", {{"New_16.png", "GIF89a" + std::string(100, 'x')}}, "", {}},
      {"PNG of 10000 x 10000", {{"New_16.png", Png(10000, 10000, "")}}, "", {}},
      {"PNG of 512 x 512", {{"New_16.png", Png(512, 512, "big")}}, "", {{5, "big"}}},
      {"PNG of 513 x 513", {{"New_16.png", Png(513, 513, "")}}, "", {}},
      {"entry of exactly the image bound", {{"New_16.png", padded_png(kMaxThemeImageBytes)}}, "",
       {{5, std::to_string(kMaxThemeImageBytes) + " bytes"}}},
      {"entry one byte past the image bound", {{"New_16.png", padded_png(kMaxThemeImageBytes + 1)}}, "", {}},
      {"zip bomb: 32 MB of zeros in a small entry", {{"New_16.png", padded_png(32u << 20)}}, "", {}},
      {"theme.cfg of exactly its bound", {{"theme.cfg", config_of(kMaxThemeConfigBytes)}, {"a.png", Png("a")}},
       "", {{5, "a"}}},
      {"theme.cfg one byte past its bound: its last line end is cut",
       {{"theme.cfg", ";" + config_of(kMaxThemeConfigBytes)}, {"a.png", Png("a")}, {"New_16.png", new16}}, "",
       loaded},
      {"icon as the last entry walked", walked_to_bound, "", loaded},
      {"icon one entry past the walk", walked_past_bound, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.entries.empty()) {
      WriteBytes(Archive("bad"), c.raw);
    } else {
      ASSERT_GT(WriteZip(Archive("bad"), c.entries), 0);
    }
    // Menu pictures only at UI Size 2, so a loaded icon shows up as image 5.
    EXPECT_EQ(LoadTheme("bad", 2, false, true, false), c.expected);
    // Called only to show that it returns on every damaged archive.
    ThemeDisplayName("bad", folders_);  // must return, whatever it gives
  }
}

TEST_F(Themes, ArchiveSizeBound) {
  const std::vector<Entry> entries = {{"theme.cfg", "[Theme]\r\nName=Sized\r\n"}, {"New_16.png", Png("n")}};
  // An archive of exactly kMaxThemeArchiveBytes is opened, named and listed like any other.
  ASSERT_TRUE(WriteZipOfSize(Archive("t"), entries, kMaxThemeArchiveBytes));
  EXPECT_EQ(LoadTheme("t", 2, false, true, false), (Received{{5, "n"}}));
  EXPECT_EQ(ThemeDisplayName("t", folders_), "Sized");

  ThemeList list;
  ListThemes(list, folders_);
  EXPECT_NE(list.names.Find("t"), nullptr);

  // One byte more: not opened, not listed, and not kept as the chosen theme, which falls
  // back to the last theme listed.
  ASSERT_TRUE(WriteZipOfSize(Archive("t"), entries, kMaxThemeArchiveBytes + 1));
  EXPECT_TRUE(LoadTheme("t", 2, false, true, false).empty());
  EXPECT_EQ(ThemeDisplayName("t", folders_), "t");  // not opened: the id stands
  // small.zip gives the listing a theme to fall back to once t.zip is over the bound.
  ASSERT_GT(WriteZip(Archive("small"), {{"New_16.png", Png("small")}}), 0);
  ListThemes(list, folders_);
  EXPECT_EQ(list.names.Find("t"), nullptr);
  EXPECT_EQ(list.last_listed, "small");
  Settings settings;
  settings.ui_theme = "t";
  settings.ui_size = 0;
  EXPECT_EQ(Load(settings, list, false, true, false), (Received{{5, "small"}}));
  // The oversized id is not kept: the setting now names the theme that was loaded.
  EXPECT_EQ(settings.ui_theme, "small");
}

// An entry whose directory record declares a few bytes but that unpacks to megabytes.
TEST_F(Themes, DeclaredSizeIsNotTrusted) {
  std::string big = Png("");
  big.resize(2u << 20, '\0');
  ASSERT_GT(WriteZip(Archive("t"), {{"New_16.png", big}, {"Add_16.png", Png("add")}}), 0);
  // Central directory records: "PK\1\2", uncompressed size at +24, name length at +28, name at
  // +46.
  std::string bytes = ReadBytes(Archive("t"));
  // Central directory records: "PK\1\2", uncompressed size at +24, name length at +28, name at +46.
  bool patched = false;
  // Walks every central directory record, stepping 4 bytes past each signature found.
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    if (bytes.compare(at + 46, 10, "New_16.png") != 0) continue;
    // 100 as a four-byte little-endian size, while the entry still unpacks to 2 MiB.
    bytes[at + 24] = 100;
    bytes[at + 25] = bytes[at + 26] = bytes[at + 27] = 0;
    patched = true;
  }
  ASSERT_TRUE(patched);
  WriteBytes(Archive("t"), bytes);
  // New is refused by the bytes it really unpacks to, and Add (image 6) still loads, so one bad
  // entry leaves the rest in place.
  EXPECT_EQ(LoadTheme("t", 2, false, true, false), (Received{{6, "add"}}));
}

}  // namespace
}  // namespace pictavon
