// Fuzz target: arbitrary bytes through everything a JPEG input meets in the program.
//
// For each input:
//   1. the frame-header check that refuses pictures before decoding;
//   2. FreeImage's JPEG loader on the bytes in memory (without any EXIF block the
//      program would leave out), then the bit-depth stage, a BMP encoded to memory and
//      a TIFF encoded to memory with the camera tags that survived the loader added;
//   3. the whole per-file pipeline (ConvertFile) with a solid frame and a text
//      watermark switched on, saving a PNG into a folder on /dev/shm;
//   4. the same bytes as a watermark picture file (PNG, BMP or JPEG by content);
//   5. the same bytes as a list file, read line by line into an input list (only
//      inputs without "/" or "..", so that no line can name a folder outside the
//      fuzzing folder and walk the whole file system).
//
// Built with -fsanitize=fuzzer this is a libFuzzer target. Built without it (any
// compiler) the same file gives a program that runs the target once over every file
// of the folders or files named on its command line, which is how the seed corpus is
// replayed as a test.
#include <FreeImage.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/bitmap.h"
#include "engine/conversion_state.h"
#include "engine/encoding.h"
#include "engine/formats.h"
#include "engine/jpeg/exif_guard.h"
#include "engine/jpeg/header.h"
#include "engine/output_metadata.h"
#include "engine/pipeline.h"
#include "engine/tiff_camera_tags.h"
#include "engine/tiff_exif.h"
#include "platform/files.h"
#include "settings/settings.h"

#if __has_include("overlay/overlay.h")
#include "overlay/image_file.h"
#include "overlay/overlay.h"
#define PICTAVON_FUZZ_OVERLAYS 1
#endif
#include "input/input_list.h"

namespace pictavon {
namespace {

// Pictures may claim at most this many pixels, so that a decoded input costs a few
// megabytes and the fuzzer's memory limit catches real leaks and runaway allocations
// rather than honest large pictures.
constexpr int64_t kPixelLimit = int64_t{1} << 20;

struct FuzzRun {
  std::string folder;  // on /dev/shm, ends with "/"
  std::string input;   // where the bytes are written for the path-based stages
  Settings settings;
};

FuzzRun& Run() {
  static FuzzRun run;
  return run;
}

void RemoveFolder() {
  const FuzzRun& run = Run();
  for (const DirEntry& e : ListFolder(run.folder)) std::remove((run.folder + e.name).c_str());
  rmdir(run.folder.c_str());
}

void Initialise() {
  FuzzRun& run = Run();
  run.folder = "/dev/shm/pictavon-fuzz-" + std::to_string(getpid()) + "/";
  mkdir(run.folder.c_str(), 0700);
  run.input = run.folder + "input.jpg";
  std::atexit(RemoveFolder);

  InitialiseEngine();
  BuildFormatTable();
  BuildInputExtensionTable();
  BuildInputExtensionList();
  // The decoder's own memory cap, as a conversion run sets it.
  setenv("JPEGMEM", "64M", 0);

  Settings& s = run.settings;
  ResetSettings(s, true);
  s.pixel_limit = kPixelLimit;
  s.do_frame = 1;
  s.solid_left = 3;
  s.solid_right = 5;
  s.solid_top = 2;
  s.solid_bottom = 7;
  s.solid_left_color = "FF0000";
  s.solid_opacity = 200;
  s.do_watermark = 1;
  s.text = "Pictavon \u00A9 fuzz";
  s.font = "DejaVu Sans";
  s.font_size = 9;
  s.text_opacity = 180;
#ifdef PICTAVON_FUZZ_OVERLAYS
  InstallOverlayStages();
#else
  // OVERLAY STAGES: src/overlay/overlay.h is not present in this tree, so the frame and
  // watermark settings above have no effect; with it, InstallOverlayStages() runs here.
#endif
}

bool WriteInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(Run().input.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// Stage 2: the loader on memory, the bit-depth stage and an encoder writing to memory.
void LoadAndEncode(const uint8_t* data, size_t size) {
  std::vector<uint8_t> cleaned;
  const bool strip = WithoutUnsoundExif(data, size, cleaned);
  std::vector<uint8_t> bytes = strip ? std::move(cleaned) : std::vector<uint8_t>(data, data + size);
  MemoryStream in(FreeImage_OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size())));
  if (!in) return;
  Bitmap bitmap(FreeImage_LoadFromMemory(FIF_JPEG, in.get(), JPEG_ACCURATE | JPEG_EXIFROTATE));
  if (!bitmap) return;

  ConversionState state;
  state.output_extension = "bmp";
  state.auto_bpp = true;
  state.source_bpp = static_cast<int32_t>(FreeImage_GetBPP(bitmap.get()));
  bitmap = ConvertBitDepth(std::move(bitmap), state);
  if (!bitmap) return;
  MemoryStream out(FreeImage_OpenMemory(nullptr, 0));
  if (out) FreeImage_SaveToMemory(FIF_BMP, bitmap.get(), out.get(), 0);

  // The TIFF save stage's handling of the camera's tags.
  PrepareOutputMetadata(bitmap.get(), false);
  const CameraTags camera = CollectCameraTags(bitmap.get());
  DropExifSubDirectoryTagsFromMain(bitmap.get());
  EncodedImage tiff;
  TiffAddition addition;
  if (!camera.empty() && EncodeToMemory(bitmap.get(), FIF_TIFF, TIFF_NONE, tiff))
    AddCameraTagsToTiff(tiff.data, tiff.size, camera, addition);
}

// Stage 3: the pipeline as a conversion run drives it.
void Convert() {
  FuzzRun& run = Run();
  ConversionState state;
  state.current_file = run.input;
  state.output_folder = run.folder;
  state.output_extension = "png";
  state.format_id = FindFormat("png")->writer_id;
  state.auto_bpp = true;
  state.save_flags = BuildSaveFlags("png", run.settings);
  ConvertFile(run.settings, state);
  for (const DirEntry& e : ListFolder(run.folder))
    if (e.name != "input.jpg") std::remove((run.folder + e.name).c_str());
}

// Stage 4: the bytes as a watermark picture file.
void LoadAsWatermark(const uint8_t* data, size_t size) {
#ifdef PICTAVON_FUZZ_OVERLAYS
  const std::string path = Run().folder + "mark";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !ok) return;
  std::string why;
  (void)LoadRasterImageFile(path, &why);
  std::remove(path.c_str());
#else
  (void)data;
  (void)size;
#endif
}

// Stage 5: the bytes as a list file.
void ReadAsList(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.find('/') != text.npos || text.find("..") != text.npos) return;
  const std::string path = Run().folder + "list.txt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !ok) return;
  ConversionState state;
  state.console_mode = true;
  state.current_file = path;
  InputListMap list;
  ProgressState progress;
  progress.Reset();
  // Relative lines are taken in the fuzzing folder, and only while the list is read:
  // libFuzzer itself reads and writes its corpus relative to where it was started.
  const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0 || chdir(Run().folder.c_str()) != 0) std::abort();
  ReadListFile(Run().settings, state, list, progress);
  if (fchdir(here) != 0) std::abort();
  close(here);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace pictavon

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pictavon::Initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pictavon;
  if (size > 0xFFFFFF || !WriteInput(data, size)) return 0;
  LoadAsWatermark(data, size);
  ReadAsList(data, size);
  std::string why;
  if (!CheckJpegSize(data, size, kPixelLimit, &why)) return 0;  // the program stops here too
  LoadAndEncode(data, size);
  Convert();
  return 0;
}

#ifndef PICTAVON_LIBFUZZER
namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  uint8_t chunk[65536];
  for (size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(f);
  return bytes;
}

// Runs the target over every regular file directly inside each folder argument and
// over every file argument; returns how many inputs were run.
int ReplayAll(int argc, char** argv) {
  int run = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::string> files;
    const std::string arg = argv[i];
    if (pictavon::IsFolder(arg)) {
      const std::string folder = arg.back() == '/' ? arg : arg + "/";
      for (const pictavon::DirEntry& e : pictavon::ListFolder(folder))
        if (!pictavon::IsFolder(folder + e.name)) files.push_back(folder + e.name);
    } else {
      files.push_back(arg);
    }
    for (const std::string& path : files) {
      std::printf("%s\n", path.c_str());
      std::fflush(stdout);
      const std::vector<uint8_t> bytes = ReadAll(path);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++run;
    }
  }
  return run;
}

}  // namespace

// Exits 1 when no input was run. The inputs are converted on a second thread, as the
// program converts on its worker thread: the drawing libraries keep per-thread caches
// that go with the thread.
int main(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);
  int run = 0;
  std::thread worker([&] { run = ReplayAll(argc, argv); });
  worker.join();
  std::printf("%d inputs run\n", run);
  std::fflush(stdout);
  return run > 0 ? 0 : 1;
}
#endif
