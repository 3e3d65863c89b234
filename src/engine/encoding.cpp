#include "engine/encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

#include "engine/cmyk_separation.h"
#include "engine/devil_writer.h"
#include "platform/byte_order.h"
#include "engine/formats.h"
#include "engine/icc_profile.h"
#include "engine/icc_profile_embed.h"
#include "engine/ico_writer.h"
#include "engine/jpeg2000_writer.h"
#include "engine/jxr_writer.h"
#include "engine/linear_light.h"
#include "engine/output_metadata.h"
#include "engine/library_messages.h"
#include "engine/png_writer.h"
#include "engine/tiff_camera_tags.h"
#include "engine/tiff_exif.h"
#include "engine/tiff_plan.h"
#include "engine/tiff_strips.h"

namespace pictavon {

namespace {

// Where FreeImage's own BMP writer puts the pixels of an 8-bit bitmap: file header,
// info header and a colour table of 256 entries.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;


// Replaces bitmap by the result of convert(bitmap), which keeps the colour profile; the
// old bitmap goes either way.
template <typename Convert>
void ConvertInPlace(Bitmap& bitmap, Convert convert) {
  if (!bitmap) return;
  Bitmap next(convert(bitmap.get()));
  KeepIccProfile(bitmap.get(), next.get());
  bitmap = std::move(next);
}

// 16 bits a channel from a picture of 8 bits a channel. Each level is multiplied by
// 257, so that 255 becomes 65535: full white stays full white (FreeImage's conversion
// shifts by 8 bits, and its white is 65280).
FIBITMAP* ConvertToRgb16Exact(FIBITMAP* dib) {
  if (FreeImage_GetImageType(dib) != FIT_BITMAP) return FreeImage_ConvertToRGB16(dib);
  Bitmap colour;
  const unsigned bpp = FreeImage_GetBPP(dib);
  if (bpp != 24 && bpp != 32) {
    colour.reset(FreeImage_ConvertTo24Bits(dib));
    if (!colour) return nullptr;
    dib = colour.get();
  }
  const unsigned width = FreeImage_GetWidth(dib);
  const unsigned height = FreeImage_GetHeight(dib);
  const unsigned step = FreeImage_GetBPP(dib) / 8;
  FIBITMAP* wide = FreeImage_AllocateT(FIT_RGB16, static_cast<int>(width), static_cast<int>(height));
  if (wide == nullptr) return nullptr;
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* in = FreeImage_GetScanLine(dib, static_cast<int>(y));
    auto* out = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(wide, static_cast<int>(y)));
    for (unsigned x = 0; x < width; ++x, in += step) {
      out[x].red = static_cast<WORD>(in[FI_RGBA_RED] * 257);
      out[x].green = static_cast<WORD>(in[FI_RGBA_GREEN] * 257);
      out[x].blue = static_cast<WORD>(in[FI_RGBA_BLUE] * 257);
    }
  }
  FreeImage_CloneMetadata(wide, dib);
  FreeImage_SetDotsPerMeterX(wide, FreeImage_GetDotsPerMeterX(dib));
  FreeImage_SetDotsPerMeterY(wide, FreeImage_GetDotsPerMeterY(dib));
  return wide;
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

// A 1-bit PBM stores 1 for black. FreeImage's writer stores the pixel indices as they
// are, whichever palette entry is black; the bits are turned so that a set bit is black.
void SetBitsMeanBlack(FIBITMAP* bitmap) {
  const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
  if (FreeImage_GetBPP(bitmap) != 1 || palette == nullptr) return;
  const auto brightness = [](const RGBQUAD& c) { return c.rgbRed * 299 + c.rgbGreen * 587 + c.rgbBlue * 114; };
  if (brightness(palette[1]) <= brightness(palette[0])) return;  // index 1 is already the dark one
  const unsigned bytes = FreeImage_GetLine(bitmap);
  for (unsigned y = 0; y < FreeImage_GetHeight(bitmap); ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
    for (unsigned i = 0; i < bytes; ++i) row[i] = static_cast<BYTE>(~row[i]);
  }
  std::swap(FreeImage_GetPalette(bitmap)[0], FreeImage_GetPalette(bitmap)[1]);
}

// FreeImage's BMP writer leaves the header of an RLE-compressed file with the size the
// uncompressed rows would take and an image size of 0, and other readers refuse such a
// file. Both are set from what was written.
void FixBmpSizes(BYTE* data, size_t size) {
  if (size < kFileHeaderSize + kInfoHeaderSize) return;
  const uint32_t pixels_at = LoadLittle32(data + 10);
  if (pixels_at > size) return;
  StoreLittle32(data + 2, static_cast<uint32_t>(size));
  StoreLittle32(data + kFileHeaderSize + 20, static_cast<uint32_t>(size - pixels_at));
}

// The encoded JP2 file with the bitmap's colour profile put in, which FreeImage's
// writer leaves out. A profile the format cannot hold, or a file laid out otherwise
// than expected, leaves the file as it was, with a debug line.
std::span<const uint8_t> WithJp2Profile(FIBITMAP* bitmap, std::span<const uint8_t> file, std::vector<uint8_t>& holder) {
  const std::span<const uint8_t> profile = IccProfileOf(bitmap);
  if (profile.empty()) return file;
  std::string why;
  if (EmbedJp2IccProfile(file, profile, holder, &why)) return holder;
  ReportLibraryMessage("Colour profile left out of the jp2 output: " + why);
  return file;
}

// Writes an encoded TIFF file with the camera's tags added; when libtiff cannot add
// them, the file is written as FreeImage encoded it.
bool WriteTiffWithCameraTags(uint8_t* data, size_t size, const CameraTags& camera, const std::string& temp_path,
                             SaveError* err) {
  for (const std::string& line : camera.left_out) ReportLibraryMessage(line);
  TiffAddition addition;
  std::string why;
  if (!AddCameraTagsToTiff(data, size, camera, addition, &why)) {
    ReportLibraryMessage("Camera tags left out of the TIFF output: " + why);
    return WriteTempFile(data, size, temp_path, err);
  }
  for (const std::string& line : addition.left_out) ReportLibraryMessage(line);
  std::memcpy(data, addition.header.data(), addition.header.size());
  return WriteTempFileParts({std::span<const uint8_t>(data, size), addition.tail}, temp_path, err);
}

// Readies a TIFF output's pixels by plan: CMYK inks, linear light for LogLuv.
void PrepareTiff(FIBITMAP* bitmap, const TiffWritePlan& plan) {
  for (const std::string& line : plan.notes) ReportLibraryMessage(line);
  std::string note;
  if (plan.cmyk) SeparateToCmyk(bitmap, &note);
  if (!note.empty()) ReportLibraryMessage("CMYK separation: " + note);
  if (plan.linear_light) ConvertToLinearLight(bitmap);
}

bool SaveWithFreeImage(FIBITMAP* bitmap, const FormatEntry& entry, int32_t save_flags, const std::string& temp_path,
                       SaveError* err) {
  const auto format = static_cast<FREE_IMAGE_FORMAT>(entry.writer_id);
  std::unique_lock<std::mutex> turn = EncoderTurn(entry.extension);
  CameraTags camera;
  std::vector<uint8_t> iptc;
  TiffWritePlan tiff;
  if (format == FIF_TIFF) {
    // FreeImage's TIFF writer writes none of the camera's tags and crashes on some of
    // them: they are taken out here and added to the encoded file below.
    camera = CollectCameraTags(bitmap);
    DropExifSubDirectoryTagsFromMain(bitmap);
    // It keeps a quarter of the IPTC block; the whole block is put in below.
    std::vector<std::string> left_out;
    iptc = IptcBlockOf(bitmap, &left_out);
    for (const std::string& line : left_out) ReportLibraryMessage(line);
    tiff = PlanTiffWrite(bitmap, save_flags);
    PrepareTiff(bitmap, tiff);
    save_flags = tiff.flags;
  }
  if (entry.linear_light) ConvertToLinearLight(bitmap);
  if (format == FIF_PBM) SetBitsMeanBlack(bitmap);
  // A PFM file stores its bottom row first; FreeImage's writer starts at the top.
  if (format == FIF_PFM) FreeImage_FlipVertical(bitmap);
  EncodedImage encoded;
  if (!EncodeToMemory(bitmap, format, save_flags, encoded)) {
    SetSaveError(err, 0, "FreeImage could not encode the picture as " + entry.extension);
    return false;
  }
  if (format == FIF_BMP && (save_flags & BMP_SAVE_RLE) != 0) FixBmpSizes(encoded.data, encoded.size);
  if (std::string why; !iptc.empty() && !CompleteTiffIptc(encoded, iptc, &why))
    ReportLibraryMessage("IPTC block of the TIFF output not completed: " + why);
  std::vector<uint8_t> recoded;
  std::span<uint8_t> bytes(encoded.data, encoded.size);
  if (format == FIF_TIFF && tiff.strip_compression != 0) {
    std::string why;
    if (RecodeTiffStrips(encoded.data, encoded.size, tiff.strip_compression, recoded, &why)) {
      bytes = recoded;
    } else {
      ReportLibraryMessage("TIFF strips left as FreeImage codes them: " + why);
      if (!EncodeToMemory(bitmap, format, tiff.fallback_flags, encoded)) {
        SetSaveError(err, 0, "FreeImage could not encode the picture as " + entry.extension);
        return false;
      }
      if (std::string iptc_why; !iptc.empty() && !CompleteTiffIptc(encoded, iptc, &iptc_why))
        ReportLibraryMessage("IPTC block of the TIFF output not completed: " + iptc_why);
      bytes = std::span<uint8_t>(encoded.data, encoded.size);
    }
  }
  if (format == FIF_JP2) {
    std::vector<uint8_t> with_profile;
    const std::span<const uint8_t> file = WithJp2Profile(bitmap, bytes, with_profile);
    return WriteTempFile(file.data(), file.size(), temp_path, err);
  }
  if (format == FIF_TIFF && !camera.empty()) return WriteTiffWithCameraTags(bytes.data(), bytes.size(), camera, temp_path, err);
  for (const std::string& line : camera.left_out) ReportLibraryMessage(line);
  return WriteTempFile(bytes.data(), bytes.size(), temp_path, err);
}

bool SavePng(FIBITMAP* bitmap, int32_t save_flags, const std::string& temp_path, SaveError* err) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!EncodePng(bitmap, save_flags, bytes, &why)) {
    SetSaveError(err, 0, "Cannot encode the picture as png: " + why);
    return false;
  }
  return WriteBytes(bytes, temp_path, err);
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

bool SaveSmallJpeg2000(FIBITMAP* bitmap, const FormatEntry& entry, const std::string& temp_path, SaveError* err) {
  std::vector<uint8_t> bytes;
  std::string why;
  const Jpeg2000Kind kind = entry.writer_id == FIF_JP2 ? Jpeg2000Kind::kJp2File : Jpeg2000Kind::kCodestream;
  if (!EncodeJpeg2000(bitmap, kind, bytes, &why)) {
    SetSaveError(err, 0, "Cannot encode the picture as " + entry.extension + ": " + why);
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

int32_t BuildSaveFlags(std::string_view ext, const Settings& settings) { return SaveFlagsOf(ext, settings); }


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

  const FormatEntry* format = FindFormat(state.output_extension);
  switch (target) {
    case 96:
      ConvertInPlace(bitmap, FreeImage_ConvertToRGBF);
      break;
    case 48:
      ConvertInPlace(bitmap, ConvertToRgb16Exact);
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
      if (format != nullptr && format->rgb555_at_16) {
        ConvertInPlace(bitmap, FreeImage_ConvertTo16Bits555);
      } else {
        ConvertInPlace(bitmap, FreeImage_ConvertTo16Bits565);
      }
      break;
    case 8:
      if (format != nullptr && format->grey_at_8) {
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
  const size_t pixel_offset = LoadLittle32(data + 10);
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
  StoreLittle32(out.data() + 2, static_cast<uint32_t>(out.size()));
  StoreLittle16(out.data() + 6, 0);
  StoreLittle16(out.data() + 8, 0);
  StoreLittle32(out.data() + 10, static_cast<uint32_t>(offset));

  std::memcpy(out.data() + kFileHeaderSize, FreeImage_GetInfoHeader(bitmap), kInfoHeaderSize);
  const size_t info = kFileHeaderSize;
  StoreLittle32(out.data() + info + 16, (save_flags & BMP_SAVE_RLE) != 0 ? 1 : 0);  // biCompression: RLE8 or none
  StoreLittle32(out.data() + info + 20, static_cast<uint32_t>(pixel_bytes));         // biSizeImage
  StoreLittle32(out.data() + info + 32, static_cast<uint32_t>(used));                // biClrUsed
  StoreLittle32(out.data() + info + 36, static_cast<uint32_t>(used));                // biClrImportant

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
  const FormatEntry* format = FindFormat(state.output_extension);
  if (format == nullptr) {
    SetSaveError(err, 0, "No writer for the output format \"" + state.output_extension + "\"");
    return false;
  }
  FIBITMAP* dib = bitmap.get();
  const unsigned width = FreeImage_GetWidth(dib);
  const unsigned height = FreeImage_GetHeight(dib);
  if (format->max_side != 0 && (width > format->max_side || height > format->max_side)) {
    SetSaveError(err, 0,
                 format->extension + " pictures can be at most " + std::to_string(format->max_side) +
                     " pixels a side; this one is " + std::to_string(width) + " x " + std::to_string(height));
    return false;
  }
  PrepareOutputMetadata(dib, settings.strip_metadata != 0);
  switch (format->writer) {
    case Writer::kDevil:
      return WriteWithDevil(dib, format->writer_id, temp_path, err);
    case Writer::kJxrlib:
      return SaveJxr(dib, temp_path, err);
    case Writer::kIcon:
      return SaveIco(dib, temp_path, err);
    case Writer::kPng:
      return SavePng(dib, state.save_flags, temp_path, err);
    case Writer::kFreeImage:
      break;
  }
  if (format->writer_id == FIF_BMP && state.target_bpp == 8 && settings.bmp_color_table == 1) {
    std::vector<uint8_t> bytes;
    return EncodeBmpExactPalette(dib, state.save_flags, bytes, err) && WriteBytes(bytes, temp_path, err);
  }
  // FreeImage's JPEG 2000 writers cannot split a small picture into their fixed number
  // of resolutions; OpenJPEG writes the same kind of file with fewer.
  if ((format->writer_id == FIF_J2K || format->writer_id == FIF_JP2) &&
      std::min(width, height) < kFreeImageJpeg2000MinSide) {
    return SaveSmallJpeg2000(dib, *format, temp_path, err);
  }
  return SaveWithFreeImage(dib, *format, state.save_flags, temp_path, err);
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
