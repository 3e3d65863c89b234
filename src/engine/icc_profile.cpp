/*
 * Checks ICC colour profiles by their structure, reassembles a profile from a JPEG's APP2
 * segments, and moves profiles between FreeImage bitmaps. IsSoundIccProfile is the gate every
 * other function passes through before a profile is copied or kept. ReadJpegIccProfile walks the
 * JPEG markers and concatenates the numbered chunks. RestoreJpegIccProfile puts the result on a
 * loaded bitmap. KeepIccProfile copies a profile from one stage's bitmap to the next.
 * DropUnfittingIccProfile removes a profile whose colour space does not match the pixels about to
 * be written.
 */
#include "engine/icc_profile.h"

#include <cstring>
#include <span>

namespace pictavon {

namespace {

// Size of the fixed profile header; the tag count follows it at this offset.
constexpr size_t kHeaderSize = 128;

// ICC header fields and tag entries are stored big-endian.
uint32_t ReadBigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Lets callers write `return Fail(why, ...)` so that reporting a reason and returning false stay
// in one statement; a null why only returns false.
bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

// Whether the pixels of the bitmap are grey levels: greyscale palettes (either way
// round) and single-channel types.
bool HasGreyPixels(FIBITMAP* bitmap) {
  switch (FreeImage_GetImageType(bitmap)) {
    case FIT_BITMAP: {
      const FREE_IMAGE_COLOR_TYPE type = FreeImage_GetColorType(bitmap);
      return type == FIC_MINISBLACK || type == FIC_MINISWHITE;
    }
    case FIT_UINT16:
    case FIT_INT16:
    case FIT_UINT32:
    case FIT_INT32:
    case FIT_FLOAT:
    case FIT_DOUBLE:
      return true;
    default:
      return false;
  }
}

constexpr char kIccMarker[] = "ICC_PROFILE";  // with its terminating zero: 12 bytes
constexpr size_t kIccMarkerSize = sizeof(kIccMarker);

}  // namespace

bool ReadJpegIccProfile(const uint8_t* data, size_t size, std::vector<uint8_t>& profile, std::string* why) {
  profile.clear();
  if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  struct Chunk {
    size_t at = 0;
    size_t length = 0;
  };
  std::vector<Chunk> chunks;
  unsigned declared_count = 0;
  size_t total = 0;
  size_t pos = 2;
  // The markers before the first scan; the profile lives there.
  while (pos + 4 <= size && data[pos] == 0xFF) {
    const uint8_t marker = data[pos + 1];
    // Advancing one byte makes the next 0xFF read as the start of the marker.
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // The search stops at start of scan or end of image, so a profile segment placed after the
    // scan is never seen.
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t length = (size_t{data[pos + 2]} << 8) | data[pos + 3];
    // The length counts its own two bytes. It may use at most what is left after the marker; for
    // example, at pos 2 with size 20 it may be at most 16. Because pos + 4 <= size, size - pos - 2
    // cannot underflow.
    if (length < 2 || length > size - pos - 2) {
      // A segment that runs past the data: whatever of the profile came before it is
      // not trusted either.
      if (!chunks.empty()) return Fail(why, "a segment after the colour profile runs past the end of the file");
      // With no chunk collected yet, a broken segment counts as no profile, with no reason given.
      return false;
    }
    const uint8_t* body = data + pos + 4;
    const size_t body_size = length - 2;
    // The segment body is the 12-byte marker followed by a 1-based chunk number and the chunk
    // count.
    if (marker == 0xE2 && body_size >= kIccMarkerSize + 2 && std::memcmp(body, kIccMarker, kIccMarkerSize) == 0) {
      const unsigned number = body[kIccMarkerSize];
      const unsigned count = body[kIccMarkerSize + 1];
      // The first chunk's count fixes the table size; every later chunk must declare the same
      // count.
      if (count == 0 || number == 0 || number > count || (declared_count != 0 && count != declared_count))
        return Fail(why, "the colour profile's chunks are numbered inconsistently");
      if (declared_count == 0) {
        declared_count = count;
        chunks.resize(count);
      }
      // number is between 1 and count, so number - 1 always indexes inside the table.
      Chunk& chunk = chunks[number - 1];
      // A length of 0 marks a slot not yet filled; this works because empty chunks are rejected
      // just below.
      if (chunk.length != 0) return Fail(why, "a chunk of the colour profile is repeated");
      // Skips the 2 marker bytes, the 2 length bytes, the 12-byte marker and the 2 numbering
      // bytes.
      chunk.at = pos + 4 + kIccMarkerSize + 2;
      chunk.length = body_size - kIccMarkerSize - 2;
      if (chunk.length == 0) return Fail(why, "a chunk of the colour profile is empty");
      total += chunk.length;
      // The total is checked after each chunk, so a huge profile is refused before everything is
      // read.
      if (total > kMaxIccProfileBytes)
        return Fail(why, "the colour profile is larger than the " + std::to_string(kMaxIccProfileBytes) +
                             " bytes a profile may have");
    }
    pos += 2 + length;
  }
  // No ICC segment was found, so why is left untouched; RestoreJpegIccProfile reads an empty
  // reason as no profile at all.
  if (declared_count == 0) return false;
  for (const Chunk& chunk : chunks)
    if (chunk.length == 0) return Fail(why, "chunks of the colour profile are missing");
  profile.reserve(total);
  // Chunks are joined in number order, whatever order they appeared in the file.
  for (const Chunk& chunk : chunks) profile.insert(profile.end(), data + chunk.at, data + chunk.at + chunk.length);
  if (!IsSoundIccProfile(profile.data(), profile.size(), why)) {
    profile.clear();
    return false;
  }
  return true;
}

bool RestoreJpegIccProfile(FIBITMAP* bitmap, const uint8_t* data, size_t size, std::string* why) {
  if (bitmap == nullptr) return false;
  std::vector<uint8_t> profile;
  std::string reason;
  if (ReadJpegIccProfile(data, size, profile, &reason)) {
    FreeImage_CreateICCProfile(bitmap, profile.data(), static_cast<long>(profile.size()));
    // Nothing was removed, so this is false even though a profile was set.
    return false;
  }
  // Clears whatever the loader attached, both when the file has no profile and when its profile is
  // damaged.
  FreeImage_DestroyICCProfile(bitmap);
  if (reason.empty()) return false;  // no profile in the file
  if (why != nullptr) *why = "colour profile left out: " + reason;
  return true;
}

bool IsSoundIccProfile(const void* data, size_t size, std::string* why) {
  if (data == nullptr || size == 0) return Fail(why, "no profile data");
  if (size > kMaxIccProfileBytes)
    return Fail(why, "the colour profile has " + std::to_string(size) + " bytes, more than the " +
                         std::to_string(kMaxIccProfileBytes) + " a profile may have");
  if (size < kHeaderSize) return Fail(why, "the colour profile is shorter than its header");
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The "acsp" signature sits at byte 36 of the header.
  if (std::memcmp(bytes + 36, "acsp", 4) != 0) return Fail(why, "the colour profile has no profile signature");
  const uint32_t declared = ReadBigEndian32(bytes);
  if (declared > size)
    return Fail(why, "the colour profile claims " + std::to_string(declared) + " bytes but holds " +
                         std::to_string(size));
  if (declared < kHeaderSize) return Fail(why, "the colour profile claims less than its own header");
  // The tag count occupies bytes 128 to 131, so the declared size must reach at least 132.
  if (declared < kHeaderSize + 4) return Fail(why, "the colour profile has no room for its tag count");
  // The tag table: a count, then 12 bytes a tag (signature, offset, size), all of it
  // inside the declared size, and every tag's data too. 64-bit sums: an offset and a
  // size near 2^32 must not wrap round into range.
  const uint64_t tags = ReadBigEndian32(bytes + kHeaderSize);
  // Example: declared 200 allows (200 - 132) / 12 = 5 tags, whose entries end at byte 192. Since
  // declared <= size, every entry read below lies inside the data.
  if (tags > (declared - kHeaderSize - 4) / 12)
    return Fail(why, "the colour profile's table of " + std::to_string(tags) + " tags runs past its " +
                         std::to_string(declared) + " bytes");
  const uint8_t* entry = bytes + kHeaderSize + 4;
  for (uint64_t i = 0; i < tags; ++i, entry += 12) {
    const uint64_t offset = ReadBigEndian32(entry + 4);
    const uint64_t length = ReadBigEndian32(entry + 8);
    if (offset + length > declared)
      return Fail(why, "tag " + std::to_string(i + 1) + " of the colour profile runs past its " +
                           std::to_string(declared) + " bytes");
  }
  return true;
}

std::string IccColourSpace(const void* data, size_t size) {
  if (data == nullptr || size < kHeaderSize) return {};
  // Bytes 16 to 19 of the header hold the data colour space signature.
  return std::string(static_cast<const char*>(data) + 16, 4);
}

bool IsMatrixIccProfile(const void* data, size_t size, std::string* why) {
  if (!IsSoundIccProfile(data, size, why)) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const std::string space = IccColourSpace(data, size);
  if (space != "RGB " && space != "GRAY")
    return Fail(why, "a colour profile of the colour space \"" + space + "\" has no tone curves and matrix");
  // Bytes 20 to 23 hold the profile connection space.
  if (std::memcmp(bytes + 20, "XYZ ", 4) != 0)
    return Fail(why, "the colour profile's connection space is not XYZ");
  static constexpr const char* kRgbTags[] = {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"};
  static constexpr const char* kGreyTags[] = {"kTRC"};
  const std::span<const char* const> needed = space == "GRAY" ? std::span<const char* const>(kGreyTags)
                                                              : std::span<const char* const>(kRgbTags);
  const uint32_t tags = ReadBigEndian32(bytes + kHeaderSize);  // checked to fit by IsSoundIccProfile
  for (const char* tag : needed) {
    bool found = false;
    // A linear search of the tag table for each required signature; the table is bounded by the
    // soundness check.
    for (uint32_t i = 0; i < tags && !found; ++i) found = std::memcmp(bytes + kHeaderSize + 4 + 12 * size_t{i}, tag, 4) == 0;
    if (!found) return Fail(why, std::string("the colour profile has no ") + tag + " tag (it is not built of tone curves and a matrix)");
  }
  return true;
}

void KeepIccProfile(FIBITMAP* from, FIBITMAP* to) {
  if (from == nullptr || to == nullptr || from == to) return;
  const FIICCPROFILE* profile = FreeImage_GetICCProfile(from);
  if (profile == nullptr || profile->data == nullptr || profile->size == 0) return;
  // An unsound profile is not copied, so the new bitmap stays without one.
  if (!IsSoundIccProfile(profile->data, profile->size)) return;
  FreeImage_CreateICCProfile(to, profile->data, static_cast<long>(profile->size));
}

bool DropUnfittingIccProfile(FIBITMAP* bitmap, std::string* why) {
  if (bitmap == nullptr) return false;
  const FIICCPROFILE* profile = FreeImage_GetICCProfile(bitmap);
  if (profile == nullptr || profile->data == nullptr || profile->size == 0) return false;
  std::string reason;
  if (IsSoundIccProfile(profile->data, profile->size, &reason)) {
    const std::string space = IccColourSpace(profile->data, profile->size);
    const bool grey = HasGreyPixels(bitmap);
    // A sound profile whose space matches the pixels is kept.
    if ((grey && space == "GRAY") || (!grey && space == "RGB ")) return false;
    reason = "a colour profile of the colour space \"" + space + "\" does not describe " +
             (grey ? "grey" : "RGB") + " pixels";
  }
  // Reached both for an unsound profile (reason from IsSoundIccProfile) and for a mismatched
  // colour space.
  FreeImage_DestroyICCProfile(bitmap);
  if (why != nullptr) *why = reason;
  return true;
}

}  // namespace pictavon
