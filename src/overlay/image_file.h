// Loading the image watermark's picture file into a raster image.
//
// Only the formats a watermark picture is chosen from are read: PNG, BMP and JPEG,
// told apart by their first bytes, whatever the file's name. Each header is checked
// here before the library's reader sees the file, so a damaged header of another
// format (an icon, an EXR) never reaches a reader that trusts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/raster_image.h"

namespace pictavon {

enum class WatermarkFormat { kUnknown, kPng, kBmp, kJpeg };

// The largest watermark file read: an uncompressed 32-bit BMP of the largest raster
// image, with room for its headers and palette.
inline constexpr int64_t kMaxWatermarkFileBytes = RasterImage::kMaxPixels * 4 + (int64_t{1} << 20);

// The format of a watermark file's bytes, by their signature.
WatermarkFormat IdentifyWatermarkFormat(const uint8_t* data, size_t size);

// Checks the header of a PNG or BMP file: a known layout, sides from 1 to
// RasterImage::kMaxSide and at most RasterImage::kMaxPixels pixels, a depth and
// compression the format defines, and (for BMP) pixel data that lies inside the file.
// A JPEG's header is checked by the inputs' loader. False, with a reason, otherwise.
bool CheckWatermarkHeader(WatermarkFormat format, const uint8_t* data, size_t size, std::string* why);

// The file's pixels as a raster image with straight alpha (opaque where the file has
// none). source_bpp() is 32 when the file carries an alpha channel, else the file's
// depth. Empty, with a reason in *why, when the file is not a regular file, is not a
// PNG, BMP or JPEG, fails its header check, cannot be decoded, or is larger than a
// raster image may be. A FIFO or device is refused without waiting for it.
RasterImage LoadRasterImageFile(const std::string& path, std::string* why = nullptr);

// The first half of LoadRasterImageFile: the bytes of the file at `path`, read only
// when it is a regular file of at most kMaxWatermarkFileBytes. False, with a reason,
// otherwise.
bool ReadWatermarkFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* why);

// The second half: the picture in `bytes` (read from `path`; a JPEG is read again
// from there by the inputs' loader), decoded as LoadRasterImageFile decodes it. The
// bytes are let go as soon as they have been decoded.
RasterImage DecodeWatermarkFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* why = nullptr);

}  // namespace pictavon
