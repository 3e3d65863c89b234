// The frame and watermark stages as the pipeline sees them, and the run's watermark
// font.
#pragma once

#include <optional>
#include <string>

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

// True when the watermark picture at path can be loaded: a readable PNG, BMP, JPEG or
// other picture FreeImage reads, within the size a raster image may have. A run that
// would otherwise convert every picture without its watermark stops before it starts.
bool CanLoadWatermarkImage(const std::string& path);

// The run's font; when none is held, it is loaded from the settings first. Nothing
// when it cannot be loaded.
std::optional<Font> WatermarkFont(const Settings& settings);

}  // namespace pictavon
