#include "overlay/frame.h"

#include <algorithm>
#include <vector>

#include "platform/drawing.h"

namespace pictavon {

namespace {

std::string Num(int64_t value) { return std::to_string(value); }

struct Area {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The parts of the picture the frame can cover. A frame that fits inside the picture
// covers only its four bands (the mitres lie inside the corner boxes); bands that
// overlap each other or reach past the picture cover it all.
std::vector<Area> FrameAreas(const Settings& s, int32_t width, int32_t height) {
  const int64_t l = s.solid_left, r = s.solid_right, t = s.solid_top, b = s.solid_bottom;
  if (l < 0 || r < 0 || t < 0 || b < 0 || l + r > width || t + b > height) return {{0, 0, width, height}};
  const auto inner = static_cast<int32_t>(height - t - b);
  std::vector<Area> areas = {
      {0, 0, width, static_cast<int32_t>(t)},
      {0, static_cast<int32_t>(height - b), width, static_cast<int32_t>(b)},
      {0, static_cast<int32_t>(t), static_cast<int32_t>(l), inner},
      {static_cast<int32_t>(width - r), static_cast<int32_t>(t), static_cast<int32_t>(r), inner},
  };
  std::erase_if(areas, [](const Area& a) { return a.width <= 0 || a.height <= 0; });
  return areas;
}

// Positions between start and end where an area may be cut so that no piece is longer
// than `side`, using only positions from lo to hi. A piece may come out longer where
// no cut is allowed.
std::vector<int32_t> Cuts(int32_t start, int32_t end, int32_t side, int64_t lo, int64_t hi) {
  std::vector<int32_t> cuts;
  int64_t at = start;
  while (end - at > side) {
    const int64_t next = std::max(at + side, lo);
    if (next > hi || next >= end) break;
    cuts.push_back(static_cast<int32_t>(next));
    at = next;
  }
  return cuts;
}

// Splits an area into tiles of at most `side` pixels a side where it can. The mitred
// corners are never cut: an edge cut by a tile's border is moved to a rounded
// position by the rasterizer, while cuts along the bands' straight edges leave every
// pixel as drawing the whole frame at once would.
std::vector<Area> Tiles(const Area& area, int32_t side, const Settings& s, int32_t width, int32_t height) {
  side = std::max(side, 16);
  std::vector<int32_t> xs = Cuts(area.x, area.x + area.width, side, s.solid_left, int64_t{width} - s.solid_right);
  std::vector<int32_t> ys = Cuts(area.y, area.y + area.height, side, s.solid_top, int64_t{height} - s.solid_bottom);
  xs.insert(xs.begin(), area.x);
  xs.push_back(area.x + area.width);
  ys.insert(ys.begin(), area.y);
  ys.push_back(area.y + area.height);
  std::vector<Area> tiles;
  for (size_t j = 0; j + 1 < ys.size(); ++j)
    for (size_t i = 0; i + 1 < xs.size(); ++i) tiles.push_back({xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]});
  return tiles;
}

}  // namespace

std::string FrameBandPath(FrameBand band, int32_t width, int32_t height, int32_t left, int32_t right, int32_t top,
                          int32_t bottom) {
  const int64_t w = width, h = height, l = left, r = right, t = top, b = bottom;
  switch (band) {
    case FrameBand::kTop:
      return "M 0 0 l " + Num(w) + " 0 l -" + Num(r) + " " + Num(t) + " l -" + Num(w - l - r) + " 0 Z";
    case FrameBand::kRight:
      return "M " + Num(w) + " 0 l 0 " + Num(h) + " l -" + Num(r) + " -" + Num(b) + " l 0 -" + Num(h - t - b) + " Z";
    case FrameBand::kBottom:
      return "M " + Num(w) + " " + Num(h) + " l -" + Num(w) + " 0 l " + Num(l) + " -" + Num(b) + " l " +
             Num(w - l - r) + " 0 Z";
    case FrameBand::kLeft:
      return "M 0 " + Num(h) + " l 0 -" + Num(h) + " l " + Num(l) + " " + Num(t) + " l 0 " + Num(h - t - b) + " Z";
  }
  return {};
}

RasterImage DrawFrameArea(const Settings& s, int32_t width, int32_t height, int32_t area_x, int32_t area_y,
                          int32_t area_width, int32_t area_height) {
  RasterImage drawing = RasterImage::Create(area_width, area_height);
  if (!drawing) return drawing;
  const Rgba top = ParseHexColorAlpha(s.solid_top_color, 255);
  const Rgba right = ParseHexColorAlpha(s.solid_right_color, 255);
  const Rgba bottom = ParseHexColorAlpha(s.solid_bottom_color, 255);
  const Rgba left = ParseHexColorAlpha(s.solid_left_color, 255);
  const double w = width, h = height, l = s.solid_left, r = s.solid_right, t = s.solid_top, b = s.solid_bottom;
  {
    VectorSurface surface(drawing);
    if (surface.ok()) {
      surface.SetOrigin(area_x, area_y);
      surface.BeginLayer(255);
      // The corner boxes first, each in the colour of the band that follows it
      // clockwise; the bands over them split each corner along its diagonal.
      const struct {
        Rgba colour;
        double x, y, bw, bh;
      } boxes[] = {{top, 0, 0, l, t}, {right, w - r, 0, r, t}, {bottom, w - r, h - b, r, b}, {left, 0, h - b, l, b}};
      for (const auto& box : boxes) {
        surface.SetSourceColour(box.colour);
        surface.AddRectangle(box.x, box.y, box.bw, box.bh);
        surface.Fill();
      }
      const struct {
        Rgba colour;
        FrameBand band;
      } bands[] = {{top, FrameBand::kTop}, {right, FrameBand::kRight}, {bottom, FrameBand::kBottom},
                   {left, FrameBand::kLeft}};
      for (const auto& band : bands) {
        surface.SetSourceColour(band.colour);
        surface.AddPath(FrameBandPath(band.band, width, height, s.solid_left, s.solid_right, s.solid_top,
                                      s.solid_bottom));
        surface.Fill();
      }
      surface.EndLayer();
    }
  }
  // The frame's opacity: drawn over a transparent image with that constant alpha.
  RasterImage blended = RasterImage::Create(area_width, area_height);
  if (!blended) return blended;
  RasterSurface surface(blended);
  surface.DrawImage(drawing, 0, 0, s.solid_opacity);
  return blended;
}

Bitmap FrameStage(Bitmap picture, int32_t width, int32_t height, const Settings& s, const OverlayRoute& route) {
  if (s.do_frame == 0) return picture;
  picture = EnsureRgb24(std::move(picture));
  if (!picture || s.do_frame != 1) return picture;
  // Never draw outside the bitmap, whatever size the pipeline tracks.
  const auto bw = static_cast<int32_t>(FreeImage_GetWidth(picture.get()));
  const auto bh = static_cast<int32_t>(FreeImage_GetHeight(picture.get()));

  std::vector<Area> areas;
  if (route.whole_picture)
    areas = {{0, 0, width, height}};
  else
    areas = FrameAreas(s, width, height);
  for (const Area& area : areas) {
    const Area clipped{area.x, area.y, std::min(area.width, bw - area.x), std::min(area.height, bh - area.y)};
    if (clipped.width <= 0 || clipped.height <= 0) continue;
    const std::vector<Area> tiles =
        route.whole_picture ? std::vector<Area>{clipped} : Tiles(clipped, route.tile_side, s, width, height);
    for (const Area& tile : tiles) {
      const RasterImage overlay = DrawFrameArea(s, width, height, tile.x, tile.y, tile.width, tile.height);
      const Bitmap frame = OverlayTransfer(overlay, route.transfer);
      if (!frame) continue;
      if (route.whole_picture && tile.width == bw && tile.height == bh)
        CompositeWhole(picture, frame.get());
      else
        CompositeOver(picture, frame.get(), tile.x, tile.y);
    }
  }
  return picture;
}

}  // namespace pictavon
