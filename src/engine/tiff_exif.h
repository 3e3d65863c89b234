// Mends what FreeImage's TIFF writer does with a photo's EXIF and IPTC metadata.
//
// Some cameras store tags of the Exif sub-directory (exposure, white balance, scene
// type ...) in the main directory of their EXIF block. FreeImage loads them into its
// main EXIF model, and its TIFF writer then crashes while writing that model. Before a
// TIFF save those tags are dropped from the main model; everything else stays.
//
// The IPTC block (captions, keywords, credits) goes into the TIFF tag 33723, which
// FreeImage's writer gives a count in 4-byte words while the libtiff it writes through
// takes bytes: three quarters of the block are lost. The block is built from the
// bitmap's IPTC model before the save, and the encoded file's entry is pointed at the
// whole block afterwards.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/bitmap.h"

namespace pictavon {

// True for the ids of the Exif sub-directory (including its interoperability pointer),
// which have no place in a TIFF main directory.
bool IsExifSubDirectoryTag(uint16_t id);

// Removes every such tag from bitmap's FIMD_EXIF_MAIN model. Returns how many went.
int32_t DropExifSubDirectoryTagsFromMain(FIBITMAP* bitmap);

// The longest IPTC value written: the most a dataset's two-byte length holds without
// the extended form, which readers seldom take.
inline constexpr uint32_t kMaxIptcValueBytes = 32767;

// The IPTC block of bitmap's IPTC model as IIM datasets: the record version first (the
// model's, or 4), then every text value in the model's order, keywords and
// supplemental categories split at ";" into one dataset each (as FreeImage's model
// joins them), urgency cut to its one character. A value longer than
// kMaxIptcValueBytes, or one that is not text, is left out, with a line in left_out.
// Empty when the model holds nothing to write.
std::vector<uint8_t> IptcBlockOf(FIBITMAP* bitmap, std::vector<std::string>* left_out = nullptr);

// Points the IPTC entry (tag 33723) of the main directory of the TIFF file in encoded at
// the whole block: the block is appended at a 4-byte boundary and the entry becomes an
// UNDEFINED array of the block's length. False, with why and nothing changed, when the
// file has no such entry or its main directory cannot be read.
bool CompleteTiffIptc(EncodedImage& encoded, const std::vector<uint8_t>& block, std::string* why = nullptr);

}  // namespace pictavon
