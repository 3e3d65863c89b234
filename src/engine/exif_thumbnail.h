// The camera's thumbnail taken out of an EXIF block.
//
// An EXIF block's second directory describes a small JPEG picture of the photo as the
// camera took it, which no longer shows the output. Cutting the link to that directory
// hides it from most readers, but its bytes would still be there to extract. So the
// directory, its values and the thumbnail's data go: cut off the block's end when
// nothing the other directories hold lies after them (as cameras write it), otherwise
// overwritten with zeros.
//
// Bounds: every directory and value must lie inside the block; at most
// kMaxExifDirectoryEntries entries a directory are read, and only the main, Exif, GPS
// and interoperability directories are followed, once each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pictavon {

inline constexpr uint16_t kMaxExifDirectoryEntries = 1024;

// Takes the thumbnail out of the TIFF structure that starts at tiff_start in block
// (after the "Exif\0\0" header of a JPEG segment) and cuts the link to its directory.
// True when the block holds no thumbnail afterwards (also when it held none); false,
// with the block unchanged, when its structure cannot be followed.
bool DropExifThumbnail(std::vector<uint8_t>& block, size_t tiff_start);

}  // namespace pictavon
