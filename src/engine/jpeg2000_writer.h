// JPEG 2000 encoding through OpenJPEG, for pictures too small for FreeImage's writer.
//
// FreeImage's J2K and JP2 writers always ask for five wavelet decomposition levels (six
// resolutions), and a picture whose smaller side is under 32 pixels cannot be split that
// often, so they fail on it. This writer makes the same kind of file FreeImage makes
// from flags 0 (one quality layer, lossless 5-3 wavelet without quantisation, 64 x 64
// code blocks, LRCP order, one tile, the colour transform for three components, a JP2
// file with only its header and colour boxes) and differs only in the number of levels:
// the most the picture's size allows, up to FreeImage's five.
//
// Every call has its own OpenJPEG codec, image and stream, so any number of pictures
// may be encoded at once.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pictavon {

// The smallest side FreeImage's JPEG 2000 writers can encode.
inline constexpr unsigned kFreeImageJpeg2000MinSide = 32;

enum class Jpeg2000Kind {
  kCodestream,  // a bare codestream (.j2k)
  kJp2File,     // a JP2 file (.jp2)
};

// The wavelet decomposition levels for a picture: the most its smaller side allows
// (every level halves it and at least one pixel must stay), at most FreeImage's five.
unsigned Jpeg2000Levels(unsigned width, unsigned height);

// Encodes bitmap losslessly into out (replacing its contents), with Jpeg2000Levels of
// its size; a JP2 file gets the bitmap's colour profile when it is built of tone curves
// and a matrix (see EmbedJp2IccProfile). Takes the depths the format catalogue lists for j2k and jp2: 8-bit grey,
// 24-bit colour, 32-bit colour with alpha and FIT_RGB16. False, with out empty and a
// reason in why, for any other kind of bitmap or when OpenJPEG fails. The bitmap is
// never changed.
bool EncodeJpeg2000(FIBITMAP* bitmap, Jpeg2000Kind kind, std::vector<uint8_t>& out, std::string* why = nullptr);

}  // namespace pictavon
