#include "cli/batch.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/command_line.h"
#include "engine/encoding.h"
#include "engine/formats.h"
#include "engine/input_list.h"
#include "engine/pipeline.h"
#include "input/input_list.h"
#include "overlay/overlay.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "settings/format_lists.h"
#include "settings/keywords.h"
#include "text/catalogue.h"

namespace pictavon {

namespace {

struct BppSetting {
  const char* extension;
  int32_t Settings::*field;
};

constexpr BppSetting kBppSettings[] = {
    {"bmp", &Settings::bmp_bpp},   {"dds", &Settings::dds_bpp},   {"exr", &Settings::exr_bpp},
    {"gif", &Settings::gif_bpp},   {"hdr", &Settings::hdr_bpp},   {"ico", &Settings::ico_bpp},
    {"j2k", &Settings::j2k_bpp},   {"jng", &Settings::jng_bpp},   {"jp2", &Settings::jp2_bpp},
    {"jpg", &Settings::jpg_bpp},   {"jxr", &Settings::jxr_bpp},   {"pbm", &Settings::pbm_bpp},
    {"pcx", &Settings::pcx_bpp},   {"pfm", &Settings::pfm_bpp},   {"pgm", &Settings::pgm_bpp},
    {"png", &Settings::png_bpp},   {"ppm", &Settings::ppm_bpp},   {"psd", &Settings::psd_bpp},
    {"tga", &Settings::tga_bpp},   {"tiff", &Settings::tiff_bpp}, {"wbmp", &Settings::wbmp_bpp},
    {"webp", &Settings::webp_bpp}, {"xpm", &Settings::xpm_bpp},
};

int32_t BitDepthSetting(const Settings& settings, std::string_view extension) {
  for (const BppSetting& row : kBppSettings)
    if (extension == row.extension) return settings.*row.field;
  return 0;
}

std::string Num(int64_t value) { return std::to_string(value); }
std::string Flag(int8_t value) { return value != 0 ? "1" : "0"; }
std::string Word(int table, int value) { return ValueToKeyword(table, value); }

// The last path component holds a dot with no blank after it.
bool HasFileExtension(std::string_view path) {
  const std::string name = FilePart(path);
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.find(' ', dot) == std::string::npos;
}

// Relative folders are taken relative to the current directory.
enum class FolderCheck { kOk, kIncorrect, kInvalid };
FolderCheck ResolveFolder(std::string& folder) {
  if (folder.rfind("..", 0) == 0) return FolderCheck::kIncorrect;
  if (folder.empty() || folder.front() != '/') {
    std::string rest = folder;
    if (rest == ".") rest.clear();
    if (rest.rfind("./", 0) == 0) rest = rest.substr(2);
    folder = CurrentFolder() + rest;
  }
  folder = EnsureTrailingSlash(folder);
  return IsFolder(folder) ? FolderCheck::kOk : FolderCheck::kInvalid;
}

int Fail(const std::string& message) {
  ConsoleWriteLine("Error: " + message);
  return kExitFailure;
}

// Debug lines and checks of the output format's options.
bool CheckFormatOptions(const Settings& s, const std::string& ext, bool debug, std::string& error) {
  const auto dbg = [&](const std::string& line) {
    if (debug) ConsoleWriteLine(line);
  };
  const int32_t bpp = BitDepthSetting(s, ext);
  dbg(AsciiUpper(ext) + " BPP: " + Num(bpp));
  if (ext == "bmp") {
    dbg("BMP Compression: " + Word(kCompressionKeywords, s.bmp_compression));
    dbg("BMP Color Table: " + Word(kColorTableKeywords, s.bmp_color_table));
  } else if (ext == "exr") {
    dbg("EXR Compression: " + Word(kCompressionKeywords, s.exr_compression));
  } else if (ext == "jpg") {
    dbg("JPG Quality: " + Num(s.jpg_quality));
    dbg("JPG Chroma Subsampling: " + Word(kChromaKeywords, s.jpg_chroma));
    dbg("JPG Save As: " + Word(kJpegSaveAsKeywords, s.jpg_save_as));
  } else if (ext == "png") {
    dbg("PNG Compression: " + Word(kCompressionKeywords, s.png_compression));
    dbg("PNG Interlaced: " + Flag(s.png_interlaced));
  } else if (ext == "tga") {
    dbg("TGA Compression: " + Word(kCompressionKeywords, s.tga_compression));
  } else if (ext == "tiff") {
    dbg("TIFF Compression: " + Word(kCompressionKeywords, s.tiff_compression));
    dbg("TIFF Color Model: " + Word(kColorModelKeywords, s.tiff_color_model));
  }
  if (!IsAllowedBitDepth(ext, bpp)) {
    error = "Invalid " + ext + "-bpp value";
    return false;
  }
  if (ext == "jpg" && (s.jpg_quality < 1 || s.jpg_quality > 100)) {
    error = "Invalid jpg-quality value";
    return false;
  }
  return true;
}

// Debug lines and checks of the image stages, in their fixed order.
bool CheckStageOptions(const Settings& s, bool debug, std::string& error) {
  const auto dbg = [&](const std::string& line) {
    if (debug) ConsoleWriteLine(line);
  };
  if (s.do_image_rotation != 0) {
    dbg("Image Rotation Type: " + Word(kRotationTypeKeywords, s.image_rotation_type));
    dbg("Image Rotation: " + Num(s.transform_image_rotation));
    dbg("Image Rotation Back Color: " + s.image_rotation_back_color);
  }
  if (s.do_image_resize != 0) {
    dbg("Width: " + Num(s.image_width) + " " + Word(kSizeUnitKeywords, s.image_width_unit));
    if (s.image_width == 0) {
      error = "Invalid width value";
      return false;
    }
    dbg("Height: " + Num(s.image_height) + " " + Word(kSizeUnitKeywords, s.image_height_unit));
    if (s.image_height == 0) {
      error = "Invalid height value";
      return false;
    }
    dbg("Keep Aspect Ratio: " + Flag(s.keep_aspect_ratio));
    dbg("Image Resize Type: " + Word(kResizeTypeKeywords, s.image_resize_type));
    dbg("Image Resize Algorithm: " + Word(kResizeAlgorithmKeywords, s.image_resize_algorithm));
  }
  dbg("Flip Horizontal: " + Flag(s.do_image_flip_horizontal));
  dbg("Flip Vertical: " + Flag(s.do_image_flip_vertical));
  if (s.do_image_color_correction != 0) {
    dbg("Brightness: " + Num(s.image_brightness));
    if (s.image_brightness < -100 || s.image_brightness > 100) {
      error = "Invalid brightness value";
      return false;
    }
    dbg("Contrast: " + Num(s.image_contrast));
    if (s.image_contrast < -100 || s.image_contrast > 100) {
      error = "Invalid contrast value";
      return false;
    }
    char gamma[64];
    std::snprintf(gamma, sizeof gamma, "%.2f", static_cast<double>(s.image_gamma));
    dbg(std::string("Gamma: ") + gamma);
    if (!(s.image_gamma >= 0.01f && s.image_gamma <= 9.99f)) {
      error = "Invalid gamma value";
      return false;
    }
    dbg("Invert: " + Flag(s.image_invert));
  }
  dbg("Greyscale: " + Flag(s.do_image_greyscale));
  if (s.do_image_threshold != 0) dbg("Image Threshold: " + Num(s.image_threshold));

  dbg("Frame: " + Word(kFrameTypeKeywords, s.do_frame));
  if (s.do_frame == 1) {
    dbg("Frame left: " + Num(s.solid_left));
    dbg("Frame right: " + Num(s.solid_right));
    dbg("Frame top: " + Num(s.solid_top));
    dbg("Frame bottom: " + Num(s.solid_bottom));
    dbg("Frame left color: " + s.solid_left_color);
    dbg("Frame right color: " + s.solid_right_color);
    dbg("Frame top color: " + s.solid_top_color);
    dbg("Frame bottom color: " + s.solid_bottom_color);
    dbg("Frame opacity: " + Num(s.solid_opacity));
  }

  dbg("Watermark: " + Word(kWatermarkTypeKeywords, s.do_watermark));
  if (s.do_watermark == 1) {
    dbg("Watermark text: " + s.text);
    dbg("Watermark font: " + s.font);
    dbg("Watermark font size: " + Num(s.font_size));
    dbg("Watermark font leading: " + Num(s.font_leading));
    dbg("Watermark font color: " + s.font_color);
    dbg("Watermark font style: " + Word(kFontStyleKeywords, s.font_style));
    dbg("Watermark font effect: " + Word(kFontEffectKeywords, s.font_effect));
    dbg("Watermark text antialiasing: " + Flag(s.text_antialiasing));
    dbg("Watermark text alignment: " + Word(kTextAlignmentKeywords, s.text_alignment));
    dbg("Watermark text padding: " + Num(s.text_padding));
    dbg("Watermark text opacity: " + Num(s.text_opacity));
    dbg("Watermark background color: " + s.back_color);
    dbg("Watermark background opacity: " + Num(s.back_opacity));
    dbg("Watermark boundary: " + Word(kBoundaryKeywords, s.text_boundary));
    dbg("Watermark position: " + Word(kPositionKeywords, s.text_position));
    dbg("Watermark offset (x/y): " + Num(s.text_x_offset) + "/" + Num(s.text_y_offset));
    dbg("Watermark rotation: " + Num(s.text_rotation));
    dbg("Watermark size/mode: " + Word(kSizeModeKeywords, s.text_size));
    if (!LoadWatermarkFont(s)) {
      error = "Invalid watermark font";
      return false;
    }
  } else if (s.do_watermark == 2) {
    dbg("Watermark image: " + s.image);
    dbg("Watermark greyscale: " + Flag(s.image_greyscale));
    dbg("Watermark opacity: " + Num(s.image_opacity));
    dbg("Watermark boundary: " + Word(kBoundaryKeywords, s.image_boundary));
    dbg("Watermark position: " + Word(kPositionKeywords, s.image_position));
    dbg("Watermark offset (x/y): " + Num(s.image_x_offset) + "/" + Num(s.image_y_offset));
    dbg("Watermark rotation: " + Num(s.watermark_image_rotation));
    dbg("Watermark size/mode: " + Word(kSizeModeKeywords, s.image_size));
    if (FileSize(s.image) <= 0 || !CanLoadWatermarkImage(s.image)) {
      error = "Invalid watermark image";
      return false;
    }
  }

  dbg("Filename Mask: " + s.filename_mask);
  dbg("File Timestamp: " + Word(kTimestampKeywords, s.file_timestamp));
  if (s.file_timestamp == 2) dbg("Custom Timestamp: " + Num(s.custom_timestamp));
  dbg("Keep Subfolders: " + Flag(s.keep_subfolders));
  return true;
}

// Ctrl+C or SIGTERM asks the run to stop: no new file is taken, the one being
// converted is finished (its output is complete, or its temporary file removed), and
// the summary is printed. A second signal ends the program at once.
volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int signal_number) {
  g_interrupted = 1;
  TheProgressState().running = false;  // a lock-free atomic store is safe here
  std::signal(signal_number, SIG_DFL);
}

class InterruptGuard {
 public:
  InterruptGuard() {
    g_interrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
  }
  ~InterruptGuard() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  bool Interrupted() const { return g_interrupted != 0; }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

template <class Procedure>
void RunOnThread(ProgressState& progress, Procedure procedure) {
  progress.Reset();
  if (g_interrupted != 0) progress.running = false;  // a signal that came in between
  std::thread worker(procedure);
  worker.join();
}

}  // namespace

int RunBatch(Settings& settings, ConversionState& state, bool quiet) {
  const bool debug = state.run_mode == "DEBUG";
  const auto status = [&](const std::string& line) {
    if (!quiet) ConsoleWriteLine(line);
  };
  const auto dbg = [&](const std::string& line) {
    if (debug) ConsoleWriteLine(line);
  };

  status(CatalogueText("General", "Preparing"));
  dbg("Input: " + state.input_base);

  if (HasFileExtension(state.input_base)) {
    state.current_file = state.input_base;
    state.input_base.clear();
    if (FileSize(state.current_file) <= 0) return Fail("Invalid input file");
  } else {
    switch (ResolveFolder(state.input_base)) {
      case FolderCheck::kIncorrect:
        return Fail("Incorrect input folder");
      case FolderCheck::kInvalid:
        return Fail("Invalid input folder");
      case FolderCheck::kOk:
        break;
    }
  }

  if (state.output_folder.empty())
    state.output_folder = state.input_base.empty() ? FolderPart(state.current_file) : state.input_base;
  dbg("Output: " + state.output_folder);
  switch (ResolveFolder(state.output_folder)) {
    case FolderCheck::kIncorrect:
      return Fail("Incorrect output folder");
    case FolderCheck::kInvalid:
      return Fail("Invalid output folder");
    case FolderCheck::kOk:
      break;
  }

  if (state.input_format.empty()) state.input_format = InputFormats().front();
  if (state.output_extension.empty()) state.output_extension = OutputExtensions().front();
  dbg("Conversion: " + state.output_extension);
  if (!IsOutputExtension(state.output_extension)) return Fail("Invalid conversion type");

  std::string error;
  if (!CheckFormatOptions(settings, state.output_extension, debug, error)) return Fail(error);
  if (!CheckStageOptions(settings, debug, error)) return Fail(error);
  // The run's watermark font is held until the run ends, however it ends.
  struct FontRelease {
    ~FontRelease() { ReleaseWatermarkFont(); }
  } release_font;

  state.format_id = FindFormat(state.output_extension)->writer_id;
  state.target_bpp = BitDepthSetting(settings, state.output_extension);
  state.save_flags = BuildSaveFlags(state.output_extension, settings);
  state.auto_bpp = state.target_bpp == 0;
  CapDecoderMemory(settings.pixel_limit);

  static_assert(std::atomic<bool>::is_always_lock_free);
  const InterruptGuard interrupts;
  status(CatalogueText("General", "Importing"));
  ProgressState& progress = TheProgressState();
  InputListMap& list = TheInputList();
  int32_t added = 0;
  if (!state.input_base.empty()) {
    RunOnThread(progress, [&] { ScanInputFolder(settings, state, list, progress); });
    added = progress.result_count;
  } else if (const std::string ext = AsciiLower(ExtensionPart(state.current_file)); ext == "txt" || ext == "lst") {
    RunOnThread(progress, [&] { ReadListFile(settings, state, list, progress); });
    added = progress.result_count;
  } else {
    added = AddInputFile(state.current_file, settings, state, list) ? 1 : 0;
  }
  status(FillPlaceholders(CatalogueText("Msg", "Import complete"), std::to_string(added)));

  if (interrupts.Interrupted()) {
    ConsoleWriteLine(CatalogueText("Msg", "Conversion is not complete"));
    return kExitInterrupted;
  }
  if (added == 0) {
    ConsoleWriteLine(CatalogueText("Msg", "Conversion is not complete"));
    ConsoleWriteLine(CatalogueText("Msg", "Empty input files"));
    return kExitFailure;
  }

  status(CatalogueText("General", "Converting"));
  RunOnThread(progress, [&] { ConversionWorker(settings, state, progress, list); });
  const int32_t converted = progress.result_count;
  const std::string summary =
      FillPlaceholders(CatalogueText("Msg", "Files converted"), std::to_string(converted), std::to_string(added));

  if (interrupts.Interrupted() || progress.out_of_space) {
    // The run was cut short: say so whatever the quiet flag, with what was done.
    ConsoleWriteLine(CatalogueText("Msg", "Conversion is not complete"));
    ConsoleWriteLine(summary);
    if (progress.out_of_space) {
      ConsoleWriteLine("Error: The output file system is full");
      return kExitOutOfSpace;
    }
    return kExitInterrupted;
  }
  if (converted == 0) {
    ConsoleWriteLine(CatalogueText("Msg", "Conversion is not complete"));
    return kExitFailure;
  }
  status(CatalogueText("Msg", "Conversion complete"));
  status(summary);
  return converted == added ? kExitSuccess : kExitPartial;
}

}  // namespace pictavon
