/*
 * Tests file-name masks, output paths and temporary names against a fixed clock and a scripted
 * random source. SetUp installs both and fills one ConversionState; TearDown clears both
 * replacements after each test. Expand stores a mask in settings_ and expands it against state_,
 * so a test changes state_ before calling it. The random source records every range it is asked
 * for in ranges_. RandomLetterNameIsDateLettersThenFiveRandomLetters checks those ranges.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/conversion_state.h"
#include "engine/naming.h"
#include "engine/random.h"
#include "platform/clock.h"
#include "settings/settings.h"

namespace pictavon {
namespace {

// 2019-11-03 14:05:09 local time, as local seconds: its digits 1572789909 spell
// "bfhchijjaj".
constexpr LocalSeconds kFixedNow = 1572789909;
constexpr const char* kFixedNowLetters = "bfhchijjaj";

class Naming : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every placeholder for the date or time reads this fixed moment.
    SetClock([] { return kFixedNow; });
    // Hands out 0, 25, 2, 3, 4, ... (each within the asked range) and records the ranges.
    SetRandomSource([this](int32_t lo, int32_t hi) {
      // Records each requested range so a test can check that every draw asked for 0..25.
      ranges_.push_back({lo, hi});
      const int32_t sequence[] = {0, 25, 2, 3, 4};
      const int32_t pick = sequence[draws_++ % 5];
      // Clamped into the range asked: 25 stays 25 for 0..25, but would become 9 for 0..9.
      return pick < lo ? lo : (pick > hi ? hi : pick);
    });
    // Two dots in the name, so only the last extension may be stripped.
    state_.current_file = "/pics/Summer.Beach.JPG";
    state_.output_folder = "/out/";
    state_.current_subfolder = "2019/may/";
    state_.output_extension = "png";
    // Both values equal 1, which expands to "00001".
    state_.random_number = 1;
    state_.file_counter = 1;
  }
  void TearDown() override {
    SetClock({});
    SetRandomSource({});
  }

  // Sets the mask on settings_ and expands it against state_ as the test has left it.
  std::string Expand(const std::string& mask) {
    settings_.filename_mask = mask;
    return ExpandFilenameMask(settings_, state_);
  }

  Settings settings_;
  ConversionState state_;
  std::vector<std::pair<int32_t, int32_t>> ranges_;
  int draws_ = 0;
};

// Order matters: text put in by an earlier placeholder is searched by the later ones, so
// %filename% comes before %n%.
TEST_F(Naming, PlaceholderTableIsInReplacementOrder) {
  EXPECT_EQ(Placeholders(),
            (std::vector<std::string_view>{"%filename%", "%filename[u]%", "%filename[l]%",
                                           "%filename[t]%", "%ext%", "%ext[u]%", "%ext[t]%",
                                           "%yyyy%", "%mm%", "%dd%", "%hh%", "%ii%", "%ss%",
                                           "%bpp%", "%width%", "%height%", "%rnd%", "%n%"}));
}

TEST_F(Naming, MasksExpandToFileNames) {
  struct Case {
    const char* mask;
    const char* file;
    const char* ext;
    const char* expected;
  };
  const Case cases[] = {
      {"", "/pics/Summer.Beach.JPG", "png", "Summer.Beach.png"},
      {"%filename%", "/pics/Summer.Beach.JPG", "png", "Summer.Beach"},
      {"%filename[u]%_%ext[u]%.%ext%", "/pics/Summer.Beach.JPG", "png", "SUMMER.BEACH_PNG.png"},
      {"%filename[l]%.%ext%", "/pics/Summer.Beach.JPG", "png", "summer.beach.png"},
      {"%filename[t]%.%ext%", "/pics/sUMMER.jpg", "png", "Summer.png"},
      {"%ext[t]%", "/pics/a.jpg", "tiff", "Tiff"},
      // The mask's fixed text is lower-cased; placeholders match in any case.
      {"Holiday_%n%.%EXT%", "/pics/a.jpg", "jpg", "holiday_00001.jpg"},
      {"%FOO%_%filename%", "/pics/A.jpg", "png", "%foo%_A"},
      // Placeholder text inside the file name is expanded by the later placeholders.
      {"", "/pics/report_%n%.jpg", "png", "report_00001.png"},
      {"", "/pics/50%N%.jpg", "png", "5000001.png"},
      // A value holding its own placeholder is inserted once, not expanded forever.
      {"", "/pics/x%FILENAME%y.jpg", "png", "x%FILENAME%y.png"},
      {"%filename[u]%|%filename[l]%|%filename[t]%", "/pics/éTÉ.jpg", "png", "ÉTÉ|été|Été"},
      {"", "/pics/noext", "png", "noext.png"},
  };
  for (const Case& c : cases) {
    state_.current_file = c.file;
    state_.output_extension = c.ext;
    // The mask is the only setting that changes between cases.
    EXPECT_EQ(Expand(c.mask), c.expected) << "mask " << c.mask << ", file " << c.file;
  }
}

TEST_F(Naming, NumbersAndSizes) {
  struct Case {
    int32_t random_number;
    int32_t file_counter;
    const char* expected;
  };
  // Padded to five digits; larger numbers are written in full.
  const Case cases[] = {{1, 1, "00001_00001"}, {99999, 42, "99999_00042"}, {7, 123456, "00007_123456"}};
  for (const Case& c : cases) {
    state_.random_number = c.random_number;
    state_.file_counter = c.file_counter;
    // %rnd% and %n% are padded the same way.
    EXPECT_EQ(Expand("%rnd%_%n%"), c.expected);
  }

  // Width, height and bits per pixel come from state_, not from the file.
  state_.image_width = 800;
  state_.image_height = 600;
  state_.target_bpp = 8;
  state_.output_extension = "jpg";
  EXPECT_EQ(Expand("%width%x%height%.%ext%"), "800x600.jpg");
  EXPECT_EQ(Expand("%bpp%bit_%filename%"), "8bit_Summer.Beach");
}

TEST_F(Naming, DateAndTimeAreTheLocalClockFields) {
  // LocalNow() already is local time; a time zone must not shift it a second time.
  const char* old_tz = std::getenv("TZ");
  // The zone is saved so it can be restored after both expansions.
  const std::string saved = old_tz ? old_tz : "";
  // A zone with a non-zero offset, so a second conversion of the local seconds would change the
  // hour.
  setenv("TZ", "XST-5", 1);
  tzset();
  state_.output_extension = "jpg";
  const std::string date = Expand("%yyyy%-%mm%-%dd%_%n%.%ext%");
  const std::string time = Expand("%HH%.%ii%.%ss%");
  // Restored before any expectation is checked.
  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  EXPECT_EQ(date, "2019-11-03_00001.jpg");
  EXPECT_EQ(time, "14.05.09");

  // The clock is read when the placeholder is replaced.
  SetClock([] { return kFixedNow + 1; });
  // One second later the seconds field reads 10, not 09.
  EXPECT_EQ(Expand("%ss%"), "10");
}

TEST_F(Naming, ExpandPlaceholderReplacesOnlyThatPlaceholder) {
  // Matches the placeholder in any case, but only in exactly that form: "%ext[u]%" is left as it
  // is.
  EXPECT_EQ(ExpandPlaceholder("%Ext%-%EXT%-%ext[u]%", "%ext%", state_), "png-png-%ext[u]%");
  // An unknown placeholder is left untouched, even when it is the one asked for.
  EXPECT_EQ(ExpandPlaceholder("%foo% %ext%", "%foo%", state_), "%foo% %ext%");
  EXPECT_EQ(ExpandPlaceholder("a%n%", "%n%", state_), "a00001");
  // The watermark keeps the case of its fixed text.
  EXPECT_EQ(ExpandPlaceholder("Shot %FILENAME%", "%filename%", state_), "Shot Summer.Beach");
}

TEST_F(Naming, StripExtension) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // Only a dot after the last separator of either kind starts an extension; ".hidden" is stripped
  // to nothing.
  const Case cases[] = {
      {"a.b.c", "a.b"},   {"noext", "noext"},  {"a.b c", "a.b c"}, {".hidden", ""},
      {"", ""},           {"a.", "a"},         {"dir.x/file", "dir.x/file"},
      {"dir.x\\file", "dir.x\\file"},          {"Été.jpeg", "Été"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripExtension(c.name), c.expected) << c.name;
}

TEST_F(Naming, OutputPathKeepsSubfoldersOnlyWhenAsked) {
  settings_.filename_mask = "";
  // The state's subfolder is inserted between the output folder and the name only while this is
  // set.
  settings_.keep_subfolders = 1;
  EXPECT_EQ(BuildOutputPath(settings_, state_), "/out/2019/may/Summer.Beach.png");
  settings_.keep_subfolders = 0;
  EXPECT_EQ(BuildOutputPath(settings_, state_), "/out/Summer.Beach.png");
  // An empty subfolder adds nothing, even when subfolders are kept.
  state_.current_subfolder = "";
  settings_.keep_subfolders = 1;
  EXPECT_EQ(BuildOutputPath(settings_, state_), "/out/Summer.Beach.png");
}

TEST_F(Naming, RandomLetterNameIsDateLettersThenFiveRandomLetters) {
  // The five draws 0, 25, 2, 3, 4 give the letters "azcde" after the date letters.
  EXPECT_EQ(RandomLetterName("pre_", ".tmp"), std::string("pre_") + kFixedNowLetters + "azcde.tmp");
  ASSERT_EQ(ranges_.size(), 5u);
  for (const auto& range : ranges_) EXPECT_EQ(range, (std::pair<int32_t, int32_t>{0, 25}));
}

TEST_F(Naming, TempPathLiesBesideTheOutputFile) {
  state_.output_extension = "psd";
  settings_.filename_mask = "";
  settings_.keep_subfolders = 0;
  // The temporary file is a hidden file in the output folder, ending in the extension and ".part".
  EXPECT_EQ(BuildTempOutputPath(settings_, state_),
            std::string("/out/.quillmer") + kFixedNowLetters + "azcde.psd.part");

  settings_.keep_subfolders = 1;
  settings_.filename_mask = "%yyyy%/%filename%.%ext%";
  // A "/" in the mask adds a folder: "2019/may/" from the subfolder, then "2019/" from %yyyy%.
  EXPECT_EQ(BuildOutputPath(settings_, state_), "/out/2019/may/2019/Summer.Beach.psd");
  const std::string temp = BuildTempOutputPath(settings_, state_);
  // The temporary file lands in the same folder as the final output, including the folder the mask
  // adds.
  EXPECT_EQ(temp, std::string("/out/2019/may/2019/.quillmer") + kFixedNowLetters + "azcde.psd.part");
}

}  // namespace
}  // namespace pictavon
