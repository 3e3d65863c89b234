// Floating-point outputs in linear light.
//
// The readers of OpenEXR, Radiance HDR, PFM and LogLuv TIFF files take their values as
// linear light (the amount of light, not the gamma-encoded level an 8-bit picture
// stores). The pipeline's pictures hold sRGB levels, so before such a file is written
// each value is taken through the sRGB transfer function to linear light.
#pragma once

#include <FreeImage.h>

namespace pictavon {

// One sRGB level of 0 to 1 in linear light; values outside 0 to 1 keep their sign and
// follow the curve's outer part, as extended sRGB does.
float SrgbToLinear(float level);

// Turns every value of a 96-bit (FIT_RGBF) or 128-bit (FIT_RGBAF) bitmap into linear
// light; alpha stays. False, and the bitmap unchanged, for other kinds.
bool ConvertToLinearLight(FIBITMAP* bitmap);

}  // namespace pictavon
