#include "engine/pipeline.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "engine/colour.h"
#include "engine/encoding.h"
#include "engine/exif_check.h"
#include "engine/exif_orientation.h"
#include "engine/geometry.h"
#include "engine/jpeg_header.h"
#include "engine/jpeg_scan.h"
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

void Note(const std::string& reason) { MutableFileMessages().push_back(reason); }

// Whether the decoder said anything at all about the file's data. It passes on only
// its first warning, and warnings of an EXIF thumbnail's decoding arrive the same way,
// so a warning only leads to the full check below.
bool DecoderWarned(size_t since) {
  const std::vector<std::string>& messages = MutableFileMessages();
  for (size_t i = since; i < messages.size(); ++i)
    if (messages[i].rfind("FreeImage JPEG:", 0) == 0) return true;
  return false;
}

}  // namespace

Bitmap LoadJpeg(const std::string& path, int64_t pixel_limit) {
  const size_t messages_before = MutableFileMessages().size();
  // The file is read once; every check and the decoder see the same bytes.
  FileBuffer file;
  std::string why;
  if (!ReadJpegBytes(path, file, &why) || !CheckJpegSize(file.data(), file.size(), pixel_limit, &why)) {
    Note("Refused before decoding: " + why);
    return nullptr;
  }
  const uint8_t* data = file.data();
  size_t size = file.size();
  // An EXIF block that FreeImage's reader cannot walk safely is left out of what it loads.
  std::vector<uint8_t> cleaned;
  if (WithoutUnsoundExif(data, size, cleaned, &why)) {
    Note("Ignored: " + why);
    data = cleaned.data();
    size = cleaned.size();
  }
  // Full-quality decoding, turned upright by the file's EXIF orientation. FreeImage
  // reads memory streams without writing to them.
  MemoryStream stream(FreeImage_OpenMemory(const_cast<uint8_t*>(data), static_cast<DWORD>(size)));
  if (!stream) return nullptr;
  Bitmap bitmap(FreeImage_LoadFromMemory(FIF_JPEG, stream.get(), JPEG_ACCURATE | JPEG_EXIFROTATE));
  // After any warning the data is read again with every warning counted: a cut or
  // damaged scan leaves grey or noise where the picture should be.
  if (bitmap && DecoderWarned(messages_before) && !JpegDataIsWhole(data, size, &why)) {
    Note("Decoder: " + why);
    Note("Refused: the picture is damaged or incomplete");
    return nullptr;
  }
  MarkUpright(bitmap.get());
  return bitmap;
}

// libjpeg reads its memory cap from JPEGMEM each time a decoder is created. A picture
// at the pixel limit needs up to 8 bytes a pixel (a progressive file's coefficients);
// the cap keeps a damaged file from taking more. A cap the user set stays, and the
// environment is written only when the value changes.
void CapDecoderMemory(int64_t pixel_limit) {
  static const bool user_cap = std::getenv("JPEGMEM") != nullptr;
  if (user_cap) return;
  const std::string cap = std::to_string(pixel_limit / 1000000 * 8 + 64) + "M";
  const char* current = std::getenv("JPEGMEM");
  if (current != nullptr && cap == current) return;
  setenv("JPEGMEM", cap.c_str(), 1);
}

namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

bool ConvertFileGuarded(const Settings& settings, ConversionState& state, const std::set<FileIdentity>* inputs,
                        SaveError* err);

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

bool ConvertFile(const Settings& settings, ConversionState& state, SaveError* err) {
  return ConvertFileGuarded(settings, state, nullptr, err);
}

namespace {

bool ConvertFileGuarded(const Settings& settings, ConversionState& state, const std::set<FileIdentity>* inputs,
                        SaveError* err) {
  MutableFileMessages().clear();
  Bitmap bitmap = LoadJpeg(state.current_file, settings.pixel_limit);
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
  // An output name that leads to one of the run's inputs (through "..", a link or a
  // second name of the same file) would destroy that input.
  if (inputs != nullptr) {
    if (const auto identity = IdentityOf(state.output_path); identity && inputs->count(*identity) != 0) {
      Note("Refused: the output would replace an input file");
      return false;
    }
  }
  SaveError save_error;
  const bool saved = SaveOutputImage(std::move(bitmap), settings, state, &save_error);
  if (!saved) Note("Save failed: " + save_error.message);
  if (err != nullptr) *err = save_error;
  return saved;
}

}  // namespace

void ConversionWorker(const Settings& settings, ConversionState& state, ProgressState& progress,
                      const InputListMap& list) {
  const bool debug = state.DebugOutput();
  CapDecoderMemory(settings.pixel_limit);
  int32_t converted = 0;
  int32_t position = 0;

  // The list does not change during a run; take its order once, and the identity of
  // every input file, so that no output can replace one.
  std::vector<std::pair<std::string, std::string>> items;
  std::set<FileIdentity> inputs;
  list.ForEach([&](const std::string& path, const InputItem& item) {
    if (item.present == 0) return;
    items.emplace_back(path, item.subfolder);
    if (const auto identity = IdentityOf(path)) inputs.insert(*identity);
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

    SaveError err;
    const bool ok = ConvertFileGuarded(settings, state, &inputs, &err);
    if (debug) {
      ConsoleWriteLine("Saving As: " + state.output_path);
      ConsoleWriteLine(ok ? "OK" : "Not OK");
      for (const std::string& message : FileMessages()) ConsoleWriteLine(message);
    }
    if (!ok) {
      // Every further file would fail on a full file system too.
      if (err.errno_value == ENOSPC || err.errno_value == EDQUOT) {
        progress.out_of_space = true;
        break;
      }
      continue;
    }
    ++converted;
    state.random_number = NewRandomNumber();
    ++state.file_counter;
    ApplyTimestamp(settings, state);
  }

  std::lock_guard<std::mutex> guard(progress.lock);
  progress.result_count = converted;
}

}  // namespace pictavon
