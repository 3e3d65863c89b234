/*
 * Decides how a TIFF save is carried out for a bitmap and its requested flags, and warns
 * beforehand about settings that cannot take effect. PlanTiffWrite reads the bitmap's depth and
 * kind and clears CMYK where it cannot apply. Through CompressionWritten it predicts which
 * compression FreeImage's writer will really use, and notes when the asked one is replaced. For
 * lzw and both deflates the plan asks FreeImage for no compression and keeps the libtiff code in
 * strip_compression. OutputSettingWarnings runs the same prediction from the settings alone,
 * without any bitmap.
 */
#include "engine/tiff_plan.h"

#include <tiff.h>

#include "engine/formats.h"

namespace pictavon {

namespace {

// Masking with every compression bit isolates the asked compression; the result is 0 when none is
// asked.
constexpr int32_t kCompressionFlags = TIFF_NONE | TIFF_CCITTFAX3 | TIFF_CCITTFAX4 | TIFF_PACKBITS | TIFF_DEFLATE |
                                      TIFF_ADOBE_DEFLATE | TIFF_LZW | TIFF_JPEG | TIFF_LOGLUV;

// The setting's keyword of a compression flag.
const char* CompressionName(int32_t flag) {
  switch (flag) {
    case TIFF_NONE: return "none";
    case TIFF_CCITTFAX3: return "ccittfax3";
    case TIFF_CCITTFAX4: return "ccittfax4";
    case TIFF_PACKBITS: return "packbits";
    case TIFF_DEFLATE: return "deflate";
    case TIFF_ADOBE_DEFLATE: return "adobedeflate";
    case TIFF_LZW: return "lzw";
    case TIFF_JPEG: return "jpeg";
    case TIFF_LOGLUV: return "logluv";
    // Covers 0 (no compression asked) and any mix of several compression bits.
    default: return "default";
  }
}

// Where a compression applies, in words; null for the compressions of every depth.
const char* WhereItApplies(int32_t flag) {
  switch (flag) {
    case TIFF_CCITTFAX3:
    case TIFF_CCITTFAX4: return "at 1 bit only";
    case TIFF_JPEG: return "at 24 bits and to 8-bit grey only";
    case TIFF_LOGLUV: return "at 96 bits only";
    default: return nullptr;
  }
}

std::string BitsText(unsigned bpp) { return std::to_string(bpp) + (bpp == 1 ? " bit" : " bits"); }

// The compression FreeImage's writer gives a picture of this depth and kind for the
// flag asked for.
int32_t CompressionWritten(int32_t asked, unsigned bpp, bool rgbf, bool palette) {
  switch (asked) {
    case TIFF_NONE:
    case TIFF_PACKBITS:
    case TIFF_DEFLATE:
    case TIFF_ADOBE_DEFLATE:
    case TIFF_LZW:
      return asked;
    case TIFF_CCITTFAX3:
    case TIFF_CCITTFAX4:
      return bpp == 1 ? asked : TIFF_LZW;
    case TIFF_JPEG:
      return bpp == 24 || (bpp == 8 && !palette) ? asked : TIFF_LZW;
    case TIFF_LOGLUV:
      if (rgbf) return asked;
      return bpp == 1 ? TIFF_CCITTFAX4 : TIFF_LZW;
    default:  // no compression asked: FreeImage's own choice
      return bpp == 1 ? TIFF_CCITTFAX4 : TIFF_LZW;
  }
}

// Only these three compressions leave FreeImage's writer; 0 means the writer keeps its own.
uint16_t LibtiffCompression(int32_t flag) {
  switch (flag) {
    case TIFF_LZW: return COMPRESSION_LZW;
    case TIFF_DEFLATE: return COMPRESSION_DEFLATE;
    case TIFF_ADOBE_DEFLATE: return COMPRESSION_ADOBE_DEFLATE;
    default: return 0;
  }
}

}  // namespace

TiffWritePlan PlanTiffWrite(FIBITMAP* bitmap, int32_t save_flags) {
  TiffWritePlan plan;
  plan.flags = save_flags;
  plan.fallback_flags = save_flags;
  // A null bitmap gets its flags unchanged and no notes.
  if (bitmap == nullptr) return plan;
  const unsigned bpp = FreeImage_GetBPP(bitmap);
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
  // Palette matters only to jpeg at 8 bits, which is taken for grey but not for a palette picture.
  const bool palette = type == FIT_BITMAP && bpp <= 8 && FreeImage_GetColorType(bitmap) == FIC_PALETTE;

  if ((save_flags & TIFF_CMYK) != 0) {
    if (type == FIT_BITMAP && bpp == 32) {
      plan.cmyk = true;
    } else {
      plan.notes.push_back("TIFF colour model cmyk applies at 32 bits only: written as RGB at " + BitsText(bpp));
      plan.flags &= ~TIFF_CMYK;
      // fallback_flags then lacks CMYK too, but it keeps the compression bits that are cleared
      // below.
      plan.fallback_flags = plan.flags;
    }
  }

  const int32_t asked = save_flags & kCompressionFlags;
  const int32_t written = CompressionWritten(asked, bpp, type == FIT_RGBF, palette);
  // Notes are written only for compressions tied to a depth. When no compression is asked, the
  // choice is FreeImage's own and needs no note.
  if (written != asked && WhereItApplies(asked) != nullptr) {
    plan.notes.push_back(std::string("TIFF compression ") + CompressionName(asked) + " applies " + WhereItApplies(asked) +
                         ": written with " + CompressionName(written) + " at " + BitsText(bpp));
  }
  // Set only when logluv is both asked and kept, which takes a float RGB picture.
  plan.linear_light = asked == TIFF_LOGLUV && written == TIFF_LOGLUV;
  plan.strip_compression = LibtiffCompression(written);
  // Asking lzw at 24 bits sets strip_compression to COMPRESSION_LZW and asks FreeImage for
  // TIFF_NONE. Jpeg at 16 bits is written as lzw, so the same happens alongside the note.
  if (plan.strip_compression != 0) plan.flags = (plan.flags & ~kCompressionFlags) | TIFF_NONE;
  return plan;
}

std::vector<std::string> OutputSettingWarnings(std::string_view extension, const Settings& settings) {
  std::vector<std::string> lines;
  const FormatEntry* format = FindFormat(extension);
  // Only extensions that FreeImage writes as TIFF get these lines.
  if (format == nullptr || format->writer != Writer::kFreeImage || format->writer_id != FIF_TIFF) return lines;
  // With no depth set, a colour photo's 24 bits is assumed, which is what depth says.
  const int32_t bpp = settings.tiff_bpp == 0 ? 24 : settings.tiff_bpp;
  const std::string depth = settings.tiff_bpp == 0 ? "automatic depth (24 bits for a colour photo)" : BitsText(static_cast<unsigned>(bpp));
  if (settings.tiff_color_model == 1 && bpp != 32)
    lines.push_back("Warning: TIFF colour model cmyk applies at 32 bits only; at " + depth + " TIFF outputs are RGB");
  const int32_t asked = SaveFlagsOf("tiff", settings) & kCompressionFlags;
  // An 8-bit output is grey for a grey photo only, so jpeg's case at 8 bits is left to
  // the line of each file.
  const bool certain = !(asked == TIFF_JPEG && bpp == 8);
  // palette is passed as true, and bpp 96 stands for float RGB. With tiff_bpp 0, taken as 24,
  // asking ccittfax4 gives a line saying lzw.
  const int32_t written = CompressionWritten(asked, static_cast<unsigned>(bpp), bpp == 96, true);
  if (certain && written != asked && WhereItApplies(asked) != nullptr) {
    lines.push_back(std::string("Warning: TIFF compression ") + CompressionName(asked) + " applies " + WhereItApplies(asked) +
                    "; at " + depth + " TIFF outputs are written with " + CompressionName(written));
  }
  return lines;
}

}  // namespace pictavon
