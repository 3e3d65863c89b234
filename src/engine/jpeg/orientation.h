// Keeping the EXIF orientation true after the loader has turned a picture upright.
#pragma once

#include <FreeImage.h>

#include <cstddef>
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

// The EXIF orientation (1 to 8) of JPEG data, read without decoding: the last plain
// IFD0 orientation entry (one SHORT) of the APP1 EXIF segments before the first scan;
// 1 when there is none. It foretells how FreeImage's loader turns the picture, which a
// caller can check afterwards from the loaded picture's size.
int JpegExifOrientation(const uint8_t* data, size_t size);

}  // namespace pictavon
