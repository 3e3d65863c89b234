// JPEG XR encoding through jxrlib.
//
// FreeImage's own JPEG XR codec fails on every save in this build, so jxr pictures
// are encoded here, into memory, and written by the same checked, atomic output as
// every other format.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pictavon {

// Encodes bitmap as a JPEG XR picture at the highest quality the format offers
// (quantiser 1, full 4:4:4 colour, planar alpha at quantiser 1), which is lossless
// for every integer depth. Handles the depths the format catalogue lists for jxr:
//   1  black and white (the darker palette entry becomes black)
//   8  greyscale (indexes go through the palette; a coloured palette is kept as 24-bit colour)
//   16 RGB 565 or 555
//   24 RGB, 32 RGB with alpha
//   48 FIT_RGB16, 96 FIT_RGBF (floats keep 16 of their 23 mantissa bits)
// The bitmap's colour profile goes into the file when it describes the channels
// written (grey or RGB). On success out holds the whole file. On failure returns false,
// leaves out empty and, when error is given, says why; that includes an assertion of jxrlib's, which fails
// the call instead of ending the process. The bitmap is never changed.
// float_mantissa_bits: the mantissa bits floats keep; 16 is the most with which jxrlib
// codes every flat picture (tests give more to meet its assertion).
inline constexpr int kJxrFloatMantissaBits = 16;
bool EncodeJxr(FIBITMAP* bitmap, std::vector<uint8_t>& out, std::string* error,
               int float_mantissa_bits = kJxrFloatMantissaBits);

}  // namespace pictavon
