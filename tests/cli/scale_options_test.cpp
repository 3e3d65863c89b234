// Shard values, the progress line's text and report file names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/progress_line.h"
#include "cli/run_report.h"
#include "cli/shard.h"
#include "platform/utf.h"

namespace pictavon {
namespace {

// ParseShard takes "k/n" with 1 ≤ k ≤ n ≤ 1000000 in plain digits, without blanks, signs or extra
// slashes. Leading zeros are allowed only up to seven digits, so "0000001" passes and "00000001"
// does not. A count too large for 64 bits is refused rather than wrapped.
TEST(Shard, ReadsKOfNWithinItsBounds) {
  struct Case {
    const char* text;
    // index 0 marks text that must be refused; count is then not checked.
    int32_t index;  // 0: refused
    int32_t count;
  } cases[] = {
      {"1/1", 1, 1},       {"3/3", 3, 3},         {"1000000/1000000", 1000000, 1000000},
      {"007/10", 7, 10},   {"0/3", 0, 0},         {"4/3", 0, 0},
      {"1/0", 0, 0},       {"1/1000001", 0, 0},   {"a/b", 0, 0},
      {"", 0, 0},          {"/", 0, 0},           {"1", 0, 0},
      {"1/3/3", 0, 0},     {" 1/3", 0, 0},        {"1/3 ", 0, 0},
      {"+1/3", 0, 0},      {"-1/3", 0, 0},        {"0000001/3", 1, 3},
      {"00000001/3", 0, 0},  // more digits than any allowed number has
      {"1/18446744073709551617", 0, 0},
  };
  for (const Case& c : cases) {
    const auto shard = ParseShard(c.text);
    if (c.index == 0) {
      EXPECT_FALSE(shard.has_value()) << c.text;
    } else {
      ASSERT_TRUE(shard.has_value()) << c.text;
      EXPECT_EQ(shard->index, c.index) << c.text;
      EXPECT_EQ(shard->count, c.count) << c.text;
    }
  }
}

// Shards split positions round-robin: k/n holds p exactly when p - k is a multiple of n, so 2/3
// holds 2, 5, 8 and so on.
TEST(Shard, EveryPositionBelongsToExactlyOneShard) {
  for (int32_t n : {1, 2, 3, 7}) {
    for (int64_t position = 1; position <= 50; ++position) {
      int holders = 0;
      for (int32_t k = 1; k <= n; ++k)
        if (Shard{k, n}.Holds(position)) {
          ++holders;
          EXPECT_EQ((position - k) % n, 0) << k << "/" << n << " at " << position;
        }
      EXPECT_EQ(holders, 1) << n << " at " << position;
    }
  }
}

// The figures read as files done, files in all, failures, pixels and seconds. In the second case
// 10 files in 5 s is 2.0 files/s, and 20000000 pixels is 4.0 MP/s. The 20 files left then take
// 0:10. In the last, 9999 files at 0.5 a second take 19998 s, shown as 5:33:18.
TEST(ProgressLine, ShowsCountsRatesAndTimeLeft) {
  struct Case {
    ProgressFigures figures;
    const char* text;
  } cases[] = {
      {{0, 30, 0, 0, 0.0}, "Converting: 0 of 30 files"},
      {{10, 30, 1, 20000000, 5.0}, "Converting: 10 of 30 files, 1 failed, 2.0 files/s, 4.0 MP/s, 0:10 left"},
      {{30, 30, 0, 30000000, 3.0}, "Converting: 30 of 30 files, 10.0 files/s, 10.0 MP/s"},
      {{1, 10000, 0, 0, 2.0}, "Converting: 1 of 10000 files, 0.5 files/s, 0.0 MP/s, 5:33:18 left"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressText(c.figures), c.text);
}

TEST(RunReport, FormatFollowsTheFileNamesEnding) {
  EXPECT_EQ(ReportFormatOf("r.csv"), ReportFormat::kCsv);
  EXPECT_EQ(ReportFormatOf("/a.b/R.CSV"), ReportFormat::kCsv);
  EXPECT_EQ(ReportFormatOf("r.jsonl"), ReportFormat::kJsonLines);
  EXPECT_EQ(ReportFormatOf("r.ndjson"), ReportFormat::kJsonLines);
  // A bare ending, a trailing slash or an ending on a folder names no format; letter case does not
  // matter.
  for (const char* name : {"r.json", "r.txt", "csv", ".csv", "r.csv/", "dir.csv/r", "r"})
    EXPECT_FALSE(ReportFormatOf(name).has_value()) << name;
}

TEST(RunReport, TextFieldsAreQuotedAndEscaped) {
  FileResult record;
  record.position = 4;
  // CSV wraps this field in quotes and doubles the quotes, while JSON escapes them and the control
  // byte. Both turn 0xFF into the UTF-8 replacement character; reasons are joined with "; ".
  record.input = "a,\"b\"\n\x01\xff.jpg";
  record.outcome = FileOutcome::kRefused;
  record.reasons = {"one", "two"};
  EXPECT_EQ(ReportText({record}, ReportFormat::kCsv),
            "position,input,output,status,reason,width_in,height_in,width_out,height_out,milliseconds,bytes_written\n"
            "4,\"a,\"\"b\"\"\n\x01\xef\xbf\xbd.jpg\",,refused,one; two,0,0,0,0,0,0\n");
  EXPECT_EQ(ReportText({record}, ReportFormat::kJsonLines),
            "{\"position\":4,\"input\":\"a,\\\"b\\\"\\n\\u0001\xef\xbf\xbd.jpg\",\"output\":\"\",\"status\":\"refused\","
            "\"reason\":\"one; two\",\"width_in\":0,\"height_in\":0,\"width_out\":0,\"height_out\":0,"
            "\"milliseconds\":0,\"bytes_written\":0}\n");
}

// Every record gets both input and output sizes, so the expected text shows which of them the
// report keeps.
FileResult Record(int32_t position, std::string input, FileOutcome outcome) {
  FileResult r;
  r.position = position;
  r.input = std::move(input);
  r.output = "/out/x.png";
  r.outcome = outcome;
  r.width_in = r.height_in = 40;
  r.width_out = r.height_out = 20;  // a refused file's picture got as far as its output size
  r.bytes_written = outcome == FileOutcome::kConverted ? 99 : 0;
  return r;
}

// Files that were not converted have no output size, and both formats are UTF-8 text
// whatever bytes the paths hold.
TEST(RunReport, SizesOnlyForConvertedFilesAndValidUtf8) {
  // Record 2 holds bytes that are not UTF-8 and become replacement characters; record 3 is already
  // UTF-8 and passes through unchanged.
  const std::vector<FileResult> records = {
      Record(1, "/in/a.jpg", FileOutcome::kConverted),
      Record(2, "/in/caf\xE9,\xFF.jpg", FileOutcome::kRefused),
      Record(3, "/in/\xC3\xA9t\xC3\xA9.jpg", FileOutcome::kFailed),
  };
  const std::string csv = ReportText(records, ReportFormat::kCsv);
  EXPECT_TRUE(IsValidUtf8(csv));
  EXPECT_EQ(csv,
            "position,input,output,status,reason,width_in,height_in,width_out,height_out,milliseconds,bytes_written\n"
            "1,/in/a.jpg,/out/x.png,converted,,40,40,20,20,0,99\n"
            "2,\"/in/caf\xEF\xBF\xBD,\xEF\xBF\xBD.jpg\",/out/x.png,refused,,40,40,0,0,0,0\n"
            "3,/in/\xC3\xA9t\xC3\xA9.jpg,/out/x.png,failed,,40,40,0,0,0,0\n");

  const std::string jsonl = ReportText(records, ReportFormat::kJsonLines);
  EXPECT_TRUE(IsValidUtf8(jsonl));
  // Searched, not matched whole: a refused record keeps its input size but shows output sizes of
  // 0.
  EXPECT_NE(jsonl.find("\"status\":\"refused\",\"reason\":\"\",\"width_in\":40,\"height_in\":40,"
                       "\"width_out\":0,\"height_out\":0"),
            std::string::npos)
      << jsonl;
  EXPECT_NE(jsonl.find("\"width_out\":20,\"height_out\":20"), std::string::npos) << jsonl;
}

}  // namespace
}  // namespace pictavon
