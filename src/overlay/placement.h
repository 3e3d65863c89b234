// Placement of a watermark overlay on the picture, shared by the text and the image
// watermark: rotation, clipping to the reference area, the anchor position and the
// composite. The settings read are the text watermark's ("Text Rotation", "Text
// Boundary", "Text Position", "Text X/Y Offset") or, with "Do Watermark" 2, the image
// watermark's.
#pragma once

#include <cstdint>

#include "engine/bitmap.h"
#include "overlay/transfer.h"
#include "settings/settings.h"

namespace pictavon {

// Values of "Text Position" / "Image Position".
enum OverlayAnchor : int8_t {
  kTopLeft,
  kTopCenter,
  kTopRight,
  kMiddleLeft,
  kMiddleCenter,
  kMiddleRight,
  kBottomLeft,
  kBottomCenter,
  kBottomRight,
};

struct PlacementSettings {
  int32_t rotation = 0;
  int8_t boundary = 0;  // 0 the whole picture, 1 the area inside the frame
  int8_t position = kBottomRight;
  int32_t x_offset = 10;
  int32_t y_offset = 10;
};
PlacementSettings PlacementOf(const Settings& settings);

struct PixelRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The area the overlay is placed in: the area inside the frame when a frame is on and
// the boundary is the frame, else the whole picture.
PixelRect ReferenceArea(const Settings& settings, int32_t picture_width, int32_t picture_height);

// The largest side an overlay keeps before it is turned: a turned square of this side
// holds about RasterImage::kMaxPixels (2^28) pixels.
inline constexpr int32_t kMaxTurnedOverlaySide = 11585;

// Before a rotation of 1 to 359 degrees, cuts the overlay to its top-left part of at
// most the reference area's diagonal (rounded up) and at most kMaxTurnedOverlaySide
// pixels in each direction. Turning then costs a bounded multiple of the picture's
// pixels, however large the watermark picture is; an overlay that fits is unchanged.
Bitmap CutBeforeTurning(Bitmap overlay, int32_t picture_width, int32_t picture_height, const Settings& settings);

struct PixelSize {
  int64_t width = 0;
  int64_t height = 0;
};

// The top-left part of an overlay of overlay_width x overlay_height pixels that
// PlaceOverlay turns or places on a picture of picture_width x picture_height: the
// part CutBeforeTurning keeps when the overlay is turned, else the part ClipOverlay
// keeps (a side of 0 or less when nothing is drawn). An overlay that is this part of
// the whole one is placed exactly as the whole one, so only this part need be made.
PixelSize OverlayPartDrawn(int32_t overlay_width, int32_t overlay_height, int32_t picture_width,
                           int32_t picture_height, const Settings& settings);

// Turns the overlay by the rotation when it is 1 to 359 degrees; the block grows to
// hold the turned overlay and its new corners are transparent.
Bitmap RotateOverlay(Bitmap overlay, const Settings& settings);

// Cuts the overlay to its top-left part when it reaches past the reference area's
// width minus the x offset or its height minus the y offset (whatever the anchor).
// Null when nothing is left.
Bitmap ClipOverlay(Bitmap overlay, int32_t picture_width, int32_t picture_height, const Settings& settings);

struct PixelPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// The picture position of an overlay of ow x oh pixels at the anchor, the offsets
// measured from the anchored edges; centred sides ignore the offset.
PixelPoint OverlayPosition(int32_t picture_width, int32_t picture_height, int32_t overlay_width,
                           int32_t overlay_height, const Settings& settings);

// True when the placement turns the overlay (a rotation of 1 to 359 degrees).
bool TurnsOverlay(const Settings& settings);

// A copy of the part of `overlay` that ClipOverlay keeps; null when nothing is left
// or the copy cannot be made.
Bitmap ClippedCopy(FIBITMAP* overlay, int32_t picture_width, int32_t picture_height, const Settings& settings);

// Cuts (see CutBeforeTurning), rotates, clips and positions the overlay, then blends it over the picture (24-bit).
// An overlay that does not lie wholly inside the picture at its position changes no
// pixel. With `turned`, the overlay has been cut and turned already: it is only
// clipped and positioned.
Bitmap PlaceOverlay(Bitmap picture, Bitmap overlay, int32_t picture_width, int32_t picture_height,
                    const Settings& settings, const OverlayRoute& route = {}, bool turned = false);

}  // namespace pictavon
