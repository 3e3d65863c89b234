#include "engine/tiff_exif.h"

#include <string>
#include <vector>

#include "engine/bitmap.h"

namespace pictavon {

namespace {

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

}  // namespace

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
    if (key != nullptr && IsExifSubDirectoryTag(FreeImage_GetTagID(tag))) keys.emplace_back(key);
  } while (FreeImage_FindNextMetadata(search.get(), &tag));

  for (const std::string& key : keys) {
    // A null tag removes the entry with this key.
    FreeImage_SetMetadata(FIMD_EXIF_MAIN, bitmap, key.c_str(), nullptr);
  }
  return static_cast<int32_t>(keys.size());
}

}  // namespace pictavon
