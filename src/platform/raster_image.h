// 32-bit raster images with per-pixel alpha, the canvas of the drawing surfaces.
//
// Colours cross the interface as 32-bit RGBA values: red in bits 0-7, green 8-15,
// blue 16-23, alpha 24-31. Alpha is straight (colours are not multiplied by it).
// Inside, a pixel is held as a native 32-bit word with alpha in the top byte, then
// red, green and blue; on a little-endian machine its bytes are blue, green, red,
// alpha, which is the memory order of both Cairo's image surfaces and FreeImage's
// 32-bit bitmaps, so rows move between them without reordering.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace pictavon {

using Rgba = uint32_t;

constexpr Rgba MakeRgba(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  return (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16 | (alpha & 0xFF) << 24;
}
constexpr uint32_t RedOf(Rgba colour) { return colour & 0xFF; }
constexpr uint32_t GreenOf(Rgba colour) { return colour >> 8 & 0xFF; }
constexpr uint32_t BlueOf(Rgba colour) { return colour >> 16 & 0xFF; }
constexpr uint32_t AlphaOf(Rgba colour) { return colour >> 24; }

// Conversions between an interface colour and the stored pixel word.
constexpr uint32_t PixelFromRgba(Rgba colour) {
  return (colour & 0xFF00FF00u) | (colour & 0xFF) << 16 | (colour >> 16 & 0xFF);
}
constexpr Rgba RgbaFromPixel(uint32_t pixel) { return PixelFromRgba(pixel); }

class RasterImage {
 public:
  // The largest side and the largest pixel count an image may have.
  static constexpr int32_t kMaxSide = 65535;
  static constexpr int64_t kMaxPixels = int64_t{1} << 28;

  RasterImage() = default;

  // A width x height image filled with `fill` (fully transparent by default). An
  // empty image (false) when a side is not positive, the size is above the limits or
  // the memory cannot be had.
  static RasterImage Create(int32_t width, int32_t height, Rgba fill = 0);

  explicit operator bool() const { return pixels_ != nullptr; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  // The depth of the file the image was loaded from (32 when it carries alpha); 32
  // for images made here.
  int32_t source_bpp() const { return source_bpp_; }
  void set_source_bpp(int32_t bpp) { source_bpp_ = bpp; }

  // Rows are top-down, width words each, without padding.
  uint32_t* Row(int32_t y) { return pixels_.get() + static_cast<size_t>(y) * static_cast<size_t>(width_); }
  const uint32_t* Row(int32_t y) const {
    return pixels_.get() + static_cast<size_t>(y) * static_cast<size_t>(width_);
  }
  uint32_t* Pixels() { return pixels_.get(); }
  const uint32_t* Pixels() const { return pixels_.get(); }

  // Interface colours of one pixel; outside the image Get gives 0 and Set does nothing.
  Rgba GetPixel(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, Rgba colour);

  // Changes the size without resampling: pixels inside both sizes keep their place,
  // new ones are transparent. False (image unchanged) when the new size is not valid.
  bool Resize(int32_t width, int32_t height);

 private:
  struct FreeDeleter {
    void operator()(uint32_t* pixels) const { std::free(pixels); }
  };
  std::unique_ptr<uint32_t[], FreeDeleter> pixels_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t source_bpp_ = 32;
};

}  // namespace pictavon
