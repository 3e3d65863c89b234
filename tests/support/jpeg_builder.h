// Small JPEG files built byte by byte, for tests that need a structure no encoder writes.
#pragma once

#include <cstdint>
#include <string>

namespace pictavon::test {

// A marker segment: FF, the marker, the two-byte length (the body's and its own), the body.
std::string Segment(int marker, const std::string& body);

// A valid progressive grey JPEG of width x height pixels, all mid grey, with `scans`
// scans: one DC scan, then scans of all AC coefficients that hold nothing but runs of
// end-of-block codes. Each AC scan is a few bytes for every 32767 blocks of 8 x 8 pixels,
// yet the decoder visits every block of the picture once per scan: a file of under a
// megabyte keeps it busy for seconds.
std::string EmptyScansJpeg(uint16_t width, uint16_t height, int scans);

}  // namespace pictavon::test
