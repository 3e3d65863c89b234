// Rotation, resizing and flipping stages, run in that order on every picture.
//
// Each stage takes ownership of its bitmap and returns the one to go on with: the
// argument itself when it leaves the picture alone or works in place, a new bitmap
// (the old one released) when it makes one. A null bitmap is returned as null. A
// FreeImage call that fails yields null, which makes the file fail when it is saved.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string_view>

#include "engine/bitmap.h"
#include "settings/settings.h"

namespace pictavon {

/// Units of "Image Width Unit" / "Image Height Unit".
inline constexpr int8_t kUnitPixels = 0;
inline constexpr int8_t kUnitPercent = 1;

/// Values of "Image Rotation Type".
inline constexpr int8_t kRotationSimple = 0;    // canvas grows, corners get the background colour
inline constexpr int8_t kRotationAdvanced = 1;  // about the centre, same size

/// Value of "Image Resize Type" that leaves pictures smaller than the request on both sides alone.
inline constexpr int8_t kResizeLargeImages = 1;

/// The largest picture a resize may produce: at most this many pixels on a side and in
/// total (the total is 1 GiB at 32 bits a pixel). A larger request fails the file
/// instead of exhausting memory.
inline constexpr int64_t kMaxResizeSide = 65535;
inline constexpr int64_t kMaxResizePixels = int64_t{1} << 28;

/// Reads "RRGGBB" (hexadecimal, either case) as red + green * 256 + blue * 65536. Each
/// pair is read up to its first non-hex character ("G0" and "0G" are 0); a text that is
/// not exactly six characters long is black (0).
int32_t ParseHexColor(std::string_view text);

/// One requested side in pixels: the value itself for kUnitPixels, value percent of
/// `current` for kUnitPercent (rounded to nearest, ties to even; saturated to the int32
/// range), 0 for any other unit.
int32_t ScaleSide(int32_t value, int8_t unit, int32_t current);

/// The FreeImage filter for an "Image Resize Algorithm" value (BOX, BILINEAR, BSPLINE,
/// BICUBIC, CATMULLROM, LANCZOS); any other value gives bicubic.
FREE_IMAGE_FILTER ResizeFilter(int8_t algorithm);

/// Rotates by "Image Rotation" degrees (1 to 359; anything else leaves the picture
/// alone). Pictures of 16 bits or less, or above 32, become 24-bit first.
Bitmap RotateStage(Bitmap bitmap, const Settings& settings);

/// Rescales to the requested size. `width` and `height` are the bitmap's current size.
Bitmap ResizeStage(Bitmap bitmap, int32_t width, int32_t height, const Settings& settings);

/// Mirrors left-right and then top-bottom, in place.
Bitmap FlipStage(Bitmap bitmap, const Settings& settings);

}  // namespace pictavon
