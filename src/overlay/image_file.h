// Loading picture files (PNG, BMP, JPEG and the other formats FreeImage reads) into
// raster images for the image watermark.
#pragma once

#include <string>

#include "platform/raster_image.h"

namespace pictavon {

// The file's pixels as a raster image with straight alpha (opaque where the file has
// none). source_bpp() is 32 when the file carries an alpha channel, else the file's
// depth. Empty when the file cannot be read or is larger than a raster image may be.
RasterImage LoadRasterImageFile(const std::string& path);

}  // namespace pictavon
