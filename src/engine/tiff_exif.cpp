/*
 * Works on FreeImage's metadata models and on the bytes of an encoded TIFF file. IptcBlockOf walks
 * the bitmap's IPTC model and turns it into IIM datasets, with the record version placed first.
 * CompleteTiffIptc then takes such a block once the encoded file exists, appends it through the
 * file's memory stream and rewrites the main directory's IPTC entry to point at it. The two share
 * only the block. IsExifSubDirectoryTag tests an id against the range table, and
 * DropExifSubDirectoryTagsFromMain uses it to strip matching tags from the main EXIF model.
 */
#include "engine/tiff_exif.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/bitmap.h"
#include "platform/byte_order.h"

namespace pictavon {

namespace {

// An inclusive range of tag ids; a single tag has first equal to last.
struct TagRange {
  uint16_t first;
  uint16_t last;
};

// The tags of the Exif sub-directory (Exif 2.32), as ranges of ids. FreeImage's TIFF
// writer crashes on every one of them that its tag tables know; the rest are dropped
// too, since they describe the photograph, not the TIFF's own layout.
constexpr TagRange kExifSubDirectory[] = {
    {0x829A, 0x829A}, {0x829D, 0x829D},  // ExposureTime, FNumber
    {0x8822, 0x8822}, {0x8824, 0x8824},  // ExposureProgram, SpectralSensitivity
    {0x8827, 0x8828},                    // ISOSpeedRatings, OECF
    {0x8830, 0x8835},                    // SensitivityType ... ISOSpeedLatitudezzz
    {0x9000, 0x9000},                    // ExifVersion
    {0x9003, 0x9004},                    // DateTimeOriginal, DateTimeDigitized
    {0x9010, 0x9012},                    // OffsetTime, OffsetTimeOriginal, OffsetTimeDigitized
    {0x9101, 0x9102},                    // ComponentsConfiguration, CompressedBitsPerPixel
    {0x9201, 0x920A},                    // ShutterSpeedValue ... FocalLength
    {0x9214, 0x9214},                    // SubjectArea
    {0x927C, 0x927C},                    // MakerNote
    {0x9286, 0x9286},                    // UserComment
    {0x9290, 0x9292},                    // SubSecTime, SubSecTimeOriginal, SubSecTimeDigitized
    {0x9400, 0x9405},                    // Temperature ... CameraElevationAngle
    {0xA000, 0xA005},                    // FlashpixVersion ... InteroperabilityIFD pointer
    {0xA20B, 0xA20C},                    // FlashEnergy, SpatialFrequencyResponse
    {0xA20E, 0xA210},                    // FocalPlaneXResolution ... FocalPlaneResolutionUnit
    {0xA214, 0xA215},                    // SubjectLocation, ExposureIndex
    {0xA217, 0xA217},                    // SensingMethod
    {0xA300, 0xA302},                    // FileSource, SceneType, CFAPattern
    {0xA401, 0xA40C},                    // CustomRendered ... SubjectDistanceRange
    {0xA420, 0xA420},                    // ImageUniqueID
    {0xA430, 0xA435},                    // CameraOwnerName ... LensSerialNumber
    {0xA460, 0xA462},                    // CompositeImage ... SourceExposureTimesOfCompositeImage
    {0xA500, 0xA500},                    // Gamma
};

constexpr uint16_t kTagIptc = 33723;
// TIFF field type UNDEFINED: items of one byte each, so its count is the length in bytes.
constexpr uint16_t kTypeUndefined = 7;
// Dataset numbers within IIM record 2, the application record.
constexpr uint8_t kDatasetRecordVersion = 0;
constexpr uint8_t kDatasetUrgency = 10;
constexpr uint8_t kDatasetSupplementalCategories = 20;
constexpr uint8_t kDatasetKeywords = 25;

// Writes one IIM dataset: the 0x1C marker, the record and dataset numbers, a two-byte big-endian
// length, then the value. A length of 300 gives the bytes 0x01 0x2C. Callers keep length at most
// kMaxIptcValueBytes, so it fits the two bytes.
void AppendDataset(std::vector<uint8_t>& block, uint8_t record, uint8_t dataset, const char* value, size_t length) {
  block.insert(block.end(), {0x1C, record, dataset, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)});
  block.insert(block.end(), value, value + length);
}

}  // namespace

std::vector<uint8_t> IptcBlockOf(FIBITMAP* bitmap, std::vector<std::string>* left_out) {
  std::vector<uint8_t> block;
  // FreeImage hands out a tag from past the end of a model that exists but holds none.
  if (bitmap == nullptr || FreeImage_GetMetadataCount(FIMD_IPTC, bitmap) == 0) return block;
  // Record version written when the model holds none of its own.
  uint16_t version = 4;
  std::vector<uint8_t> datasets;
  FITAG* tag = nullptr;
  // When the search yields no handle there is no first tag to walk.
  const MetadataSearch search(FreeImage_FindFirstMetadata(FIMD_IPTC, bitmap, &tag));
  if (!search) return block;
  do {
    const uint16_t id = FreeImage_GetTagID(tag);
    // The id's high byte is the IIM record, and a zero high byte is taken as record 2. So ids
    // 0x0219 and 0x0019 both give record 2, dataset 25 (keywords).
    const uint8_t record = static_cast<uint8_t>(id >> 8) != 0 ? static_cast<uint8_t>(id >> 8) : 2;
    const auto dataset = static_cast<uint8_t>(id & 0xFF);
    const void* value = FreeImage_GetTagValue(tag);
    const char* key = FreeImage_GetTagKey(tag) != nullptr ? FreeImage_GetTagKey(tag) : "?";
    // In a do-while, continue jumps to the loop condition, so a skipped tag still advances the
    // search.
    if (value == nullptr) continue;
    // The model's version is not copied where it stands. It is remembered and written once, ahead
    // of every other dataset.
    if (record == 2 && dataset == kDatasetRecordVersion) {
      // Only a single short is taken as the version; any other form keeps 4.
      if ((FreeImage_GetTagType(tag) == FIDT_SSHORT || FreeImage_GetTagType(tag) == FIDT_SHORT) &&
          FreeImage_GetTagCount(tag) == 1)
        version = *static_cast<const uint16_t*>(value);
      continue;
    }
    if (FreeImage_GetTagType(tag) != FIDT_ASCII) {
      if (left_out != nullptr) left_out->push_back("IPTC value " + std::string(key) + " left out: it is not text");
      continue;
    }
    const auto* text = static_cast<const char*>(value);
    // The text ends at its first NUL or at the tag's length, whichever comes first, so a
    // terminating NUL is never written into a dataset.
    const std::string_view whole(text, strnlen(text, FreeImage_GetTagLength(tag)));
    std::vector<std::string_view> parts;
    // Each ';'-separated piece becomes its own dataset: "sea;sky" gives two datasets of 3 bytes
    // each. An empty piece, such as the one after a trailing ';', is kept as an empty dataset.
    if (record == 2 && (dataset == kDatasetKeywords || dataset == kDatasetSupplementalCategories)) {
      for (size_t from = 0;;) {
        const size_t semicolon = whole.find(';', from);
        parts.push_back(whole.substr(from, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - from));
        if (semicolon == std::string_view::npos) break;
        from = semicolon + 1;
      }
    } else if (record == 2 && dataset == kDatasetUrgency) {
      // An empty urgency value gives an empty dataset.
      parts.push_back(whole.substr(0, 1));
    } else {
      parts.push_back(whole);
    }
    for (const std::string_view part : parts) {
      // Each piece is checked on its own, so one overlong keyword drops only that keyword.
      if (part.size() > kMaxIptcValueBytes) {
        if (left_out != nullptr)
          left_out->push_back("IPTC value " + std::string(key) + " left out: " + std::to_string(part.size()) +
                              " bytes, more than the " + std::to_string(kMaxIptcValueBytes) + " a value may have");
        continue;
      }
      AppendDataset(datasets, record, dataset, part.data(), part.size());
    }
  } while (FreeImage_FindNextMetadata(search.get(), &tag));
  // With nothing but the version there is nothing to write, and the empty block tells callers so.
  if (datasets.empty()) return block;
  // The version is stored big-endian, as IIM numbers are: 4 becomes the bytes 0x00 0x04.
  const char version_bytes[2] = {static_cast<char>(version >> 8), static_cast<char>(version & 0xFF)};
  AppendDataset(block, 2, kDatasetRecordVersion, version_bytes, 2);
  block.insert(block.end(), datasets.begin(), datasets.end());
  return block;
}

bool CompleteTiffIptc(EncodedImage& encoded, const std::vector<uint8_t>& block, std::string* why) {
  const auto fail = [why](const char* text) {
    if (why != nullptr) *why = text;
    return false;
  };
  uint8_t* data = encoded.data;
  const size_t size = encoded.size;
  // The entry stores the block's offset and length as 32-bit values. The bound keeps the file, up
  // to 3 padding bytes and the block within 0xFFFFFFFF. An empty block is refused.
  if (data == nullptr || size < 8 || block.empty() || block.size() > 0xFFFFFFFFu - size - 3)
    return fail("the TIFF file cannot be read");
  // "II" marks a little-endian file and "MM" a big-endian one.
  bool little = true;
  if (data[0] == 'M' && data[1] == 'M') {
    little = false;
  } else if (data[0] != 'I' || data[1] != 'I') {
    return fail("the TIFF file has no byte order");
  }
  // 42 marks classic TIFF with 32-bit offsets; any other value, such as BigTIFF's 43, is refused.
  if (Load16(data + 2, little) != 42) return fail("the TIFF file is not a classic TIFF file");
  const uint32_t ifd = Load32(data + 4, little);
  // A directory starts with a two-byte entry count, so at least 2 bytes must remain past its
  // offset.
  if (ifd > size || size - ifd < 2) return fail("the TIFF file's main directory lies outside it");
  const uint16_t count = Load16(data + ifd, little);
  // Dividing instead of multiplying cannot overflow. With 100 bytes after the count, 8 entries of
  // 12 bytes fit, so a count of 9 fails.
  if ((size - ifd - 2) / 12 < count) return fail("the TIFF file's main directory runs past its end");
  size_t entry = 0;
  // An entry lies at least 2 bytes past its directory's start, so 0 can mean not found. The first
  // matching entry wins.
  for (uint16_t i = 0; i < count && entry == 0; ++i)
    if (Load16(data + ifd + 2 + 12 * size_t{i}, little) == kTagIptc) entry = ifd + 2 + 12 * size_t{i};
  if (entry == 0) return fail("the TIFF file has no IPTC entry");

  // Rounds size up to a multiple of 4. A 1001-byte file gets 3 zero bytes and its block at 1004; a
  // 1000-byte file gets no padding.
  const size_t at = (size + 3) & ~size_t{3};
  const uint8_t padding[3] = {0, 0, 0};
  FIMEMORY* stream = encoded.stream.get();
  // Writing at SEEK_END leaves the encoded bytes as they are. The stream must hold exactly the
  // encoded file for the size check below to pass.
  if (stream == nullptr || !FreeImage_SeekMemory(stream, 0, SEEK_END) ||
      FreeImage_WriteMemory(padding, 1, static_cast<unsigned>(at - size), stream) != at - size ||
      FreeImage_WriteMemory(block.data(), 1, static_cast<unsigned>(block.size()), stream) != block.size())
    return fail("out of memory");
  BYTE* grown = nullptr;
  DWORD grown_size = 0;
  // The size check confirms the stream holds the file, its padding and the block and nothing more.
  // The entry is then patched in the buffer acquired after the writes.
  if (!FreeImage_AcquireMemory(stream, &grown, &grown_size) || grown_size != at + block.size())
    return fail("out of memory");
  encoded.data = grown;
  encoded.size = grown_size;
  // An entry's type, count and offset sit at bytes 2, 4 and 8 of its 12. The count is in bytes,
  // matching UNDEFINED's one-byte items.
  Store16(grown + entry + 2, kTypeUndefined, little);
  Store32(grown + entry + 4, static_cast<uint32_t>(block.size()), little);
  Store32(grown + entry + 8, static_cast<uint32_t>(at), little);
  return true;
}

// Ranges are inclusive at both ends: 0x9201 to 0x920A covers ten ids.
bool IsExifSubDirectoryTag(uint16_t id) {
  for (const TagRange& range : kExifSubDirectory) {
    if (id >= range.first && id <= range.last) return true;
  }
  return false;
}

int32_t DropExifSubDirectoryTagsFromMain(FIBITMAP* bitmap) {
  // FreeImage hands out a tag from past the end of a model that exists but holds none
  // (which is what removing every tag of a model leaves).
  if (bitmap == nullptr || FreeImage_GetMetadataCount(FIMD_EXIF_MAIN, bitmap) == 0) return 0;
  // Collect the keys first: the model must not change while it is being walked.
  std::vector<std::string> keys;
  FITAG* tag = nullptr;
  const MetadataSearch search(FreeImage_FindFirstMetadata(FIMD_EXIF_MAIN, bitmap, &tag));
  if (!search) return 0;
  do {
    const char* key = FreeImage_GetTagKey(tag);
    // Tags without a key are kept, since removal goes by key.
    if (key != nullptr && IsExifSubDirectoryTag(FreeImage_GetTagID(tag))) keys.emplace_back(key);
  } while (FreeImage_FindNextMetadata(search.get(), &tag));

  for (const std::string& key : keys) {
    // A null tag removes the entry with this key.
    FreeImage_SetMetadata(FIMD_EXIF_MAIN, bitmap, key.c_str(), nullptr);
  }
  return static_cast<int32_t>(keys.size());
}

}  // namespace pictavon
