// The per-file pipeline and the conversion worker.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bitmap.h"
#include "engine/conversion_state.h"
#include "engine/input_list.h"
#include "engine/jpeg/decode.h"
#include "platform/atomic_output.h"
#include "settings/settings.h"

namespace pictavon {

// Routes the image libraries' messages into the program: each thread collects the
// messages of the file it converts (see FileMessages). Call once at start-up.
void InitialiseEngine();

// Caps libjpeg's memory for pictures up to pixel_limit pixels (through JPEGMEM, unless
// the user set it). It changes the environment: call it before any conversion thread
// starts, never while one runs.
void CapDecoderMemory(int64_t pixel_limit);

// The library messages raised on this thread since the current file began.
const std::vector<std::string>& FileMessages();

// How a JPEG input is loaded.
struct JpegLoadOptions {
  int64_t pixel_limit = kDefaultPixelLimit;  // a picture claiming more pixels is refused
  RunningFlag running = nullptr;             // once cleared, a decode in progress ends early
  // When given: the reduction (1, 2, 4 or 8) to decode a picture at, from its whole
  // size once upright.
  std::function<int32_t(int32_t width, int32_t height)> reduction;
};

struct LoadedJpeg {
  Bitmap bitmap;           // null when refused, unreadable or stopped
  bool stopped = false;    // running was cleared while the picture was decoded or checked
  int32_t reduction = 1;   // the bitmap is the picture at 1/reduction of its size
  int32_t width = 0;       // the picture's whole size, upright; 0 when not loaded
  int32_t height = 0;
};

// Loads a JPEG file, turned upright by its EXIF orientation, with every guard a
// conversion applies: the file is read once, a claim of more than pixel_limit pixels
// or a header the decoder would misread is refused before decoding, damaged EXIF
// blocks and thumbnails are left out, and a picture the decoder read only in part is
// refused. Null when refused, unreadable or stopped; the reasons go to FileMessages().
// With options.reduction, the decoder reduces the picture while it decodes it (each
// block becomes 4 x 4, 2 x 2 or 1 pixel), by the factor that function gives for the
// picture's size as the EXIF orientation foretells it; should the loaded picture show
// another orientation, the factor is found again for it.
LoadedJpeg LoadJpeg(const std::string& path, const JpegLoadOptions& options);
Bitmap LoadJpeg(const std::string& path, int64_t pixel_limit);

// The calling convention of every stage of the per-file pipeline: a stage takes the
// picture it is given (whose size is the picture's own), the run's settings and the
// file's context, and returns the picture to go on with. A stage that makes a new
// picture lets the old one go; a null picture passes through the remaining stages and
// fails the file. Stages that learn something about the file (its output size, its
// output depth) write it into the context.
using Stage = std::function<Bitmap(Bitmap, const Settings&, ConversionState& file)>;

// The frame and watermark stages draw on the picture; they live above the engine and
// are installed here at start-up. Without them the picture passes on unchanged.
struct OverlayStages {
  Stage frame;
  Stage watermark;
};
void SetOverlayStages(OverlayStages stages);

// What converting one file up to its finished temporary output gave.
struct FileConversion {
  bool loaded = false;   // the picture was read: the file is named, even when a later step failed
  bool stopped = false;  // the run was stopped while the picture was decoded: nothing was made
  bool written = false;  // the whole output waits at temp_path, flushed and closed
  bool refused = false;  // the output would have replaced an input or an earlier output, or left the folder
  std::string temp_path;
  SaveError error;       // why the write (or the rename) failed
  int32_t width_in = 0;  // the picture as loaded, turned upright
  int32_t height_in = 0;
  int32_t source_bpp = 0;
  int32_t target_bpp = 0;  // the output's depth
  int32_t width = 0;       // the output's size
  int32_t height = 0;
  int64_t bytes = 0;       // size of the written file
  std::vector<std::string> messages;  // reasons and library messages, in the order they came
};

// The folder where a file's temporary output is written: the output folder and, when
// subfolders are kept, the file's subfolder.
std::string TempFolderOf(const Settings& settings, const ConversionState& file);

// Loads file.current_file, runs every stage in order and writes the output under a
// temporary name in TempFolderOf. `file` is the per-file context: the run's encoding
// fields, the file and its subfolder, and the counter and random number a watermark
// text shows; the stages fill in the depths and the output size. A picture that claims
// more than settings.pixel_limit pixels, or that the decoder could read only in part, is
// refused. Once running (when given) is cleared, a decode in progress ends early and the
// file is given up as stopped.
FileConversion ConvertToTemp(const Settings& settings, ConversionState& file, RunningFlag running = nullptr);

// What LoadJpeg makes of a picture, foretold from the start of its file: its size once
// turned upright by its EXIF orientation, and its depth in bits a pixel.
struct ForetoldPicture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bpp = 0;
};
// Reads the frame header and the EXIF orientation of JPEG data without decoding it.
// Nullopt when the frame header is not within data.
std::optional<ForetoldPicture> ForetellLoad(const uint8_t* data, size_t size);

// The output's size and depth, as the stages leave them in the file's context
// ("%width%", "%height%", "%bpp%"): 0 x 0 for a picture the resize refuses.
struct OutputShape {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bpp = 0;
  bool operator==(const OutputShape&) const = default;
};

// The output's shape for a picture loaded as foretold, reckoned with the stages' own
// size rules (rotation, resize, the icon limit) and the depth choice, without decoding.
// Nullopt when only the stages themselves can tell the size: a simple rotation by an
// angle that is no right angle. file holds the run's fields (output extension, depth).
std::optional<OutputShape> ForeseeOutputShape(const Settings& settings, const ConversionState& file,
                                              const ForetoldPicture& picture);

// The output's shape of file.current_file, found as a conversion finds it: the picture
// is loaded and the stages that decide its size are run on it; nothing is written.
// Nullopt when the picture cannot be loaded.
std::optional<OutputShape> MeasureOutputShape(const Settings& settings, ConversionState file,
                                              RunningFlag running = nullptr);

// A file as the file system knows it, whatever path leads to it.
using FileIdentity = std::pair<dev_t, ino_t>;
std::optional<FileIdentity> IdentityOf(const std::string& path);

// What a run's outputs must not replace.
struct OutputGuards {
  std::set<FileIdentity> inputs;   // the run's inputs and the files it reads (list, profile, watermark)
  std::set<FileIdentity> written;  // the outputs this run has written so far
};

// Why a run refuses the output name file.output_path, in the order the checks are made.
enum class OutputRefusal {
  kNone,
  kLeavesFolder,           // a ".." in what the file name mask gave leads out of the output folder
  kReplacesInput,          // the name leads to one of guards->inputs
  kReplacesEarlierOutput,  // the name leads to one of guards->written
};
OutputRefusal CheckOutputName(const Settings& settings, const ConversionState& file, const OutputGuards* guards);
// The reason a file's listing gives for a refusal ("" for kNone).
std::string_view OutputRefusalReason(OutputRefusal refusal);

// Names the output of a converted file (with file's counter and random number), renames
// its temporary file into place and sets the output's time. Refused: an output whose
// name leads out of the output folder (a ".." in what the file name mask gave), and,
// with guards, an output that would replace one of the guarded inputs or an output
// written earlier in the run (which is then recorded). False, with the temporary file
// removed and the reason added to conversion.messages, when the file is not converted.
// Every file that was loaded gets its name in file.output_path.
bool CommitConversion(const Settings& settings, ConversionState& file, FileConversion& conversion,
                      OutputGuards* guards);

// ConvertToTemp and CommitConversion in one: loads state.current_file, runs every stage,
// names the output and saves it. True when the output file was written; otherwise *err
// (when given) says why the save failed. FileMessages() then holds the file's messages.
bool ConvertFile(const Settings& settings, ConversionState& state, SaveError* err = nullptr);

// Creates output_folder + current_subfolder one level at a time. Returns 0, or the
// system's error number of the level that could not be made (ENOSPC on a file system
// without free inodes). The levels this call made are appended to made (when given),
// outermost first.
int EnsureOutputSubfolder(const ConversionState& state, std::vector<std::string>* made = nullptr);

}  // namespace pictavon
