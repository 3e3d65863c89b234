// The run on real JPEG files: the per-file pipeline, the order in which files are named
// and committed, and what the run publishes, with one job and with several.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/encoding.h"
#include "engine/formats.h"
#include "engine/pipeline.h"
#include "platform/files.h"
#include "run/run_plan.h"
#include "run/run_worker.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

using test::CopyFixture;
using test::TempDir;

struct Size {
  unsigned width;
  unsigned height;
  bool operator==(const Size&) const = default;
};

Size ImageSize(const std::string& path) {
  const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
  Bitmap bitmap(FreeImage_Load(fif, path.c_str(), 0));
  if (!bitmap) return {0, 0};
  return {FreeImage_GetWidth(bitmap.get()), FreeImage_GetHeight(bitmap.get())};
}

// Every case runs with one job and with three.
class Worker : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    InitialiseEngine();  // the libraries' messages become the files' reasons
    BuildFormatTable();
    BuildInputExtensionTable();
    ResetSettings(settings_, true);
    out_ = dir_.path() + "out/";
    CreateFolder(out_);
    StartRun("png");
  }
  void TearDown() override { SetOverlayStages({}); }

  void StartRun(const std::string& ext) {
    state_ = ConversionState{};
    state_.output_folder = out_;
    state_.output_extension = ext;
    state_.format_id = FindFormat(ext)->writer_id;
    state_.target_bpp = 0;
    state_.auto_bpp = true;
    state_.save_flags = BuildSaveFlags(ext, settings_);
    list_.Clear();
  }

  std::string Add(const std::string& fixture, const std::string& name, const std::string& subfolder = "") {
    const std::string path = dir_.path() + name;
    CopyFixture("jpeg/" + fixture, path);
    list_.Set(path, InputItem{1, subfolder});
    return path;
  }

  int32_t Run() {
    RunPlan plan;
    plan.settings = settings_;
    plan.run = state_;
    plan.jobs = GetParam();
    progress_.Reset();
    const RunSummary summary = ConversionWorker(plan, list_, progress_);
    state_.file_counter = summary.file_counter;
    state_.random_number = summary.random_number;
    results_ = progress_.TakeResults();
    EXPECT_EQ(summary.converted, progress_.result_count);
    return summary.converted;
  }

  TempDir dir_;
  std::string out_;
  Settings settings_;
  ConversionState state_;
  ProgressState progress_;
  InputListMap list_;
  std::vector<FileResult> results_;
};

INSTANTIATE_TEST_SUITE_P(Jobs, Worker, ::testing::Values(1, 3), [](const auto& test_case) {
  return std::to_string(test_case.param) + "Jobs";
});

TEST_P(Worker, CounterFollowsTheListOrderAndSkipsFailedFiles) {
  settings_.filename_mask = "%n%";
  Add("tiny-1x1.jpg", "a.jpg");
  Add("odd-size-1023x767.jpg", "b.jpg");
  Add("text-named.jpg", "c.jpg");
  Add("greyscale.jif", "d.jif");
  Add("header-then-garbage.jpg", "e.jpg");
  Add("orient-1.jpg", "f.jpg");
  const Size sizes[] = {{1, 1}, {1023, 767}, {0, 0}, {1024, 768}, {0, 0}, {1800, 1200}};

  // The map's order decides which good file gets which number.
  std::vector<Size> expected;
  list_.ForEach([&](const std::string& path, const InputItem&) {
    const Size s = sizes[FilePart(path)[0] - 'a'];
    if (s.width != 0) expected.push_back(s);
  });

  EXPECT_EQ(Run(), 4);
  EXPECT_EQ(progress_.processed_count, 6);
  EXPECT_EQ(progress_.failed_count, 2);
  EXPECT_EQ(state_.file_counter, 5);
  // One record per file, in list order, each with its own outcome.
  ASSERT_EQ(results_.size(), 6u);
  int32_t position = 0;
  list_.ForEach([&](const std::string& path, const InputItem&) {
    const FileResult& r = results_[static_cast<size_t>(position)];
    EXPECT_EQ(r.position, ++position);
    EXPECT_EQ(r.input, path);
    const bool good = sizes[FilePart(path)[0] - 'a'].width != 0;
    EXPECT_EQ(r.converted(), good) << path;
    if (!good) {
      EXPECT_FALSE(r.reasons.empty()) << path;
    }
  });
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string name = out_ + "0000" + std::to_string(i + 1);
    EXPECT_EQ(ImageSize(name), expected[i]) << name;
  }
  EXPECT_FALSE(FileExists(out_ + "00005"));
  EXPECT_EQ(ListFolder(out_).size(), 4u);  // no temporary file is left behind
}

TEST_P(Worker, ClearingRunningEndsTheRunAfterTheFilesInFlight) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg"})
    Add("tiny-1x1.jpg", name);
  OverlayStages stop;
  stop.frame = [&](Bitmap bitmap, const Settings&, ConversionState&) {
    progress_.running = false;
    return bitmap;
  };
  SetOverlayStages(stop);
  const int32_t converted = Run();
  // No file starts after the stop; those already started are finished and counted.
  EXPECT_GE(converted, 1);
  EXPECT_LE(converted, GetParam());
  EXPECT_EQ(ListFolder(out_).size(), static_cast<size_t>(converted));  // and no temporary file
}

TEST_P(Worker, KeepSubfoldersCreatesTheNestedFolders) {
  Add("tiny-1x1.jpg", "a.jpg", "2019/may/");
  Add("tiny-1x1.jpg", "b.jpg", "2019/");
  EXPECT_EQ(Run(), 2);
  EXPECT_TRUE(FileExists(out_ + "2019/may/a.png"));
  EXPECT_TRUE(FileExists(out_ + "2019/b.png"));

  settings_.keep_subfolders = 0;
  StartRun("png");
  Add("tiny-1x1.jpg", "c.jpg", "2020/june/");
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(FileExists(out_ + "c.png"));
  EXPECT_FALSE(IsFolder(out_ + "2020"));
}

// Every way a file can fail gives its record a reason, and the subfolder levels the run
// made for the file are gone again afterwards: the file's own failures at each stage
// (the overlay stage stands for a stage that fails without a word), at decoding, at the
// writer, and at the commit. A folder that was there before the run stays.
TEST_P(Worker, EveryFailedFileHasAReasonAndLeavesNoFolderBehind) {
  struct Case {
    const char* what;
    const char* fixture;
    std::function<void(Settings&, ConversionState&)> set_up;
    bool folder_there_before = false;
  };
  const Case cases[] = {
      {"resize past the limit", "tiny-1x1.jpg",
       [](Settings& s, ConversionState&) {
         s.do_image_resize = 1;
         s.image_width = 70000;
         s.image_height = 70000;
       }},
      {"no such depth", "tiny-1x1.jpg",
       [](Settings&, ConversionState& f) {
         f.auto_bpp = false;
         f.target_bpp = 7;
       }},
      {"a stage that gives nothing back", "tiny-1x1.jpg",
       [](Settings&, ConversionState&) {
         OverlayStages failing;
         failing.frame = [](Bitmap, const Settings&, ConversionState&) { return Bitmap(); };
         SetOverlayStages(failing);
       }},
      {"writer's size limit", "tiny-1x1.jpg",
       [](Settings& s, ConversionState& f) {
         f.output_extension = "psd";
         f.format_id = FindFormat("psd")->writer_id;
         s.do_image_resize = 1;
         s.image_width = 40000;
         s.image_height = 1;
       }},
      {"unreadable", "header-then-garbage.jpg", [](Settings&, ConversionState&) {}},
      {"empty file", "empty.jpg", [](Settings&, ConversionState&) {}},
      {"name out of the folder", "tiny-1x1.jpg",
       [](Settings& s, ConversionState&) { s.filename_mask = "../%filename%.%ext%"; }},
      {"folder at the name", "tiny-1x1.jpg",
       [this](Settings&, ConversionState&) { std::filesystem::create_directories(out_ + "new/deeper/a.png"); }, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(out_);
    CreateFolder(out_);
    ResetSettings(settings_, true);
    StartRun("png");
    c.set_up(settings_, state_);
    Add(c.fixture, "a.jpg", "new/deeper/");
    EXPECT_EQ(Run(), 0) << c.what;
    SetOverlayStages({});
    ASSERT_EQ(results_.size(), 1u) << c.what;
    EXPECT_FALSE(results_[0].converted()) << c.what;
    ASSERT_FALSE(results_[0].reasons.empty()) << c.what;
    for (const std::string& reason : results_[0].reasons) EXPECT_FALSE(reason.empty()) << c.what;
    EXPECT_EQ(IsFolder(out_ + "new/"), c.folder_there_before) << c.what;
  }
}

// A later file in hand that goes to the same subfolder keeps it, whether it converts or
// not; the folder of a file that converted stays.
TEST_P(Worker, ASubfolderStaysWhileAFileInItConverts) {
  Add("empty.jpg", "a.jpg", "shared/");
  Add("tiny-1x1.jpg", "b.jpg", "shared/");
  Add("empty.jpg", "c.jpg", "alone/");
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(FileExists(out_ + "shared/b.png"));
  EXPECT_FALSE(IsFolder(out_ + "alone/"));
}

TEST_P(Worker, TimestampModes) {
  const std::string input = Add("tiny-1x1.jpg", "a.jpg");
  ASSERT_TRUE(SetFileModTime(input, 1500000000));
  settings_.file_timestamp = 1;  // ORIGINAL
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(FileModTime(out_ + "a.png"), LocalSeconds{1500000000});

  settings_.file_timestamp = 2;  // CUSTOM
  settings_.custom_timestamp = 1234567890;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(FileModTime(out_ + "a.png"), LocalSeconds{1234567890});

  settings_.file_timestamp = 0;  // CURRENT: the time of the save
  EXPECT_EQ(Run(), 1);
  EXPECT_GT(*FileModTime(out_ + "a.png"), LocalSeconds{1600000000});
}

TEST_P(Worker, IconsAreCappedAt128Pixels) {
  StartRun("ico");
  Add("odd-size-1023x767.jpg", "big.jpg");
  Add("tiny-1x1.jpg", "small.jpg");
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(ImageSize(out_ + "big.ico"), (Size{128, 128}));
  EXPECT_EQ(ImageSize(out_ + "small.ico"), (Size{1, 1}));
}

// Mean absolute difference of two 24-bit pictures of the same size.
double MeanDifference(FIBITMAP* a, FIBITMAP* b) {
  const unsigned w = FreeImage_GetWidth(a), h = FreeImage_GetHeight(a);
  double sum = 0;
  for (unsigned y = 0; y < h; ++y) {
    const BYTE* ra = FreeImage_GetScanLine(a, static_cast<int>(y));
    const BYTE* rb = FreeImage_GetScanLine(b, static_cast<int>(y));
    for (unsigned x = 0; x < w * 3; ++x) sum += std::abs(int{ra[x]} - int{rb[x]});
  }
  return sum / (double(w) * h * 3);
}

TEST_P(Worker, EveryOrientationComesOutUprightAndAlike) {
  for (const char* n : {"1", "2", "3", "4", "5", "6", "7", "8"})
    Add(std::string("orient-") + n + ".jpg", std::string("o") + n + ".jpg");
  EXPECT_EQ(Run(), 8);
  Bitmap reference(FreeImage_Load(FIF_PNG, (out_ + "o1.png").c_str(), 0));
  ASSERT_TRUE(reference);
  for (const char* n : {"2", "3", "4", "5", "6", "7", "8"}) {
    Bitmap other(FreeImage_Load(FIF_PNG, (out_ + "o" + n + ".png").c_str(), 0));
    ASSERT_TRUE(other) << n;
    ASSERT_EQ(FreeImage_GetWidth(other.get()), 1800u) << n;
    ASSERT_EQ(FreeImage_GetHeight(other.get()), 1200u) << n;
    // Each file is its own lossy encode of the same photo, so pixels differ a little;
    // a picture turned the wrong way differs by far more.
    EXPECT_LT(MeanDifference(reference.get(), other.get()), 6.0) << "orientation " << n;
  }
}

// The tags of a TIFF file's first directory: id to the first value.
std::map<uint16_t, uint32_t> TiffMainTags(const std::string& path) {
  const std::string t = test::ReadFile(path);
  std::map<uint16_t, uint32_t> tags;
  if (t.size() < 8) return tags;
  const bool le = t[0] == 'I';
  const auto u16 = [&](size_t o) {
    const auto b0 = static_cast<uint8_t>(t[o]), b1 = static_cast<uint8_t>(t[o + 1]);
    return static_cast<uint16_t>(le ? b0 | (b1 << 8) : (b0 << 8) | b1);
  };
  const auto u32 = [&](size_t o) {
    return le ? uint32_t{u16(o)} | (uint32_t{u16(o + 2)} << 16) : (uint32_t{u16(o)} << 16) | u16(o + 2);
  };
  const uint32_t ifd = u32(4);
  const uint16_t count = u16(ifd);
  for (uint16_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + 12u * i;
    tags[u16(e)] = u16(e + 2) == 3 ? u16(e + 8) : u32(e + 8);
  }
  return tags;
}

TEST_P(Worker, OutputsThatCarryExifSayUpright) {
  StartRun("jpg");
  Add("orient-6.jpg", "turned.jpg");
  ASSERT_EQ(Run(), 1);
  Bitmap jpeg(FreeImage_Load(FIF_JPEG, (out_ + "turned.jpg").c_str(), 0));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(FreeImage_GetWidth(jpeg.get()), 1800u);
  FITAG* tag = nullptr;
  ASSERT_TRUE(FreeImage_GetMetadata(FIMD_EXIF_MAIN, jpeg.get(), "Orientation", &tag));
  EXPECT_EQ(*static_cast<const WORD*>(FreeImage_GetTagValue(tag)), 1);
  EXPECT_TRUE(FreeImage_GetMetadata(FIMD_EXIF_MAIN, jpeg.get(), "XResolution", &tag));

  StartRun("tiff");
  Add("orient-6.jpg", "turned.jpg");
  ASSERT_EQ(Run(), 1);
  const auto tags = TiffMainTags(out_ + "turned.tiff");
  EXPECT_EQ(tags.at(0x100), 1800u);  // width
  EXPECT_EQ(tags.at(0x112), 1u);     // orientation
}

}  // namespace
}  // namespace pictavon

namespace pictavon {
namespace {

// Redirects standard output and error into a file for as long as it lives.
class CapturedOutput {
 public:
  explicit CapturedOutput(const std::string& path) {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~CapturedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    close(saved_out_);
    close(saved_err_);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

 private:
  int saved_out_ = -1;
  int saved_err_ = -1;
};

// The whole malformed corpus with its expected outcomes: the run says nothing itself,
// and each file's record tells what became of it and why.
TEST(RunOutput, TheRunPrintsNothingAndEveryRecordTellsTheOutcome) {
  InitialiseEngine();
  BuildFormatTable();
  BuildInputExtensionTable();
  const std::string corpus = std::string(PICTAVON_FIXTURES) + "/../malformed/";
  std::map<std::string, bool> expected_ok;  // file name to "converts"
  {
    std::istringstream manifest(test::ReadFile(corpus + "manifest.tsv"));
    std::string line;
    while (std::getline(manifest, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> cells;
      std::istringstream row(line);
      for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
      // Rows without options; a "fault" row is a known gap that still converts.
      if (cells.size() >= 4 && cells[1].empty() && cells[3] != "fault") expected_ok[cells[0]] = cells[2] == "ok";
    }
  }
  ASSERT_GT(expected_ok.size(), 50u);

  test::TempDir dir;
  RunPlan plan;
  ResetSettings(plan.settings, true);
  plan.run.output_folder = dir.path();
  plan.run.output_extension = "png";
  plan.run.format_id = FindFormat("png")->writer_id;
  plan.run.auto_bpp = true;
  plan.run.save_flags = BuildSaveFlags("png", plan.settings);
  plan.jobs = 2;
  std::vector<RunItem> items;
  for (const auto& [name, ok] : expected_ok) items.push_back(RunItem{corpus + name, ""});

  ProgressState progress;
  progress.Reset();
  const std::string captured = dir.path() + "captured.txt";
  RunSummary summary;
  {
    const CapturedOutput capture(captured);
    summary = RunConversion(plan, items, progress);
  }
  EXPECT_EQ(test::ReadFile(captured), "");

  const std::vector<FileResult> results = progress.TakeResults();
  ASSERT_EQ(results.size(), items.size());
  int32_t converted = 0;
  for (size_t i = 0; i < results.size(); ++i) {
    const FileResult& r = results[i];
    EXPECT_EQ(r.input, items[i].path);
    EXPECT_EQ(r.converted(), expected_ok[FilePart(r.input)]) << r.input;
    if (r.converted()) {
      ++converted;
      EXPECT_GT(r.bytes_written, 0) << r.input;
      EXPECT_TRUE(FileExists(r.output)) << r.input;
    } else {
      EXPECT_FALSE(r.reasons.empty()) << r.input;
      EXPECT_EQ(r.bytes_written, 0) << r.input;
    }
  }
  EXPECT_EQ(summary.converted, converted);
  EXPECT_EQ(progress.failed_count, static_cast<int32_t>(items.size()) - converted);
}

}  // namespace
}  // namespace pictavon
