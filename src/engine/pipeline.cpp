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

// Icons hold at most 128 x 128 pixels; larger pictures are scaled to exactly that.
PictureSize IconLimitSize(PictureSize size, const ConversionState& file) {
  if (file.output_extension == "ico" && (size.width > kIconLimit || size.height > kIconLimit))
    return PictureSize{kIconLimit, kIconLimit};
  return size;
}

// The size after this stage is the output's size ("%width%", "%height%"): no later
// stage changes it.
Bitmap IconLimitStage(Bitmap bitmap, const Settings&, ConversionState& file) {
  if (bitmap) {
    const PictureSize size{static_cast<int32_t>(FreeImage_GetWidth(bitmap.get())),
                           static_cast<int32_t>(FreeImage_GetHeight(bitmap.get()))};
    const PictureSize limited = IconLimitSize(size, file);
    if (limited != size)
      bitmap = KeepingProfile(bitmap.get(),
                              FreeImage_Rescale(bitmap.get(), limited.width, limited.height, FILTER_BICUBIC));
  }
  file.image_width = bitmap ? static_cast<int32_t>(FreeImage_GetWidth(bitmap.get())) : 0;
  file.image_height = bitmap ? static_cast<int32_t>(FreeImage_GetHeight(bitmap.get())) : 0;
  return bitmap;
}

// The size the resize is reckoned from: the picture's own, or for a picture decoded
// reduced, the size it would have had whole.
PictureSize ResizeFrom(const Bitmap& bitmap, const ConversionState& file) {
  if (file.decode_reduction > 1) return PictureSize{file.resize_from_width, file.resize_from_height};
  return PictureSize{bitmap ? static_cast<int32_t>(FreeImage_GetWidth(bitmap.get())) : 0,
                     bitmap ? static_cast<int32_t>(FreeImage_GetHeight(bitmap.get())) : 0};
}

// One stage of the pipeline and the reason a file fails with when the stage gives no
// picture back, told from the settings, the file and the size the resize is reckoned
// from (see ResizeFrom) of the picture the stage was given.
struct PipelineStage {
  Stage run;
  std::string (*reason)(const Settings&, const ConversionState& file, PictureSize from);
};

std::string Sides(int64_t width, int64_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// The stages in their fixed order. The first kShapeStages of them decide the output's
// size.
constexpr size_t kShapeStages = 3;

const std::vector<PipelineStage>& Stages() {
  static const std::vector<PipelineStage> stages = {
      {[](Bitmap b, const Settings& s, ConversionState&) { return RotateStage(std::move(b), s); },
       [](const Settings& s, const ConversionState&, PictureSize) {
         return "Failed: the picture could not be rotated by " + std::to_string(s.transform_image_rotation) +
                " degrees";
       }},
      {[](Bitmap b, const Settings& s, ConversionState& file) {
         const PictureSize from = ResizeFrom(b, file);
         return ResizeStage(std::move(b), from.width, from.height, s);
       },
       [](const Settings& s, const ConversionState&, PictureSize from) {
         const std::optional<PictureSize> target = ResizeTarget(from.width, from.height, s);
         if (target && !ResizeFits(*target))
           return "Refused: the resized picture would be " + Sides(target->width, target->height) +
                  " pixels, more than " + std::to_string(kMaxResizeSide) + " a side or " +
                  std::to_string(kMaxResizePixels) + " in all";
         return "Failed: the picture could not be resized" +
                (target ? " to " + Sides(target->width, target->height) : std::string());
       }},
      {IconLimitStage,
       [](const Settings&, const ConversionState&, PictureSize) {
         return "Failed: the picture could not be scaled to " + Sides(kIconLimit, kIconLimit) + " for the icon";
       }},
      {[](Bitmap b, const Settings& s, ConversionState&) { return FlipStage(std::move(b), s); },
       [](const Settings&, const ConversionState&, PictureSize) {
         return std::string("Failed: the picture could not be flipped");
       }},
      {[](Bitmap b, const Settings& s, ConversionState&) { return ColorCorrectionStage(std::move(b), s); },
       [](const Settings&, const ConversionState&, PictureSize) {
         return std::string("Failed: the colours could not be corrected");
       }},
      {[](Bitmap b, const Settings& s, ConversionState&) { return GreyscaleStage(std::move(b), s); },
       [](const Settings&, const ConversionState&, PictureSize) {
         return std::string("Failed: the picture could not be made greyscale");
       }},
      {[](Bitmap b, const Settings& s, ConversionState&) { return ThresholdStage(std::move(b), s); },
       [](const Settings&, const ConversionState&, PictureSize) {
         return std::string("Failed: the threshold could not be applied");
       }},
      {[](Bitmap b, const Settings& s, ConversionState& file) {
         if (!Overlays().frame) return b;
         return Overlays().frame(std::move(b), s, file);
       },
       [](const Settings&, const ConversionState&, PictureSize) {
         return std::string("Failed: the frame could not be drawn");
       }},
      {[](Bitmap b, const Settings& s, ConversionState& file) {
         if (!Overlays().watermark) return b;
         return Overlays().watermark(std::move(b), s, file);
       },
       [](const Settings&, const ConversionState&, PictureSize) {
         return std::string("Failed: the watermark could not be drawn");
       }},
      {[](Bitmap b, const Settings&, ConversionState& file) { return ConvertBitDepth(std::move(b), file); },
       [](const Settings&, const ConversionState& file, PictureSize) {
         return "Failed: the picture could not be converted to " + std::to_string(file.target_bpp) +
                " bits a pixel for " + file.output_extension;
       }},
  };
  return stages;
}

// Runs stages [first, last) on the picture. A stage that gives no picture back fails the
// file: unless it said why itself, its reason is noted.
Bitmap RunStages(Bitmap bitmap, const Settings& settings, ConversionState& file, size_t first, size_t last) {
  const std::vector<PipelineStage>& stages = Stages();
  for (size_t i = first; i < last && i < stages.size(); ++i) {
    if (!bitmap) {
      // A null picture passes through the remaining stages, which fill in the context.
      bitmap = stages[i].run(std::move(bitmap), settings, file);
      continue;
    }
    const size_t messages_before = MutableFileMessages().size();
    const PictureSize from = ResizeFrom(bitmap, file);
    bitmap = stages[i].run(std::move(bitmap), settings, file);
    if (!bitmap && MutableFileMessages().size() == messages_before) Note(stages[i].reason(settings, file, from));
  }
  return bitmap;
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

int EnsureOutputSubfolder(const ConversionState& state, std::vector<std::string>* made) {
  if (IsFolder(state.output_folder + state.current_subfolder)) return 0;
  std::string path = state.output_folder;
  size_t start = 0;
  while (true) {
    const size_t slash = state.current_subfolder.find('/', start);
    if (slash == std::string::npos) break;
    path += state.current_subfolder.substr(start, slash - start) + "/";
    // Another job may make the same folder at the same moment.
    if (mkdir(path.c_str(), 0777) == 0) {
      if (made != nullptr) made->push_back(path);
    } else if (errno != EEXIST) {
      return errno;
    }
    start = slash + 1;
  }
  return 0;
}

std::string TempFolderOf(const Settings& settings, const ConversionState& file) {
  return settings.keep_subfolders != 0 ? file.output_folder + file.current_subfolder : file.output_folder;
}

namespace {

// Loads file.current_file as a conversion does and fills in what the load tells: the
// file's decode fields and depth in file, the picture's size and depth in result.
// result.loaded says whether the picture was read; when it was not, a reason is noted.
Bitmap LoadInput(const Settings& settings, ConversionState& file, RunningFlag running, FileConversion& result) {
  const size_t messages_before = MutableFileMessages().size();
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
  result.loaded = result.width_in != 0 && result.height_in != 0;
  if (!result.loaded && MutableFileMessages().size() == messages_before)
    Note("Failed: the picture could not be decoded");
  return bitmap;
}

}  // namespace

FileConversion ConvertToTemp(const Settings& settings, ConversionState& file, RunningFlag running) {
  MutableFileMessages().clear();
  FileConversion result;
  const auto finish = [&]() -> FileConversion {
    result.messages = MutableFileMessages();
    MutableFileMessages().clear();
    return std::move(result);
  };

  Bitmap bitmap = LoadInput(settings, file, running, result);
  if (!result.loaded) return finish();

  bitmap = RunStages(std::move(bitmap), settings, file, 0, Stages().size());
  result.width = file.image_width;
  result.height = file.image_height;
  result.target_bpp = file.target_bpp;
  if (!bitmap) return finish();

  // The file's subfolder is made again should it have gone while the picture was
  // converted: a run removes an empty subfolder it made when the file in it failed.
  if (settings.keep_subfolders != 0) EnsureOutputSubfolder(file);
  result.temp_path = TempPathBeside(TempFolderOf(settings, file), file.output_extension);
  if (WriteOutputTemp(std::move(bitmap), settings, file, result.temp_path, &result.error)) {
    result.written = true;
    struct stat st {};
    if (stat(result.temp_path.c_str(), &st) == 0) result.bytes = static_cast<int64_t>(st.st_size);
  } else {
    if (result.error.message.empty()) result.error.message = "the " + file.output_extension + " writer failed";
    Note("Save failed: " + result.error.message);
  }
  return finish();
}

std::optional<ForetoldPicture> ForetellLoad(const uint8_t* data, size_t size) {
  JpegHeader header;
  if (!ReadJpegHeader(data, size, header, nullptr)) return std::nullopt;
  // The loader turns the picture by the orientation of the EXIF blocks it is given.
  std::vector<uint8_t> cleaned;
  if (WithoutUnsoundExif(data, size, cleaned, nullptr)) {
    data = cleaned.data();
    size = cleaned.size();
  }
  const bool turned = JpegExifOrientation(data, size) >= 5;
  ForetoldPicture picture;
  picture.width = static_cast<int32_t>(turned ? header.height : header.width);
  picture.height = static_cast<int32_t>(turned ? header.width : header.height);
  // Grey pictures load with 8 bits a pixel; colour ones, CMYK among them, with 24.
  picture.bpp = header.components == 1 ? 8 : 24;
  return picture;
}

std::optional<OutputShape> ForeseeOutputShape(const Settings& settings, const ConversionState& file,
                                              const ForetoldPicture& picture) {
  const std::optional<PictureSize> rotated = RotatedSize(picture.width, picture.height, settings);
  if (!rotated) return std::nullopt;
  PictureSize size = *rotated;
  if (const std::optional<PictureSize> target = ResizeTarget(size.width, size.height, settings)) {
    // The file fails at the resize: no stage gives it a size or a depth.
    if (!ResizeFits(*target)) return OutputShape{0, 0, file.target_bpp};
    size = *target;
  }
  size = IconLimitSize(size, file);
  const int32_t bpp = file.auto_bpp ? ChooseAutoBitDepth(file.output_extension, picture.bpp) : file.target_bpp;
  return OutputShape{size.width, size.height, bpp};
}

std::optional<OutputShape> MeasureOutputShape(const Settings& settings, ConversionState file, RunningFlag running) {
  MutableFileMessages().clear();
  FileConversion result;
  Bitmap bitmap = LoadInput(settings, file, running, result);
  std::optional<OutputShape> shape;
  if (result.loaded) {
    bitmap = RunStages(std::move(bitmap), settings, file, 0, kShapeStages);
    const int32_t bpp =
        bitmap && file.auto_bpp ? ChooseAutoBitDepth(file.output_extension, file.source_bpp) : file.target_bpp;
    shape = OutputShape{file.image_width, file.image_height, bpp};
  }
  MutableFileMessages().clear();
  return shape;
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
    case OutputRefusal::kReplacesEarlierOutput:
      return "Refused: an earlier file of this run was saved under the same name";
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
