// Reading a JPEG picture's dimensions from its frame header, without decoding.
//
// A file of a few kilobytes can claim 65500 x 65500 pixels, and the decoder allocates
// for the claim before it finds out the data is missing. The header walk below
// allocates nothing, so such a file is refused before the decoder sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pictavon {

struct JpegHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;
  bool progressive = false;
};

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
