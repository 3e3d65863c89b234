// Reading a JPEG file's dimensions from its frame header, without decoding.
//
// A file of a few kilobytes can claim 65500 x 65500 pixels, and the decoder allocates
// for the claim before it finds out the data is missing. The header walk below
// allocates nothing, so such a file is refused before the decoder sees it.
#pragma once

#include <cstdint>
#include <string>

namespace pictavon {

struct JpegHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;
  bool progressive = false;
};

// Walks the markers from the start of the file up to the first frame header (SOF).
// False, with a reason, when the file cannot be read, is not a JPEG, or ends or
// reaches its scan data before a frame header.
bool ReadJpegHeader(const std::string& path, JpegHeader& header, std::string* why);

// Checks a picture's claimed size against the pixel limit before it is decoded.
// False, with a reason, for an unreadable header, a zero side, or too many pixels.
bool CheckJpegSize(const std::string& path, int64_t pixel_limit, std::string* why);

}  // namespace pictavon
