/*
 * Holds the output and input format tables. Constexpr rows describe each output format's writer,
 * flag builder, depth list and limits, and each input format's extensions; the Build functions
 * copy them into function-local static maps. BuildFormatTable and BuildInputExtensionTable must
 * run before the lookups that read those maps, and BuildInputExtensionList must run after the
 * input table is built, since it reads it. BitDepthSettingOf, IsDevilFormat and SaveFlagsOf scan
 * kFormats directly, so they work before any build. Numeric settings become FreeImage flags
 * through small switches that map unknown values to 0.
 */
#include "engine/formats.h"

#include <FreeImage.h>
#include <IL/il.h>

#include <cstdlib>

#include "settings/format_lists.h"

namespace pictavon {

namespace {

// Built on first call and empty until BuildFormatTable fills it; FormatTable and FindFormat read
// the same object.
FormatMap& MutableFormatTable() {
  static FormatMap table;
  return table;
}

InputExtensionMap& MutableInputTable() {
  static InputExtensionMap table;
  return table;
}

// Filled by BuildInputExtensionList.
std::vector<std::string>& MutableAccepted() {
  static std::vector<std::string> list;
  return list;
}

// Maps the chroma setting's index to a FreeImage subsampling flag; any other value adds no flag.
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

int32_t BmpFlags(const Settings& s) { return s.bmp_compression == 1 ? BMP_SAVE_RLE : 0; }
int32_t ExrFlags(const Settings& s) { return ExrCompressionFlag(s.exr_compression); }
int32_t JpgFlags(const Settings& s) {
  // The quality number goes into the low bits next to FreeImage's JPEG option bits.
  return s.jpg_quality | JpegChromaFlag(s.jpg_chroma) | JpegSaveAsFlag(s.jpg_save_as);
}
// Lossless whatever the settings say; the same holds for WebpFlags.
int32_t JxrFlags(const Settings&) { return JXR_LOSSLESS; }
int32_t PngFlags(const Settings& s) {
  return PngCompressionFlag(s.png_compression) | (s.png_interlaced != 0 ? PNG_INTERLACED : 0);
}
int32_t TgaFlags(const Settings& s) { return s.tga_compression == 1 ? TARGA_SAVE_RLE : 0; }
int32_t TiffFlags(const Settings& s) {
  return TiffCompressionFlag(s.tiff_compression) | (s.tiff_color_model == 1 ? TIFF_CMYK : 0);
}
int32_t WebpFlags(const Settings&) { return WEBP_LOSSLESS; }

// One output format. writer_id is a FreeImage FIF_ value or, for DevIL rows, an IL_ value.
// depth_setting points at the Settings member that holds the format's chosen depth. Members a row
// leaves out keep the defaults below.
struct FormatRow {
  const char* extension;
  int32_t writer_id;
  const char* description;
  const char* bit_depths;
  int32_t Settings::*depth_setting;
  Writer writer = Writer::kFreeImage;
  SaveFlagsBuilder save_flags = nullptr;
  uint32_t max_side = 0;
  bool grey_at_8 = false;
  bool rgb555_at_16 = false;
  bool one_at_a_time = false;
  bool linear_light = false;
};

using S = Settings;
using W = Writer;

// Sides that the formats' headers store in 16 bits, or in 14 (WebP), or 8 (icons,
// where 0 means 256).
constexpr uint32_t k16BitSide = 65535;
constexpr uint32_t kWebpSide = 16383;
constexpr uint32_t kIconSide = 256;

// Each bit_depths list is in ascending order, so the first depth that is at least a given value is
// also the smallest such depth. Lookups here match extension strings exactly.
constexpr FormatRow kFormats[] = {
    {.extension = "bmp", .writer_id = FIF_BMP, .description = "Windows or OS/2 Bitmap", .bit_depths = "1,4,8,16,24,32", .depth_setting = &S::bmp_bpp, .save_flags = BmpFlags,
     .one_at_a_time = true},
    {.extension = "dds", .writer_id = IL_DDS, .description = "DirectDraw Surface", .bit_depths = "32", .depth_setting = &S::dds_bpp, .writer = W::kDevil, .max_side = k16BitSide},
    {.extension = "exr", .writer_id = FIF_EXR, .description = "ILM OpenEXR", .bit_depths = "96", .depth_setting = &S::exr_bpp, .save_flags = ExrFlags,
     .linear_light = true},
    {.extension = "gif", .writer_id = FIF_GIF, .description = "Graphics Interchange Format", .bit_depths = "8", .depth_setting = &S::gif_bpp, .max_side = k16BitSide},
    {.extension = "hdr", .writer_id = FIF_HDR, .description = "High Dynamic Range Image", .bit_depths = "96", .depth_setting = &S::hdr_bpp, .linear_light = true},
    {.extension = "ico", .writer_id = FIF_ICO, .description = "Windows Icon", .bit_depths = "1,4,8,16,24,32", .depth_setting = &S::ico_bpp, .writer = W::kIcon, .max_side = kIconSide,
     .rgb555_at_16 = true},
    {.extension = "j2k", .writer_id = FIF_J2K, .description = "JPEG-2000 Codestream", .bit_depths = "8,24,32,48", .depth_setting = &S::j2k_bpp, .grey_at_8 = true},
    {.extension = "jng", .writer_id = FIF_JNG, .description = "JPEG Network Graphics", .bit_depths = "24,32", .depth_setting = &S::jng_bpp, .max_side = k16BitSide},
    {.extension = "jp2", .writer_id = FIF_JP2, .description = "JPEG-2000 File Format", .bit_depths = "8,24,32,48", .depth_setting = &S::jp2_bpp, .grey_at_8 = true},
    {.extension = "jpg", .writer_id = FIF_JPEG, .description = "JPEG File Format", .bit_depths = "8,24", .depth_setting = &S::jpg_bpp, .save_flags = JpgFlags, .max_side = k16BitSide,
     .grey_at_8 = true},
    {.extension = "jxr", .writer_id = FIF_JXR, .description = "JPEG XR Image Format", .bit_depths = "1,8,16,24,32,48,96", .depth_setting = &S::jxr_bpp, .writer = W::kJxrlib,
     .save_flags = JxrFlags, .grey_at_8 = true},
    {.extension = "pbm", .writer_id = FIF_PBM, .description = "Portable Bitmap", .bit_depths = "1", .depth_setting = &S::pbm_bpp},
    {.extension = "pcx", .writer_id = IL_PCX, .description = "ZSoft Paintbrush", .bit_depths = "24", .depth_setting = &S::pcx_bpp, .writer = W::kDevil, .max_side = k16BitSide},
    {.extension = "pfm", .writer_id = FIF_PFM, .description = "Portable Floatmap", .bit_depths = "96", .depth_setting = &S::pfm_bpp, .linear_light = true},
    {.extension = "pgm", .writer_id = FIF_PGM, .description = "Portable Greymap", .bit_depths = "8", .depth_setting = &S::pgm_bpp, .grey_at_8 = true},
    {.extension = "png", .writer_id = FIF_PNG, .description = "Portable Network Graphics", .bit_depths = "1,4,8,24,32,48", .depth_setting = &S::png_bpp, .writer = W::kPng,
     .save_flags = PngFlags},
    {.extension = "ppm", .writer_id = FIF_PPM, .description = "Portable Pixelmap", .bit_depths = "24,48", .depth_setting = &S::ppm_bpp},
    {.extension = "psd", .writer_id = IL_PSD, .description = "Adobe Photoshop", .bit_depths = "32", .depth_setting = &S::psd_bpp, .writer = W::kDevil, .max_side = 30000},
    {.extension = "tga", .writer_id = FIF_TARGA, .description = "Truevision Targa", .bit_depths = "8,16,24,32", .depth_setting = &S::tga_bpp, .save_flags = TgaFlags,
     .max_side = k16BitSide, .rgb555_at_16 = true},
    {.extension = "tiff", .writer_id = FIF_TIFF, .description = "Tagged Image File Format", .bit_depths = "1,4,8,24,32,48,96", .depth_setting = &S::tiff_bpp, .save_flags = TiffFlags,
     .one_at_a_time = true},
    {.extension = "wbmp", .writer_id = FIF_WBMP, .description = "Wireless Bitmap", .bit_depths = "1", .depth_setting = &S::wbmp_bpp},
    {.extension = "webp", .writer_id = FIF_WEBP, .description = "Google WebP Image Format", .bit_depths = "24,32", .depth_setting = &S::webp_bpp, .save_flags = WebpFlags,
     .max_side = kWebpSide},
    {.extension = "xpm", .writer_id = FIF_XPM, .description = "X11 Pixmap Format", .bit_depths = "24", .depth_setting = &S::xpm_bpp, .one_at_a_time = true},
};

// Several rows may share one format, as wmf and raw do, each with its own description.
struct InputRow {
  const char* format;
  const char* extensions;  // comma-separated, added left to right
  const char* description;
};

constexpr InputRow kInputs[] = {
    {"bmp", "bmp,rle,dib", "Windows or OS/2 Bitmap"},
    {"dds", "dds", "DirectDraw Surface File"},
    {"emf", "emf,emz", "Enhanced Metafile Format"},
    {"gif", "gif", "GIF File"},
    {"hdr", "hdr,hdri", "High Dynamic Range File"},
    {"ico", "ico", "Windows Icon"},
    {"jpg", "jpg,jpeg,jpe,jif", "JPEG File"},
    {"pcd", "pcd,pcd1,pcds,ppcd", "Kodak PhotoCD File"},
    {"pcx", "pcx", "ZSoft Paintbrush File"},
    {"pic", "pic,pict,pct", "Macintosh PICT"},
    {"png", "png", "Portable Network Graphics"},
    {"psd", "psd", "Adobe Photoshop File"},
    {"tga", "tga,targa", "Truevision Targa"},
    {"tiff", "tiff,tif", "Tagged Image File Format"},
    {"wmf", "wmf,wmz", "Windows Metafile Format"},
    {"wmf", "apm", "Aldus Placeable Metafile"},
    {"raw", "raw,raw1,raw2", "Camera RAW Image"},
    {"raw", "3fr", "Hasselblad Camera RAW Image"},
    {"raw", "arw,sr2,srf", "Sony Camera RAW Image"},
    {"raw", "bay", "Casio Camera RAW Image"},
    {"raw", "bmq", "NuCore RAW Image"},
    {"raw", "cap,iiq,eip", "Phase One Camera RAW Image"},
    {"raw", "cine", "Phantom RAW Image"},
    {"raw", "cr2,crw", "Canon Camera RAW Image"},
    {"raw", "cs1", "Capture Shop RAW Image"},
    {"raw", "dc2,dcr,drf,dsc,k25,kc2,kdc,dcs", "Kodak Camera RAW Image"},
    {"raw", "dng", "Adobe Digital Negative Image"},
    {"raw", "erf", "Epson Camera RAW Image"},
    {"raw", "fff", "Imacon Camera RAW Image"},
    {"raw", "ia,sti", "Sinar RAW Image"},
    {"raw", "mdc,mrw", "Minolta Camera RAW Image"},
    {"raw", "mef,mos", "Mamiya Camera RAW Image"},
    {"raw", "nef,nrw", "Nikon Camera RAW Image"},
    {"raw", "orf", "Olympus Camera RAW Image"},
    {"raw", "pef,ptx", "Pentax Camera RAW Image"},
    {"raw", "pxn", "Logitech Camera RAW Image"},
    {"raw", "qtk", "Apple Quicktake Camera RAW Image"},
    {"raw", "raf", "Fuji Camera RAW Image"},
    {"raw", "rdc", "Digital Foto Maker RAW Image"},
    {"raw", "rw2", "Panasonic Camera RAW Image"},
    {"raw", "rwz", "Rawzor Camera RAW Image"},
    {"raw", "x3f", "Sigma Camera RAW Image"},
    {"raw", "ari", "ARRI RAW Image"},
    {"raw", "r3d", "RED RAW Image"},
    {"raw", "rwl", "Leica Camera RAW Image"},
};

// Splits at every comma and keeps empty pieces. Example: "bmp,rle,dib" gives three parts, "a,,b"
// gives an empty middle part, and text without a comma gives itself.
std::vector<std::string> SplitCommas(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // With no comma left, npos takes the rest of the text.
    parts.emplace_back(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

}  // namespace

// Copies each kFormats row into a FormatEntry keyed by its extension; the description and
// depth-list pointers refer to the same string literals.
void BuildFormatTable() {
  FormatMap& table = MutableFormatTable();
  for (const FormatRow& row : kFormats)
    table.Set(row.extension,
              FormatEntry{.writer_id = row.writer_id,
                          .writer = row.writer,
                          .save_flags = row.save_flags,
                          .max_side = row.max_side,
                          .grey_at_8 = row.grey_at_8,
                          .rgb555_at_16 = row.rgb555_at_16,
                          .extension = row.extension,
                          .description = row.description,
                          .bit_depths = row.bit_depths,
                          .depth_setting = row.depth_setting,
                          .one_at_a_time = row.one_at_a_time,
                          .linear_light = row.linear_light});
}

// Each extension in a row's list becomes its own key, mapped to the row's format and description.
void BuildInputExtensionTable() {
  InputExtensionMap& table = MutableInputTable();
  for (const InputRow& row : kInputs)
    for (const std::string& ext : SplitCommas(row.extensions))
      table.Set(ext, InputExtension{row.format, row.description});
}

const FormatMap& FormatTable() { return MutableFormatTable(); }
const InputExtensionMap& InputExtensionTable() { return MutableInputTable(); }

const FormatEntry* FindFormat(std::string_view extension) {
  return MutableFormatTable().Find(extension);
}

// Groups extensions by format in the order InputFormats() gives; within a format they follow the
// table's ForEach order. The input table must already be built, or nothing is collected.
void BuildInputExtensionList() {
  std::string joined;
  for (const std::string& format : InputFormats()) {
    InputExtensionTable().ForEach([&](const std::string& ext, const InputExtension& entry) {
      if (entry.format == format) joined += ext + ",";
    });
  }
  // Drops the final comma so that the split does not end with an empty piece.
  if (!joined.empty() && joined.back() == ',') joined.pop_back();
  MutableAccepted() = SplitCommas(joined);
}

const std::vector<std::string>& AcceptedInputExtensions() { return MutableAccepted(); }

// Linear, case-sensitive comparison against the output list.
bool IsOutputExtension(std::string_view text) {
  for (const std::string& ext : OutputExtensions())
    if (ext == text) return true;
  return false;
}

// A depth of 0 is accepted for any extension, even an unknown one. Otherwise each listed depth is
// parsed with atoi; for jpg ("8,24"), 24 passes and 16 does not.
bool IsAllowedBitDepth(std::string_view extension, int32_t bpp) {
  if (bpp == 0) return true;
  const FormatEntry* entry = FindFormat(extension);
  // A null entry means the extension is unknown.
  if (entry == nullptr) return false;
  for (const std::string& piece : SplitCommas(entry->bit_depths))
    if (std::atoi(piece.c_str()) == bpp) return true;
  return false;
}

// Reads the member the row points to; for "jpg" that is settings.jpg_bpp. Unknown extensions give
// 0.
int32_t BitDepthSettingOf(const Settings& settings, std::string_view extension) {
  for (const FormatRow& row : kFormats)
    if (extension == row.extension) return settings.*row.depth_setting;
  return 0;
}

// Only rows with Writer::kDevil count, which are dds, pcx and psd.
bool IsDevilFormat(std::string_view extension) {
  for (const FormatRow& row : kFormats)
    if (extension == row.extension) return row.writer == Writer::kDevil;
  return false;
}

// Rows without a builder, such as gif or pbm, give 0, as do unknown extensions.
int32_t SaveFlagsOf(std::string_view extension, const Settings& settings) {
  for (const FormatRow& row : kFormats)
    if (extension == row.extension) return row.save_flags != nullptr ? row.save_flags(settings) : 0;
  return 0;
}

}  // namespace pictavon
