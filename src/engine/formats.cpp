#include "engine/formats.h"

#include <FreeImage.h>
#include <IL/il.h>

#include <cstdlib>

#include "settings/format_lists.h"

namespace pictavon {

namespace {

FormatMap& MutableFormatTable() {
  static FormatMap table;
  return table;
}

InputExtensionMap& MutableInputTable() {
  static InputExtensionMap table;
  return table;
}

std::vector<std::string>& MutableAccepted() {
  static std::vector<std::string> list;
  return list;
}

struct FormatRow {
  const char* extension;
  int32_t writer_id;
  const char* description;
  const char* bit_depths;
  int32_t Settings::*depth_setting;
  bool one_at_a_time = false;
};

using S = Settings;

constexpr FormatRow kFormats[] = {
    {"bmp", FIF_BMP, "Windows or OS/2 Bitmap", "1,4,8,16,24,32", &S::bmp_bpp, true},
    {"dds", IL_DDS, "DirectDraw Surface", "32", &S::dds_bpp},
    {"exr", FIF_EXR, "ILM OpenEXR", "96", &S::exr_bpp},
    {"gif", FIF_GIF, "Graphics Interchange Format", "8", &S::gif_bpp},
    {"hdr", FIF_HDR, "High Dynamic Range Image", "96", &S::hdr_bpp},
    {"ico", FIF_ICO, "Windows Icon", "1,4,8,16,24,32", &S::ico_bpp},
    {"j2k", FIF_J2K, "JPEG-2000 Codestream", "8,24,32,48", &S::j2k_bpp},
    {"jng", FIF_JNG, "JPEG Network Graphics", "24,32", &S::jng_bpp},
    {"jp2", FIF_JP2, "JPEG-2000 File Format", "8,24,32,48", &S::jp2_bpp},
    {"jpg", FIF_JPEG, "JPEG File Format", "8,24", &S::jpg_bpp},
    {"jxr", FIF_JXR, "JPEG XR Image Format", "1,8,16,24,32,48,96", &S::jxr_bpp},
    {"pbm", FIF_PBM, "Portable Bitmap", "1", &S::pbm_bpp},
    {"pcx", IL_PCX, "ZSoft Paintbrush", "24", &S::pcx_bpp},
    {"pfm", FIF_PFM, "Portable Floatmap", "96", &S::pfm_bpp},
    {"pgm", FIF_PGM, "Portable Greymap", "8", &S::pgm_bpp},
    {"png", FIF_PNG, "Portable Network Graphics", "1,4,8,24,32,48", &S::png_bpp},
    {"ppm", FIF_PPM, "Portable Pixelmap", "24,48", &S::ppm_bpp},
    {"psd", IL_PSD, "Adobe Photoshop", "32", &S::psd_bpp},
    {"tga", FIF_TARGA, "Truevision Targa", "8,16,24,32", &S::tga_bpp},
    {"tiff", FIF_TIFF, "Tagged Image File Format", "1,4,8,24,32,48,96", &S::tiff_bpp, true},
    {"wbmp", FIF_WBMP, "Wireless Bitmap", "1", &S::wbmp_bpp},
    {"webp", FIF_WEBP, "Google WebP Image Format", "24,32", &S::webp_bpp},
    {"xpm", FIF_XPM, "X11 Pixmap Format", "24", &S::xpm_bpp, true},
};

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

std::vector<std::string> SplitCommas(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    parts.emplace_back(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

}  // namespace

void BuildFormatTable() {
  FormatMap& table = MutableFormatTable();
  for (const FormatRow& row : kFormats)
    table.Set(row.extension,
              FormatEntry{row.writer_id, row.extension, row.description, row.bit_depths, row.depth_setting,
                          row.one_at_a_time});
}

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

void BuildInputExtensionList() {
  std::string joined;
  for (const std::string& format : InputFormats()) {
    InputExtensionTable().ForEach([&](const std::string& ext, const InputExtension& entry) {
      if (entry.format == format) joined += ext + ",";
    });
  }
  if (!joined.empty() && joined.back() == ',') joined.pop_back();
  MutableAccepted() = SplitCommas(joined);
}

const std::vector<std::string>& AcceptedInputExtensions() { return MutableAccepted(); }

bool IsOutputExtension(std::string_view text) {
  for (const std::string& ext : OutputExtensions())
    if (ext == text) return true;
  return false;
}

bool IsAllowedBitDepth(std::string_view extension, int32_t bpp) {
  if (bpp == 0) return true;
  const FormatEntry* entry = FindFormat(extension);
  if (entry == nullptr) return false;
  for (const std::string& piece : SplitCommas(entry->bit_depths))
    if (std::atoi(piece.c_str()) == bpp) return true;
  return false;
}

int32_t BitDepthSettingOf(const Settings& settings, std::string_view extension) {
  for (const FormatRow& row : kFormats)
    if (extension == row.extension) return settings.*row.depth_setting;
  return 0;
}

bool IsDevilFormat(std::string_view extension) {
  return extension == "psd" || extension == "dds" || extension == "pcx";
}

}  // namespace pictavon
