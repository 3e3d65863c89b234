// The built program against every damaged input of tests/malformed/ (written by
// scripts/generate-malformed.py; manifest.tsv gives each file's options and the
// outcome it must have), and against input paths that are not regular files.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "platform/files.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

using test::RunQuillmer;
using test::TempDir;

const std::string kMalformed = std::string(PICTAVON_FIXTURES) + "/../malformed/";

// Bombs are refused from their frame header; the whole run stays below this.
constexpr long kBombMemoryKb = 64 * 1024;
// A single small file converts in well under a second; a run still going after this
// long is hung. Sanitizer builds are several times slower, hence the margin.
constexpr auto kDeadline = std::chrono::seconds(60);
// Of 300 seeded scan damages of one picture, at most this many may be converted with
// visible damage: some damage decodes to valid data that no check of the scan can tell
// from a whole picture.
constexpr int kSeededDamageUnseen = 30;

struct Row {
  std::string file;
  std::vector<std::string> options;
  bool converts = false;
  std::string kind;  // control, damage, exif, limit or bomb
};

std::vector<Row> ReadManifest() {
  std::vector<Row> rows;
  std::ifstream in(kMalformed + "manifest.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() != 4) {
      ADD_FAILURE() << "bad manifest line: " << line;
      continue;
    }
    Row row{fields[0], {}, fields[2] == "ok", fields[3]};
    std::istringstream options(fields[1]);
    for (std::string option; options >> option;) row.options.push_back(option);
    rows.push_back(row);
  }
  return rows;
}

// Runs the program and waits at most kDeadline; a run that takes longer is killed and
// reported with hung set.
struct Outcome {
  test::RunResult result;
  bool hung = false;
};

Outcome RunWithDeadline(const std::vector<std::string>& args, const std::string& cwd, const std::string& home) {
  Outcome outcome;
  const int pid = test::StartQuillmer(args, cwd, home);
  if (pid <= 0) {
    ADD_FAILURE() << "cannot start the program";
    return outcome;
  }
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (true) {
    siginfo_t info{};
    // WNOWAIT leaves the child to be collected, with its memory figures, below.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    if (std::chrono::steady_clock::now() > end) {
      outcome.hung = true;
      kill(pid, SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  outcome.result = test::WaitQuillmer(pid, home);
  return outcome;
}

bool Crashed(const test::RunResult& r) {
  // The program's own statuses are 0..3; anything else is a signal or a sanitizer abort.
  return r.status < 0 || r.status > 3 || r.err.find("Sanitizer") != std::string::npos ||
         r.err.find("runtime error:") != std::string::npos;
}

// Every file below folder (recursively), relative to it.
void ListAll(const std::string& folder, const std::string& prefix, std::vector<std::string>& out) {
  for (const DirEntry& e : ListFolder(folder + prefix)) {
    if (IsFolder(folder + prefix + e.name)) {
      ListAll(folder, prefix + e.name + "/", out);
    } else {
      out.push_back(prefix + e.name);
    }
  }
}

TEST(Malformed, EveryDamagedInputEndsAsTheManifestSays) {
  const std::vector<Row> rows = ReadManifest();
  ASSERT_FALSE(rows.empty()) << "no manifest in " << kMalformed;

  int crashes = 0, hangs = 0, finals = 0, parts = 0, not_ok = 0, converted = 0, wrong = 0, faults = 0;
  int bombs = 0, bombs_refused = 0;
  long bomb_peak_kb = 0;
  TempDir dir;
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file + (row.options.empty() ? "" : " " + row.options.front()));
    const std::string work = dir.path() + std::to_string(n++) + "/";
    ASSERT_TRUE(CreateFolder(work)) << work;
    ASSERT_TRUE(CreateFolder(work + "out/"));
    const std::string input = work + row.file;
    test::WriteFile(input, test::ReadFile(kMalformed + row.file));

    std::vector<std::string> args = {"-d", "-q", "-i", row.file, "-o", "out", "-c", "png"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const Outcome outcome = RunWithDeadline(args, work, work);
    const test::RunResult& r = outcome.result;
    const std::vector<std::string> lines = r.OutLines();

    const bool crashed = Crashed(r);
    crashes += crashed ? 1 : 0;
    hangs += outcome.hung ? 1 : 0;
    EXPECT_FALSE(outcome.hung);
    EXPECT_FALSE(crashed) << "status " << r.status << "\n" << r.err;

    std::vector<std::string> written;
    ListAll(work + "out/", "", written);
    for (const std::string& name : written) {
      if (test::IsTemporaryName(name)) {
        ++parts;
        ADD_FAILURE() << "temporary file left: " << name;
      }
    }

    const bool said_ok = test::HasLine(lines, "OK");
    const bool said_not_ok = test::HasLine(lines, "Not OK");
    not_ok += said_not_ok ? 1 : 0;
    converted += said_ok ? 1 : 0;
    if (row.kind == "fault") {
      // The program does not reach the expected outcome yet (see the folder's README);
      // once it does, the row's kind is to be changed.
      ++faults;
      EXPECT_NE(said_ok, row.converts) << "now ends as expected: change its kind in scripts/generate-malformed.py";
      continue;
    }
    if (said_ok != row.converts || said_not_ok == row.converts) ++wrong;
    EXPECT_EQ(said_ok, row.converts) << r.out;
    EXPECT_EQ(said_not_ok, !row.converts) << r.out;
    if (!crashed && !outcome.hung) {
      EXPECT_EQ(r.status, row.converts ? 0 : 1) << r.out;
    }
    if (!row.converts) {
      for (const std::string& name : written) {
        if (test::IsTemporaryName(name)) continue;
        ++finals;
        ADD_FAILURE() << "output of a refused file: " << name;
      }
    }
    EXPECT_FALSE(FileExists(input.substr(0, input.size() - 4) + ".png")) << "output beside the input";
    if (row.converts) {
      // The output is a whole picture of the frame's size.
      const std::string output = work + "out/" + row.file.substr(0, row.file.rfind('.')) + ".png";
      FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, output.c_str(), 0);
      EXPECT_NE(bitmap, nullptr) << output;
      if (bitmap != nullptr) {
        EXPECT_EQ(FreeImage_GetWidth(bitmap) * FreeImage_GetHeight(bitmap),
                  row.file.find("tiny") != std::string::npos ? 1u : 64u * 48u);
        FreeImage_Unload(bitmap);
      }
    }
    if (row.kind == "bomb") {
      // Refused from the header walk, or (a bomb in a thumbnail) converted without that
      // thumbnail; either way without the memory the claim asks for.
      ++bombs;
      if (!row.converts) {
        const bool refused = test::AnyLineContains(lines, "Refused before decoding: ");
        bombs_refused += refused ? 1 : 0;
        EXPECT_TRUE(refused) << r.out;
      }
      bomb_peak_kb = std::max(bomb_peak_kb, r.max_rss_kb);
      EXPECT_LT(r.max_rss_kb, kBombMemoryKb);
    }
  }

  std::printf("%zu malformed inputs: %d crashes, %d hangs, %d files at final paths, %d .part files left, "
              "%d 'Not OK', %d converted, %d with the wrong outcome, %d known faults\n",
              rows.size(), crashes, hangs, finals, parts, not_ok, converted, wrong, faults);
  std::printf("%d bombs refused before allocation, %d converted without their thumbnail, peak memory "
              "%ld MB, under %ld MB\n",
              bombs_refused, bombs - bombs_refused, bomb_peak_kb / 1024, kBombMemoryKb / 1024);
}

// The inputs with damaged or hostile EXIF blocks, converted to TIFF in one run: the
// camera tags that survive the loader go into the TIFF's own directories, so nothing
// may crash, every file ends as the manifest says, and Pillow reads every TIFF written.
TEST(Malformed, DamagedExifBlocksConvertToTiff) {
  TempDir dir;
  ASSERT_TRUE(CreateFolder(dir.path() + "in/"));
  ASSERT_TRUE(CreateFolder(dir.path() + "out/"));
  std::vector<Row> rows;
  for (const Row& row : ReadManifest()) {
    if (row.file.rfind("exif-", 0) != 0 || !row.options.empty()) continue;
    test::WriteFile(dir.path() + "in/" + row.file, test::ReadFile(kMalformed + row.file));
    rows.push_back(row);
  }
  test::WriteFile(dir.path() + "in/exif-in-main-ifd.jpg", test::ReadFile(PICTAVON_FIXTURES "/jpeg/exif-in-main-ifd.jpg"));
  rows.push_back(Row{"exif-in-main-ifd.jpg", {}, true, "exif"});
  ASSERT_GT(rows.size(), 20u);

  const Outcome outcome = RunWithDeadline({"-d", "-q", "-i", "in/", "-o", "out/", "-c", "tiff"}, dir.path(), dir.path());
  EXPECT_FALSE(outcome.hung);
  EXPECT_FALSE(Crashed(outcome.result)) << "status " << outcome.result.status << "\n" << outcome.result.err;
  for (const Row& row : rows) {
    const std::string output = dir.path() + "out/" + row.file.substr(0, row.file.rfind('.')) + ".tiff";
    EXPECT_EQ(FileExists(output), row.converts) << row.file;
    if (!row.converts || !FileExists(output)) continue;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((PICTAVON_TOOLS "/exif_tags.py '" + output + "'").c_str(), "r"),
                                               pclose);
    ASSERT_TRUE(pipe);
    char line[256] = "";
    EXPECT_NE(std::fgets(line, sizeof line, pipe.get()), nullptr);
    EXPECT_NE(std::string(line), "unreadable\n") << row.file;
  }
}

// Pixels of two 24-bit pictures of one size that differ by more than 32 levels in a
// channel: what a viewer sees as damage.
int64_t VisiblyWrongPixels(FIBITMAP* a, FIBITMAP* b) {
  int64_t wrong = 0;
  const unsigned width = FreeImage_GetWidth(a);
  for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y) {
    const BYTE* row_a = FreeImage_GetScanLine(a, static_cast<int>(y));
    const BYTE* row_b = FreeImage_GetScanLine(b, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) {
      bool off = false;
      for (unsigned c = 0; c < 3; ++c) off = off || std::abs(row_a[3 * x + c] - row_b[3 * x + c]) > 32;
      wrong += off ? 1 : 0;
    }
  }
  return wrong;
}

// A picture the seeded damages are made in: a fixture, decoded at a reduced scale and
// encoded again with the sampling, restart interval and scan layout given.
struct DamageBase {
  const char* name;
  const char* source;  // in tests/fixtures/jpeg/, or tests/malformed/ taken as it is
  int scale_denom;     // 0: the source file itself
  int luma_h, luma_v;  // the luma component's sampling factors; chroma is 1 x 1
  int restart_rows;    // a restart marker after this many MCU rows, 0 for none
  int restart_mcus;    // or after this many MCUs
  bool progressive;
};

const DamageBase kDamageBases[] = {
    {"aircraft 320 x 240, 4:2:0", "base-scan-320x240.jpg", 0, 2, 2, 0, 0, false},
    {"landscape 900 x 600, 4:2:2", "orient-1.jpg", 2, 2, 1, 0, 0, false},
    {"landscape 450 x 300, 4:4:4, restart every MCU row", "orient-1.jpg", 4, 1, 1, 1, 0, false},
    {"aircraft 256 x 192, 4:2:0, restart every 5 MCUs", "subsampling-420.jpg", 4, 2, 2, 0, 5, false},
    {"landscape 450 x 300, 4:2:0, progressive", "orient-1.jpg", 4, 2, 2, 0, 0, true},
    {"landscape 1800 x 1200, 4:2:0", "orient-1.jpg", 1, 2, 2, 0, 0, false},
    {"aircraft 1024 x 768, 4:2:0, progressive", "subsampling-420.jpg", 1, 2, 2, 0, 0, true},
};

struct JpegBuffer {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ~JpegBuffer() { std::free(data); }
};

std::string EncodeDamageBase(const DamageBase& base) {
  const std::string source = test::ReadFile(std::string(PICTAVON_FIXTURES) + "/jpeg/" + base.source);
  jpeg_error_mgr errors{};
  jpeg_decompress_struct in{};
  in.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&in);
  jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(source.data()), source.size());
  jpeg_read_header(&in, TRUE);
  in.scale_num = 1;
  in.scale_denom = static_cast<unsigned>(base.scale_denom);
  in.out_color_space = JCS_RGB;
  jpeg_start_decompress(&in);
  const size_t stride = size_t{in.output_width} * 3;
  std::vector<unsigned char> pixels(stride * in.output_height);
  while (in.output_scanline < in.output_height) {
    unsigned char* row = pixels.data() + stride * in.output_scanline;
    jpeg_read_scanlines(&in, &row, 1);
  }

  JpegBuffer buffer;
  jpeg_compress_struct out{};
  out.err = jpeg_std_error(&errors);
  jpeg_create_compress(&out);
  jpeg_mem_dest(&out, &buffer.data, &buffer.size);
  out.image_width = in.output_width;
  out.image_height = in.output_height;
  out.input_components = 3;
  out.in_color_space = JCS_RGB;
  jpeg_set_defaults(&out);
  jpeg_set_quality(&out, 90, TRUE);
  out.comp_info[0].h_samp_factor = base.luma_h;
  out.comp_info[0].v_samp_factor = base.luma_v;
  out.restart_in_rows = base.restart_rows;
  out.restart_interval = static_cast<unsigned>(base.restart_mcus);
  if (base.progressive) jpeg_simple_progression(&out);
  jpeg_start_compress(&out, TRUE);
  while (out.next_scanline < out.image_height) {
    unsigned char* row = pixels.data() + stride * out.next_scanline;
    jpeg_write_scanlines(&out, &row, 1);
  }
  jpeg_finish_compress(&out);
  jpeg_destroy_compress(&out);
  jpeg_finish_decompress(&in);
  jpeg_destroy_decompress(&in);
  return std::string(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

// 300 damages of each picture at seeded places (1 to 39 bytes of its scan data
// inserted, deleted or bit-flipped), converted in one run per picture. What is still
// converted with visible damage (more than 1000 pixels off by more than 32 levels from
// the undamaged picture) is damage the checks of the scan data did not see; the figure
// is printed for each picture.
// Each picture is a test of its own, so that each stays well within a test's time limit
// also under the sanitizers.
class SeededScanDamage : public testing::TestWithParam<DamageBase> {};

TEST_P(SeededScanDamage, IsMostlyRefused) {
  {
    const DamageBase& base_picture = GetParam();
    SCOPED_TRACE(base_picture.name);
    const std::string base = base_picture.scale_denom == 0 ? test::ReadFile(kMalformed + base_picture.source)
                                                           : EncodeDamageBase(base_picture);
    const size_t sos = base.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    const size_t scan_start =
        sos + 2 + ((static_cast<unsigned char>(base[sos + 2]) << 8) | static_cast<unsigned char>(base[sos + 3]));
    const size_t scan_end = base.size() - 2;  // the EOI marker ends the file
    ASSERT_EQ(base.substr(scan_end), "\xFF\xD9");

    constexpr int kFiles = 300;
    TempDir dir;
    ASSERT_TRUE(CreateFolder(dir.path() + "in/"));
    ASSERT_TRUE(CreateFolder(dir.path() + "out/"));
    test::WriteFile(dir.path() + "whole.jpg", base);
    std::mt19937 random(18);  // the engine's output sequence is fixed by the standard
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
      std::string damaged = base;
      const auto kind = random() % 3;
      const size_t count = 1 + random() % 39;
      const size_t at = scan_start + random() % (scan_end - scan_start - count);
      if (kind == 0) {
        std::string inserted;
        for (size_t k = 0; k < count; ++k) inserted.push_back(static_cast<char>(random() & 0xFF));
        damaged.insert(at, inserted);
      } else if (kind == 1) {
        damaged.erase(at, count);
      } else {
        for (size_t k = 0; k < count; ++k) damaged[at + k] = static_cast<char>(damaged[at + k] ^ (1 << (random() % 8)));
      }
      char name[32];
      std::snprintf(name, sizeof name, "damage-%03d", i);
      names.emplace_back(name);
      test::WriteFile(dir.path() + "in/" + name + ".jpg", damaged);
    }

    const Outcome outcome = RunWithDeadline({"-q", "-i", "in", "-o", "out", "-c", "png"}, dir.path(), dir.path());
    EXPECT_FALSE(outcome.hung);
    EXPECT_FALSE(Crashed(outcome.result)) << outcome.result.err;
    // The undamaged picture converts.
    const Outcome whole_run = RunWithDeadline({"-q", "-i", "whole.jpg", "-o", "out", "-c", "png"}, dir.path(), dir.path());
    EXPECT_EQ(whole_run.result.status, 0) << whole_run.result.out;

    const std::string whole_path = dir.path() + "whole.jpg";
    FIBITMAP* whole = FreeImage_Load(FIF_JPEG, whole_path.c_str(), JPEG_ACCURATE);
    ASSERT_NE(whole, nullptr);
    int converted = 0, damaged_converted = 0;
    for (const std::string& name : names) {
      const std::string output = dir.path() + "out/" + name + ".png";
      if (!FileExists(output)) continue;
      ++converted;
      FIBITMAP* picture = FreeImage_Load(FIF_PNG, output.c_str(), 0);
      ASSERT_NE(picture, nullptr) << output;
      const bool same_size = FreeImage_GetWidth(picture) == FreeImage_GetWidth(whole) &&
                             FreeImage_GetHeight(picture) == FreeImage_GetHeight(whole) &&
                             FreeImage_GetBPP(picture) == 24;
      if (!same_size || VisiblyWrongPixels(picture, whole) > 1000) ++damaged_converted;
      FreeImage_Unload(picture);
    }
    FreeImage_Unload(whole);
    std::printf("%s: %d seeded scan damages: %d refused, %d converted, %d of them visibly damaged (more than "
                "1000 pixels off by more than 32 levels)\n",
                base_picture.name, kFiles, kFiles - converted, converted, damaged_converted);
    EXPECT_LE(damaged_converted, kSeededDamageUnseen);
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, SeededScanDamage, testing::ValuesIn(kDamageBases),
                         [](const testing::TestParamInfo<DamageBase>& param_info) {
                           return "Picture" + std::to_string(param_info.index);
                         });

TEST(Malformed, InputPathsThatAreNotFilesFailWithoutWaiting) {
  TempDir dir;
  const std::string home = dir.path();
  ASSERT_EQ(mkdir((home + "x.jpg").c_str(), 0755), 0);
  ASSERT_EQ(symlink((home + "nowhere.jpg").c_str(), (home + "dangling.jpg").c_str()), 0);
  ASSERT_EQ(mkfifo((home + "pipe.jpg").c_str(), 0600), 0);  // nobody ever writes to it
  ASSERT_TRUE(CreateFolder(home + "out/"));
  for (const char* name : {"x.jpg", "dangling.jpg", "pipe.jpg"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = RunWithDeadline({"-d", "-q", "-i", name, "-o", "out", "-c", "png"}, home, home);
    EXPECT_FALSE(outcome.hung);
    EXPECT_FALSE(Crashed(outcome.result)) << outcome.result.err;
    EXPECT_EQ(outcome.result.status, 1) << outcome.result.out;
    EXPECT_FALSE(test::HasLine(outcome.result.OutLines(), "OK"));
    EXPECT_TRUE(ListFolder(home + "out/").empty());
  }
}

TEST(Malformed, ListsAndProfilesThatAreNotFilesFailWithoutWaiting) {
  TempDir dir;
  const std::string home = dir.path();
  ASSERT_EQ(mkfifo((home + "pipe.txt").c_str(), 0600), 0);  // nobody ever writes to them
  ASSERT_EQ(mkfifo((home + "pipe.ini").c_str(), 0600), 0);
  ASSERT_TRUE(CreateFolder(home + "out/"));
  test::WriteFile(home + "a.jpg", test::ReadFile(kMalformed + "control-baseline.jpg"));
  const std::vector<std::vector<std::string>> runs = {
      {"-i", "pipe.txt", "-o", "out", "-c", "png"},
      {"-i", "a.jpg", "-o", "out", "-c", "png", "--profile=pipe.ini"},
      {"-i", "a.jpg", "-o", "out", "-c", "png", "--profile=/dev/zero"},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args.back());
    const Outcome outcome = RunWithDeadline(args, home, home);
    EXPECT_FALSE(outcome.hung);
    EXPECT_FALSE(Crashed(outcome.result)) << outcome.result.err;
    EXPECT_EQ(outcome.result.status, 1) << outcome.result.out;
    EXPECT_TRUE(ListFolder(home + "out/").empty());
  }
}

}  // namespace
}  // namespace pictavon
