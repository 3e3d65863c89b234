#include "overlay/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace pictavon {

PlacementSettings PlacementOf(const Settings& s) {
  if (s.do_watermark == 2)
    return {s.watermark_image_rotation, s.image_boundary, s.image_position, s.image_x_offset, s.image_y_offset};
  return {s.text_rotation, s.text_boundary, s.text_position, s.text_x_offset, s.text_y_offset};
}

PixelRect ReferenceArea(const Settings& s, int32_t picture_width, int32_t picture_height) {
  if (s.do_frame != 0 && PlacementOf(s).boundary == 1) {
    const int64_t w = int64_t{picture_width} - s.solid_left - s.solid_right;
    const int64_t h = int64_t{picture_height} - s.solid_top - s.solid_bottom;
    const auto hold = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {s.solid_left, s.solid_top, hold(w), hold(h)};
  }
  return {0, 0, picture_width, picture_height};
}

Bitmap CutBeforeTurning(Bitmap overlay, int32_t picture_width, int32_t picture_height, const Settings& s) {
  const int32_t angle = PlacementOf(s).rotation;
  if (!overlay || angle < 1 || angle > 359) return overlay;
  const PixelRect area = ReferenceArea(s, picture_width, picture_height);
  const double diagonal = std::hypot(std::max<double>(area.width, 1), std::max<double>(area.height, 1));
  const int64_t side = std::min<int64_t>(static_cast<int64_t>(std::ceil(diagonal)), kMaxTurnedOverlaySide);
  const int64_t width = FreeImage_GetWidth(overlay.get());
  const int64_t height = FreeImage_GetHeight(overlay.get());
  if (width <= side && height <= side) return overlay;
  return Bitmap(FreeImage_Copy(overlay.get(), 0, 0, static_cast<int>(std::min(width, side)),
                               static_cast<int>(std::min(height, side))));
}

Bitmap RotateOverlay(Bitmap overlay, const Settings& s) {
  const int32_t angle = PlacementOf(s).rotation;
  if (!overlay || angle < 1 || angle > 359) return overlay;
  return Bitmap(FreeImage_Rotate(overlay.get(), angle, nullptr));
}

Bitmap ClipOverlay(Bitmap overlay, int32_t picture_width, int32_t picture_height, const Settings& s) {
  if (!overlay) return overlay;
  const PlacementSettings place = PlacementOf(s);
  const PixelRect area = ReferenceArea(s, picture_width, picture_height);
  int64_t width = FreeImage_GetWidth(overlay.get());
  int64_t height = FreeImage_GetHeight(overlay.get());
  bool cut = false;
  if (width + place.x_offset > area.width) {
    width = int64_t{area.width} - place.x_offset;
    cut = true;
  }
  if (height + place.y_offset > area.height) {
    height = int64_t{area.height} - place.y_offset;
    cut = true;
  }
  if (!cut) return overlay;
  if (width <= 0 || height <= 0) return nullptr;
  return Bitmap(FreeImage_Copy(overlay.get(), 0, 0, static_cast<int>(width), static_cast<int>(height)));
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
  if (place.position >= kTopLeft && place.position <= kBottomRight) {
    x = columns[place.position % 3];
    y = rows[place.position / 3];
  }
  const auto hold = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {hold(x + area.x), hold(y + area.y)};
}

Bitmap PlaceOverlay(Bitmap picture, Bitmap overlay, int32_t picture_width, int32_t picture_height, const Settings& s,
                    const OverlayRoute& route) {
  overlay = CutBeforeTurning(std::move(overlay), picture_width, picture_height, s);
  overlay = RotateOverlay(std::move(overlay), s);
  overlay = ClipOverlay(std::move(overlay), picture_width, picture_height, s);
  if (!picture || !overlay) return picture;
  const auto ow = static_cast<int32_t>(FreeImage_GetWidth(overlay.get()));
  const auto oh = static_cast<int32_t>(FreeImage_GetHeight(overlay.get()));
  const PixelPoint at = OverlayPosition(picture_width, picture_height, ow, oh, s);

  if (!route.whole_picture) {
    CompositeOver(picture, overlay.get(), at.x, at.y);
    return picture;
  }
  // A picture-sized transparent canvas with the overlay copied in at its place, blended
  // over the whole picture. A paste that does not fit leaves the canvas transparent.
  Bitmap canvas(FreeImage_AllocateT(FIT_BITMAP, picture_width, picture_height,
                                    static_cast<int>(FreeImage_GetBPP(overlay.get())), 0, 0, 0));
  if (!canvas) return picture;
  FreeImage_Paste(canvas.get(), overlay.get(), at.x, at.y, 256);
  CompositeWhole(picture, canvas.get());
  return picture;
}

}  // namespace pictavon
