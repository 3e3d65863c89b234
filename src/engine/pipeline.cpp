#include "engine/pipeline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/colour.h"
#include "engine/encoding.h"
#include "engine/geometry.h"
#include "engine/icc_profile.h"
#include "engine/jpeg/decode.h"
#include "engine/jpeg/exif_guard.h"
#include "engine/jpeg/file_read.h"
#include "engine/jpeg/header.h"
#include "engine/jpeg/orientation.h"
#include "engine/jpeg/dc_check.h"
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

// A side of the picture as the decoder reduces it: rounded up.
uint32_t Reduced(uint32_t side, int32_t reduction) {
  return (side + static_cast<uint32_t>(reduction) - 1) / static_cast<uint32_t>(reduction);
}

// The load flags that make FreeImage's loader decode at 1/reduction: a size hint in the
// upper 16 bits, from which it takes the largest of 2, 4 and 8 that the longer side
// divided by the hint reaches. A picture with a longer side below the reduction gets no
// hint and is decoded whole.
int ReductionFlags(const JpegHeader& header, int32_t reduction) {
  if (reduction <= 1) return 0;
  const uint32_t longer = std::max(header.width, header.height);
  return static_cast<int>(longer / static_cast<uint32_t>(reduction)) << 16;
}

// How FreeImage's loader reduced and turned a picture, told from the loaded size: the
// reduction asked for or none (a picture too small for the size hint), the sides kept
// or swapped. Nullopt for any other size.
struct LoadedShape {
  int32_t reduction;
  bool turned;  // sideways: the sides swapped by the EXIF orientation
};

std::optional<LoadedShape> ShapeOf(FIBITMAP* bitmap, const JpegHeader& header, int32_t asked) {
  const uint32_t width = FreeImage_GetWidth(bitmap);
  const uint32_t height = FreeImage_GetHeight(bitmap);
  for (const int32_t reduction : {asked, 1}) {
    const uint32_t w = Reduced(header.width, reduction);
    const uint32_t h = Reduced(header.height, reduction);
    if (width == w && height == h) return LoadedShape{reduction, false};
    if (width == h && height == w) return LoadedShape{reduction, true};
  }
  return std::nullopt;
}

}  // namespace

LoadedJpeg LoadJpeg(const std::string& path, const JpegLoadOptions& options) {
  LoadedJpeg loaded;
  const size_t messages_before = MutableFileMessages().size();
  // The file is read once; every check and the decoder see the same bytes.
  FileBuffer file;
  std::string why;
  JpegHeader header;
  if (!ReadJpegBytes(path, file, &why, options.pixel_limit) ||
      !CheckJpegSize(file.data(), file.size(), options.pixel_limit, &why) ||
      !ReadJpegHeader(file.data(), file.size(), header, &why)) {
    Note("Refused before decoding: " + why);
    return loaded;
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
  const auto stop = [&]() -> LoadedJpeg {
    // What the decoder said about the data it was denied means nothing.
    MutableFileMessages().resize(messages_before);
    Note("Stopped: the run was stopped while the picture was decoded");
    loaded.bitmap.reset();
    loaded.stopped = true;
    return std::move(loaded);
  };
  // The picture's whole size, upright, with the sides swapped or not.
  const auto upright = [&](bool turned) {
    return turned ? std::pair{static_cast<int32_t>(header.height), static_cast<int32_t>(header.width)}
                  : std::pair{static_cast<int32_t>(header.width), static_cast<int32_t>(header.height)};
  };
  // Full-quality decoding, turned upright by the file's EXIF orientation, reduced when
  // asked to. How the loader reduced and turned the picture is told from its size.
  std::optional<LoadedShape> shape;
  const auto decode = [&](int32_t reduction) {
    loaded.bitmap = DecodeJpeg(data, size, JPEG_ACCURATE | JPEG_EXIFROTATE | ReductionFlags(header, reduction),
                               options.running, &loaded.stopped);
    shape.reset();
    if (!loaded.bitmap || reduction <= 1) return;
    // FreeImage notes the whole size of a reduced picture among its comments, which
    // would go into the outputs.
    RemoveMetadata(FIMD_COMMENTS, loaded.bitmap.get(), "OriginalJPEGWidth");
    RemoveMetadata(FIMD_COMMENTS, loaded.bitmap.get(), "OriginalJPEGHeight");
    shape = ShapeOf(loaded.bitmap.get(), header, reduction);
  };
  bool foretold_turn = false;
  int32_t asked = 1;
  if (options.reduction) {
    foretold_turn = JpegExifOrientation(data, size) >= 5;
    const auto [width, height] = upright(foretold_turn);
    asked = options.reduction(width, height);
  }
  decode(asked);
  if (loaded.stopped) return stop();
  if (loaded.bitmap && asked > 1) {
    // The loader turned a reduced picture otherwise than its EXIF block foretold: the
    // reduction is found again for the size it has, and the picture decoded again when
    // that one differs. A size that fits no reduction is decoded again whole.
    std::optional<int32_t> again;
    if (!shape) {
      again = 1;
    } else if (shape->reduction > 1 && shape->turned != foretold_turn) {
      const auto [width, height] = upright(shape->turned);
      if (const int32_t reduction = options.reduction(width, height); reduction != shape->reduction) again = reduction;
    }
    if (again) {
      decode(*again);
      if (loaded.stopped) return stop();
    }
  }
  if (loaded.bitmap) {
    loaded.width = static_cast<int32_t>(FreeImage_GetWidth(loaded.bitmap.get()));
    loaded.height = static_cast<int32_t>(FreeImage_GetHeight(loaded.bitmap.get()));
    if (shape && shape->reduction > 1) {
      loaded.reduction = shape->reduction;
      std::tie(loaded.width, loaded.height) = upright(shape->turned);
    }
  }
  Bitmap& bitmap = loaded.bitmap;
  // The loader's upright turn drops the colour profile; it is taken again from the file,
  // within its bounds.
  if (std::string profile_note; bitmap && RestoreJpegIccProfile(bitmap.get(), data, size, &profile_note))
    Note(profile_note);
  // After any warning the data is read again with every warning counted: a cut or
  // damaged scan leaves grey or noise where the picture should be.
  if (bitmap && DecoderWarned(messages_before) &&
      !JpegDataIsWhole(data, size, &why, options.running, &loaded.stopped)) {
    if (loaded.stopped) return stop();
    Note("Decoder: " + why);
    Note("Refused: the picture is damaged or incomplete");
    bitmap.reset();
    return loaded;
  }
  // Damage the decoder reads without a warning still leaves a step in the blocks' DC
  // coefficients up to the next restart marker.
  if (bitmap && !JpegDcIsSteady(data, size, &why, options.running, &loaded.stopped)) {
    if (loaded.stopped) return stop();
    Note("Decoder: " + why);
    Note("Refused: the picture is damaged or incomplete");
    bitmap.reset();
    return loaded;
  }
  MarkUpright(bitmap.get());
  return loaded;
}

Bitmap LoadJpeg(const std::string& path, int64_t pixel_limit) {
  JpegLoadOptions options;
  options.pixel_limit = pixel_limit;
  return LoadJpeg(path, options).bitmap;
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

// Icons hold at most 128 x 128 pixels; larger pictures are scaled to exactly that. The
// size after this stage is the output's size ("%width%", "%height%"): no later stage
// changes it.
Bitmap IconLimitStage(Bitmap bitmap, const Settings&, ConversionState& file) {
  if (file.output_extension == "ico" && bitmap &&
      (FreeImage_GetWidth(bitmap.get()) > kIconLimit || FreeImage_GetHeight(bitmap.get()) > kIconLimit))
    bitmap = KeepingProfile(bitmap.get(), FreeImage_Rescale(bitmap.get(), kIconLimit, kIconLimit, FILTER_BICUBIC));
  file.image_width = bitmap ? static_cast<int32_t>(FreeImage_GetWidth(bitmap.get())) : 0;
  file.image_height = bitmap ? static_cast<int32_t>(FreeImage_GetHeight(bitmap.get())) : 0;
  return bitmap;
}

// The stages in their fixed order.
const std::vector<Stage>& Stages() {
  static const std::vector<Stage> stages = {
      [](Bitmap b, const Settings& s, ConversionState&) { return RotateStage(std::move(b), s); },
      [](Bitmap b, const Settings& s, ConversionState& file) {
        auto w = b ? static_cast<int32_t>(FreeImage_GetWidth(b.get())) : 0;
        auto h = b ? static_cast<int32_t>(FreeImage_GetHeight(b.get())) : 0;
        if (file.decode_reduction > 1) {
          w = file.resize_from_width;
          h = file.resize_from_height;
        }
        return ResizeStage(std::move(b), w, h, s);
      },
      IconLimitStage,
      [](Bitmap b, const Settings& s, ConversionState&) { return FlipStage(std::move(b), s); },
      [](Bitmap b, const Settings& s, ConversionState&) { return ColorCorrectionStage(std::move(b), s); },
      [](Bitmap b, const Settings& s, ConversionState&) { return GreyscaleStage(std::move(b), s); },
      [](Bitmap b, const Settings& s, ConversionState&) { return ThresholdStage(std::move(b), s); },
      [](Bitmap b, const Settings& s, ConversionState& file) {
        if (!Overlays().frame) return b;
        return Overlays().frame(std::move(b), s, file);
      },
      [](Bitmap b, const Settings& s, ConversionState& file) {
        if (!Overlays().watermark) return b;
        return Overlays().watermark(std::move(b), s, file);
      },
      [](Bitmap b, const Settings&, ConversionState& file) { return ConvertBitDepth(std::move(b), file); },
  };
  return stages;
}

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

int EnsureOutputSubfolder(const ConversionState& state) {
  if (IsFolder(state.output_folder + state.current_subfolder)) return 0;
  std::string path = state.output_folder;
  size_t start = 0;
  while (true) {
    const size_t slash = state.current_subfolder.find('/', start);
    if (slash == std::string::npos) break;
    path += state.current_subfolder.substr(start, slash - start) + "/";
    // Another job may make the same folder at the same moment.
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    start = slash + 1;
  }
  return 0;
}

std::string TempFolderOf(const Settings& settings, const ConversionState& file) {
  return settings.keep_subfolders != 0 ? file.output_folder + file.current_subfolder : file.output_folder;
}

FileConversion ConvertToTemp(const Settings& settings, ConversionState& file, RunningFlag running) {
  MutableFileMessages().clear();
  FileConversion result;
  const auto finish = [&]() -> FileConversion {
    result.messages = MutableFileMessages();
    MutableFileMessages().clear();
    return std::move(result);
  };

  JpegLoadOptions options;
  options.pixel_limit = settings.pixel_limit;
  options.running = running;
  if (settings.fast_resize != 0) {
    options.reduction = [&settings](int32_t width, int32_t height) {
      return FastResizeReduction(width, height, settings);
    };
  }
  LoadedJpeg loaded = LoadJpeg(file.current_file, options);
  result.stopped = loaded.stopped;
  Bitmap bitmap = std::move(loaded.bitmap);
  // A picture decoded reduced is resized as if it had been decoded whole: the target is
  // reckoned from its whole size as the rotation leaves it.
  file.decode_reduction = bitmap ? loaded.reduction : 1;
  if (file.decode_reduction > 1) {
    const std::optional<PictureSize> rotated = RotatedSize(loaded.width, loaded.height, settings);
    file.resize_from_width = rotated ? rotated->width : 0;
    file.resize_from_height = rotated ? rotated->height : 0;
  }
  result.width_in = bitmap ? loaded.width : 0;
  result.height_in = bitmap ? loaded.height : 0;
  file.source_bpp = bitmap ? static_cast<int32_t>(FreeImage_GetBPP(bitmap.get())) : 0;
  result.source_bpp = file.source_bpp;
  if (result.width_in == 0 || result.height_in == 0) return finish();
  result.loaded = true;

  for (const Stage& stage : Stages()) bitmap = stage(std::move(bitmap), settings, file);
  result.width = file.image_width;
  result.height = file.image_height;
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

namespace {

// True when the part of path after folder holds a ".." component.
bool LeavesFolder(const std::string& path, const std::string& folder) {
  std::string_view rest(path);
  if (rest.substr(0, folder.size()) == folder) rest.remove_prefix(folder.size());
  size_t start = 0;
  while (start <= rest.size()) {
    const size_t slash = rest.find('/', start);
    const std::string_view part = rest.substr(start, slash == std::string_view::npos ? rest.npos : slash - start);
    if (part == "..") return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

}  // namespace

OutputRefusal CheckOutputName(const Settings& settings, const ConversionState& file, const OutputGuards* guards) {
  // The file name mask decides names inside the output folder, never a way out of it.
  if (LeavesFolder(file.output_path, TempFolderOf(settings, file))) return OutputRefusal::kLeavesFolder;
  if (guards != nullptr) {
    // An output name that leads to one of the run's inputs (through "..", a link or a
    // second name of the same file) would destroy that input; one that leads to an
    // output of this run would silently replace it.
    if (const auto identity = IdentityOf(file.output_path)) {
      if (guards->inputs.count(*identity) != 0) return OutputRefusal::kReplacesInput;
      if (guards->written.count(*identity) != 0) return OutputRefusal::kReplacesEarlierOutput;
    }
  }
  return OutputRefusal::kNone;
}

std::string_view OutputRefusalReason(OutputRefusal refusal) {
  switch (refusal) {
    case OutputRefusal::kNone: break;
    case OutputRefusal::kLeavesFolder: return "Refused: the file name mask leads outside the output folder";
    case OutputRefusal::kReplacesInput: return "Refused: the output would replace an input file";
    case OutputRefusal::kReplacesEarlierOutput: return "Refused: an earlier file of this run was saved under the same name";
  }
  return "";
}

bool CommitConversion(const Settings& settings, ConversionState& file, FileConversion& conversion,
                      OutputGuards* guards) {
  const auto refuse = [&](std::string_view reason) {
    conversion.messages.emplace_back(reason);
    conversion.refused = true;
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
  if (const OutputRefusal refusal = CheckOutputName(settings, file, guards); refusal != OutputRefusal::kNone)
    return refuse(OutputRefusalReason(refusal));
  if (!CommitOutput(conversion.temp_path, file.output_path, &conversion.error)) {
    conversion.messages.push_back("Save failed: " + conversion.error.message);
    conversion.written = false;
    return false;
  }
  if (guards != nullptr) {
    if (const auto identity = IdentityOf(file.output_path)) guards->written.insert(*identity);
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
