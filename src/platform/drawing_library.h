// The drawing library: the part of the drawing surfaces and fonts that needs Cairo,
// Pango and fontconfig. Those libraries and the thirty-odd they pull in are loaded
// only by a run that draws a frame or a text (and by the window): the program's
// drawing module quillmer-drawing.so holds this part, and a command-line run that
// draws nothing never maps it. A program linked with the drawing code itself (a test
// program) uses that copy instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drawing.h"
#include "platform/fonts.h"
#include "platform/raster_image.h"

namespace pictavon {

// An antialiased canvas on an image; the methods are those of VectorSurface, which
// checks the surface is open before it forwards.
class VectorCanvas {
 public:
  virtual ~VectorCanvas() = default;
  virtual void SetOrigin(double x, double y) = 0;
  virtual void BeginLayer(int32_t alpha) = 0;
  virtual void EndLayer() = 0;
  virtual void SetSourceColour(Rgba colour) = 0;
  virtual void AddRectangle(double x, double y, double width, double height) = 0;
  virtual bool AddPath(std::string_view path_text) = 0;
  virtual void Fill() = 0;
  virtual void FillAll() = 0;
  virtual bool SelectFont(const Font& font) = 0;
  virtual double TextWidth(std::string_view text) = 0;
  virtual void MoveTo(double x, double y) = 0;
  virtual void DrawText(std::string_view text) = 0;
  // Finishes the drawing and gives the image its straight-alpha pixels back.
  virtual void Close() = 0;
};

// Glyphs rendered without antialiasing: which pixels around a text's cell are ink.
struct TextMask {
  // The rendered area relative to the text's origin; it holds the cell and any ink
  // that reaches outside it.
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  // The cell (the line's advance width and height), relative to the origin too.
  int32_t cell_x = 0;
  int32_t cell_y = 0;
  int32_t cell_width = 0;
  int32_t cell_height = 0;
  // width x height bytes, row by row: nonzero where a glyph covers the pixel.
  std::vector<uint8_t> ink;
};

// Crisp text for the raster surface: no antialiasing, full hinting, whole pixels.
class RasterText {
 public:
  virtual ~RasterText() = default;
  virtual bool SelectFont(const Font& font) = 0;
  virtual TextExtent MeasureText(std::string_view text) = 0;
  // False when there is nothing to draw or the area is too large to render.
  virtual bool Render(std::string_view text, TextMask& mask) = 0;
};

struct DrawingLibrary {
  // A canvas on the image, or nothing when the image cannot be drawn on (empty, or a
  // side above 32767 pixels).
  std::unique_ptr<VectorCanvas> (*open_canvas)(RasterImage& image);
  std::unique_ptr<RasterText> (*open_raster_text)();
  // See ResolveFontFamily.
  std::optional<std::string> (*resolve_font_family)(std::string_view family);
};

// The drawing library, loaded on first use (from any thread). Nothing when it cannot
// be had; `why` then says why.
const DrawingLibrary* TheDrawingLibrary(std::string* why = nullptr);

}  // namespace pictavon

// The drawing module's entry point.
extern "C" const pictavon::DrawingLibrary* PictavonDrawingLibrary();
