#include "engine/encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "engine/devil_writer.h"
#include "engine/formats.h"
#include "engine/ico_writer.h"
#include "engine/jxr_writer.h"
#include "engine/tiff_exif.h"

namespace pictavon {

namespace {

// Where FreeImage's own BMP writer puts the pixels of an 8-bit bitmap: file header,
// info header and a colour table of 256 entries.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Get32(const uint8_t* data) {
  return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
         static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

int32_t JpegChromaFlag(int32_t chroma) {
  switch (chroma) {
    case 0: return JPEG_SUBSAMPLING_444;
    case 1: return JPEG_SUBSAMPLING_422;
    case 2: return JPEG_SUBSAMPLING_420;
    case 3: return JPEG_SUBSAMPLING_411;
    default: return 0;
  }
}

int32_t JpegSaveAsFlag(int32_t save_as) {
  switch (save_as) {
    case 1: return JPEG_BASELINE;
    case 2: return JPEG_OPTIMIZE;
    case 3: return JPEG_PROGRESSIVE;
    default: return 0;
  }
}

int32_t PngCompressionFlag(int32_t compression) {
  switch (compression) {
    case 0: return PNG_Z_NO_COMPRESSION;
    case 1: return PNG_Z_BEST_SPEED;
    case 2: return PNG_Z_DEFAULT_COMPRESSION;
    case 3: return PNG_Z_BEST_COMPRESSION;
    default: return 0;
  }
}

int32_t TiffCompressionFlag(int32_t compression) {
  switch (compression) {
    case 0: return TIFF_NONE;
    case 1: return TIFF_CCITTFAX3;
    case 2: return TIFF_CCITTFAX4;
    case 3: return TIFF_PACKBITS;
    case 4: return TIFF_DEFLATE;
    case 5: return TIFF_ADOBE_DEFLATE;
    case 6: return TIFF_LZW;
    case 7: return TIFF_JPEG;
    case 8: return TIFF_LOGLUV;
    default: return 0;
  }
}

int32_t ExrCompressionFlag(int32_t compression) {
  switch (compression) {
    case 0: return EXR_NONE;
    case 1: return EXR_ZIP;
    case 2: return EXR_PIZ;
    case 3: return EXR_PXR24;
    case 4: return EXR_B44;
    default: return 0;
  }
}

// Replaces bitmap by the result of convert(bitmap); the old bitmap goes either way.
template <typename Convert>
void ConvertInPlace(Bitmap& bitmap, Convert convert) {
  if (!bitmap) return;
  Bitmap next(convert(bitmap.get()));
  bitmap = std::move(next);
}

bool WriteBytes(const std::vector<uint8_t>& bytes, const std::string& temp_path, SaveError* err) {
  return WriteTempFile(bytes.data(), bytes.size(), temp_path, err);
}

// Held while a writer that is not safe to run twice at once encodes.
std::unique_lock<std::mutex> EncoderTurn(std::string_view ext) {
  static std::mutex lock;
  const FormatEntry* format = FindFormat(ext);
  if (format != nullptr && format->one_at_a_time) return std::unique_lock<std::mutex>(lock);
  return std::unique_lock<std::mutex>();
}

bool SaveWithFreeImage(FIBITMAP* bitmap, const ConversionState& state, const std::string& temp_path,
                       SaveError* err) {
  const auto format = static_cast<FREE_IMAGE_FORMAT>(state.format_id);
  std::unique_lock<std::mutex> turn = EncoderTurn(state.output_extension);
  if (format == FIF_TIFF) DropExifSubDirectoryTagsFromMain(bitmap);
  // The WebP format stores each side in 14 bits; the encoder refuses more without
  // saying why.
  constexpr unsigned kWebpMaxSide = 16383;
  if (format == FIF_WEBP && (FreeImage_GetWidth(bitmap) > kWebpMaxSide || FreeImage_GetHeight(bitmap) > kWebpMaxSide)) {
    SetSaveError(err, 0,
                 "WebP pictures can be at most " + std::to_string(kWebpMaxSide) + " pixels a side; this one is " +
                     std::to_string(FreeImage_GetWidth(bitmap)) + " x " + std::to_string(FreeImage_GetHeight(bitmap)));
    return false;
  }
  EncodedImage encoded;
  if (!EncodeToMemory(bitmap, format, state.save_flags, encoded)) {
    SetSaveError(err, 0, "FreeImage could not encode the picture as " + state.output_extension);
    return false;
  }
  return WriteTempFile(encoded.data, encoded.size, temp_path, err);
}

bool SaveIco(FIBITMAP* bitmap, const std::string& temp_path, SaveError* err) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!EncodeIco(bitmap, bytes, &why)) {
    SetSaveError(err, 0, "Cannot encode the picture as ico: " + why);
    return false;
  }
  return WriteBytes(bytes, temp_path, err);
}

bool SaveJxr(FIBITMAP* bitmap, const std::string& temp_path, SaveError* err) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!EncodeJxr(bitmap, bytes, &why) || bytes.empty()) {
    SetSaveError(err, 0, "Cannot encode the picture as jxr: " + why);
    return false;
  }
  return WriteBytes(bytes, temp_path, err);
}

}  // namespace

int32_t BuildSaveFlags(std::string_view ext, const Settings& settings) {
  if (ext == "bmp") return settings.bmp_compression == 1 ? BMP_SAVE_RLE : 0;
  if (ext == "exr") return ExrCompressionFlag(settings.exr_compression);
  if (ext == "jpg") {
    return settings.jpg_quality | JpegChromaFlag(settings.jpg_chroma) |
           JpegSaveAsFlag(settings.jpg_save_as);
  }
  if (ext == "jxr") return JXR_LOSSLESS;
  if (ext == "png") {
    return PngCompressionFlag(settings.png_compression) |
           (settings.png_interlaced != 0 ? PNG_INTERLACED : 0);
  }
  if (ext == "tga") return settings.tga_compression == 1 ? TARGA_SAVE_RLE : 0;
  if (ext == "tiff") {
    return TiffCompressionFlag(settings.tiff_compression) |
           (settings.tiff_color_model == 1 ? TIFF_CMYK : 0);
  }
  if (ext == "webp") return WEBP_LOSSLESS;
  return 0;
}

int32_t ChooseAutoBitDepth(std::string_view ext, int32_t source_bpp) {
  const FormatEntry* format = FindFormat(ext);
  if (format == nullptr) return 0;
  int32_t last = 0;
  std::string_view list = format->bit_depths;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string entry(list.substr(0, comma));
    last = static_cast<int32_t>(std::strtol(entry.c_str(), nullptr, 10));
    if (last >= source_bpp) return last;
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return last;
}

Bitmap ConvertBitDepth(Bitmap bitmap, ConversionState& state) {
  if (!bitmap) return bitmap;
  if (state.auto_bpp) state.target_bpp = ChooseAutoBitDepth(state.output_extension, state.source_bpp);
  const int32_t target = state.target_bpp;
  if (static_cast<int32_t>(FreeImage_GetBPP(bitmap.get())) == target) return bitmap;

  const std::string& ext = state.output_extension;
  switch (target) {
    case 96:
      ConvertInPlace(bitmap, FreeImage_ConvertToRGBF);
      break;
    case 48:
      ConvertInPlace(bitmap, FreeImage_ConvertToRGB16);
      break;
    case 32:
      ConvertInPlace(bitmap, FreeImage_ConvertTo32Bits);
      break;
    case 24:
      ConvertInPlace(bitmap, FreeImage_ConvertTo24Bits);
      break;
    case 16:
      if (FreeImage_GetBPP(bitmap.get()) > 32) ConvertInPlace(bitmap, FreeImage_ConvertTo24Bits);
      // Icons and Targa files store 16-bit pixels as 5-5-5; the other formats as 5-6-5.
      if (ext == "ico" || ext == "tga") {
        ConvertInPlace(bitmap, FreeImage_ConvertTo16Bits555);
      } else {
        ConvertInPlace(bitmap, FreeImage_ConvertTo16Bits565);
      }
      break;
    case 8:
      if (ext == "j2k" || ext == "jp2" || ext == "jpg" || ext == "jxr") {
        ConvertInPlace(bitmap, FreeImage_ConvertTo8Bits);  // greyscale
      } else {
        if (FreeImage_GetBPP(bitmap.get()) != 24) ConvertInPlace(bitmap, FreeImage_ConvertTo24Bits);
        ConvertInPlace(bitmap, [](FIBITMAP* dib) {
          return FreeImage_ColorQuantizeEx(dib, FIQ_WUQUANT, 256, 0, nullptr);
        });
      }
      break;
    case 4:
      ConvertInPlace(bitmap, FreeImage_ConvertTo4Bits);
      break;
    case 1:
      ConvertInPlace(bitmap, [](FIBITMAP* dib) { return FreeImage_Dither(dib, FID_FS); });
      break;
    default:
      bitmap.reset();
      break;
  }
  return bitmap;
}

int32_t CountUsedPaletteEntries(FIBITMAP* bitmap) {
  if (bitmap == nullptr || FreeImage_GetBPP(bitmap) != 8) return 0;
  const unsigned width = FreeImage_GetWidth(bitmap);
  const unsigned height = FreeImage_GetHeight(bitmap);
  unsigned highest = 0;
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) highest = std::max<unsigned>(highest, row[x]);
  }
  return static_cast<int32_t>(highest) + 1;
}

bool EncodeBmpExactPalette(FIBITMAP* bitmap, int32_t save_flags, std::vector<uint8_t>& out,
                           SaveError* err) {
  out.clear();
  const RGBQUAD* palette = bitmap != nullptr ? FreeImage_GetPalette(bitmap) : nullptr;
  if (bitmap == nullptr || FreeImage_GetBPP(bitmap) != 8 || palette == nullptr) {
    SetSaveError(err, 0, "The exact colour table needs an 8-bit picture with a palette");
    return false;
  }
  EncodedImage encoded;
  std::unique_lock<std::mutex> turn = EncoderTurn("bmp");
  if (!EncodeToMemory(bitmap, FIF_BMP, save_flags, encoded) ||
      encoded.size < kFileHeaderSize + kInfoHeaderSize) {
    SetSaveError(err, 0, "FreeImage could not encode the picture as bmp");
    return false;
  }
  const BYTE* data = encoded.data;
  const size_t size = encoded.size;
  // The pixels start where FreeImage's own file header says: after its full colour table.
  const size_t pixel_offset = Get32(data + 10);
  const size_t colours = std::min<size_t>(FreeImage_GetColorsUsed(bitmap), 256);
  const size_t used = static_cast<size_t>(CountUsedPaletteEntries(bitmap));
  if (pixel_offset < kFileHeaderSize + kInfoHeaderSize || pixel_offset > size || used > colours) {
    SetSaveError(err, 0, "FreeImage wrote an unexpected bmp layout");
    return false;
  }
  const size_t pixel_bytes = size - pixel_offset;
  const size_t offset = kFileHeaderSize + kInfoHeaderSize + 4 * used;
  out.assign(offset + pixel_bytes, 0);

  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, static_cast<uint32_t>(out.size()));
  Put16(out, 6, 0);
  Put16(out, 8, 0);
  Put32(out, 10, static_cast<uint32_t>(offset));

  std::memcpy(out.data() + kFileHeaderSize, FreeImage_GetInfoHeader(bitmap), kInfoHeaderSize);
  const size_t info = kFileHeaderSize;
  Put32(out, info + 16, (save_flags & BMP_SAVE_RLE) != 0 ? 1 : 0);  // biCompression: RLE8 or none
  Put32(out, info + 20, static_cast<uint32_t>(pixel_bytes));         // biSizeImage
  Put32(out, info + 32, static_cast<uint32_t>(used));                // biClrUsed
  Put32(out, info + 36, static_cast<uint32_t>(used));                // biClrImportant

  std::memcpy(out.data() + kFileHeaderSize + kInfoHeaderSize, palette, 4 * used);
  std::memcpy(out.data() + offset, data + pixel_offset, pixel_bytes);
  return true;
}

bool SaveBmpExactPalette(FIBITMAP* bitmap, int32_t save_flags, const std::string& temp_path,
                         const std::string& path, SaveError* err) {
  std::vector<uint8_t> bytes;
  if (!EncodeBmpExactPalette(bitmap, save_flags, bytes, err)) return false;
  return WriteFileAtomically(bytes.data(), bytes.size(), temp_path, path, err);
}

bool WriteOutputTemp(Bitmap bitmap, const Settings& settings, const ConversionState& state,
                     const std::string& temp_path, SaveError* err) {
  if (!bitmap) {
    SetSaveError(err, 0, "No picture to save");
    return false;
  }
  const std::string& ext = state.output_extension;
  if (IsDevilFormat(ext)) return WriteWithDevil(bitmap.get(), state.format_id, temp_path, err);
  if (ext == "bmp" && state.target_bpp == 8 && settings.bmp_color_table == 1) {
    std::vector<uint8_t> bytes;
    return EncodeBmpExactPalette(bitmap.get(), state.save_flags, bytes, err) && WriteBytes(bytes, temp_path, err);
  }
  if (ext == "jxr") return SaveJxr(bitmap.get(), temp_path, err);
  if (ext == "ico" &&
      !FreeImageWritesIconSize(FreeImage_GetWidth(bitmap.get()), FreeImage_GetHeight(bitmap.get())))
    return SaveIco(bitmap.get(), temp_path, err);
  return SaveWithFreeImage(bitmap.get(), state, temp_path, err);
}

bool SaveOutputImage(Bitmap bitmap, const Settings& settings, const ConversionState& state,
                     SaveError* err) {
  if (bitmap && state.output_path.empty()) {
    SetSaveError(err, EINVAL, "No output path");
    return false;
  }
  return WriteOutputTemp(std::move(bitmap), settings, state, state.temp_output_path, err) &&
         CommitOutput(state.temp_output_path, state.output_path, err);
}

}  // namespace pictavon
