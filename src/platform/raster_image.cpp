/*
 * Creates, reads, writes and resizes RasterImage pixel buffers. Create checks the size, allocates
 * zeroed memory and fills it in the stored word order. GetPixel and SetPixel clip to the bounds
 * and convert between interface colours and stored words. Resize builds a whole new image through
 * Create, copies the overlap row by row and only then moves it in, so a failed allocation leaves
 * the old image untouched.
 */
#include "platform/raster_image.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pictavon {

namespace {

bool ValidSize(int32_t width, int32_t height) {
  // The product is taken in 64 bits, so 65535 x 65535 (about 4.29e9) cannot overflow; it exceeds
  // kMaxPixels (268,435,456), so it is refused even though each side is allowed.
  return width > 0 && height > 0 && width <= RasterImage::kMaxSide && height <= RasterImage::kMaxSide &&
         int64_t{width} * height <= RasterImage::kMaxPixels;
}

}  // namespace

RasterImage RasterImage::Create(int32_t width, int32_t height, Rgba fill) {
  RasterImage image;
  if (!ValidSize(width, height)) return image;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // calloc hands out zeroed (transparent) memory without touching it first.
  auto* pixels = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
  if (pixels == nullptr) return image;
  image.pixels_.reset(pixels);
  image.width_ = width;
  image.height_ = height;
  // A zero fill leaves calloc's memory as it is; any other fill goes through PixelFromRgba, which
  // swaps red and blue into the stored order.
  if (fill != 0) std::fill_n(pixels, count, PixelFromRgba(fill));
  return image;
}

Rgba RasterImage::GetPixel(int32_t x, int32_t y) const {
  if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return RgbaFromPixel(Row(y)[x]);
}

void RasterImage::SetPixel(int32_t x, int32_t y, Rgba colour) {
  if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  Row(y)[x] = PixelFromRgba(colour);
}

bool RasterImage::Resize(int32_t width, int32_t height) {
  if (!ValidSize(width, height)) return false;
  RasterImage resized = Create(width, height);
  if (!resized) return false;
  if (pixels_) {
    const int32_t keep_w = std::min(width, width_);
    const int32_t keep_h = std::min(height, height_);
    for (int32_t y = 0; y < keep_h; ++y)
      std::memcpy(resized.Row(y), Row(y), static_cast<size_t>(keep_w) * sizeof(uint32_t));
  }
  // Create always sets 32, so the depth of the loaded file is carried over by hand.
  resized.source_bpp_ = source_bpp_;
  *this = std::move(resized);
  return true;
}

}  // namespace pictavon
