#include "engine/pipeline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "engine/colour.h"
#include "engine/encoding.h"
#include "engine/geometry.h"
#include "engine/jpeg/exif_guard.h"
#include "engine/jpeg/file_read.h"
#include "engine/jpeg/header.h"
#include "engine/jpeg/orientation.h"
#include "engine/jpeg/scan_check.h"
#include "engine/library_messages.h"
#include "engine/naming.h"
#include "engine/random.h"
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
  if (!ReadJpegBytes(path, file, &why, pixel_limit) || !CheckJpegSize(file.data(), file.size(), pixel_limit, &why)) {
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

int32_t Width(const Bitmap& bitmap) { return bitmap ? static_cast<int32_t>(FreeImage_GetWidth(bitmap.get())) : 0; }
int32_t Height(const Bitmap& bitmap) { return bitmap ? static_cast<int32_t>(FreeImage_GetHeight(bitmap.get())) : 0; }

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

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

std::string TempFolderOf(const Settings& settings, const ConversionState& file) {
  return settings.keep_subfolders != 0 ? file.output_folder + file.current_subfolder : file.output_folder;
}

FileConversion ConvertToTemp(const Settings& settings, ConversionState& file) {
  MutableFileMessages().clear();
  FileConversion result;
  const auto finish = [&]() -> FileConversion {
    result.messages = MutableFileMessages();
    MutableFileMessages().clear();
    return std::move(result);
  };

  Bitmap bitmap = LoadJpeg(file.current_file, settings.pixel_limit);
  result.width_in = Width(bitmap);
  result.height_in = Height(bitmap);
  file.source_bpp = bitmap ? static_cast<int32_t>(FreeImage_GetBPP(bitmap.get())) : 0;
  result.source_bpp = file.source_bpp;
  if (result.width_in == 0 || result.height_in == 0) return finish();
  result.loaded = true;

  bitmap = RotateStage(std::move(bitmap), settings);
  bitmap = ResizeStage(std::move(bitmap), Width(bitmap), Height(bitmap), settings);
  int32_t width = Width(bitmap);
  int32_t height = Height(bitmap);

  // Icons hold at most 128 x 128 pixels; larger pictures are scaled to exactly that.
  if (file.output_extension == "ico" && bitmap && (width > kIconLimit || height > kIconLimit)) {
    width = kIconLimit;
    height = kIconLimit;
    bitmap.reset(FreeImage_Rescale(bitmap.get(), width, height, FILTER_BICUBIC));
  }
  file.image_width = width;
  file.image_height = height;
  result.width = width;
  result.height = height;

  bitmap = FlipStage(std::move(bitmap), settings);
  bitmap = ColorCorrectionStage(std::move(bitmap), settings);
  bitmap = GreyscaleStage(std::move(bitmap), settings);
  bitmap = ThresholdStage(std::move(bitmap), settings);
  if (Overlays().frame) bitmap = Overlays().frame(std::move(bitmap), width, height, settings, file);
  if (Overlays().watermark) bitmap = Overlays().watermark(std::move(bitmap), width, height, settings, file);
  bitmap = ConvertBitDepth(std::move(bitmap), file);
  result.target_bpp = file.target_bpp;
  if (!bitmap) return finish();

  result.temp_path = TempPathBeside(TempFolderOf(settings, file), file.output_extension);
  if (WriteOutputTemp(std::move(bitmap), settings, file, result.temp_path, &result.error)) {
    result.written = true;
    struct stat st {};
    if (stat(result.temp_path.c_str(), &st) == 0) result.bytes = static_cast<int64_t>(st.st_size);
  } else {
    Note("Save failed: " + result.error.message);
  }
  return finish();
}

bool CommitConversion(const Settings& settings, ConversionState& file, FileConversion& conversion,
                      const std::set<FileIdentity>* inputs) {
  const auto fail = [&] {
    if (conversion.written) unlink(conversion.temp_path.c_str());
    conversion.written = false;
    return false;
  };
  if (!conversion.loaded) return false;
  file.source_bpp = conversion.source_bpp;
  file.target_bpp = conversion.target_bpp;
  file.image_width = conversion.width;
  file.image_height = conversion.height;
  file.output_path = BuildOutputPath(settings, file);
  file.temp_output_path = conversion.temp_path;
  if (!conversion.written) return false;
  // An output name that leads to one of the run's inputs (through "..", a link or a
  // second name of the same file) would destroy that input.
  if (inputs != nullptr) {
    if (const auto identity = IdentityOf(file.output_path); identity && inputs->count(*identity) != 0) {
      conversion.messages.emplace_back("Refused: the output would replace an input file");
      conversion.refused = true;
      return fail();
    }
  }
  if (!CommitOutput(conversion.temp_path, file.output_path, &conversion.error)) {
    conversion.messages.push_back("Save failed: " + conversion.error.message);
    conversion.written = false;
    return false;
  }
  ApplyTimestamp(settings, file);
  return true;
}

bool ConvertFile(const Settings& settings, ConversionState& state, SaveError* err) {
  FileConversion conversion = ConvertToTemp(settings, state);
  const bool ok = CommitConversion(settings, state, conversion, nullptr);
  if (err != nullptr) *err = conversion.error;
  MutableFileMessages() = std::move(conversion.messages);
  return ok;
}

}  // namespace pictavon
