#include "engine/jpeg/orientation.h"

#include <cstring>

#include "engine/bitmap.h"
#include "platform/byte_order.h"

namespace pictavon {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;

}  // namespace

bool SetRawExifOrientationUpright(std::vector<uint8_t>& block) {
  static constexpr uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (block.size() < 6 + 8 || std::memcmp(block.data(), kHeader, 6) != 0) return false;
  uint8_t* tiff = block.data() + 6;
  const size_t size = block.size() - 6;
  bool little = false;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    little = true;
  } else if (!(tiff[0] == 'M' && tiff[1] == 'M')) {
    return false;
  }
  if (Load16(tiff + 2, little) != 42) return false;
  const uint32_t ifd = Load32(tiff + 4, little);
  if (ifd > size || size - ifd < 2) return false;
  const uint16_t count = Load16(tiff + ifd, little);
  if ((size - ifd - 2) / 12 < count) return false;
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t* entry = tiff + ifd + 2 + 12 * i;
    if (Load16(entry, little) != kOrientationTag) continue;
    if (Load16(entry + 2, little) != kTypeShort || Load32(entry + 4, little) != 1) return false;
    Store16(entry + 8, 1, little);
    return true;
  }
  return false;
}

void MarkUpright(FIBITMAP* bitmap) {
  if (bitmap == nullptr) return;
  FITAG* tag = nullptr;
  if (FreeImage_GetMetadata(FIMD_EXIF_MAIN, bitmap, "Orientation", &tag) && tag != nullptr &&
      FreeImage_GetTagType(tag) == FIDT_SHORT && FreeImage_GetTagCount(tag) == 1) {
    const WORD upright = 1;
    FreeImage_SetTagValue(tag, &upright);
  }

  FITAG* raw = nullptr;
  if (FreeImage_GetMetadata(FIMD_EXIF_RAW, bitmap, "ExifRaw", &raw) && raw != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(FreeImage_GetTagValue(raw));
    const DWORD length = FreeImage_GetTagLength(raw);
    if (bytes == nullptr || length == 0) return;
    std::vector<uint8_t> block(bytes, bytes + length);
    if (!SetRawExifOrientationUpright(block)) return;
    Tag copy(FreeImage_CloneTag(raw));
    if (!copy) return;
    FreeImage_SetTagValue(copy.get(), block.data());
    FreeImage_SetMetadata(FIMD_EXIF_RAW, bitmap, FreeImage_GetTagKey(copy.get()), copy.get());
  }
}

}  // namespace pictavon
