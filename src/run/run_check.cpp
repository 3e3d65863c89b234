/*
 * Runs a request's checks in a fixed order and returns the first failure together with its value.
 * CheckRun first checks the numeric limits. It then resolves the locations with the routine for
 * its face: on the command line, the input file or folder, an output folder that defaults to the
 * input's and the output extension; on the desktop, a non-empty list and an existing output
 * folder. The format, resize, colour and overlay checks follow. The resolved folders are written
 * back into the request even when a later check fails, and the font and watermark picture are
 * loaded as part of the checks.
 */
#include "run/run_check.h"

#include "engine/formats.h"
#include "overlay/overlay.h"
#include "overlay/watermark.h"
#include "platform/drawing_library.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "run/run_plan.h"
#include "settings/format_lists.h"
#include "settings/setting_table.h"

namespace pictavon {

namespace {

// The last path component holds a dot with no blank after it.
bool HasFileExtension(std::string_view path) {
  const std::string name = FilePart(path);
  const size_t dot = name.rfind('.');
  // "photo.jpg" counts as a file; "my pics.v2 final" does not, because a blank follows its last
  // dot; "archive" has no dot, so it is taken as a folder.
  return dot != std::string::npos && name.find(' ', dot) == std::string::npos;
}

// Relative folders are taken relative to the current directory.
enum class FolderCheck { kOk, kIncorrect, kInvalid };
FolderCheck ResolveFolder(std::string& folder) {
  // Only a leading ".." is refused, including names such as "..old"; a ".." later in the path
  // passes this test.
  if (folder.rfind("..", 0) == 0) return FolderCheck::kIncorrect;
  if (folder.empty() || folder.front() != '/') {
    std::string rest = folder;
    // ".", "./pics", "pics" and "" are all joined straight onto CurrentFolder(), with "." and "./"
    // removed first.
    if (rest == ".") rest.clear();
    if (rest.rfind("./", 0) == 0) rest = rest.substr(2);
    folder = CurrentFolder() + rest;
  }
  // The slash is added before the IsFolder test and stays in the request, so later joins of folder
  // and name need no separator.
  folder = EnsureTrailingSlash(folder);
  return IsFolder(folder) ? FolderCheck::kOk : FolderCheck::kInvalid;
}

RunCheckResult Failed(RunCheck check, std::string value = {}) { return {check, std::move(value)}; }

// The setting's value lies within the range its row in the setting table gives.
bool InRange(const Settings& s, SettingField field, RangeUse use = RangeUse::kCommandLine) {
  const SettingDef* def = FindSetting(field);
  // A field that has no row in the setting table counts as in range.
  return def == nullptr || SettingInRange(s, *def, use);
}

RunCheckResult CheckCommandLineLocations(RunRequest& r) {
  if (HasFileExtension(r.input)) {
    r.input_file = r.input;
    r.input_base.clear();
    // A size of 0 or less covers both a missing file and an empty one.
    const int64_t size = FileSize(r.input_file);
    // A list file's lines are held in memory: one beyond the bound is refused here,
    // not met as an empty list later.
    if (size <= 0 || (IsListFileName(r.input_file) && size > kMaxListFileBytes))
      return Failed(RunCheck::kInvalidInputFile, r.input_file);
  } else {
    r.input_base = r.input;
    switch (ResolveFolder(r.input_base)) {
      case FolderCheck::kIncorrect: return Failed(RunCheck::kIncorrectInputFolder, r.input_base);
      case FolderCheck::kInvalid: return Failed(RunCheck::kInvalidInputFolder, r.input_base);
      case FolderCheck::kOk: break;
    }
  }
  // A missing output folder defaults to the input's folder: the input folder as given, or the
  // folder part of the input file.
  if (r.output_folder.empty()) r.output_folder = r.input_base.empty() ? FolderPart(r.input_file) : r.input_base;
  // Messages show the folder as given, for example "out", rather than its resolved absolute form.
  r.output_shown = r.output_folder;
  switch (ResolveFolder(r.output_folder)) {
    case FolderCheck::kIncorrect: return Failed(RunCheck::kIncorrectOutputFolder, r.output_shown);
    case FolderCheck::kInvalid: return Failed(RunCheck::kInvalidOutputFolder, r.output_shown);
    case FolderCheck::kOk: break;
  }
  if (r.output_extension.empty()) r.output_extension = OutputExtensions().front();
  if (!IsOutputExtension(r.output_extension)) return Failed(RunCheck::kInvalidConversionType, r.output_extension);
  return {};
}

RunCheckResult CheckDesktopLocations(RunRequest& r) {
  // The desktop face does not resolve relative folders; it only trims spaces and tests the folder
  // as given.
  if (r.list_size == 0) return Failed(RunCheck::kEmptyInputList);
  r.output_folder = TrimBlanks(r.output_folder);
  r.output_shown = r.output_folder;
  if (r.output_folder.empty()) return Failed(RunCheck::kEmptyOutputFolder);
  r.output_folder = EnsureTrailingSlash(r.output_folder);
  if (!IsFolder(r.output_folder)) return Failed(RunCheck::kInvalidOutputFolder, r.output_folder);
  return {};
}

}  // namespace

RunCheckResult CheckRun(RunRequest& r, const Settings& s) {
  if (!InRange(s, &Settings::pixel_limit)) return Failed(RunCheck::kInvalidPixelLimit, std::to_string(s.pixel_limit));
  // 0 stands for one job per processor.
  if (!InRange(s, &Settings::jobs, RangeUse::kStored)) return Failed(RunCheck::kInvalidJobs, std::to_string(s.jobs));

  const bool command_line = r.face == RunFace::kCommandLine;
  // Locations come first because the depth and quality checks below read r.output_extension, which
  // the command-line routine may have filled with its default.
  if (RunCheckResult located = command_line ? CheckCommandLineLocations(r) : CheckDesktopLocations(r);
      !located.passed())
    return located;

  if (command_line) {
    const int32_t bpp = BitDepthSettingOf(s, r.output_extension);
    if (!IsAllowedBitDepth(r.output_extension, bpp)) return Failed(RunCheck::kInvalidBitDepth, std::to_string(bpp));
    if (r.output_extension == "jpg" && !InRange(s, &Settings::jpg_quality))
      return Failed(RunCheck::kInvalidJpgQuality, std::to_string(s.jpg_quality));
  }
  // These resize checks apply to both faces, and only a zero side is refused here.
  if (s.do_image_resize != 0) {
    if (s.image_width == 0) return Failed(RunCheck::kInvalidWidth, "0");
    if (s.image_height == 0) return Failed(RunCheck::kInvalidHeight, "0");
  }
  if (command_line && s.do_image_color_correction != 0) {
    if (!InRange(s, &Settings::image_brightness))
      return Failed(RunCheck::kInvalidBrightness, std::to_string(s.image_brightness));
    if (!InRange(s, &Settings::image_contrast))
      return Failed(RunCheck::kInvalidContrast, std::to_string(s.image_contrast));
    if (!InRange(s, &Settings::image_gamma))
      return Failed(RunCheck::kInvalidGamma, std::to_string(s.image_gamma));
  }
  // Frames and texts are drawn by the drawing library; a run that cannot load it would
  // write pictures without them.
  std::string why;
  // The library is checked before the font, so a missing library is reported rather than a font
  // error.
  if ((s.do_frame == 1 || s.do_watermark == 1) && TheDrawingLibrary(&why) == nullptr)
    return Failed(RunCheck::kDrawingUnavailable, why);
  if (s.do_watermark == 1) {
    if (!LoadWatermarkFont(s)) return Failed(RunCheck::kInvalidWatermarkFont, s.font);
    if (s.text.size() > kMaxWatermarkTextBytes) return Failed(RunCheck::kInvalidWatermarkText, s.text.substr(0, 40));
  } else if (s.do_watermark == 2) {
    // On the command line an empty picture name is not caught here; it fails below as
    // kInvalidWatermarkImage with an empty value.
    if (!command_line && s.image.empty()) return Failed(RunCheck::kEmptyWatermarkImage);
    // The size is tested first, so a missing or empty picture never reaches the loader.
    if (FileSize(s.image) <= 0 || !LoadWatermarkPicture(s))
      return Failed(RunCheck::kInvalidWatermarkImage, s.image);
  }
  return {};
}

}  // namespace pictavon
