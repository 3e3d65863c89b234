/*
 * Loads a watermark picture in two steps. The first reads the file's bytes through a regular-file
 * descriptor, capped at kMaxWatermarkFileBytes. The second tells PNG, BMP and JPEG apart by their
 * leading bytes. PNG and BMP headers are checked by hand here before FreeImage decodes them from a
 * memory stream, while a JPEG is loaded again from its path by the inputs' loader. The decoded
 * bitmap is brought to a standard type, then to 32 bits, then copied row by row, flipped, into a
 * RasterImage. DecodeWatermarkFile needs the bytes ReadWatermarkFile filled, and it empties them.
 */
#include "overlay/image_file.h"

#include <FreeImage.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/bitmap.h"
#include "engine/pipeline.h"
#include "platform/byte_order.h"
#include "platform/files.h"

namespace pictavon {

namespace {

// Stores the reason only when a receiver was given and always returns false, so a check can end
// with "return Fail(...)".
bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

// The same for callers that return an image: the result is an empty RasterImage.
RasterImage Refuse(std::string* why, const std::string& text) {
  Fail(why, text);
  return {};
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The || order matters: the product is formed only when both sides are within kMaxSide, so 64-bit
// values from 32-bit fields cannot overflow it.
bool SidesFit(int64_t width, int64_t height, std::string* why) {
  if (width < 1 || height < 1) return Fail(why, "the picture claims a side of 0 pixels");
  if (width > RasterImage::kMaxSide || height > RasterImage::kMaxSide || width * height > RasterImage::kMaxPixels)
    return Fail(why, "the picture claims " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels, more than a watermark may have");
  return true;
}

// Needs 33 bytes: the 8-byte signature, the chunk's 4-byte length and 4-byte type, 13 field bytes
// and a 4-byte CRC. The CRC's value is not checked.
bool CheckPng(const uint8_t* data, size_t size, std::string* why) {
  // The signature, then the IHDR chunk: length 13, type, 13 bytes, CRC.
  if (size < 8 + 8 + 13 + 4) return Fail(why, "the PNG file ends inside its header");
  const uint8_t* ihdr = data + 8;
  // IHDR must be the first chunk; the length is big-endian.
  if (LoadBig32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return Fail(why, "a PNG file without its header chunk");
  const uint8_t* fields = ihdr + 8;
  // The sides are unsigned 32-bit, widened to int64, so a width of 0x80000000 is refused as too
  // large rather than read as negative.
  if (!SidesFit(LoadBig32(fields), LoadBig32(fields + 4), why)) return false;
  const int depth = fields[8];
  const int colour_type = fields[9];
  bool depth_ok = false;
  switch (colour_type) {
    case 0:  // grey
      depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
      break;
    case 3:  // palette
      depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8;
      break;
    case 2:  // colour
    case 4:  // grey and alpha
    case 6:  // colour and alpha
      depth_ok = depth == 8 || depth == 16;
      break;
    default:
      return Fail(why, "a PNG colour type that does not exist");
  }
  if (!depth_ok) return Fail(why, "a PNG bit depth that its colour type does not allow");
  // Bytes 10 and 11 (compression, filter) must be 0; interlace byte 12 may be 0 or 1.
  if (fields[10] != 0 || fields[11] != 0 || fields[12] > 1)
    return Fail(why, "a PNG compression, filter or interlace method that does not exist");
  return true;
}

// Needs at least 26 bytes: the 14-byte file header plus the smallest (12-byte) information header.
bool CheckBmp(const uint8_t* data, size_t size, std::string* why) {
  // File header (14 bytes), then an information header whose size names its layout.
  if (size < 14 + 12) return Fail(why, "the BMP file ends inside its header");
  const uint64_t pixel_offset = LoadLittle32(data + 10);
  const uint32_t info_size = LoadLittle32(data + 14);
  const uint8_t* info = data + 14;
  // A 12-byte core header stores unsigned 16-bit sides and has no compression or palette-count
  // fields; the other accepted sizes share the 40-byte layout.
  const bool core = info_size == 12;
  if (!core && info_size != 40 && info_size != 52 && info_size != 56 && info_size != 108 && info_size != 124)
    return Fail(why, "a BMP header of unknown size " + std::to_string(info_size));
  if (size < 14 + uint64_t{info_size}) return Fail(why, "the BMP file ends inside its header");

  int64_t width = 0;
  int64_t height = 0;
  uint16_t planes = 0;
  uint16_t bits = 0;
  uint32_t compression = 0;
  uint32_t colours_used = 0;
  if (core) {
    width = LoadLittle16(info + 4);
    height = LoadLittle16(info + 6);
    planes = LoadLittle16(info + 8);
    bits = LoadLittle16(info + 10);
  } else {
    // Read as signed 32-bit so a negative height marks top-down rows; negating it as int64 cannot
    // overflow, even for INT32_MIN.
    width = static_cast<int32_t>(LoadLittle32(info + 4));
    height = static_cast<int32_t>(LoadLittle32(info + 8));
    planes = LoadLittle16(info + 12);
    bits = LoadLittle16(info + 14);
    compression = LoadLittle32(info + 16);
    colours_used = LoadLittle32(info + 32);
  }
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (!SidesFit(width, height, why)) return false;
  if (planes != 1) return Fail(why, "a BMP with " + std::to_string(planes) + " planes");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Fail(why, "a BMP bit count of " + std::to_string(bits));

  // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields; run-length data is stored bottom-up only.
  const bool compression_ok = compression == 0 || (compression == 1 && bits == 8 && !top_down) ||
                              (compression == 2 && bits == 4 && !top_down) ||
                              (compression == 3 && (bits == 16 || bits == 32));
  if (!compression_ok)
    return Fail(why, "a BMP compression of " + std::to_string(compression) + " at " + std::to_string(bits) + " bits");

  // Up to 8 bits the palette may hold 2^bits entries, e.g. 16 for 4 bits; deeper pictures may list
  // up to 256.
  const uint64_t palette_limit = bits <= 8 ? uint64_t{1} << bits : 256;
  if (colours_used > palette_limit) return Fail(why, "a BMP palette of " + std::to_string(colours_used) + " colours");
  // A count of 0 means a full palette at up to 8 bits and none above. For example, an 8-bit core
  // BMP with count 0 needs 256 × 3 = 768 palette bytes.
  const uint64_t palette_entries = colours_used != 0 ? colours_used : (bits <= 8 ? palette_limit : 0);
  // With a 40-byte header, bit-field data is followed by three 4-byte masks; the larger headers
  // hold them inside.
  const uint64_t masks = compression == 3 && info_size == 40 ? 12 : 0;
  const uint64_t headers_end = 14 + uint64_t{info_size} + masks + palette_entries * (core ? 3 : 4);
  // The pixel offset is checked only against the headers and masks, not the palette; the palette's
  // end is checked against the file size on its own.
  if (pixel_offset < 14 + uint64_t{info_size} + masks || pixel_offset > size)
    return Fail(why, "BMP pixel data outside the file");
  if (headers_end > size) return Fail(why, "the BMP file ends inside its palette");
  if (compression == 0 || compression == 3) {
    // Rows are padded to 4 bytes: 10 pixels at 24 bits give (240 + 31) / 32 × 4 = 32 bytes.
    // Run-length data has no fixed size, so only plain and bit-field pictures are measured.
    const uint64_t row_bytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    if (row_bytes * static_cast<uint64_t>(height) > size - pixel_offset)
      return Fail(why, "the BMP file ends inside its pixel data");
  }
  return true;
}

// The file's bytes, read only when it is a regular file of a size a watermark may have.
bool ReadWatermarkBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string* why) {
  std::string reason;
  const FileDescriptor file = OpenRegularFile(path, &reason);
  if (!file.valid()) return Fail(why, reason);
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return Fail(why, std::string("cannot read the file: ") + std::strerror(errno));
  // Checked before the buffer is sized, so no allocation is made for an oversized file.
  if (st.st_size > kMaxWatermarkFileBytes) return Fail(why, "the file is larger than a watermark may be");
  try {
    bytes.resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return Fail(why, "no memory to read the file");
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = read(file.get(), bytes.data() + done, bytes.size() - done);
    // A read cut short by a signal is retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(why, std::string("cannot read the file: ") + std::strerror(errno));
    if (got == 0) break;  // the file became shorter meanwhile
    done += static_cast<size_t>(got);
  }
  // Trims the buffer to the bytes actually read.
  bytes.resize(done);
  return true;
}

}  // namespace

// Only signatures are compared: eight PNG bytes, "BM", or a JPEG start-of-image followed by a
// marker byte.
WatermarkFormat IdentifyWatermarkFormat(const uint8_t* data, size_t size) {
  if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return WatermarkFormat::kPng;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return WatermarkFormat::kBmp;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return WatermarkFormat::kJpeg;
  return WatermarkFormat::kUnknown;
}

// JPEG and unknown formats both fail here; DecodeWatermarkFile handles JPEG before it calls this.
bool CheckWatermarkHeader(WatermarkFormat format, const uint8_t* data, size_t size, std::string* why) {
  switch (format) {
    case WatermarkFormat::kPng:
      return CheckPng(data, size, why);
    case WatermarkFormat::kBmp:
      return CheckBmp(data, size, why);
    default:
      return Fail(why, "not a PNG, BMP or JPEG file");
  }
}

bool ReadWatermarkFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* why) {
  return ReadWatermarkBytes(path, bytes, why);
}

RasterImage DecodeWatermarkFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* why) {
  const WatermarkFormat format = IdentifyWatermarkFormat(bytes.data(), bytes.size());
  Bitmap loaded;
  if (format == WatermarkFormat::kJpeg) {
    // A JPEG goes through the loader of the inputs, with every guard that applies to them.
    bytes = {};
    loaded = LoadJpeg(path, RasterImage::kMaxPixels);
  } else {
    if (!CheckWatermarkHeader(format, bytes.data(), bytes.size(), why)) return {};
    // FreeImage reads memory streams without writing to them.
    MemoryStream stream(FreeImage_OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size())));
    if (!stream) return Refuse(why, "no memory to read the file");
    loaded.reset(FreeImage_LoadFromMemory(format == WatermarkFormat::kPng ? FIF_PNG : FIF_BMP, stream.get(), 0));
  }
  bytes = {};
  if (!loaded) return Refuse(why, "the picture cannot be decoded");
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(loaded.get());
  // Read from the decoded bitmap before conversion, because after ConvertTo32Bits every picture
  // has four channels.
  const bool has_alpha = FreeImage_GetColorType(loaded.get()) == FIC_RGBALPHA;
  const auto source_bpp = static_cast<int32_t>(FreeImage_GetBPP(loaded.get()));

  Bitmap standard;
  // Types other than 8-bit-based, RGB16 and RGBA16 are scaled to a standard type first;
  // ConvertTo32Bits takes those three directly.
  if (type != FIT_BITMAP && type != FIT_RGB16 && type != FIT_RGBA16) {
    standard.reset(FreeImage_ConvertToStandardType(loaded.get(), TRUE));
    if (!standard) return Refuse(why, "the picture cannot be converted");
  }
  // Palette transparency becomes per-pixel alpha here.
  Bitmap rgba(FreeImage_ConvertTo32Bits(standard ? standard.get() : loaded.get()));
  if (!rgba) return Refuse(why, "no memory for the picture");
  // Frees the intermediate bitmaps before the raster image is allocated, lowering peak memory.
  standard.reset();
  loaded.reset();

  const auto width = static_cast<int32_t>(FreeImage_GetWidth(rgba.get()));
  const auto height = static_cast<int32_t>(FreeImage_GetHeight(rgba.get()));
  RasterImage image = RasterImage::Create(width, height);
  if (!image) return Refuse(why, "no memory for the picture");
  // FreeImage's 32-bit rows are bottom-up, bytes blue, green, red, alpha: the stored
  // pixel words of a raster image.
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(image.Row(y), FreeImage_GetScanLine(rgba.get(), height - 1 - y), static_cast<size_t>(width) * 4);
  image.set_source_bpp(has_alpha ? 32 : source_bpp);
  return image;
}

// A missing path, a FIFO or an oversized file stops in the read step, before any decoding.
RasterImage LoadRasterImageFile(const std::string& path, std::string* why) {
  std::vector<uint8_t> bytes;
  if (!ReadWatermarkBytes(path, bytes, why)) return {};
  return DecodeWatermarkFile(path, bytes, why);
}

}  // namespace pictavon
