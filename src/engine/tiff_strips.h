// TIFF strips coded anew with a predictor.
//
// FreeImage's TIFF writer cuts a picture into strips of 8 KB and codes deflate without
// a predictor, which leaves files far larger than they need be. So it writes the file
// uncompressed, and the file is laid out anew here: every directory's pixel rows go
// into strips of about kTiffStripBytes, each coded by libtiff with the compression
// asked for and the predictor that suits the samples (horizontal differencing for 8-
// and 16-bit samples, the floating-point predictor for 32-bit float samples, none for
// 1- and 4-bit and palette pictures). Every other tag keeps its values byte for byte;
// the byte order stays. Sub-directories (where FreeImage's writer puts a thumbnail)
// are coded the same way.
//
// Bounds, whatever the file holds: at most kMaxTiffDirectories directories of at most
// kMaxTiffEntries entries each; every value and strip must lie inside the file. A layout
// this code does not lay out anew (BigTIFF, tiles, separate planes, strips that are not
// one run of bytes, links to other directories than the sub-directories, more than one
// page) is refused with the reason, and the caller keeps FreeImage's own coding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pictavon {

inline constexpr size_t kTiffStripBytes = 65536;
inline constexpr size_t kMaxTiffDirectories = 8;
inline constexpr size_t kMaxTiffEntries = 1024;

// Lays out the TIFF file of size bytes at data anew into out, with the uncompressed
// strips of each directory coded with compression (libtiff's code: COMPRESSION_LZW,
// COMPRESSION_ADOBE_DEFLATE or COMPRESSION_DEFLATE). Strips already compressed are
// copied as they are. False, with why, when the file cannot be laid out anew.
bool RecodeTiffStrips(const uint8_t* data, size_t size, uint16_t compression, std::vector<uint8_t>& out,
                      std::string* why = nullptr);

}  // namespace pictavon
