#include "engine/pipeline.h"

#include <utility>
#include <vector>

#include "engine/colour.h"
#include "engine/encoding.h"
#include "engine/exif_orientation.h"
#include "engine/geometry.h"
#include "engine/library_messages.h"
#include "engine/naming.h"
#include "engine/random.h"
#include "platform/console.h"
#include "platform/files.h"

namespace pictavon {

namespace {

OverlayStages& Overlays() {
  static OverlayStages stages;
  return stages;
}

constexpr int kIconLimit = 128;

std::vector<std::string>& MutableFileMessages() {
  thread_local std::vector<std::string> messages;
  return messages;
}

Bitmap LoadJpeg(const std::string& path) {
  // Full-quality decoding, turned upright by the file's EXIF orientation.
  Bitmap bitmap(FreeImage_Load(FIF_JPEG, path.c_str(), JPEG_ACCURATE | JPEG_EXIFROTATE));
  MarkUpright(bitmap.get());
  return bitmap;
}

void ApplyTimestamp(const Settings& settings, const ConversionState& state) {
  switch (settings.file_timestamp) {
    case 1:
      if (const auto original = FileModTime(state.current_file))
        SetFileModTime(state.output_path, *original);
      break;
    case 2:
      SetFileModTime(state.output_path, settings.custom_timestamp);
      break;
    default:
      break;
  }
}

}  // namespace

void InitialiseEngine() {
  InstallLibraryMessageHandlers();
  SetLibraryMessageSink([](std::string_view message) { MutableFileMessages().emplace_back(message); });
}

const std::vector<std::string>& FileMessages() { return MutableFileMessages(); }

void SetOverlayStages(OverlayStages stages) { Overlays() = std::move(stages); }

void EnsureOutputSubfolder(const ConversionState& state) {
  if (IsFolder(state.output_folder + state.current_subfolder)) return;
  std::string path = state.output_folder;
  size_t start = 0;
  while (true) {
    const size_t slash = state.current_subfolder.find('/', start);
    if (slash == std::string::npos) break;
    path += state.current_subfolder.substr(start, slash - start) + "/";
    if (!IsFolder(path)) CreateFolder(path);
    start = slash + 1;
  }
}

bool ConvertFile(const Settings& settings, ConversionState& state) {
  MutableFileMessages().clear();
  Bitmap bitmap = LoadJpeg(state.current_file);
  int32_t width = bitmap ? static_cast<int32_t>(FreeImage_GetWidth(bitmap.get())) : 0;
  int32_t height = bitmap ? static_cast<int32_t>(FreeImage_GetHeight(bitmap.get())) : 0;
  state.source_bpp = bitmap ? static_cast<int32_t>(FreeImage_GetBPP(bitmap.get())) : 0;
  if (width == 0 || height == 0) return false;

  const auto read_size = [&] {
    width = bitmap ? static_cast<int32_t>(FreeImage_GetWidth(bitmap.get())) : 0;
    height = bitmap ? static_cast<int32_t>(FreeImage_GetHeight(bitmap.get())) : 0;
  };

  bitmap = RotateStage(std::move(bitmap), settings);
  read_size();
  bitmap = ResizeStage(std::move(bitmap), width, height, settings);
  read_size();

  // Icons hold at most 128 x 128 pixels; larger pictures are scaled to exactly that.
  if (state.output_extension == "ico" && bitmap && (width > kIconLimit || height > kIconLimit)) {
    width = kIconLimit;
    height = kIconLimit;
    bitmap.reset(FreeImage_Rescale(bitmap.get(), width, height, FILTER_BICUBIC));
  }
  state.image_width = width;
  state.image_height = height;

  bitmap = FlipStage(std::move(bitmap), settings);
  bitmap = ColorCorrectionStage(std::move(bitmap), settings);
  bitmap = GreyscaleStage(std::move(bitmap), settings);
  bitmap = ThresholdStage(std::move(bitmap), settings);
  if (Overlays().frame) bitmap = Overlays().frame(std::move(bitmap), width, height, settings, state);
  if (Overlays().watermark) bitmap = Overlays().watermark(std::move(bitmap), width, height, settings, state);
  bitmap = ConvertBitDepth(std::move(bitmap), state);

  state.output_path = BuildOutputPath(settings, state);
  state.temp_output_path = TempPathBeside(state.output_path, state.output_extension);
  if (!bitmap) return false;
  return SaveOutputImage(std::move(bitmap), settings, state);
}

void ConversionWorker(const Settings& settings, ConversionState& state, ProgressState& progress,
                      const InputListMap& list) {
  const bool debug = state.DebugOutput();
  int32_t converted = 0;
  int32_t position = 0;

  // The list does not change during a run; take its order once.
  std::vector<std::pair<std::string, std::string>> items;
  list.ForEach([&](const std::string& path, const InputItem& item) {
    if (item.present != 0) items.emplace_back(path, item.subfolder);
  });

  for (const auto& [path, subfolder] : items) {
    if (!progress.running) break;
    ++position;
    state.current_file = path;
    state.current_subfolder = subfolder;
    {
      std::lock_guard<std::mutex> guard(progress.lock);
      progress.processed_count = position;
      progress.progress_file = path;
    }
    if (settings.keep_subfolders != 0) EnsureOutputSubfolder(state);
    if (debug) ConsoleWriteLine("Processing: " + path);

    const bool ok = ConvertFile(settings, state);
    if (debug) {
      ConsoleWriteLine("Saving As: " + state.output_path);
      ConsoleWriteLine(ok ? "OK" : "Not OK");
      for (const std::string& message : FileMessages()) ConsoleWriteLine(message);
    }
    if (!ok) continue;
    ++converted;
    state.random_number = NewRandomNumber();
    ++state.file_counter;
    ApplyTimestamp(settings, state);
  }

  std::lock_guard<std::mutex> guard(progress.lock);
  progress.result_count = converted;
}

}  // namespace pictavon
