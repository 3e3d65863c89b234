/*
 * Converts the colour channels of a float RGB or RGBA bitmap in place from sRGB-encoded levels to
 * linear light.
 */
#include "engine/linear_light.h"

#include <cmath>

namespace pictavon {

// The curve works on the magnitude and the sign is put back, so negative levels mirror positive
// ones; e.g. 0.5 gives (0.555 / 1.055)^2.4, about 0.214.
float SrgbToLinear(float level) {
  const float magnitude = std::fabs(level);
  const float linear = magnitude <= 0.04045f ? magnitude / 12.92f : std::pow((magnitude + 0.055f) / 1.055f, 2.4f);
  return level < 0 ? -linear : linear;
}

bool ConvertToLinearLight(FIBITMAP* bitmap) {
  if (bitmap == nullptr) return false;
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
  unsigned channels = 0;
  if (type == FIT_RGBF) channels = 3;
  if (type == FIT_RGBAF) channels = 4;
  // Null and every other type return false with the bitmap unchanged.
  if (channels == 0) return false;
  const unsigned width = FreeImage_GetWidth(bitmap);
  const unsigned height = FreeImage_GetHeight(bitmap);
  for (unsigned y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<float*>(FreeImage_GetScanLine(bitmap, static_cast<int>(y)));
    for (unsigned x = 0; x < width; ++x) {
      float* pixel = row + static_cast<size_t>(x) * channels;
      // Only the first three floats are converted, so an RGBAF pixel's alpha stays as it is.
      for (unsigned c = 0; c < 3; ++c) pixel[c] = SrgbToLinear(pixel[c]);
    }
  }
  return true;
}

}  // namespace pictavon
