// Colour profiles that follow the picture.
//
// FreeImage keeps an embedded ICC profile on the bitmap it was loaded with, but every
// operation that makes a new bitmap (rescale, rotation, greyscale, depth conversion)
// leaves it behind, and the writers copy whatever profile a bitmap holds, even one that
// describes other pixels (a CMYK profile on the RGB pixels of a decoded CMYK JPEG). A
// profile is therefore carried from bitmap to bitmap explicitly, checked before it is
// copied, and dropped before a write when it does not describe the pixels written.
#pragma once

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/bitmap.h"

namespace pictavon {

// The largest profile that is carried. Real profiles are a few hundred bytes to about
// a megabyte; anything larger is damage or abuse.
inline constexpr size_t kMaxIccProfileBytes = size_t{4} << 20;

// True when data holds a profile that can be copied as it is: 128 bytes of header at
// least, at most kMaxIccProfileBytes, the profile signature, a declared size that
// neither runs past the data nor is shorter than the header and the tag count, a tag
// table that fits in the declared size, and every tag's data (offset and size) inside
// it. Bytes after the declared size are allowed (padding). Otherwise why says what is
// wrong. The work is bounded by the size: at most one step per 12 bytes.
bool IsSoundIccProfile(const void* data, size_t size, std::string* why = nullptr);

// The profile's data colour space ("RGB ", "GRAY", "CMYK" ...), or "" for no profile.
std::string IccColourSpace(const void* data, size_t size);

// True when a sound profile describes its colours by tone curves and a matrix into XYZ:
// an RGB profile with the tags rXYZ, gXYZ, bXYZ, rTRC, gTRC and bTRC, or a grey profile
// with kTRC, each with its connection space XYZ. These are the profiles a JP2 file may
// hold; why says what is missing from another.
bool IsMatrixIccProfile(const void* data, size_t size, std::string* why = nullptr);

// Gives `to` a copy of the sound profile of `from`. Nothing happens when from has no
// profile, the two are the same bitmap, or the profile is not sound. Each stage that
// makes a new bitmap calls this with the bitmap it started from.
void KeepIccProfile(FIBITMAP* from, FIBITMAP* to);

// The bitmap a stage made from `from`, owned, with from's profile (see KeepIccProfile).
inline Bitmap KeepingProfile(FIBITMAP* from, FIBITMAP* made) {
  KeepIccProfile(from, made);
  return Bitmap(made);
}

// Collects the colour profile of JPEG data from its APP2 "ICC_PROFILE" segments (a
// profile is split into numbered chunks of at most 65519 bytes). Returns false, with
// profile empty, when there is none; false with a reason in why when the chunks are
// damaged: a chunk length that runs past its segment, chunks missing, repeated or
// numbered inconsistently, or more than kMaxIccProfileBytes in all. The profile found
// is also checked with IsSoundIccProfile.
bool ReadJpegIccProfile(const uint8_t* data, size_t size, std::vector<uint8_t>& profile, std::string* why = nullptr);

// Gives a bitmap loaded from JPEG data the data's own colour profile, checked: the
// loader's upright turn of EXIF orientations 3 and 5 to 8 leaves it behind, and the
// loader copies a damaged one as it finds it. A damaged profile is removed (why says
// why, and the call returns true); the picture keeps its pixels either way.
bool RestoreJpegIccProfile(FIBITMAP* bitmap, const uint8_t* data, size_t size, std::string* why = nullptr);

// Removes the bitmap's profile when it is not sound or does not describe its pixels:
// colour pixels need an RGB profile, grey pixels a grey one. True when one was removed;
// why then says why.
bool DropUnfittingIccProfile(FIBITMAP* bitmap, std::string* why = nullptr);

}  // namespace pictavon
