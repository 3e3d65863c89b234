// The psd, dds and pcx writer, built on DevIL.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>

#include "platform/atomic_output.h"

namespace pictavon {

// Writes a 24-bit or 32-bit bitmap (other depths are brought to 24 bits first) as the
// DevIL image type image_type (IL_PSD, IL_DDS or IL_PCX); dds files get a full chain
// of mipmaps. DevIL writes temp_path, which must not exist yet; the file is then
// checked against the size DevIL computes for the picture, flushed, and renamed onto
// path. A psd file gets the bitmap's RGB colour profile among its image resources
// (DevIL writes none). On failure nothing is left at temp_path and path is unchanged.
// The bitmap is not released. DevIL must be initialised (ilInit, iluInit). Saves from
// several threads take turns.
bool SaveWithDevil(FIBITMAP* bitmap, int32_t image_type, const std::string& temp_path,
                   const std::string& path, SaveError* err = nullptr);

// SaveWithDevil without the rename: the checked, flushed file stays at temp_path.
bool WriteWithDevil(FIBITMAP* bitmap, int32_t image_type, const std::string& temp_path, SaveError* err = nullptr);

}  // namespace pictavon
