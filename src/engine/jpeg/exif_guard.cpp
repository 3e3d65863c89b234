#include "engine/jpeg/exif_guard.h"

#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "engine/jpeg/file_read.h"
#include "engine/jpeg/markers.h"
#include "platform/byte_order.h"

namespace pictavon {

namespace {

constexpr uint16_t kExifIfdTag = 0x8769;
constexpr uint16_t kGpsIfdTag = 0x8825;
constexpr uint16_t kInteropIfdTag = 0xA005;
constexpr uint16_t kThumbnailOffsetTag = 0x0201;
constexpr uint16_t kThumbnailLengthTag = 0x0202;
constexpr int kMaxThumbnailDepth = 2;  // a thumbnail's own EXIF may hold a thumbnail

bool IsExifSignature(const uint8_t* block, size_t size) {
  return size >= 6 && std::memcmp(block, "Exif\0\0", 6) == 0;
}

// Bytes of one value of each TIFF type 1..12; 0 for types FreeImage stops at.
uint64_t TypeWidth(uint16_t type) {
  static constexpr uint8_t kWidths[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type < 13 ? kWidths[type] : 0;
}

bool ThumbnailIsSound(const uint8_t* data, size_t size, int depth);

// A JFIF extension segment (APP0 "JFXX") holding a JPEG-coded thumbnail.
bool IsJfxxThumbnail(const uint8_t* body, size_t size) {
  return size >= 6 && std::memcmp(body, "JFXX\0", 5) == 0 && body[5] == 0x10;
}

// The TIFF structure after "Exif\0\0", read with every offset checked against its size.
class ExifWalk {
 public:
  ExifWalk(const uint8_t* tiff, size_t size, int depth) : tiff_(tiff), size_(size), depth_(depth) {}

  bool Sound() {
    if (size_ < 8) return Fail("an EXIF block shorter than its TIFF header");
    if (tiff_[0] == 'I' && tiff_[1] == 'I' && tiff_[2] == 42 && tiff_[3] == 0) {
      little_ = true;
    } else if (!(tiff_[0] == 'M' && tiff_[1] == 'M' && tiff_[2] == 0 && tiff_[3] == 42)) {
      return true;  // FreeImage reads no further
    }
    const uint32_t ifd0 = U32(4);
    if (ifd0 > size_) return true;  // FreeImage ignores the block
    // FreeImage reads IFD0's entries and, for the thumbnail, the link after them.
    uint16_t count = 0;
    if (!Directory(ifd0, true, &count)) return false;
    const uint32_t ifd1 = U32(ifd0 + 2 + 12 * uint64_t{count});
    if (ifd1 == 0 || ifd1 >= size_) return true;
    return Thumbnail(ifd1);
  }

  const std::string& why() const { return why_; }

 private:
  bool Fail(const char* text) {
    why_ = text;
    return false;
  }

  uint16_t U16(uint64_t at) const { return Load16(tiff_ + at, little_); }
  uint32_t U32(uint64_t at) const { return Load32(tiff_ + at, little_); }

  // One directory and the directories its pointer tags lead to. With_link: the
  // 4-byte link after the entries must fit too.
  bool Directory(uint64_t at, bool with_link, uint16_t* count_out) {
    if (!visited_.insert(at).second) return true;  // FreeImage visits a directory once
    if (at + 2 > size_) return Fail("an EXIF directory outside the block");
    const uint16_t count = U16(at);
    if (count_out != nullptr) *count_out = count;
    if (at + 2 + 12 * uint64_t{count} + (with_link ? 4 : 0) > size_)
      return Fail("an EXIF directory with more entries than the block holds");
    for (uint16_t i = 0; i < count; ++i) {
      const uint64_t entry = at + 2 + 12 * uint64_t{i};
      const uint16_t tag = U16(entry);
      const uint64_t width = TypeWidth(U16(entry + 2));
      if (width == 0) break;  // FreeImage stops reading this directory here
      const uint64_t bytes = width * U32(entry + 4);
      if (bytes > 0xFFFFFFFFu) return Fail("an EXIF value whose size overflows 32 bits");
      if (bytes > 4 && uint64_t{U32(entry + 8)} + bytes > size_)
        return Fail("an EXIF value outside the block");
      if (tag == kExifIfdTag || tag == kGpsIfdTag || tag == kInteropIfdTag) {
        // FreeImage follows the pointer whenever it lands inside the block.
        const uint32_t sub = bytes > 4 ? U32(U32(entry + 8)) : U32(entry + 8);
        if (sub < size_ && !Directory(sub, false, nullptr)) return false;
      }
    }
    return true;
  }

  bool Thumbnail(uint64_t at) {
    if (at + 2 > size_) return Fail("an EXIF thumbnail directory outside the block");
    const uint16_t count = U16(at);
    if (at + 2 + 12 * uint64_t{count} > size_)
      return Fail("an EXIF thumbnail directory with more entries than the block holds");
    uint64_t offset = 0;
    uint64_t length = 0;
    for (uint16_t i = 0; i < count; ++i) {
      const uint64_t entry = at + 2 + 12 * uint64_t{i};
      if (U16(entry) == kThumbnailOffsetTag) offset = U32(entry + 8);
      if (U16(entry) == kThumbnailLengthTag) length = U32(entry + 8);
    }
    if (offset == 0 || length == 0) return true;
    if (offset + length > size_) {
      // FreeImage adds the two in 32 bits: a sum that wraps passes its check.
      if (((offset + length) & 0xFFFFFFFFu) <= size_) return Fail("an EXIF thumbnail whose offset and size wrap");
      return true;
    }
    if (!ThumbnailIsSound(tiff_ + offset, length, depth_ + 1)) return Fail("a damaged or oversized EXIF thumbnail");
    return true;
  }

  const uint8_t* tiff_;
  size_t size_;
  int depth_;
  bool little_ = false;
  std::set<uint64_t> visited_;
  std::string why_;
};

bool ExifBlockIsSound(const uint8_t* block, size_t size, int depth, std::string* why) {
  if (!IsExifSignature(block, size)) return true;
  // FreeImage reads the 8-byte TIFF header without checking that the block holds it.
  if (size < 6 + 8) {
    if (why != nullptr) *why = "an EXIF block shorter than its TIFF header";
    return false;
  }
  ExifWalk walk(block + 6, size - 6, depth);
  if (walk.Sound()) return true;
  if (why != nullptr) *why = walk.why();
  return false;
}

// Walks every marker segment of JPEG data the way the JPEG library reads them: bytes
// between segments are skipped, and after each scan header the entropy-coded data is
// passed over to the next marker, since the library keeps reading (and saving)
// segments between scans. Calls visit(marker, start, end, body, whole) for each
// segment with a length; whole is false for one cut off by the end of the data. Stops
// at EOI or the end of the data, or when visit returns false.
template <typename Visit>
void WalkSegments(const uint8_t* data, size_t size, Visit visit) {
  if (size < 2 || data[0] != 0xFF || data[1] != kJpegStartOfImage) return;
  size_t pos = 2;
  bool in_scan = false;
  while (true) {
    const std::optional<JpegMarker> marker = FindJpegMarker(data, size, pos);
    if (!marker || marker->code == kJpegEndOfImage) return;
    pos = marker->after;
    if (marker->code == kJpegStartOfImage) {
      if (in_scan) continue;
      return;
    }
    if (!IsJpegSegmentMarker(marker->code)) continue;  // the library looks on from the next byte
    in_scan = false;
    const std::optional<size_t> length = JpegSegmentLength(data, size, *marker);
    if (!length) return;
    const size_t body_size = *length < 2 ? 0 : *length - 2;
    const bool whole = size - pos - 2 >= body_size;
    const size_t end = whole ? pos + 2 + body_size : size;
    if (!visit(marker->code, marker->start, end, data + pos + 2, end - pos - 2, whole)) return;
    if (!whole) return;
    pos = end;
    if (marker->code == kJpegStartOfScan) in_scan = true;
  }
}

// An APP1 segment as FreeImage would parse it. A segment cut off by the end of the
// data reaches FreeImage padded with end markers; it is not trusted either.
bool SegmentIsSound(int marker, const uint8_t* body, size_t size, bool whole, int depth, std::string* why) {
  if (marker == 0xE0 && IsJfxxThumbnail(body, size)) {
    // FreeImage decodes a JFXX extension's JPEG thumbnail whole, like an EXIF one.
    if (whole && ThumbnailIsSound(body + 6, size - 6, depth + 1)) return true;
    if (why != nullptr) *why = "a damaged or oversized JFXX thumbnail";
    return false;
  }
  if (marker != 0xE1 || !IsExifSignature(body, size)) return true;
  if (!whole) {
    if (why != nullptr) *why = "an EXIF block cut off by the end of the file";
    return false;
  }
  return ExifBlockIsSound(body, size, depth, why);
}

bool ThumbnailIsSound(const uint8_t* data, size_t size, int depth) {
  if (depth > kMaxThumbnailDepth) return false;
  bool sound = true;
  int scans = 0;
  WalkSegments(data, size, [&](int marker, size_t, size_t, const uint8_t* body, size_t body_size, bool whole) {
    if (!SegmentIsSound(marker, body, body_size, whole, depth, nullptr)) {
      sound = false;
      return false;
    }
    // FreeImage decodes the thumbnail whole: its frame decides the memory it takes,
    // and its scans the time, as for the picture itself.
    if (IsJpegFrameMarker(marker) && body_size >= 5) {
      const int64_t height = LoadBig16(body + 1);
      const int64_t width = LoadBig16(body + 3);
      if (width * height > kExifThumbnailPixelLimit) sound = false;
    }
    if (marker == kJpegStartOfScan && ++scans > kMaxJpegScans) sound = false;
    return sound;
  });
  return sound;
}

}  // namespace

bool IsSoundExifBlock(const uint8_t* block, size_t size) { return ExifBlockIsSound(block, size, 0, nullptr); }

bool WithoutUnsoundExif(const uint8_t* data, size_t size, std::vector<uint8_t>& cleaned, std::string* why) {
  cleaned.clear();
  std::vector<std::pair<size_t, size_t>> drop;  // [start, end) of each unsound segment
  WalkSegments(data, size, [&](int marker, size_t start, size_t end, const uint8_t* body, size_t body_size, bool whole) {
    std::string reason;
    if (SegmentIsSound(marker, body, body_size, whole, 0, &reason)) return true;
    if (drop.empty() && why != nullptr) *why = reason;
    drop.emplace_back(start, end);
    return true;
  });
  if (drop.empty()) return false;
  size_t from = 0;
  for (const auto& [start, end] : drop) {
    cleaned.insert(cleaned.end(), data + from, data + start);
    from = end;
  }
  cleaned.insert(cleaned.end(), data + from, data + size);
  return true;
}

}  // namespace pictavon
