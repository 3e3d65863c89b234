// Reading a JPEG file's dimensions from its frame header, without decoding.
//
// A file of a few kilobytes can claim 65500 x 65500 pixels, and the decoder allocates
// for the claim before it finds out the data is missing. The header walk below
// allocates nothing, so such a file is refused before the decoder sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_buffer.h"
#include "settings/settings.h"

namespace pictavon {

struct JpegHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;
  bool progressive = false;
};

// Markers with a length that the JPEG library reads or skips (frame headers, tables,
// restart interval, DNL, APPn, comments; SOS). After any other marker the library
// reports an error that FreeImage ignores, and goes on looking for the next marker
// from the byte after it: its "length" is not skipped.
bool IsJpegSegmentMarker(int marker);

// The most scans a file may have. Encoders write about 10 for a progressive file; each
// scan makes the decoder walk every coefficient of the picture once more, so a small
// file of thousands of scans keeps it busy for minutes.
inline constexpr int kMaxJpegScans = 100;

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

// Walks the markers from the start of the data up to the first frame header (SOF),
// the way the JPEG library reads them: bytes between segments are skipped. False,
// with a reason, when the data is not a JPEG, ends or reaches its scan data before a
// frame header, or holds a marker the library does not know (it would go on looking
// for markers inside that segment, where a second frame header could hide).
bool ReadJpegHeader(const uint8_t* data, size_t size, JpegHeader& header, std::string* why);

// Checks a picture's claimed size against the pixel limit before it is decoded.
// False, with a reason, for an unreadable header, a zero side, or too many pixels.
bool CheckJpegSize(const uint8_t* data, size_t size, int64_t pixel_limit, std::string* why);

}  // namespace pictavon
