// Rotation, resizing and flipping stages, run in that order on every picture.
//
// Each stage takes ownership of its bitmap and returns the one to go on with: the
// argument itself when it leaves the picture alone or works in place, a new bitmap
// (the old one released) when it makes one. A null bitmap is returned as null. A
// FreeImage call that fails yields null, which makes the file fail when it is saved.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <optional>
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

struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

/// The size RotateStage gives a width x height picture: the same for an advanced
/// rotation (about the centre, same size) and for no rotation; for a simple rotation by
/// a right angle the sides swapped (90, 270) or kept (180). Nullopt for a simple
/// rotation by any other angle, whose canvas FreeImage sizes by its own rounding.
std::optional<PictureSize> RotatedSize(int32_t width, int32_t height, const Settings& settings);

/// The size ResizeStage makes of a width x height picture, or nullopt when it leaves
/// the picture alone. The size may be beyond kMaxResizeSide and kMaxResizePixels
/// (ResizeFits), which ResizeStage then refuses.
std::optional<PictureSize> ResizeTarget(int32_t width, int32_t height, const Settings& settings);

/// Whether a resize may make a picture of this size (see kMaxResizeSide).
bool ResizeFits(PictureSize size);

/// Rescales to the requested size. `width` and `height` are the size the request is
/// reckoned from (percentages, the kept aspect ratio, "large pictures only"): the
/// bitmap's own, or for a picture decoded reduced, the size it would have had whole.
Bitmap ResizeStage(Bitmap bitmap, int32_t width, int32_t height, const Settings& settings);

/// The reduction (1, 2, 4 or 8) a JPEG may be decoded at when fast resizing is on. The
/// picture, width x height once upright, goes through RotateStage and ResizeStage; when
/// the resize makes it at most half as large on both sides, the decoder may reduce it,
/// by the largest factor that still leaves it at least as large as the resize's target
/// on both sides (the decoder rounds a reduced side up). 1 when fast resizing is off,
/// the picture is not resized to half or less, or its size after the rotation is not
/// known beforehand.
int32_t FastResizeReduction(int32_t width, int32_t height, const Settings& settings);

/// Mirrors left-right and then top-bottom, in place.
Bitmap FlipStage(Bitmap bitmap, const Settings& settings);

}  // namespace pictavon
