/*
 * Tests for building the input list: which single files are accepted, how a path is kept once, and
 * how its subfolder comes from state.input_base. They also cover the folder scan and list-file
 * reader with their progress counts and their stop on progress.running, and the walk's bounds on
 * loops, depth and NUL-cut paths. The order in which the list is visited and the tab-separated
 * recent output folders are checked too. The fixture writes real files under a temporary folder
 * and reads the list back as a path-to-subfolder map, so each test states its outcome as one map.
 */
#include "input/input_list.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/formats.h"
#include "platform/files.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

using ItemMap = std::map<std::string, std::string>;  // path -> subfolder

class InputListTest : public ::testing::Test {
 protected:
  // The extension table and list are built once for the whole suite; AddInputFile's acceptance by
  // extension (".JPEG", ".Jpe", ".jif") depends on them being built first.
  static void SetUpTestSuite() {
    BuildInputExtensionTable();
    BuildInputExtensionList();
  }
  // Console mode keeps the added hook silent unless a test turns it off, and the progress counts
  // start from zero in each test.
  void SetUp() override {
    state.console_mode = true;
    progress.Reset();
  }
  // Hooks set by tests capture their locals, so the hook is cleared before those go out of scope
  // and a later test never calls into them.
  void TearDown() override { SetInputAddedHook({}); }

  // Creates the folders on the way and writes the file; names are relative to root.
  void MakeFile(const std::string& name, const std::string& bytes = "jpeg bytes") {
    // Parent folders are made first, so nested names such as "x/2019/may/c.jpeg" can be written in
    // one call.
    std::filesystem::create_directories(FolderPart(root() + name));
    test::WriteFile(root() + name, bytes);
  }
  void MakeFolder(const std::string& name) { std::filesystem::create_directories(root() + name); }
  void MakeFolderLink(const std::string& name, const std::string& target) {
    std::filesystem::create_directory_symlink(target, root() + name);
  }

  // Every item read back must be marked present (1); an item left marked absent fails the test
  // instead of being dropped from the map.
  ItemMap Items() const {
    ItemMap items;
    list.ForEach([&](const std::string& path, const InputItem& item) {
      EXPECT_EQ(item.present, 1) << path;
      items[path] = item.subfolder;
    });
    return items;
  }

  const std::string& root() const { return dir.path(); }

  test::TempDir dir;
  Settings settings;
  ConversionState state;
  InputListMap list;
  ProgressState progress;
};

// Extensions match without regard to case, only the last extension counts ("photo.jpg.png" is
// refused), a trailing space spoils it, and an empty file is refused; "dot.jpg/noext" is a file
// without an extension inside a folder named like a photo.
TEST_F(InputListTest, AcceptsNonEmptyFilesWithAnAcceptedExtension) {
  struct Case {
    const char* name;
    const char* bytes;
    bool added;
  };
  const Case cases[] = {
      {"photo.JPEG", "x", true},       {"photo.Jpe", "x", true},
      {"photo.jif", "x", true},        {"photo.png", "x", false},
      {"photo", "x", false},           {"photo.", "x", false},
      {"photo.jpg.png", "x", false},   {"empty.jpg", "", false},
      {"dot.jpg/noext", "x", false},   {"photo.jpg ", "x", false},
  };
  ItemMap expected;
  for (const Case& c : cases) {
    MakeFile(c.name, c.bytes);
    EXPECT_EQ(AddInputFile(root() + c.name, settings, state, list), c.added) << c.name;
    // No input base is set, so every added file gets the empty subfolder.
    if (c.added) expected[root() + c.name] = "";
  }
  EXPECT_EQ(Items(), expected);
}

// The key is the exact path: "Photo.jpg" and "photo.jpg" are two items, while adding "photo.jpg"
// again is refused whatever the base is at that moment.
TEST_F(InputListTest, AddsAPathOnceAndKeepsLetterCaseApart) {
  MakeFile("Photo.jpg");
  MakeFile("photo.jpg");
  state.input_base = root();
  EXPECT_TRUE(AddInputFile(root() + "photo.jpg", settings, state, list));
  state.input_base = "/elsewhere/";
  EXPECT_FALSE(AddInputFile(root() + "photo.jpg", settings, state, list));
  EXPECT_TRUE(AddInputFile(root() + "Photo.jpg", settings, state, list));
  // The duplicate left the first item as it was.
  EXPECT_EQ(Items(), (ItemMap{{root() + "photo.jpg", ""}, {root() + "Photo.jpg", ""}}));
}

// An item with present 0 counts as not there: adding it again replaces "old/" with the subfolder
// taken from the current base, "2019/", and marks it present.
TEST_F(InputListTest, AnItemMarkedAbsentIsAddedAgain) {
  MakeFile("2019/a.jpg");
  list.Set(root() + "2019/a.jpg", InputItem{0, "old/"});
  state.input_base = root();
  EXPECT_TRUE(AddInputFile(root() + "2019/a.jpg", settings, state, list));
  EXPECT_EQ(Items(), (ItemMap{{root() + "2019/a.jpg", "2019/"}}));
}

// The base must be a whole leading folder of the path, compared with letter case; a path outside
// it, a relative or empty path, or an empty base all give "".
TEST(RelativeSubfolder, IsTheFolderBelowTheBaseOrEmpty) {
  struct Case {
    const char* path;
    const char* base;
    const char* subfolder;
  };
  const Case cases[] = {
      {"/pics/2019/may/a.jpg", "/pics/", "2019/may/"},
      {"/pics/a.jpg", "/pics/", ""},
      {"/other/a.jpg", "/pics/", ""},
      // The base counts only as the start of the folder, never further in.
      {"/other/pics/a.jpg", "/pics/", ""},
      {"/pics/b/pics/a.jpg", "/pics/", "b/pics/"},
      {"/PICS/2019/a.jpg", "/pics/", ""},
      // A base without the closing "/" names the same folder, not a name prefix.
      {"/pics/2019/a.jpg", "/pics", "2019/"},
      {"/pictures/a.jpg", "/pics", ""},
      {"a.jpg", "/pics/", ""},
      {"", "/pics/", ""},
      {"/pics/2019/a.jpg", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RelativeSubfolder(c.path, c.base), c.subfolder) << c.path << " in " << c.base;
}

// The hook hears only a file that is actually added, and only when not in console mode: the
// duplicate a.jpg, the refused c.png and b.jpg added in console mode are all unheard.
TEST_F(InputListTest, HookHearsOfEachAddedFileOnTheDesktopOnly) {
  MakeFile("a.jpg");
  MakeFile("b.jpg");
  MakeFile("c.png");
  std::vector<std::string> heard;
  SetInputAddedHook([&](const std::string& path) { heard.push_back(path); });

  state.console_mode = false;
  EXPECT_TRUE(AddInputFile(root() + "a.jpg", settings, state, list));
  EXPECT_FALSE(AddInputFile(root() + "a.jpg", settings, state, list));
  EXPECT_FALSE(AddInputFile(root() + "c.png", settings, state, list));
  state.console_mode = true;
  EXPECT_TRUE(AddInputFile(root() + "b.jpg", settings, state, list));

  EXPECT_EQ(heard, std::vector<std::string>{root() + "a.jpg"});
}

TEST_F(InputListTest, ScanKeepsEachFileSubfolderAndCountsTopLevelEntries) {
  MakeFile("x/a.jpg");
  MakeFile("x/2019/b.jpg");
  MakeFile("x/2019/may/c.jpeg");
  MakeFile("x/2019/notes.txt");
  MakeFile("x/empty.jpg", "");
  state.input_base = root() + "x/";

  // The scan is run as a thread entry point, as it runs in use, and joined before its results are
  // read.
  std::thread scan(ScanInputFolder, std::cref(settings), std::ref(state), std::ref(list),
                   std::ref(progress));
  scan.join();

  EXPECT_EQ(Items(), (ItemMap{{root() + "x/a.jpg", ""},
                              {root() + "x/2019/b.jpg", "2019/"},
                              {root() + "x/2019/may/c.jpeg", "2019/may/"}}));
  EXPECT_EQ(progress.processed_count, 3);  // a.jpg, 2019, empty.jpg
  EXPECT_EQ(progress.result_count, 3);
}

// Both links are skipped: "back" would loop to x, and "outside" leads to y, so c.jpg must stay out
// and only two files are counted.
TEST_F(InputListTest, ScanDoesNotFollowLinksToFolders) {
  MakeFile("x/a.jpg");
  MakeFile("x/sub/b.jpg");
  MakeFile("y/c.jpg");
  MakeFolderLink("x/sub/back", root() + "x");  // a loop back up the tree
  MakeFolderLink("x/outside", root() + "y");
  state.input_base = root() + "x/";

  ScanInputFolder(settings, state, list, progress);

  EXPECT_EQ(Items(), (ItemMap{{root() + "x/a.jpg", ""}, {root() + "x/sub/b.jpg", "sub/"}}));
  EXPECT_EQ(progress.result_count, 2);
}

// With running already cleared, neither the scan nor the list reader adds an item or moves a
// count.
TEST_F(InputListTest, ThreadsAddNothingWhenStoppedBeforeTheStart) {
  MakeFile("x/a.jpg");
  MakeFile("x/sub/b.jpg");
  test::WriteFile(root() + "list.txt", root() + "x/a.jpg\n" + root() + "x/sub\n");
  state.input_base = root() + "x/";
  state.current_file = root() + "list.txt";
  progress.running = false;

  ScanInputFolder(settings, state, list, progress);
  ReadListFile(settings, state, list, progress);

  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(progress.processed_count, 0);
  EXPECT_EQ(progress.result_count, 0);
}

// The hook fires on the first file added (console mode is off) and clears running, so the scan
// stops before the second entry: one item and counts of 1.
TEST_F(InputListTest, ScanStopsBeforeTheNextEntryOnceRunningIsCleared) {
  MakeFile("x/a.jpg");
  MakeFile("x/b.jpg");
  MakeFile("x/c.jpg");
  state.input_base = root() + "x/";
  state.console_mode = false;
  SetInputAddedHook([&](const std::string&) { progress.running = false; });

  ScanInputFolder(settings, state, list, progress);

  EXPECT_EQ(list.Size(), 1u);
  EXPECT_EQ(progress.processed_count, 1);
  EXPECT_EQ(progress.result_count, 1);
}

TEST_F(InputListTest, ListFileAddsTheFilesAndFoldersItNames) {
  MakeFile("a.jpg");
  MakeFile("notes.txt");
  MakeFile("folder/c.jpg");
  MakeFile("folder/sub/d.jpg");
  const std::string bom = "\xEF\xBB\xBF";
  // The list starts with a UTF-8 byte order mark, pads a path with spaces, uses CRLF line ends and
  // holds a blank and a spaces-only line; all of these must be trimmed or skipped.
  test::WriteFile(root() + "list.txt", bom + "  " + root() + "a.jpg  \r\n" +  //
                                           "\r\n" +                          //
                                           root() + "missing.jpg\r\n" +      //
                                           root() + "folder\r\n" +           //
                                           "   \r\n" +                       //
                                           root() + "notes.txt");
  state.current_file = root() + "list.txt";

  ReadListFile(settings, state, list, progress);

  // The named folder is walked, so its files at every depth are added; with no base set their
  // subfolders are empty.
  EXPECT_EQ(Items(), (ItemMap{{root() + "a.jpg", ""},
                              {root() + "folder/c.jpg", ""},
                              {root() + "folder/sub/d.jpg", ""}}));
  EXPECT_EQ(progress.processed_count, 3);  // a.jpg, folder, notes.txt
  EXPECT_EQ(progress.result_count, 3);
}

TEST_F(InputListTest, ListFileSkipsLinesHoldingControlCharacters) {
  // Each bad line names something that exists once the control character is cut
  // off or kept: the folder d (with a subfolder, which once made the walk reopen d
  // for ever), and files whose names hold the characters themselves.
  MakeFile("d/sub/in-d.jpg");
  MakeFile("ok.jpg");
  const std::vector<std::string> bad = {std::string("d\0", 2), "tab\tname.jpg", "esc\x1b.jpg", "del\x7f.jpg",
                                        "ok.jpg\x01"};
  std::string text;
  for (const std::string& name : bad) {
    // A name holding NUL cannot be created as a file, and "ok.jpg\x01" is left uncreated so that,
    // with \x01 cut off, it names the existing ok.jpg; the other names are created with their
    // characters in them, so a reader keeping those characters would find them.
    if (name.find('\0') == std::string::npos && name != "ok.jpg\x01") MakeFile(name);
    text += root() + name + "\n";
  }
  text += root() + "ok.jpg\n";
  test::WriteFile(root() + "list.txt", text);
  state.current_file = root() + "list.txt";

  ReadListFile(settings, state, list, progress);

  EXPECT_EQ(Items(), (ItemMap{{root() + "ok.jpg", ""}}));
  // Only the clean line is counted; the bad lines count as neither processed nor added.
  EXPECT_EQ(progress.processed_count, 1);
}

TEST_F(InputListTest, WalkEntersEachFolderOnce) {
  // A path cut at its NUL byte by the system names d at every level below it: the
  // walk lists d once and stops there.
  MakeFile("d/sub/a.jpg");
  const std::string cut = root() + std::string("d\0", 2);
  // The walk returns the number of files it listed: 0 for the cut path, against 1 for d itself,
  // which holds the one file a.jpg.
  EXPECT_EQ(WalkFolder(cut, settings, state, list), 0);
  EXPECT_EQ(WalkFolder(root() + "d", settings, state, list), 1);
}

TEST_F(InputListTest, WalkGoesDownToItsDepthLimitAndNoFurther) {
  std::string at_limit = "top/";
  // The file sits exactly kMaxFolderDepth folders below top; one more "a/" puts too-deep.jpg past
  // the limit.
  for (int level = 0; level < kMaxFolderDepth; ++level) at_limit += "a/";
  MakeFile(at_limit + "deepest-read.jpg");
  MakeFile(at_limit + "a/too-deep.jpg");

  EXPECT_EQ(WalkFolder(root() + "top", settings, state, list), 1);
  EXPECT_EQ(Items(), (ItemMap{{root() + at_limit + "deepest-read.jpg", ""}}));
}

// A list file that cannot be opened adds nothing and leaves both counts at zero.
TEST_F(InputListTest, ListFileThatCannotBeOpenedAddsNothing) {
  state.current_file = root() + "no-such-list.txt";
  ReadListFile(settings, state, list, progress);
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(progress.processed_count, 0);
  EXPECT_EQ(progress.result_count, 0);
}

TEST_F(InputListTest, ListIsVisitedInTheMapOrderNotTheAddingOrder) {
  // Slots: a 285, b 30, c 287, 2019/d 165, 5080 285 (shares a's slot, added later).
  const std::vector<std::string> added = {"/pics/a.jpg", "/pics/b.jpg", "/pics/c.jpg",
                                          "/pics/2019/d.jpg", "/pics/5080.jpg"};
  for (const std::string& path : added) ASSERT_TRUE(AddInputFile(path, settings, state, list));

  std::vector<std::string> visited;
  list.ForEach([&](const std::string& path, const InputItem&) { visited.push_back(path); });
  // ForEach goes by slot in ascending order: b (30), d (165), then slot 285, where 5080.jpg, added
  // after a.jpg, is visited before it, and c (287) comes last.
  EXPECT_EQ(visited, (std::vector<std::string>{"/pics/b.jpg", "/pics/2019/d.jpg", "/pics/5080.jpg",
                                               "/pics/a.jpg", "/pics/c.jpg"}));
}

// The entries are tab-separated. An entry matching the pushed folder without regard to case is
// replaced by the new spelling ("D/B" takes the place of "d/b"). The list is then cut to
// out_folders_number, where 0 or 1 keep only the new folder. Blank fields and the spaces around
// entries are dropped.
TEST(RecentOutFolders, PushPutsTheFolderFirstOnceAndKeepsTheNumber) {
  struct Case {
    const char* before;
    int number;
    const char* folder;
    const char* after;
  };
  const Case cases[] = {
      {"d/a\td/b\td/c", 3, "D/B", "D/B\td/a\td/c"},
      {"d/a\td/b\td/c", 3, "d/e", "d/e\td/a\td/b"},
      {"d/a\td/b\td/c\td/e", 5, "d/f", "d/f\td/a\td/b\td/c\td/e"},
      {"d/a\td/b", 1, "d/c", "d/c"},
      {"d/a\td/b", 0, "d/c", "d/c"},
      {"", 5, "d/a", "d/a"},
      {" d/a \t \t\td/b", 5, "d/c", "d/c\td/a\td/b"},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.recent_out_folders = c.before;
    settings.out_folders_number = static_cast<int8_t>(c.number);
    EXPECT_TRUE(PushRecentOutFolder(settings, c.folder));
    EXPECT_EQ(settings.recent_out_folders, c.after) << c.before << " + " << c.folder;
  }
}

TEST(RecentOutFolders, PushOfAnEmptyFolderChangesNothing) {
  Settings settings;
  settings.recent_out_folders = "d/a\td/b";
  // An empty folder is refused with false and the string is left as it was.
  EXPECT_FALSE(PushRecentOutFolder(settings, ""));
  EXPECT_EQ(settings.recent_out_folders, "d/a\td/b");
}

TEST(RecentOutFolders, EntryAtIndexIsTrimmedOrEmpty) {
  Settings settings;
  settings.recent_out_folders = "  d/a \td/b\t\t d/my pics ";
  // The index counts raw tab fields, blanks included: the empty field between the two tabs is
  // index 2, so "d/my pics" is index 3; a negative index or one past the end gives "".
  const std::pair<int, const char*> cases[] = {
      {0, "d/a"}, {1, "d/b"}, {2, ""}, {3, "d/my pics"}, {4, ""}, {-1, ""},
  };
  for (const auto& [index, entry] : cases) EXPECT_EQ(RecentOutFolderAt(settings, index), entry) << index;
  settings.recent_out_folders.clear();
  EXPECT_EQ(RecentOutFolderAt(settings, 0), "");
}

}  // namespace
}  // namespace pictavon

namespace pictavon {
namespace {

// Folders below a path longer than the system takes in one piece are walked through
// their handles; their files are listed under their full paths, so that the run
// reports them (and counts them as failed) instead of leaving them out unsaid.
TEST(InputWalk, FilesBelowOverlongPathsAreListed) {
  test::TempDir dir;
  const std::string expected = test::WriteBelowOverlongPath(dir.path(), "deep.jpg", "x");
  ASSERT_NE(expected, "");

  // This test has no fixture, so it builds the extension table and list itself before any file can
  // be accepted.
  BuildInputExtensionTable();
  BuildInputExtensionList();
  Settings settings;
  ConversionState state;
  state.console_mode = true;
  InputListMap list;
  EXPECT_EQ(WalkFolder(dir.path(), settings, state, list), 1);
  // The listed path is longer than 4096 bytes, yet the list finds it under that full path.
  EXPECT_GT(expected.size(), 4096u);
  EXPECT_NE(list.Find(expected), nullptr);
}

}  // namespace
}  // namespace pictavon
