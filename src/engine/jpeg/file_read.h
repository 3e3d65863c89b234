// Reading a JPEG file's bytes, bounded by what its picture may need.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_buffer.h"
#include "settings/settings.h"

namespace pictavon {

// The most scans a file may have. Encoders write about 10 for a progressive file; each
// scan makes the decoder walk every block of the picture once more, so a small file of
// thousands of scans keeps it busy for minutes. 500 is also the bound of libjpeg-turbo's
// own scan guard (the libjpeg API itself has none), so no file that guard accepts is
// refused here.
inline constexpr int kMaxJpegScans = 500;

// How large a file may be for the pixels it claims: 12 bytes a pixel (more than the
// densest scan data takes) and 64 MiB of tables and metadata. The smaller of the
// claimed pixels and the pixel limit counts.
inline constexpr int64_t kMaxJpegBytesPerPixel = 12;
inline constexpr int64_t kJpegMetadataAllowance = int64_t{64} << 20;
int64_t MaxJpegFileBytes(int64_t pixels);

// Reads a regular file's bytes up to the end-of-image marker that ends the decoder's
// reading (the file's bytes after it are never read), so that every check and the
// decoder see the same data even when the file changes meanwhile. Markers are walked
// as the data arrives: segments by their lengths, scan data up to its next marker.
// False, with a reason, for anything that is not a regular file, an unreadable file,
// a file of 4 GiB or more, a file larger than MaxJpegFileBytes of the pixel limit or
// of the pixels its frame header claims, or one with more than kMaxJpegScans scans.
bool ReadJpegBytes(const std::string& path, FileBuffer& bytes, std::string* why,
                   int64_t pixel_limit = kDefaultPixelLimit);

}  // namespace pictavon
