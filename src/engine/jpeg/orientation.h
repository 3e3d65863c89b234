// Keeping the EXIF orientation true after the loader has turned a picture upright.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <vector>

namespace pictavon {

// The loader turns a picture upright by its EXIF orientation but keeps the tag, so an
// output that carries EXIF would be turned again by every viewer. Sets the
// orientation to 1 (upright) in the parsed tags and in the raw EXIF block that the
// writers copy into their files.
void MarkUpright(FIBITMAP* bitmap);

// Sets the IFD0 orientation of a raw EXIF block ("Exif\0\0" followed by a TIFF
// structure) to 1. Returns false, changing nothing, when the block holds no
// orientation entry or is malformed.
bool SetRawExifOrientationUpright(std::vector<uint8_t>& block);

}  // namespace pictavon
