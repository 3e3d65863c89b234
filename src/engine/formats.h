// The format catalogue: output formats with their writer ids, descriptions and bit
// depths, and the input extension table with the extensions accepted as input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ordered_map.h"
#include "settings/settings.h"

namespace pictavon {

// The code that writes a format's files.
enum class Writer {
  kFreeImage,  // FreeImage's writer for writer_id, encoded in memory
  kDevil,      // DevIL's writer for writer_id (psd, dds, pcx)
  kJxrlib,     // jxrlib (FreeImage's own JPEG XR codec does not work here)
  kIcon,       // the program's own icon writer, every size and depth an icon holds
  kPng,        // the program's own PNG writer on libpng
};

// The save flags of a format from the Output settings (FreeImage flags for the
// FreeImage writer; the PNG writer reads the same flags).
using SaveFlagsBuilder = int32_t (*)(const Settings&);

struct FormatEntry {
  int32_t writer_id = 0;  // FreeImage FREE_IMAGE_FORMAT, or a DevIL image type
  Writer writer = Writer::kFreeImage;
  SaveFlagsBuilder save_flags = nullptr;  // null: the format takes no flags (0)
  // The longest side the format can store; 0 when only the run's pixel limit applies.
  uint32_t max_side = 0;
  // An 8-bit output is a greyscale picture (not a 256-colour palette).
  bool grey_at_8 = false;
  // A 16-bit output stores 5-5-5 pixels (not 5-6-5).
  bool rgb555_at_16 = false;
  std::string extension;
  std::string description;
  std::string bit_depths;  // ascending, comma-separated, no blanks
  int32_t Settings::*depth_setting = nullptr;  // the output depth setting of the format ("PNG BPP")
  // The library's writer keeps state of its own between calls (bmp's RLE coder, tiff,
  // xpm's colour names): two files at once would mix it, so they are written in turn.
  bool one_at_a_time = false;
  // The format's readers take its values as linear light: the picture's sRGB levels are
  // taken into linear light before it is written.
  bool linear_light = false;
};

struct InputExtension {
  std::string format;  // input format key
  std::string description;
};

using FormatMap = OrderedMap<FormatEntry>;
using InputExtensionMap = OrderedMap<InputExtension>;

// Fill the tables from their constant contents; filling twice gives the same content.
void BuildFormatTable();
void BuildInputExtensionTable();

const FormatMap& FormatTable();
const InputExtensionMap& InputExtensionTable();
const FormatEntry* FindFormat(std::string_view extension);

// Rebuilds the accepted input extensions from InputFormats and the input table,
// in the input table's iteration order.
void BuildInputExtensionList();
const std::vector<std::string>& AcceptedInputExtensions();

// Exact comparison, letter case included.
bool IsOutputExtension(std::string_view text);
// True for 0 (automatic) or a depth in the extension's list.
bool IsAllowedBitDepth(std::string_view extension, int32_t bpp);

// The value of the format's output depth setting ("BMP BPP" for bmp, and so on); 0 for
// an unknown extension.
int32_t BitDepthSettingOf(const Settings& settings, std::string_view extension);

// True for the formats that DevIL writes (psd, dds, pcx).
bool IsDevilFormat(std::string_view extension);

// The save flags of the format from the settings; 0 for an unknown extension and for
// formats without options.
int32_t SaveFlagsOf(std::string_view extension, const Settings& settings);

}  // namespace pictavon
