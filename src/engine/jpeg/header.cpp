/*
 * Walks the markers from after SOI with FindJpegMarker, skipping each segment by its own length,
 * until the first frame header, whose height, width, component count and kind fill a JpegHeader.
 * CheckJpegSize runs that walk and then tests the claimed sides against the pixel limit, so it
 * fails for any reason ReadJpegHeader fails.
 */
#include "engine/jpeg/header.h"

#include "engine/jpeg/markers.h"
#include "platform/byte_order.h"

namespace pictavon {

namespace {

bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

}  // namespace

bool ReadJpegHeader(const uint8_t* data, size_t size, JpegHeader& header, std::string* why) {
  if (size < 2 || data[0] != 0xFF || data[1] != kJpegStartOfImage) return Fail(why, "not a JPEG file");
  size_t pos = 2;
  // Each pass moves pos forward, so the walk ends for any input.
  while (true) {
    const std::optional<JpegMarker> marker = FindJpegMarker(data, size, pos);
    if (!marker) return Fail(why, "the file ends before its frame header");
    const int code = marker->code;
    // Any of these before a frame header means the data ends, restarts or starts coding with no
    // dimensions known.
    if (code == kJpegStartOfImage || code == kJpegEndOfImage || code == kJpegStartOfScan)
      return Fail(why, "no frame header before the scan data");
    if (!IsJpegSegmentMarker(code)) return Fail(why, "an unknown marker before the frame header");

    const std::optional<size_t> length = JpegSegmentLength(data, size, *marker);
    if (!length) return Fail(why, "the file ends inside a segment");
    // A length counts its own two bytes, so a smaller one cannot belong to a real segment.
    if (*length < 2) return Fail(why, "a segment with an impossible length");
    const size_t body = marker->after;  // the segment, from its length field on
    if (IsJpegFrameMarker(code)) {
      // The fields read end at sof[5], which is byte body + 7, so only 8 bytes from body must be
      // present, not the whole segment.
      if (*length < 8 || size - body < 8) return Fail(why, "a damaged frame header");
      const uint8_t* sof = data + body + 2;
      header.height = LoadBig16(sof + 1);
      header.width = LoadBig16(sof + 3);
      header.components = sof[5];
      header.progressive = IsJpegProgressiveFrameMarker(code);
      return true;
    }
    // Checked after the frame case, so a frame header cut off after its first 8 bytes is still
    // read.
    if (size - body < *length) return Fail(why, "the file ends inside a segment");
    pos = body + *length;
  }
}

bool CheckJpegSize(const uint8_t* data, size_t size, int64_t pixel_limit, std::string* why) {
  JpegHeader header;
  if (!ReadJpegHeader(data, size, header, why)) return false;
  if (header.width == 0 || header.height == 0) return Fail(why, "the picture claims a side of 0 pixels");
  // Multiplied in 64 bits to compare with the 64-bit limit: 65500 x 65500 gives 4290250000 pixels.
  const int64_t pixels = int64_t{header.width} * header.height;
  if (pixels > pixel_limit) {
    return Fail(why, "the picture claims " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                         " pixels, more than the limit of " + std::to_string(pixel_limit));
  }
  return true;
}

}  // namespace pictavon
