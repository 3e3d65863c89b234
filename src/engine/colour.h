// Colour stages, run in this order: colour correction (brightness, contrast, gamma,
// invert), greyscale, threshold.
//
// Each stage takes ownership of its bitmap and returns the one to go on with: the
// argument itself when it is switched off or works in place, a new bitmap (the old one
// released) when it makes one. A null bitmap is returned as null. A FreeImage
// conversion that fails yields null, which makes the file fail when it is saved.
#pragma once

#include "engine/bitmap.h"
#include "settings/settings.h"

namespace pictavon {

/// Applies brightness, contrast (percent), gamma and invert in place. Pictures below 8
/// or above 32 bits become 24-bit first; a picture FreeImage cannot adjust passes unchanged.
Bitmap ColorCorrectionStage(Bitmap bitmap, const Settings& settings);

/// Makes an 8-bit greyscale picture. Pictures above 32 bits become 24-bit first.
Bitmap GreyscaleStage(Bitmap bitmap, const Settings& settings);

/// Makes a 1-bit black-and-white picture: grey levels below "Image Threshold" become
/// black, the others white. Pictures above 32 bits become 24-bit first.
Bitmap ThresholdStage(Bitmap bitmap, const Settings& settings);

}  // namespace pictavon
