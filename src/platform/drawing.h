// Drawing surfaces on raster images: a vector surface (Cairo and Pango: antialiased
// paths, fills, layers with opacity, smooth text) and a raster surface (pixel
// operations with drawing modes, flood fill, text without antialiasing).
//
// A surface belongs to the thread that opened it. Open a surface on an image, draw,
// then close it (or let it go out of scope); while a surface is open nothing else may
// touch the image's pixels. Coordinates are pixels, the origin is the image's top-left
// corner and y grows downwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/fonts.h"
#include "platform/raster_image.h"

namespace pictavon {

class VectorSurface {
 public:
  // Opens the surface; ok() tells whether it could be. Sides above 32767 pixels cannot.
  explicit VectorSurface(RasterImage& image);
  ~VectorSurface();
  VectorSurface(const VectorSurface&) = delete;
  VectorSurface& operator=(const VectorSurface&) = delete;

  bool ok() const;

  // Places the image's top-left pixel at (x, y) of the drawing coordinates, so that a
  // part of a larger drawing can be drawn on a smaller image. Call before drawing.
  void SetOrigin(double x, double y);

  // Everything drawn between these two calls is put down at once with the given
  // alpha (0 to 255).
  void BeginLayer(int32_t alpha);
  void EndLayer();

  void SetSourceColour(Rgba colour);
  void AddRectangle(double x, double y, double width, double height);
  // Adds the segments of a path text to the current path: "M x y" moves to (x, y),
  // "l dx dy" draws a line by (dx, dy) from the current point, "Z" closes the subpath
  // ("m", "L" and "z" are understood too). Numbers are decimal integers; every "-"
  // before the digits negates, so "--5" is 5. Commands and numbers are separated by
  // blanks or commas. A text that cannot be read adds nothing and gives false.
  bool AddPath(std::string_view path_text);
  // Fills the current path with the source colour and clears the path.
  void Fill();
  // Covers the whole image with the source colour.
  void FillAll();

  bool SelectFont(const Font& font);
  // The width of `text` in the selected font, in pixels with fractions; 0 without a font.
  double TextWidth(std::string_view text);
  void MoveTo(double x, double y);
  // Draws `text` in the source colour with its top-left corner at the current point.
  void DrawText(std::string_view text);

  // Finishes the drawing and leaves the result in the image. Called by the destructor.
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
  RasterImage* image_ = nullptr;
};

enum class DrawMode {
  kBlend,        // the source is alpha-blended over the image
  kAllChannels,  // colour and alpha of the source are written unchanged
  kFilter,       // each pixel goes through the filter and its result is written
};

// A per-pixel filter: (x, y) in the image, the colour being drawn and the colour
// already there; returns the colour to write.
using PixelFilter = Rgba (*)(int32_t x, int32_t y, Rgba source, Rgba target);

struct TextExtent {
  int32_t width = 0;
  int32_t height = 0;
};

class RasterSurface {
 public:
  // Opens the surface in the blend mode.
  explicit RasterSurface(RasterImage& image);
  ~RasterSurface();
  RasterSurface(const RasterSurface&) = delete;
  RasterSurface& operator=(const RasterSurface&) = delete;

  bool ok() const;

  void SetMode(DrawMode mode);
  // The filter of the kFilter mode; without one that mode writes like kAllChannels.
  void SetFilter(PixelFilter filter);

  // Draws `source` with its top-left corner at (x, y). Each source pixel's alpha is
  // multiplied by `alpha` (0 to 255) first. Pixels outside the image are left out.
  void DrawImage(const RasterImage& source, int32_t x, int32_t y, int32_t alpha);

  // Paints the pixels connected to (x, y) (sideways and up and down) that equal the
  // pixel at (x, y). A point outside the image paints nothing.
  void FloodFill(int32_t x, int32_t y, Rgba colour);

  bool SelectFont(const Font& font);
  // The size of the cell in which DrawText puts `text`: the line's advance width and
  // height in whole pixels. Nothing selected gives 0 x 0.
  TextExtent MeasureText(std::string_view text);
  // Draws `text` without antialiasing: the cell of MeasureText at (x, y) in the back
  // colour, the glyphs in the front colour.
  void DrawText(int32_t x, int32_t y, std::string_view text, Rgba front, Rgba back);

 private:
  struct State;
  std::unique_ptr<State> state_;
  RasterImage* image_ = nullptr;
  DrawMode mode_ = DrawMode::kBlend;
  PixelFilter filter_ = nullptr;

  void Put(int32_t x, int32_t y, Rgba colour);
};

// Straight-alpha "over": `source` (an interface colour) drawn over the stored pixel
// `target`; returns the stored pixel that results.
uint32_t BlendOver(uint32_t target, Rgba source);

}  // namespace pictavon
