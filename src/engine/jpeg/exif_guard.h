// Keeping damaged EXIF blocks away from FreeImage's EXIF reader.
//
// FreeImage parses every APP1 EXIF block of a JPEG while it loads the picture and
// trusts more of the block than it checks: an IFD0 that claims more entries than the
// block holds makes it read far past the block (a crash), a value count that overflows
// 32 bits makes it write past the tag buffer, and a thumbnail offset plus size that
// wraps, or a thumbnail that claims a huge picture or has more scans than any input
// may have (in an EXIF block or a JFXX extension), makes it read outside the block or
// spend long on decoding that picture whole. The checks below walk the same
// directories FreeImage walks, without reading outside the block; a JPEG whose EXIF
// block fails them is loaded without that block, so the picture converts and only
// the damaged metadata is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pictavon {

// The most pixels an EXIF thumbnail may claim. A thumbnail lives in a 64 KB segment;
// FreeImage decodes it whole, with no pixel limit of its own.
inline constexpr int64_t kExifThumbnailPixelLimit = int64_t{1} << 20;

// True when block (the body of an APP1 segment) is not an EXIF block, or is one whose
// directories, values and thumbnail all lie inside it.
bool IsSoundExifBlock(const uint8_t* block, size_t size);

// Checks every APP1 EXIF segment of JPEG data (those between scans too, which the
// decoder also reads) and every JFXX thumbnail. When one is not sound, fills cleaned
// with the data without those segments, sets why and returns true. Otherwise returns
// false and leaves cleaned empty.
bool WithoutUnsoundExif(const uint8_t* data, size_t size, std::vector<uint8_t>& cleaned, std::string* why = nullptr);

}  // namespace pictavon
