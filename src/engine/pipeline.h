// The per-file pipeline and the conversion worker.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/atomic_output.h"
#include "engine/bitmap.h"
#include "engine/conversion_state.h"
#include "engine/input_list.h"
#include "settings/settings.h"

namespace pictavon {

// Routes the image libraries' messages into the program: each thread collects the
// messages of the file it converts (see FileMessages). Call once at start-up.
void InitialiseEngine();

// Caps libjpeg's memory for pictures up to pixel_limit pixels (through JPEGMEM, unless
// the user set it). The worker does it too; calling it before any thread starts keeps
// the environment from changing while other threads read it.
void CapDecoderMemory(int64_t pixel_limit);

// The library messages raised on this thread since the current file began.
const std::vector<std::string>& FileMessages();

// Loads a JPEG file, turned upright by its EXIF orientation, with every guard a
// conversion applies: the file is read once, a claim of more than pixel_limit pixels
// or a header the decoder would misread is refused before decoding, damaged EXIF
// blocks and thumbnails are left out, and a picture the decoder read only in part is
// refused. Null when refused or unreadable; the reasons go to FileMessages().
Bitmap LoadJpeg(const std::string& path, int64_t pixel_limit);

// The frame and watermark stages draw on the picture; they live above the engine and
// are installed here at start-up. Without them the picture passes on unchanged.
struct OverlayStages {
  std::function<Bitmap(Bitmap, int32_t width, int32_t height, const Settings&, const ConversionState&)> frame;
  std::function<Bitmap(Bitmap, int32_t width, int32_t height, const Settings&, const ConversionState&)> watermark;
};
void SetOverlayStages(OverlayStages stages);

// Loads state.current_file, runs every stage in order, names the output and saves it.
// True when the output file was written; otherwise *err (when given) says why the
// save failed. A picture that claims more than settings.pixel_limit pixels, or that
// the decoder could read only in part, is refused.
bool ConvertFile(const Settings& settings, ConversionState& state, SaveError* err = nullptr);

// Creates output_folder + current_subfolder one level at a time. Failures are not
// reported here; the save then fails for the file.
void EnsureOutputSubfolder(const ConversionState& state);

// Converts every item of the list in its order while progress.running is set.
// Publishes the position and file under progress.lock, and the number of files
// converted in result_count when it ends. An output that would replace one of the
// listed files is refused; a full output file system ends the run and sets
// progress.out_of_space.
void ConversionWorker(const Settings& settings, ConversionState& state, ProgressState& progress,
                      const InputListMap& list);

}  // namespace pictavon
