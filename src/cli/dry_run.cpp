#include "cli/dry_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "engine/encoding.h"
#include "engine/naming.h"
#include "engine/pipeline.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace pictavon {

namespace {

// What the loader makes of the picture, foretold from the start of the file; nullopt
// when its frame header is not there. The file is read in steps, and the header tried
// after each, so that most files are read no further than their first 64 KiB.
std::optional<ForetoldPicture> ForetoldOf(const std::string& path) {
  FileDescriptor fd = OpenRegularFile(path);
  if (!fd.valid()) return std::nullopt;
  std::vector<uint8_t> bytes;
  size_t size = 0;
  for (size_t step = size_t{64} << 10; size < kDryRunHeaderBytes; step *= 2) {
    bytes.resize(std::min(size + step, kDryRunHeaderBytes));
    const size_t before = size;
    while (size < bytes.size()) {
      const ssize_t got = read(fd.get(), bytes.data() + size, bytes.size() - size);
      if (got <= 0) break;
      size += static_cast<size_t>(got);
    }
    if (const std::optional<ForetoldPicture> picture = ForetellLoad(bytes.data(), size)) return picture;
    if (size < bytes.size() || size == before) break;  // the file ended
  }
  return std::nullopt;
}

// The output's size and depth for the file as a run gives them. Without decoding when
// the stages' size rules tell it; otherwise, when decoding is allowed and the names
// need the size, the picture is loaded and the stages that size it are run. A picture
// that cannot be read shows its foretold size, or zeros.
OutputShape ShapeOf(const RunPlan& plan, const ConversionState& file, bool needs_size, bool may_decode) {
  const std::optional<ForetoldPicture> picture = ForetoldOf(file.current_file);
  if (picture)
    if (const std::optional<OutputShape> shape = ForeseeOutputShape(plan.settings, file, *picture)) return *shape;
  if (needs_size && may_decode)
    if (const std::optional<OutputShape> shape = MeasureOutputShape(plan.settings, file)) return *shape;
  if (!picture) return OutputShape{0, 0, file.target_bpp};
  return OutputShape{picture->width, picture->height,
                     file.auto_bpp ? ChooseAutoBitDepth(file.output_extension, picture->bpp) : file.target_bpp};
}

bool MaskHolds(const Settings& settings, std::string_view placeholder) {
  return AsciiLower(settings.filename_mask).find(placeholder) != std::string::npos;
}

// The longest name the file system of the nearest existing folder of path takes.
long NameMaxNear(const std::string& path) {
  std::string folder = FolderPart(path);
  while (!folder.empty()) {
    errno = 0;
    const long most = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (most > 0) return most;
    if (folder == "/") break;
    folder.pop_back();
    folder = FolderPart(folder);
  }
  return NAME_MAX;
}

// 0 when every part of path fits the system's length limits, else ENAMETOOLONG.
int LengthError(const std::string& path) {
  if (path.size() >= PATH_MAX) return ENAMETOOLONG;
  const long most = NameMaxNear(path);
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (static_cast<long>(end - start) > most) return ENAMETOOLONG;
    start = end + 1;
  }
  return 0;
}

// 0 when folder exists, or when its nearest existing folder is a folder that can be
// written; the system's error number otherwise.
int FolderError(std::string folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return 0;
  }
  if (errno != ENOENT) return errno;
  // The run makes the missing levels one after the other below the nearest existing one.
  while (true) {
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    folder = FolderPart(folder);
    if (folder.empty()) folder = "./";
    if (stat(folder.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      return access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
    }
    if (errno != ENOENT) return errno;
    if (folder == "./" || folder == "/") return ENOENT;
  }
}

}  // namespace

int SavePlaceError(const std::string& make_folder, const std::string& temp_path, const std::string& output_path) {
  if (const int error = LengthError(temp_path)) return error;
  if (!make_folder.empty())
    if (const int error = FolderError(make_folder)) return error;
  if (output_path.empty()) return 0;
  if (const int error = LengthError(output_path)) return error;
  const std::string folder = FolderPart(output_path);
  // The folder the run makes for the file is there by the time the output is renamed.
  if (!make_folder.empty() && folder == make_folder && !IsFolder(make_folder)) return 0;
  const std::string existing = folder.empty() ? "./" : folder;
  struct stat st {};
  if (stat(existing.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (access(existing.c_str(), W_OK | X_OK) != 0) return errno;
  if (stat(output_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  return 0;
}

std::vector<DryRunEntry> PlanDryRun(const RunPlan& plan, const std::vector<RunItem>& items,
                                    const std::vector<std::string>& guarded, bool may_decode) {
  // The run's guards; the outputs written so far are followed by name below, since a
  // dry run writes none.
  OutputGuards guards;
  for (const std::string& path : guarded)
    if (const auto identity = IdentityOf(path)) guards.inputs.insert(*identity);
  for (const RunItem& item : items)
    if (const auto identity = IdentityOf(item.path)) guards.inputs.insert(*identity);

  std::map<std::string, std::string> named;            // output name -> the input that got it
  std::map<FileIdentity, std::string> named_existing;  // the same for names of existing files
  std::vector<DryRunEntry> entries;
  entries.reserve(items.size());
  int32_t counter = plan.run.file_counter;
  // Only names that hold the picture's size or depth need its header read.
  const bool needs_size = MaskHolds(plan.settings, "%width%") || MaskHolds(plan.settings, "%height%");
  const bool needs_shape = needs_size || (plan.run.auto_bpp && MaskHolds(plan.settings, "%bpp%"));
  for (const RunItem& item : items) {
    ConversionState file = plan.run;
    file.current_file = item.path;
    file.current_subfolder = item.subfolder;
    file.file_counter = item.number != 0 ? item.number : counter;
    if (needs_shape) {
      const OutputShape shape = ShapeOf(plan, file, needs_size, may_decode);
      file.image_width = shape.width;
      file.image_height = shape.height;
      file.target_bpp = shape.bpp;
    }

    DryRunEntry entry;
    entry.input = item.path;
    entry.output = BuildOutputPath(plan.settings, file);
    file.output_path = entry.output;
    // The run makes the file's subfolder and writes the temporary file there first.
    const std::string make_folder = plan.settings.keep_subfolders != 0 ? TempFolderOf(plan.settings, file) : "";
    const std::string temp = TempPathBeside(TempFolderOf(plan.settings, file), file.output_extension);
    const int temp_error = SavePlaceError(make_folder, temp, "");
    const OutputRefusal refusal =
        temp_error == 0 ? CheckOutputName(plan.settings, file, &guards) : OutputRefusal::kNone;
    const int save_error = temp_error == 0 && refusal == OutputRefusal::kNone
                               ? SavePlaceError(make_folder, temp, entry.output)
                               : 0;
    const auto identity = IdentityOf(entry.output);
    std::string earlier;
    if (const auto it = named.find(entry.output); it != named.end()) earlier = it->second;
    if (identity && earlier.empty())
      if (const auto it = named_existing.find(*identity); it != named_existing.end()) earlier = it->second;
    if (temp_error != 0) {
      entry.kind = DryRunKind::kRefused;
      entry.reason = "Save failed: Cannot create " + temp + ": " + std::strerror(temp_error);
    } else if (refusal == OutputRefusal::kReplacesInput) {
      entry.kind = DryRunKind::kReplacesInput;
    } else if (refusal != OutputRefusal::kNone) {
      entry.kind = DryRunKind::kRefused;
      entry.reason = OutputRefusalReason(refusal);
    } else if (save_error != 0) {
      entry.kind = DryRunKind::kRefused;
      entry.reason = "Save failed: Cannot rename " + temp + " to " + entry.output + ": " + std::strerror(save_error);
    } else if (!earlier.empty()) {
      entry.kind = DryRunKind::kCollides;
      entry.earlier = earlier;
    } else {
      entry.kind = identity ? DryRunKind::kExists : DryRunKind::kNew;
      named.emplace(entry.output, item.path);
      if (identity) named_existing.emplace(*identity, item.path);
      // A run numbers only the files it converts.
      if (item.number == 0) ++counter;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string DryRunLine(const DryRunEntry& entry) {
  std::string line = entry.input + " -> " + entry.output;
  switch (entry.kind) {
    case DryRunKind::kNew: break;
    case DryRunKind::kExists: line += " (exists)"; break;
    case DryRunKind::kCollides: line += " (collides with " + entry.earlier + ")"; break;
    case DryRunKind::kReplacesInput: line += " (would replace an input)"; break;
    case DryRunKind::kRefused: line += " (" + entry.reason + ")"; break;
  }
  return line;
}

}  // namespace pictavon
