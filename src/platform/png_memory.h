// PNG encoding of raster images into memory.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/raster_image.h"

namespace pictavon {

// Encodes `image` as an 8-bit RGBA PNG into `out` (replacing its contents). The
// encoder runs at its fastest settings (no compression, no row filters): the result
// only crosses memory. False, with `out` empty, when the image is empty or encoding
// fails.
bool EncodePngToMemory(const RasterImage& image, std::vector<uint8_t>& out);

}  // namespace pictavon
