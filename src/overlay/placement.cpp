/*
 * Places a watermark overlay on a picture using either the text or the image watermark's placement
 * settings, chosen by PlacementOf. ReferenceArea fixes the rectangle that offsets and anchors are
 * measured in. PlaceOverlay runs the steps in order: cut, rotate, clip, position, blend. The blend
 * is done in place with CompositeOver, or through a picture-sized canvas with CompositeWhole.
 * OverlayPartDrawn and ClippedCopy repeat the cut and clip sizes, so the drawn part's size can be
 * worked out before the overlay is made or copied.
 */
#include "overlay/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace pictavon {

PlacementSettings PlacementOf(const Settings& s) {
  // Only "Do Watermark" 2 selects the image watermark's fields; every other value reads the text
  // watermark's.
  if (s.do_watermark == 2)
    return {s.watermark_image_rotation, s.image_boundary, s.image_position, s.image_x_offset, s.image_y_offset};
  return {s.text_rotation, s.text_boundary, s.text_position, s.text_x_offset, s.text_y_offset};
}

PixelRect ReferenceArea(const Settings& s, int32_t picture_width, int32_t picture_height) {
  if (s.do_frame != 0 && PlacementOf(s).boundary == 1) {
    // The subtraction is done in 64 bits and then held to the int32 range, so large frame widths
    // cannot wrap around.
    const int64_t w = int64_t{picture_width} - s.solid_left - s.solid_right;
    const int64_t h = int64_t{picture_height} - s.solid_top - s.solid_bottom;
    const auto hold = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {s.solid_left, s.solid_top, hold(w), hold(h)};
  }
  return {0, 0, picture_width, picture_height};
}

namespace {

bool Turns(const Settings& s) {
  const int32_t angle = PlacementOf(s).rotation;
  // Angles 0 and 360, and any negative angle, leave the overlay unturned.
  return angle >= 1 && angle <= 359;
}

// The size CutBeforeTurning leaves of an overlay of width x height.
PixelSize CutSize(int64_t width, int64_t height, int32_t picture_width, int32_t picture_height, const Settings& s) {
  const PixelRect area = ReferenceArea(s, picture_width, picture_height);
  // Each side counts as at least 1, so an empty area still gives a side of 2. For example, an area
  // of 1000x750 has a diagonal of 1250, so a 3000x400 overlay is cut to 1250x400.
  const double diagonal = std::hypot(std::max<double>(area.width, 1), std::max<double>(area.height, 1));
  const int64_t side = std::min<int64_t>(static_cast<int64_t>(std::ceil(diagonal)), kMaxTurnedOverlaySide);
  return {std::min(width, side), std::min(height, side)};
}

// The size ClipOverlay leaves of an overlay of width x height; a side of 0 or less
// when nothing is left.
PixelSize ClipSize(int64_t width, int64_t height, int32_t picture_width, int32_t picture_height, const Settings& s) {
  const PlacementSettings place = PlacementOf(s);
  const PixelRect area = ReferenceArea(s, picture_width, picture_height);
  // The offset is taken off whatever the anchor is. For example, with an area 800 wide, an x
  // offset of 10 and an overlay 900 wide, the width becomes 790.
  if (width + place.x_offset > area.width) width = int64_t{area.width} - place.x_offset;
  if (height + place.y_offset > area.height) height = int64_t{area.height} - place.y_offset;
  return {width, height};
}

}  // namespace

Bitmap CutBeforeTurning(Bitmap overlay, int32_t picture_width, int32_t picture_height, const Settings& s) {
  if (!overlay || !Turns(s)) return overlay;
  const int64_t width = FreeImage_GetWidth(overlay.get());
  const int64_t height = FreeImage_GetHeight(overlay.get());
  const PixelSize cut = CutSize(width, height, picture_width, picture_height, s);
  // An overlay that already fits is returned as is, not copied.
  if (cut.width == width && cut.height == height) return overlay;
  return Bitmap(FreeImage_Copy(overlay.get(), 0, 0, static_cast<int>(cut.width), static_cast<int>(cut.height)));
}

PixelSize OverlayPartDrawn(int32_t overlay_width, int32_t overlay_height, int32_t picture_width,
                           int32_t picture_height, const Settings& s) {
  // A turned overlay grows when it is rotated, so its part is the one kept before turning, not a
  // clip of the rotated block.
  if (Turns(s)) return CutSize(overlay_width, overlay_height, picture_width, picture_height, s);
  return ClipSize(overlay_width, overlay_height, picture_width, picture_height, s);
}

Bitmap RotateOverlay(Bitmap overlay, const Settings& s) {
  if (!overlay || !Turns(s)) return overlay;
  return Bitmap(FreeImage_Rotate(overlay.get(), PlacementOf(s).rotation, nullptr));
}

Bitmap ClipOverlay(Bitmap overlay, int32_t picture_width, int32_t picture_height, const Settings& s) {
  if (!overlay) return overlay;
  const int64_t width = FreeImage_GetWidth(overlay.get());
  const int64_t height = FreeImage_GetHeight(overlay.get());
  const PixelSize clip = ClipSize(width, height, picture_width, picture_height, s);
  if (clip.width == width && clip.height == height) return overlay;
  // Nothing is left, so this returns null, and PlaceOverlay then returns the picture unchanged.
  if (clip.width <= 0 || clip.height <= 0) return nullptr;
  return Bitmap(FreeImage_Copy(overlay.get(), 0, 0, static_cast<int>(clip.width), static_cast<int>(clip.height)));
}

PixelPoint OverlayPosition(int32_t picture_width, int32_t picture_height, int32_t overlay_width,
                           int32_t overlay_height, const Settings& s) {
  const PlacementSettings place = PlacementOf(s);
  const PixelRect area = ReferenceArea(s, picture_width, picture_height);
  const int64_t rw = area.width, rh = area.height, ow = overlay_width, oh = overlay_height;
  const int64_t dx = place.x_offset, dy = place.y_offset;
  // Anchors 0 to 8 run left to right, then top to bottom.
  const int64_t columns[3] = {dx, (rw - ow) / 2, rw - ow - dx};
  const int64_t rows[3] = {dy, (rh - oh) / 2, rh - oh - dy};
  int64_t x = 0;
  int64_t y = 0;
  // A position outside 0 to 8 puts the overlay at the area's top-left corner, with no offset.
  if (place.position >= kTopLeft && place.position <= kBottomRight) {
    x = columns[place.position % 3];
    y = rows[place.position / 3];
  }
  const auto hold = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  // The area's corner is added, so the result is in picture coordinates rather than area
  // coordinates.
  return {hold(x + area.x), hold(y + area.y)};
}

bool TurnsOverlay(const Settings& s) { return Turns(s); }

Bitmap ClippedCopy(FIBITMAP* overlay, int32_t picture_width, int32_t picture_height, const Settings& s) {
  if (overlay == nullptr) return nullptr;
  const PixelSize clip =
      ClipSize(FreeImage_GetWidth(overlay), FreeImage_GetHeight(overlay), picture_width, picture_height, s);
  if (clip.width <= 0 || clip.height <= 0) return nullptr;
  return Bitmap(FreeImage_Copy(overlay, 0, 0, static_cast<int>(clip.width), static_cast<int>(clip.height)));
}

Bitmap PlaceOverlay(Bitmap picture, Bitmap overlay, int32_t picture_width, int32_t picture_height, const Settings& s,
                    const OverlayRoute& route, bool turned) {
  if (!turned) {
    overlay = CutBeforeTurning(std::move(overlay), picture_width, picture_height, s);
    overlay = RotateOverlay(std::move(overlay), s);
  }
  overlay = ClipOverlay(std::move(overlay), picture_width, picture_height, s);
  if (!picture || !overlay) return picture;
  const auto ow = static_cast<int32_t>(FreeImage_GetWidth(overlay.get()));
  const auto oh = static_cast<int32_t>(FreeImage_GetHeight(overlay.get()));
  const PixelPoint at = OverlayPosition(picture_width, picture_height, ow, oh, s);

  // CompositeOver needs a 24-bit picture, a 32-bit overlay and an overlay wholly inside the
  // picture; otherwise it returns false and leaves the picture as it was.
  if (!route.whole_picture) {
    CompositeOver(picture, overlay.get(), at.x, at.y);
    return picture;
  }
  // A picture-sized transparent canvas with the overlay copied in at its place, blended
  // over the whole picture. A paste that does not fit leaves the canvas transparent.
  Bitmap canvas(FreeImage_AllocateT(FIT_BITMAP, picture_width, picture_height,
                                    static_cast<int>(FreeImage_GetBPP(overlay.get())), 0, 0, 0));
  if (!canvas) return picture;
  // An alpha of 256 makes FreeImage_Paste copy the pixels without blending, so the canvas holds
  // the overlay's own alpha.
  FreeImage_Paste(canvas.get(), overlay.get(), at.x, at.y, 256);
  // The composite builds a new bitmap, which replaces `picture` only when it is made.
  CompositeWhole(picture, canvas.get());
  return picture;
}

}  // namespace pictavon
