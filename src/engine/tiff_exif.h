// Keeps FreeImage's TIFF writer away from EXIF tags it cannot place.
//
// Some cameras store tags of the Exif sub-directory (exposure, white balance, scene
// type ...) in the main directory of their EXIF block. FreeImage loads them into its
// main EXIF model, and its TIFF writer then crashes while writing that model. Before a
// TIFF save those tags are dropped from the main model; everything else stays.
#pragma once

#include <FreeImage.h>

#include <cstdint>

namespace pictavon {

// True for the ids of the Exif sub-directory (including its interoperability pointer),
// which have no place in a TIFF main directory.
bool IsExifSubDirectoryTag(uint16_t id);

// Removes every such tag from bitmap's FIMD_EXIF_MAIN model. Returns how many went.
int32_t DropExifSubDirectoryTagsFromMain(FIBITMAP* bitmap);

}  // namespace pictavon
