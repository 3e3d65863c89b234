// The watermark stage: a text block or a picture file put over every converted
// picture, then placed as placement.h describes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bitmap.h"
#include "engine/conversion_state.h"
#include "overlay/transfer.h"
#include "platform/fonts.h"
#include "platform/raster_image.h"
#include "settings/settings.h"

namespace pictavon {

// The longest watermark text drawn, in bytes, before and after its placeholders are
// filled in. A longer one is not drawn (BuildTextOverlay gives no overlay).
inline constexpr size_t kMaxWatermarkTextBytes = 4096;

// "Text" with the naming placeholders filled in for the current file. A text with
// fewer than two "%" is returned as written. "%width%" and "%height%" give width and
// height (the picture's current size), "%bpp%" the file's output depth: the run's
// fixed depth, or the automatic choice for the output format and the file's depth.
// "%eol%" stays; it breaks lines.
std::string ExpandWatermarkText(const Settings& settings, const ConversionState& state, int32_t width,
                                int32_t height);

// The x of a line of width `line_width` inside a block of width `block_width`, by
// "Text Alignment": LEFT the padding, CENTER the centre rounded half away from zero,
// RIGHT the block width minus the line and the padding; any other value 0.
int32_t TextAlignX(int32_t line_width, int32_t block_width, const Settings& settings);

// The measured text block: its lines, the raster width of each, and the overlay size.
struct TextBlock {
  std::vector<std::string> lines;
  std::vector<int32_t> widths;
  int32_t line_breaks = 0;  // number of "%eol%"
  int32_t step = 0;         // from one line's top to the next
  int32_t block_width = 0;
  int32_t block_height = 0;
  int32_t overlay_width = 0;   // block + padding on both sides
  int32_t overlay_height = 0;
};

// Splits `text` at "%eol%" (any letter case) and measures the lines in `font` on a
// raster surface. With line breaks the block is at least 10 x 10 and its lines are
// the tallest line's height plus "Font Leading" apart; a single line is measured as
// it is.
TextBlock LayoutWatermarkText(std::string_view text, const Settings& settings, const Font& font);

// The text overlay for the current file, raster or antialiased by "Text
// Antialiasing"; null when there is nothing to draw, or when the text is longer than
// kMaxWatermarkTextBytes before or after its placeholders are filled in.
Bitmap BuildTextOverlay(const Settings& settings, const ConversionState& state, const Font& font, int32_t width,
                        int32_t height, TransferRoute route = TransferRoute::kDirect);

// Turns a colour grey: (77 R + 150 G + 29 B) >> 8 in all three channels; alpha kept.
Rgba GreyscaleFilter(int32_t x, int32_t y, Rgba source, Rgba target);

// The image overlay: the "Image" file, grey with "Image Greyscale", its alpha scaled
// by "Image Opacity". Null when the file cannot be loaded.
Bitmap BuildImageOverlay(const Settings& settings, TransferRoute route = TransferRoute::kDirect,
                         std::string* why = nullptr);

// The image overlay of an already loaded picture, as BuildImageOverlay makes it; null
// for an empty image.
Bitmap ImageOverlayOf(const RasterImage& image, const Settings& settings,
                      TransferRoute route = TransferRoute::kDirect);

// The watermark stage. With "Do Watermark" 0 the picture passes unchanged; otherwise it
// becomes 24-bit and the text (1, drawn with the run's watermark font) or image (2, the
// run's watermark picture when one is held, else the "Image" file) overlay is placed
// on it. A watermark that cannot be made (a font that does not load, a text too long
// or too large to draw, a picture that cannot be read) fails the file: the result is
// null and the reason goes to the file's messages. An empty text draws nothing.
Bitmap WatermarkStage(Bitmap picture, int32_t width, int32_t height, const Settings& settings,
                      const ConversionState& state, const OverlayRoute& route = {});

}  // namespace pictavon
