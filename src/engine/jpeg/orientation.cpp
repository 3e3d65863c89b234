/*
 * Reads and rewrites the orientation entry of EXIF data. FindOrientationEntry checks the
 * "Exif\0\0" header and the TIFF byte order, then scans the 12-byte entries of IFD0 for tag
 * 0x0112. IsPlainOrientation accepts that entry only as one SHORT. JpegExifOrientation walks JPEG
 * segments up to the first scan and reads the entry from each APP1 segment. MarkUpright sets the
 * value to 1 in FreeImage's parsed tag and, through SetRawExifOrientationUpright, in the raw
 * block.
 */
#include "engine/jpeg/orientation.h"

#include <cstring>
#include <optional>

#include "engine/bitmap.h"
#include "engine/jpeg/markers.h"
#include "platform/byte_order.h"

namespace pictavon {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;
constexpr int kJpegApp1 = 0xE1;

// Where the IFD0 orientation entry of a raw EXIF block ("Exif\0\0" and a TIFF
// structure) starts, and the block's byte order. Nullopt when the block is malformed or
// holds no such entry.
struct OrientationEntry {
  size_t at;  // offset of the 12-byte entry in the block
  bool little;
};

std::optional<OrientationEntry> FindOrientationEntry(const uint8_t* block, size_t block_size) {
  static constexpr uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  // The 6-byte header plus the 8-byte TIFF header (byte order, 42 and the IFD0 offset) must fit,
  // so the loads below stay inside the block.
  if (block_size < 6 + 8 || std::memcmp(block, kHeader, 6) != 0) return std::nullopt;
  const uint8_t* tiff = block + 6;
  const size_t size = block_size - 6;
  bool little = false;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    little = true;
  } else if (!(tiff[0] == 'M' && tiff[1] == 'M')) {
    return std::nullopt;
  }
  if (Load16(tiff + 2, little) != 42) return std::nullopt;
  const uint32_t ifd = Load32(tiff + 4, little);
  // The IFD offset counts from the TIFF header, and two bytes must remain for the entry count.
  if (ifd > size || size - ifd < 2) return std::nullopt;
  const uint16_t count = Load16(tiff + ifd, little);
  // Dividing instead of multiplying cannot overflow. For example, a size of 100 and an ifd of 8
  // leave 90 bytes, which is room for 7 entries, so a count of 8 is refused.
  if ((size - ifd - 2) / 12 < count) return std::nullopt;
  for (uint16_t i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + size_t{12} * i;
    // Adding 6 makes the offset relative to the whole block, header included.
    if (Load16(tiff + entry, little) == kOrientationTag) return OrientationEntry{6 + entry, little};
  }
  return std::nullopt;
}

// A single SHORT: the only form of the entry that is read or written here.
bool IsPlainOrientation(const uint8_t* entry, bool little) {
  return Load16(entry + 2, little) == kTypeShort && Load32(entry + 4, little) == 1;
}

}  // namespace

bool SetRawExifOrientationUpright(std::vector<uint8_t>& block) {
  const std::optional<OrientationEntry> found = FindOrientationEntry(block.data(), block.size());
  if (!found || !IsPlainOrientation(block.data() + found->at, found->little)) return false;
  // A single SHORT sits in the first two bytes of the entry's value field, at offset 8.
  Store16(block.data() + found->at + 8, 1, found->little);
  return true;
}

int JpegExifOrientation(const uint8_t* data, size_t size) {
  int orientation = 1;
  if (size < 2 || data[0] != 0xFF || data[1] != kJpegStartOfImage) return orientation;
  size_t pos = 2;
  while (true) {
    const std::optional<JpegMarker> marker = FindJpegMarker(data, size, pos);
    if (!marker || marker->code == kJpegStartOfScan || marker->code == kJpegEndOfImage) return orientation;
    pos = marker->after;
    // Markers without a length are passed over here.
    if (!IsJpegSegmentMarker(marker->code)) continue;
    const std::optional<size_t> length = JpegSegmentLength(data, size, *marker);
    // The length counts its own two bytes, so the body holds length - 2 bytes.
    if (!length || *length < 2 || size - pos < *length) return orientation;
    if (marker->code == kJpegApp1) {
      const uint8_t* body = data + pos + 2;
      const std::optional<OrientationEntry> found = FindOrientationEntry(body, *length - 2);
      if (found && IsPlainOrientation(body + found->at, found->little)) {
        const uint16_t value = Load16(body + found->at + 8, found->little);
        // A later APP1 overrides an earlier one, and values outside 1 to 8 are ignored.
        if (value >= 1 && value <= 8) orientation = value;
      }
    }
    pos += *length;
  }
}

void MarkUpright(FIBITMAP* bitmap) {
  if (bitmap == nullptr) return;
  FITAG* tag = nullptr;
  if (FreeImage_GetMetadata(FIMD_EXIF_MAIN, bitmap, "Orientation", &tag) && tag != nullptr &&
      FreeImage_GetTagType(tag) == FIDT_SHORT && FreeImage_GetTagCount(tag) == 1) {
    // Only a single SHORT is changed, the same form the raw edit accepts.
    const WORD upright = 1;
    FreeImage_SetTagValue(tag, &upright);
  }

  FITAG* raw = nullptr;
  if (FreeImage_GetMetadata(FIMD_EXIF_RAW, bitmap, "ExifRaw", &raw) && raw != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(FreeImage_GetTagValue(raw));
    const DWORD length = FreeImage_GetTagLength(raw);
    if (bytes == nullptr || length == 0) return;
    // The edit works on a copy, so the raw tag is left untouched unless the edit succeeds. A clone
    // then carries the new bytes under the same key.
    std::vector<uint8_t> block(bytes, bytes + length);
    if (!SetRawExifOrientationUpright(block)) return;
    Tag copy(FreeImage_CloneTag(raw));
    if (!copy) return;
    FreeImage_SetTagValue(copy.get(), block.data());
    FreeImage_SetMetadata(FIMD_EXIF_RAW, bitmap, FreeImage_GetTagKey(copy.get()), copy.get());
  }
}

}  // namespace pictavon
