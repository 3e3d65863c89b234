/*
 * Pixels are 32-bit words with alpha in the top byte and red, green and blue in bits 16, 8 and 0.
 * VectorSurface forwards each call to a canvas from the drawing library, and every call does
 * nothing when no canvas could be opened. RasterSurface works on the image rows directly: Put
 * clips to the image and applies the draw mode, FloodFill and DrawText paint through Put, and
 * DrawImage applies the same mode rules row by row. BlendOver is the straight-alpha compositing
 * that Put and DrawImage share.
 */
#include "platform/drawing.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/drawing_library.h"

namespace pictavon {

namespace {

uint32_t Channel(uint32_t pixel, int shift) { return pixel >> shift & 0xFF; }

// The factor is clamped to 0..255 and the product rounded: alpha 200 with factor 128 gives (25600
// + 127) / 255 = 100.
uint32_t ScaleAlpha(uint32_t alpha, int32_t factor) {
  const auto f = static_cast<uint32_t>(std::clamp(factor, 0, 255));
  return (alpha * f + 127) / 255;
}

}  // namespace

uint32_t BlendOver(uint32_t target, Rgba source) {
  const uint32_t sa = AlphaOf(source);
  // Fast paths: a transparent source keeps the target, and an opaque source or an empty target
  // takes the source as it is.
  if (sa == 0) return target;
  const uint32_t da = target >> 24;
  if (sa == 255 || da == 0) return PixelFromRgba(source);
  const uint32_t inverse = 255 - sa;
  // With sa 128 over an opaque target (da 255), inverse is 127 and out255 is 32640 + 32385 =
  // 65025, which gives out_alpha 255.
  const uint32_t out255 = sa * 255 + da * inverse;  // resulting alpha times 255
  const uint32_t out_alpha = (out255 + 127) / 255;
  // Each channel is weighted by its share of the resulting alpha and rounded by adding out255 / 2;
  // out255 is never 0 here because sa is above 0. Red 255 over red 0 in the example gives 8355712
  // / 65025 = 128.
  const auto mix = [&](uint32_t s, uint32_t d) { return (s * sa * 255 + d * da * inverse + out255 / 2) / out255; };
  return out_alpha << 24 | mix(RedOf(source), Channel(target, 16)) << 16 |
         mix(GreenOf(source), Channel(target, 8)) << 8 | mix(BlueOf(source), Channel(target, 0));
}

// ===================== vector surface =====================

struct VectorSurface::State {
  std::unique_ptr<VectorCanvas> canvas;
};

// With no library or no canvas, state_ stays null and every later call does nothing.
VectorSurface::VectorSurface(RasterImage& image) {
  const DrawingLibrary* library = TheDrawingLibrary();
  if (library == nullptr) return;
  std::unique_ptr<VectorCanvas> canvas = library->open_canvas(image);
  if (!canvas) return;
  state_ = std::make_unique<State>();
  state_->canvas = std::move(canvas);
  image_ = &image;
}

VectorSurface::~VectorSurface() { Close(); }

bool VectorSurface::ok() const { return state_ != nullptr; }

void VectorSurface::SetOrigin(double x, double y) {
  if (ok()) state_->canvas->SetOrigin(x, y);
}

void VectorSurface::BeginLayer(int32_t alpha) {
  if (ok()) state_->canvas->BeginLayer(alpha);
}

void VectorSurface::EndLayer() {
  if (ok()) state_->canvas->EndLayer();
}

void VectorSurface::SetSourceColour(Rgba colour) {
  if (ok()) state_->canvas->SetSourceColour(colour);
}

void VectorSurface::AddRectangle(double x, double y, double width, double height) {
  if (ok()) state_->canvas->AddRectangle(x, y, width, height);
}

bool VectorSurface::AddPath(std::string_view path_text) { return ok() && state_->canvas->AddPath(path_text); }

void VectorSurface::Fill() {
  if (ok()) state_->canvas->Fill();
}

void VectorSurface::FillAll() {
  if (ok()) state_->canvas->FillAll();
}

bool VectorSurface::SelectFont(const Font& font) { return ok() && state_->canvas->SelectFont(font); }

double VectorSurface::TextWidth(std::string_view text) { return ok() ? state_->canvas->TextWidth(text) : 0; }

void VectorSurface::MoveTo(double x, double y) {
  if (ok()) state_->canvas->MoveTo(x, y);
}

void VectorSurface::DrawText(std::string_view text) {
  if (ok()) state_->canvas->DrawText(text);
}

// After the reset ok() is false, so the destructor's Close after an explicit Close does nothing.
void VectorSurface::Close() {
  if (!ok()) return;
  state_->canvas->Close();
  state_.reset();
  image_ = nullptr;
}

// ===================== raster surface =====================

struct RasterSurface::State {
  std::unique_ptr<RasterText> text;
};

RasterSurface::RasterSurface(RasterImage& image) {
  // For an invalid image, image_ and state_ both stay null; the methods that use state_ check ok()
  // first.
  if (!image) return;
  image_ = &image;
  state_ = std::make_unique<State>();
}

RasterSurface::~RasterSurface() = default;

bool RasterSurface::ok() const { return image_ != nullptr; }

void RasterSurface::SetMode(DrawMode mode) { mode_ = mode; }

void RasterSurface::SetFilter(PixelFilter filter) { filter_ = filter; }

void RasterSurface::Put(int32_t x, int32_t y, Rgba colour) {
  // Put only clips to the image; callers check ok() before calling it.
  if (x < 0 || y < 0 || x >= image_->width() || y >= image_->height()) return;
  uint32_t& pixel = image_->Row(y)[x];
  switch (mode_) {
    case DrawMode::kBlend:
      pixel = BlendOver(pixel, colour);
      break;
    case DrawMode::kFilter:
      if (filter_ != nullptr) {
        pixel = PixelFromRgba(filter_(x, y, colour, RgbaFromPixel(pixel)));
        break;
      }
      // kFilter without a filter falls through and writes the colour unchanged, as kAllChannels
      // does.
      [[fallthrough]];
    case DrawMode::kAllChannels:
      pixel = PixelFromRgba(colour);
      break;
  }
}

void RasterSurface::DrawImage(const RasterImage& source, int32_t x, int32_t y, int32_t alpha) {
  if (!ok() || !source) return;
  const int32_t x0 = std::max(0, x);
  const int32_t y0 = std::max(0, y);
  // The sum is taken in 64 bits, so x + width cannot overflow. For an image 100 wide, x = -30 and
  // a source 50 wide give x0 0 and x1 20, and source column 30 lands on image column 0.
  const auto x1 = static_cast<int32_t>(std::min<int64_t>(image_->width(), int64_t{x} + source.width()));
  const auto y1 = static_cast<int32_t>(std::min<int64_t>(image_->height(), int64_t{y} + source.height()));
  // The source pixel with its alpha multiplied by the constant, as a stored word.
  const auto scaled = [alpha](uint32_t pixel) { return (pixel & 0x00FFFFFFu) | ScaleAlpha(pixel >> 24, alpha) << 24; };
  for (int32_t ty = y0; ty < y1; ++ty) {
    const uint32_t* from = source.Row(ty - y) + (x0 - x);
    uint32_t* to = image_->Row(ty) + x0;
    const int32_t count = x1 - x0;
    if (mode_ == DrawMode::kBlend) {
      for (int32_t i = 0; i < count; ++i) {
        const uint32_t pixel = scaled(from[i]);
        // Source pixels made fully transparent are skipped, and an empty target takes the scaled
        // pixel as it is.
        if (pixel >> 24 == 0) continue;
        to[i] = to[i] >> 24 == 0 ? pixel : BlendOver(to[i], RgbaFromPixel(pixel));
      }
    } else if (mode_ == DrawMode::kFilter && filter_ != nullptr) {
      for (int32_t i = 0; i < count; ++i)
        to[i] = PixelFromRgba(filter_(x0 + i, ty, RgbaFromPixel(scaled(from[i])), RgbaFromPixel(to[i])));
    } else {
      // kAllChannels, and kFilter without a filter, copy the scaled pixel, with its alpha, over
      // the target.
      for (int32_t i = 0; i < count; ++i) to[i] = scaled(from[i]);
    }
  }
}

void RasterSurface::FloodFill(int32_t x, int32_t y, Rgba colour) {
  if (!ok() || x < 0 || y < 0 || x >= image_->width() || y >= image_->height()) return;
  const int32_t w = image_->width();
  const int32_t h = image_->height();
  // The start pixel is compared as a raw word, so a pixel belongs to the region only when all four
  // channels match.
  const uint32_t start = image_->Row(y)[x];
  // Mark the region first, then paint it, so that a colour equal to the start pixel
  // or a blend cannot confuse the search.
  std::vector<uint8_t> marked(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  const auto index = [w](int32_t px, int32_t py) { return static_cast<size_t>(py) * static_cast<size_t>(w) + px; };
  const auto fillable = [&](int32_t px, int32_t py) {
    return marked[index(px, py)] == 0 && image_->Row(py)[px] == start;
  };
  // Scanline fill with an explicit stack: each seed grows into the widest fillable run on its row,
  // the run is marked, and one seed is pushed for each fillable run on the rows above and below.
  std::vector<std::pair<int32_t, int32_t>> seeds{{x, y}};
  while (!seeds.empty()) {
    const auto [sx, sy] = seeds.back();
    seeds.pop_back();
    // A seed can be covered by another run before it is popped; the marked check skips it then.
    if (!fillable(sx, sy)) continue;
    int32_t left = sx;
    while (left > 0 && fillable(left - 1, sy)) --left;
    int32_t right = sx;
    while (right + 1 < w && fillable(right + 1, sy)) ++right;
    for (int32_t px = left; px <= right; ++px) marked[index(px, sy)] = 1;
    for (const int32_t ny : {sy - 1, sy + 1}) {
      if (ny < 0 || ny >= h) continue;
      bool in_run = false;
      for (int32_t px = left; px <= right; ++px) {
        const bool ok_pixel = fillable(px, ny);
        if (ok_pixel && !in_run) seeds.emplace_back(px, ny);
        in_run = ok_pixel;
      }
    }
  }
  // Painting goes through Put, so the current mode, blend or filter, applies to each marked pixel.
  for (int32_t py = 0; py < h; ++py)
    for (int32_t px = 0; px < w; ++px)
      if (marked[index(px, py)] != 0) Put(px, py, colour);
}

bool RasterSurface::SelectFont(const Font& font) {
  if (!ok()) return false;
  const DrawingLibrary* library = TheDrawingLibrary();
  if (library == nullptr) return false;
  // A new text renderer is opened on every call; if it or the font fails, the previously selected
  // font stays.
  std::unique_ptr<RasterText> text = library->open_raster_text();
  if (!text || !text->SelectFont(font)) return false;
  state_->text = std::move(text);
  return true;
}

TextExtent RasterSurface::MeasureText(std::string_view text) {
  if (!ok() || !state_->text) return {};
  return state_->text->MeasureText(text);
}

void RasterSurface::DrawText(int32_t x, int32_t y, std::string_view text, Rgba front, Rgba back) {
  if (!ok() || !state_->text) return;
  TextMask mask;
  if (!state_->text->Render(text, mask)) return;
  const auto width = static_cast<size_t>(mask.width);
  // Mask coordinates are offset by left and top: inked pixels get the front colour wherever they
  // lie, and uninked pixels get the back colour only inside the cell rectangle.
  for (int32_t my = 0; my < mask.height; ++my) {
    const int32_t cell_y = mask.top + my;
    const bool row_in_cell = cell_y >= mask.cell_y && cell_y < mask.cell_y + mask.cell_height;
    for (int32_t mx = 0; mx < mask.width; ++mx) {
      const int32_t cell_x = mask.left + mx;
      const bool in_cell = row_in_cell && cell_x >= mask.cell_x && cell_x < mask.cell_x + mask.cell_width;
      // ink is stored row by row, mask.width bytes per row.
      if (mask.ink[static_cast<size_t>(my) * width + static_cast<size_t>(mx)] != 0)
        Put(x + cell_x, y + cell_y, front);
      else if (in_cell)
        Put(x + cell_x, y + cell_y, back);
    }
  }
}

}  // namespace pictavon
