// The frame and watermark stages as the pipeline sees them, and the run's watermark
// font.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/bitmap.h"
#include "overlay/watermark_picture.h"
#include "platform/fonts.h"
#include "settings/settings.h"

namespace pictavon {

// Hands FrameStage and WatermarkStage to the pipeline. Call once at start-up.
void InstallOverlayStages();

// The font the settings ask for: "Font" at "Font Size" points, bold for "Font Style"
// 1 and 3, italic for 2 and 3, underlined for "Font Effect" 1, struck out for 2.
FontRequest WatermarkFontRequest(const Settings& settings);

// Loads the run's watermark font from the settings. False, with no font held, when it
// cannot be loaded.
bool LoadWatermarkFont(const Settings& settings);

// Lets the run's font go; the next text watermark loads it again.
void ReleaseWatermarkFont();

// Loads the run's watermark picture from the settings ("Image", made grey and faded
// as they say) and holds it prepared (see PreparedWatermark), so that every file of
// the run gets the same picture even when the file changes on the disk meanwhile.
// False, with a reason in *why, when it cannot be loaded; nothing is held then.
// `whole_pixels`: see PreparedWatermark::Load.
bool LoadWatermarkPicture(const Settings& settings, std::string* why = nullptr,
                          int64_t whole_pixels = kWholeWatermarkPixels);

// Lets the run's watermark picture go.
void ReleaseWatermarkPicture();

// The run's prepared watermark picture, shared by every job; null when none is held.
std::shared_ptr<const PreparedWatermark> HeldWatermarkPicture();

// Lets the run's font and watermark picture go when it ends, however it ends.
class RunOverlaysRelease {
 public:
  RunOverlaysRelease() = default;
  ~RunOverlaysRelease() {
    ReleaseWatermarkFont();
    ReleaseWatermarkPicture();
  }
  RunOverlaysRelease(const RunOverlaysRelease&) = delete;
  RunOverlaysRelease& operator=(const RunOverlaysRelease&) = delete;
};

// The run's font; when none is held, it is loaded from the settings first. Nothing
// when it cannot be loaded.
std::optional<Font> WatermarkFont(const Settings& settings);

}  // namespace pictavon
