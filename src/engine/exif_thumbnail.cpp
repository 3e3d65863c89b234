/*
 * Removes the thumbnail directory from the TIFF structure of an EXIF block. ExifWalk reads the
 * block in its own byte order and records the byte ranges that each directory and its out-of-line
 * values take. DropExifThumbnail collects those ranges for the main directory and the
 * subdirectories it points to, then for the directory named by its next link, together with the
 * thumbnail data. Every check runs before the single write to the next link, so a false result
 * leaves the block untouched. The dropped bytes are then either cut off the end or zeroed wherever
 * no kept range covers them.
 */
#include "engine/exif_thumbnail.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/byte_order.h"

namespace pictavon {

namespace {

// Tag numbers matched against directory entries: the first three lead to subdirectories, and the
// last two give the thumbnail's offset and byte count.
constexpr uint16_t kExifPointer = 0x8769;
constexpr uint16_t kGpsPointer = 0x8825;
constexpr uint16_t kInteropPointer = 0xA005;
constexpr uint16_t kThumbnailOffset = 0x0201;
constexpr uint16_t kThumbnailLength = 0x0202;

using Range = std::pair<uint64_t, uint64_t>;  // [first, end) within the TIFF structure

class ExifWalk {
 public:
  // Offsets are relative to the start of the TIFF structure. U16 and U32 read without a bounds
  // check, so callers keep every offset inside size first.
  ExifWalk(const uint8_t* data, size_t size, bool little) : data_(data), size_(size), little_(little) {}

  uint16_t U16(uint64_t at) const { return Load16(data_ + at, little_); }
  uint32_t U32(uint64_t at) const { return Load32(data_ + at, little_); }

  // Adds the directory at `at` and its values to ranges. For the main directory, gives
  // its link to the next one and where that link lies. False when it does not fit.
  bool Directory(uint64_t at, std::vector<Range>& ranges, std::vector<uint64_t>* links = nullptr,
                 uint32_t* thumbnail_at = nullptr, uint32_t* thumbnail_bytes = nullptr) const {
    // An offset below 8 would point into the 8-byte header; 0 is rejected here too.
    if (at < 8 || at + 2 > size_) return false;
    const uint16_t count = U16(at);
    // A directory is a 2-byte count, 12 bytes per entry and a 4-byte next link; for count 3 it
    // spans at to at+42, and all of it must lie inside the block.
    if (count > kMaxExifDirectoryEntries || at + 2 + 12 * uint64_t{count} + 4 > size_) return false;
    ranges.emplace_back(at, at + 2 + 12 * uint64_t{count} + 4);
    for (uint16_t i = 0; i < count; ++i) {
      const uint64_t entry = at + 2 + 12 * uint64_t{i};
      const uint16_t tag = U16(entry);
      const uint16_t type = U16(entry + 2);
      // The value's size is its count times the size of its type. Values of up to 4 bytes sit in
      // the entry itself and add no range.
      const uint64_t bytes = uint64_t{U32(entry + 4)} * TiffTypeSize(type);
      if (bytes > 4) {
        const uint32_t value_at = U32(entry + 8);
        if (value_at + bytes > size_) return false;
        ranges.emplace_back(value_at, value_at + bytes);
      }
      // Pointer offsets are only collected here; the caller checks and follows them.
      if (links != nullptr && (tag == kExifPointer || tag == kGpsPointer || tag == kInteropPointer))
        links->push_back(U32(entry + 8));
      if (tag == kThumbnailOffset && thumbnail_at != nullptr) *thumbnail_at = U32(entry + 8);
      if (tag == kThumbnailLength && thumbnail_bytes != nullptr) *thumbnail_bytes = U32(entry + 8);
    }
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  bool little_;
};

}  // namespace

bool DropExifThumbnail(std::vector<uint8_t>& block, size_t tiff_start) {
  // The 8-byte header (byte order, 42, first directory offset) must fit.
  if (tiff_start > block.size() || block.size() - tiff_start < 8) return false;
  uint8_t* tiff = block.data() + tiff_start;
  const size_t size = block.size() - tiff_start;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!(little || (tiff[0] == 'M' && tiff[1] == 'M')) || Load16(tiff + 2, little) != 42) return false;
  const ExifWalk walk(tiff, size, little);

  // What the other directories hold: the main one, and the Exif, GPS and
  // interoperability directories it leads to (each followed once).
  const uint32_t main_at = Load32(tiff + 4, little);
  std::vector<Range> kept;
  std::vector<uint64_t> links;
  if (!walk.Directory(main_at, kept, &links)) return false;
  // kept.front() is the main directory's range, so its last 4 bytes are the link to the next
  // directory.
  const uint64_t next_link_at = kept.front().second - 4;
  const uint32_t thumbnail_ifd = walk.U32(next_link_at);
  std::vector<uint64_t> followed;
  // Directory appends to links while this loop indexes it, so subdirectories found inside a
  // followed one are visited too; at most three are followed, and the main directory and repeats
  // are skipped.
  for (size_t i = 0; i < links.size() && followed.size() < 3; ++i) {
    if (links[i] == main_at || std::find(followed.begin(), followed.end(), links[i]) != followed.end()) continue;
    followed.push_back(links[i]);
    if (!walk.Directory(links[i], kept, &links)) return false;
  }
  // With no next directory there is no thumbnail, and nothing is written.
  if (thumbnail_ifd == 0) return true;

  // The thumbnail's directory, its values and its data.
  std::vector<Range> dropped;
  uint32_t thumbnail_at = 0;
  uint32_t thumbnail_bytes = 0;
  if (!walk.Directory(thumbnail_ifd, dropped, nullptr, &thumbnail_at, &thumbnail_bytes)) return false;
  if (thumbnail_bytes > 0) {
    // Checked before the link is cut, so this failure still leaves the block unchanged.
    if (uint64_t{thumbnail_at} + thumbnail_bytes > size) return false;
    dropped.emplace_back(thumbnail_at, uint64_t{thumbnail_at} + thumbnail_bytes);
  }

  Store32(tiff + next_link_at, 0, little);
  // Starts at 8 so that the header always counts as kept.
  uint64_t kept_end = 8;
  for (const Range& r : kept) kept_end = std::max(kept_end, r.second);
  uint64_t dropped_start = size;
  for (const Range& r : dropped) dropped_start = std::min(dropped_start, r.first);
  // Example: kept ranges end at 300, and the thumbnail directory starts at 310 with its data after
  // it; the block is cut to tiff_start+310.
  if (dropped_start >= kept_end) {
    block.resize(tiff_start + dropped_start);
    return true;
  }
  // Bytes the other directories share with the thumbnail's stay.
  std::sort(kept.begin(), kept.end());
  // For each dropped range, zero only the gaps between kept ranges that overlap it. Example:
  // dropped [100,200) with kept [120,140) zeroes 100..120 and 140..200.
  for (const Range& r : dropped) {
    uint64_t at = r.first;
    for (const Range& k : kept) {
      if (k.second <= at || k.first >= r.second) continue;
      if (k.first > at) std::memset(tiff + at, 0, k.first - at);
      at = std::max(at, k.second);
    }
    if (at < r.second) std::memset(tiff + at, 0, r.second - at);
  }
  return true;
}

}  // namespace pictavon
