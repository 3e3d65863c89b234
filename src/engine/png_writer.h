// PNG files written with libpng.
//
// FreeImage's own PNG writer filters every row even when it stores the data without
// compression, which costs most of its time and gains nothing. This writer takes the
// same FreeImage save flags (PNG_Z_*, PNG_INTERLACED) and writes the same kinds of file
// (palette with transparency, grey, 1, 4, 8, 24, 32, 48 and 64 bits, Adam7 interlacing),
// with the colour profile, resolution, comments and XMP packet of the bitmap. Without
// compression (and without interlacing) the rows go unfiltered into stored deflate
// blocks that this writer lays out itself, checksummed with libdeflate; at the other
// levels libpng chooses the filters, as it does under FreeImage, so the files keep
// their sizes.
//
// Every call has its own libpng state, so any number of pictures may be encoded at once.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pictavon {

// Encodes bitmap into out (replacing its contents). False, with out empty and a reason
// in why, for a kind of bitmap that PNG cannot hold or when libpng fails. libpng's
// warnings go to the library message sink; so does a line when the colour profile is
// left out because libpng will not embed it (the file is written without it).
bool EncodePng(FIBITMAP* bitmap, int32_t save_flags, std::vector<uint8_t>& out, std::string* why = nullptr);

}  // namespace pictavon
