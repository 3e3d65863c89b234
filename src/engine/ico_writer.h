// Icons of any size.
//
// FreeImage's icon writer takes only square pictures of 16 to 256 pixels. A picture
// that stays below the icon size limit keeps its own size, so small or oblong
// pictures are written here: one icon entry holding the picture as a device-
// independent bitmap, with an all-opaque transparency mask.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pictavon {

// True when FreeImage's own icon writer accepts a picture of this size.
bool FreeImageWritesIconSize(unsigned width, unsigned height);

// Encodes the bitmap (1, 4, 8, 16 (5-5-5), 24 or 32 bits) as a one-entry icon file of
// up to 256 x 256 pixels. False, with a reason, when it cannot.
bool EncodeIco(FIBITMAP* bitmap, std::vector<uint8_t>& out, std::string* error);

}  // namespace pictavon
