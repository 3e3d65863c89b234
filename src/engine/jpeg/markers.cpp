/*
 * Classifies marker codes and finds markers. FindJpegMarker searches for 0xFF with memchr, skips
 * fill bytes and the codes that carry nothing, and returns the marker's start and the byte after
 * its code, from which JpegSegmentLength reads the two-byte length.
 */
#include "engine/jpeg/markers.h"

#include <cstring>

#include "platform/byte_order.h"

namespace pictavon {

bool IsJpegSegmentMarker(int code) {
  return (code >= 0xC0 && code <= 0xCF) || (code >= 0xDA && code <= 0xDD) || (code >= 0xE0 && code <= 0xEF) ||
         code == 0xFE;
}

bool IsJpegFrameMarker(int code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

bool IsJpegProgressiveFrameMarker(int code) { return code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE; }

namespace {

bool CarriesNothing(int code) { return code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7); }

}  // namespace

std::optional<JpegMarker> FindJpegMarker(const uint8_t* data, size_t size, size_t pos, size_t* resume) {
  // Each pass moves pos forward, so the search ends for any input.
  while (true) {
    const void* ff = pos < size ? std::memchr(data + pos, 0xFF, size - pos) : nullptr;
    if (ff == nullptr) {
      if (resume != nullptr) *resume = size;
      return std::nullopt;
    }
    const size_t start = static_cast<size_t>(static_cast<const uint8_t*>(ff) - data);
    size_t at = start + 1;
    while (at < size && data[at] == 0xFF) ++at;
    if (at >= size) {
      if (resume != nullptr) *resume = start;  // the code after the 0xFF run is still to come
      return std::nullopt;
    }
    const int code = data[at];
    pos = at + 1;
    // For FF 00 12 FF D9, the stuffed 00 is passed over and the search returns code D9 with start
    // 3 and after 5.
    if (CarriesNothing(code)) continue;
    return JpegMarker{code, start, pos};
  }
}

std::optional<size_t> JpegSegmentLength(const uint8_t* data, size_t size, const JpegMarker& marker) {
  // after is compared with size first, so size - marker.after cannot wrap.
  if (marker.after > size || size - marker.after < 2) return std::nullopt;
  return LoadBig16(data + marker.after);
}

}  // namespace pictavon
