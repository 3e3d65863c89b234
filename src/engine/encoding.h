// The last stage of a conversion: the output bit depth and the format writers.
//
// Every writer produces the whole file under state.temp_output_path first and renames
// it onto state.output_path only when it is complete and on the disk (see
// atomic_output.h): a failed save leaves no partial file and no changed output.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bitmap.h"
#include "engine/conversion_state.h"
#include "platform/atomic_output.h"
#include "settings/settings.h"

namespace pictavon {

// FreeImage save flags of the output format ext from the Output settings. Formats
// without options (and the DevIL formats) give 0.
int32_t BuildSaveFlags(std::string_view ext, const Settings& settings);

// The first depth of ext's list that is at least source_bpp, or the list's last
// depth. An unknown extension gives 0.
int32_t ChooseAutoBitDepth(std::string_view ext, int32_t source_bpp);

// The bit-depth stage. With state.auto_bpp, state.target_bpp becomes
// ChooseAutoBitDepth(state.output_extension, state.source_bpp). A bitmap already at
// the target depth passes unchanged; otherwise it is converted (the old one is
// released). Null in, a failed conversion or an unsupported target give null.
Bitmap ConvertBitDepth(Bitmap bitmap, ConversionState& state);

// The highest palette index used by any pixel of an 8-bit bitmap, plus one (1 for an
// all-zero picture). Other depths and null give 0.
int32_t CountUsedPaletteEntries(FIBITMAP* bitmap);

// The save stage: writes bitmap with the writer of state.output_extension (DevIL for
// psd, dds, pcx; the exact-palette writer for 8-bit bmp with an exact colour table;
// jxrlib for jxr; FreeImage otherwise) and releases it. True only when the finished
// file was renamed onto state.output_path; otherwise *err (when given) says why.
bool SaveOutputImage(Bitmap bitmap, const Settings& settings, const ConversionState& state,
                     SaveError* err = nullptr);

// The save stage without its last step: writes the whole file to temp_path (which must
// not exist yet), flushed and closed, and releases the bitmap. The caller renames it into
// place with CommitOutput. On failure nothing is left at temp_path.
bool WriteOutputTemp(Bitmap bitmap, const Settings& settings, const ConversionState& state,
                     const std::string& temp_path, SaveError* err = nullptr);

// An 8-bit BMP whose colour table holds only the entries the pixels use. save_flags is
// 0 or BMP_SAVE_RLE. Fills out with the whole file; false for a bitmap that is not
// 8-bit with a palette or when FreeImage cannot encode it.
bool EncodeBmpExactPalette(FIBITMAP* bitmap, int32_t save_flags, std::vector<uint8_t>& out,
                           SaveError* err = nullptr);

// EncodeBmpExactPalette written atomically through temp_path onto path. The bitmap is
// not released.
bool SaveBmpExactPalette(FIBITMAP* bitmap, int32_t save_flags, const std::string& temp_path,
                         const std::string& path, SaveError* err = nullptr);

}  // namespace pictavon
