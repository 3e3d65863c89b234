/*
 * Builds the watermark overlay for one picture and places it. A text watermark has its
 * placeholders filled in, is split at "%eol%" and measured on a scratch raster, then drawn on an
 * overlay-sized raster image, either with raster drawing or with antialiased vector drawing. The
 * result is blended into a fresh image and handed to FreeImage through OverlayTransfer. An image
 * watermark comes from the run's held PreparedWatermark when the transfer is direct, and otherwise
 * from loading the "Image" file. WatermarkStage chooses the overlay and passes it, with the
 * picture, to PlaceOverlay.
 */
#include "overlay/watermark.h"

#include "engine/library_messages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/encoding.h"
#include "engine/naming.h"
#include "overlay/image_file.h"
#include "overlay/overlay.h"
#include "overlay/placement.h"
#include "overlay/watermark_picture.h"
#include "platform/drawing.h"

namespace pictavon {

namespace {

// Matched in any letter case by FindNoCase, so it must stay in lower case.
constexpr std::string_view kLineBreak = "%eol%";
// Side of the scratch image used for measuring, and the smallest width and line height of a block
// that has line breaks.
constexpr int32_t kMinBlockSide = 10;

// Position of `needle` (ASCII, lower case) in `text` at or after `from`, ASCII letter
// case ignored.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
  // Only the text's letters are lowered, so a needle holding an upper-case letter never matches;
  // for example FindNoCase("a%EOL%b", "%eol%", 0) gives 1.
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size()) {
      char c = text[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != needle[k]) break;
      ++k;
    }
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Always gives at least one line: "" gives one empty line, "a%eol%%eol%b" gives "a", "", "b", and
// a trailing marker gives an empty last line.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = FindNoCase(text, kLineBreak, 0); at != std::string_view::npos;
       at = FindNoCase(text, kLineBreak, start)) {
    lines.emplace_back(text.substr(start, at - start));
    start = at + kLineBreak.size();
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

// Saturates instead of wrapping, so sizes computed in 64 bits that overflow int32 end at INT32_MIN
// or INT32_MAX.
int32_t Hold(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

}  // namespace

std::string ExpandWatermarkText(const Settings& settings, const ConversionState& state, int32_t width,
                                int32_t height) {
  const std::string& text = settings.text;
  if (std::count(text.begin(), text.end(), '%') < 2) return text;
  // A copy, so that this file's size and depth can be set without touching the run's state.
  ConversionState file = state;
  file.image_width = width;
  file.image_height = height;
  if (state.auto_bpp) file.target_bpp = ChooseAutoBitDepth(state.output_extension, state.source_bpp);
  std::string expanded = text;
  // Each placeholder is expanded only when it is present, with letter case ignored, in the order
  // Placeholders() gives.
  for (std::string_view placeholder : Placeholders())
    if (FindNoCase(expanded, placeholder, 0) != std::string_view::npos)
      expanded = ExpandPlaceholder(expanded, placeholder, file);
  return expanded;
}

int32_t TextAlignX(int32_t line_width, int32_t block_width, const Settings& settings) {
  const int32_t padding = settings.text_padding;
  switch (settings.text_alignment) {
    case 0:
      return padding;
    case 1: {
      const float centre = (static_cast<float>(block_width) - static_cast<float>(line_width)) / 2.0f;
      return Hold(std::lround(centre));
    }
    case 2:
      return Hold(int64_t{block_width} - line_width - padding);
    default:
      return 0;
  }
}

TextBlock LayoutWatermarkText(std::string_view text, const Settings& settings, const Font& font) {
  TextBlock block;
  // Measuring needs a surface with the font selected; nothing is drawn on this image. On failure
  // the block keeps all its sizes at 0.
  RasterImage scratch = RasterImage::Create(kMinBlockSide, kMinBlockSide);
  if (!scratch) return block;
  RasterSurface surface(scratch);
  if (!surface.SelectFont(font)) return block;

  block.lines = SplitLines(text);
  // Never negative, since SplitLines gives at least one line.
  block.line_breaks = static_cast<int32_t>(block.lines.size()) - 1;
  int32_t widest = 0;
  int32_t tallest = 0;
  for (const std::string& line : block.lines) {
    const TextExtent extent = surface.MeasureText(line);
    block.widths.push_back(extent.width);
    widest = std::max(widest, extent.width);
    tallest = std::max(tallest, extent.height);
  }
  // A single line keeps its measured size and is not raised to kMinBlockSide.
  int64_t block_height = tallest;
  if (block.line_breaks > 0) {
    widest = std::max(widest, kMinBlockSide);
    tallest = std::max(tallest, kMinBlockSide);
    // Example: tallest 20, leading 4 and three lines (two breaks) give a step of 24 and a block
    // height of 20 + 2 × 24 = 68.
    const int64_t step = int64_t{tallest} + settings.font_leading;
    block.step = Hold(step);
    block_height = tallest + block.line_breaks * step;
  }
  const int64_t padding = settings.text_padding;
  block.block_width = widest;
  block.block_height = Hold(block_height);
  block.overlay_width = Hold(widest + 2 * padding);
  block.overlay_height = Hold(block_height + 2 * padding);
  return block;
}

Bitmap BuildTextOverlay(const Settings& s, const ConversionState& state, const Font& font, int32_t width,
                        int32_t height, TransferRoute route) {
  // Measuring and drawing cost grows with the text; a text of megabytes would take
  // gigabytes and seconds for every picture.
  if (s.text.size() > kMaxWatermarkTextBytes) return nullptr;
  const std::string text = ExpandWatermarkText(s, state, width, height);
  // Filling in the placeholders can lengthen the text, so the limit is checked again.
  if (text.size() > kMaxWatermarkTextBytes) return nullptr;
  const TextBlock block = LayoutWatermarkText(text, s, font);
  RasterImage text_image = RasterImage::Create(block.overlay_width, block.overlay_height);
  if (!text_image) return nullptr;
  const int32_t padding = s.text_padding;
  // A single line is always drawn at the padding, whatever the alignment; only blocks with line
  // breaks are aligned.
  const bool single = block.line_breaks == 0;
  // Top of line k is padding + k × step; a single line has step 0 and only k = 0.
  const auto line_y = [&](size_t k) { return Hold(padding + static_cast<int64_t>(k) * block.step); };

  RasterImage blended = RasterImage::Create(block.overlay_width, block.overlay_height);
  if (!blended) return nullptr;
  // Raster path: each opacity travels in its colour's alpha, and all channels are written, so that
  // alpha lands in the image as given.
  if (s.text_antialiasing == 0) {
    const Rgba front = ParseHexColorAlpha(s.font_color, s.text_opacity);
    const Rgba back = ParseHexColorAlpha(s.back_color, s.back_opacity);
    {
      RasterSurface surface(text_image);
      surface.SetMode(DrawMode::kAllChannels);
      surface.FloodFill(1, 1, back);
      // The font is selected after the fill; a failure here gives no overlay.
      if (!surface.SelectFont(font)) return nullptr;
      for (size_t k = 0; k < block.lines.size(); ++k) {
        const int32_t x = single ? padding : TextAlignX(block.widths[k], block.overlay_width, s);
        surface.DrawText(x, line_y(k), block.lines[k], front, back);
      }
    }
    // The scope above has ended the surface that drew on text_image before text_image is read here
    // as a source.
    RasterSurface surface(blended);
    // Full opacity, because the colours already carry their alphas.
    surface.DrawImage(text_image, 0, 0, 255);
  } else {
    // Antialiased path: both colours are opaque, and the opacities are applied when the layers are
    // blended below.
    const Rgba front = ParseHexColorAlpha(s.font_color, 255);
    const Rgba back = ParseHexColorAlpha(s.back_color, 255);
    RasterImage background = RasterImage::Create(block.overlay_width, block.overlay_height);
    if (!background) return nullptr;
    {
      VectorSurface surface(background);
      surface.SetSourceColour(back);
      surface.FillAll();
    }
    {
      VectorSurface surface(text_image);
      if (surface.ok() && surface.SelectFont(font)) {
        surface.SetSourceColour(front);
        for (size_t k = 0; k < block.lines.size(); ++k) {
          // Vector widths have fractions; they are rounded half to even.
          const auto line_width = Hold(std::llrint(surface.TextWidth(block.lines[k])));
          // Alignment uses the vector width measured here, not the raster width stored in
          // block.widths.
          const int32_t x = single ? padding : TextAlignX(line_width, block.overlay_width, s);
          surface.MoveTo(x, line_y(k));
          surface.DrawText(block.lines[k]);
        }
      }
    }
    RasterSurface surface(blended);
    // The background is blended first at its opacity, then the text over it at its own.
    surface.DrawImage(background, 0, 0, s.back_opacity);
    surface.DrawImage(text_image, 0, 0, s.text_opacity);
  }
  return OverlayTransfer(blended, route);
}

Rgba GreyscaleFilter(int32_t, int32_t, Rgba source, Rgba) {
  // The weights add up to 256, so white stays white: 255 × 256 >> 8 = 255.
  const uint32_t grey = (77 * RedOf(source) + 150 * GreenOf(source) + 29 * BlueOf(source)) >> 8;
  return MakeRgba(grey, grey, grey, AlphaOf(source));
}

Bitmap BuildImageOverlay(const Settings& s, TransferRoute route, std::string* why) {
  return ImageOverlayOf(LoadRasterImageFile(s.image, why), s, route);
}

Bitmap ImageOverlayOf(const RasterImage& image, const Settings& s, TransferRoute route) {
  if (!image) return nullptr;
  // Where the file has no alpha channel every pixel is drawn opaque over black.
  const Rgba background = image.source_bpp() == 32 ? 0 : MakeRgba(0, 0, 0, 255);
  // A 32-bit source starts from a fully transparent background.
  RasterImage blended = RasterImage::Create(image.width(), image.height(), background);
  if (!blended) return nullptr;
  {
    RasterSurface surface(blended);
    surface.SetMode(DrawMode::kAllChannels);
    if (s.image_greyscale != 0) {
      // The filter mode replaces kAllChannels; GreyscaleFilter reads only the source pixel and
      // keeps its alpha.
      surface.SetMode(DrawMode::kFilter);
      surface.SetFilter(GreyscaleFilter);
    }
    surface.DrawImage(image, 0, 0, s.image_opacity);
  }
  return OverlayTransfer(blended, route);
}

Bitmap WatermarkStage(Bitmap picture, int32_t width, int32_t height, const Settings& s, const ConversionState& state,
                      const OverlayRoute& route) {
  // Other nonzero values still make the picture 24-bit before it is returned unchanged.
  if (s.do_watermark == 0) return picture;
  // Converted first, so that every later return, including the empty-text and unknown-mode ones,
  // gives a 24-bit picture.
  picture = EnsureRgb24(std::move(picture));
  if (!picture) return picture;
  Bitmap overlay;
  // Reports the reason and gives a null result, so the file fails instead of passing without its
  // watermark.
  const auto fail = [](const std::string& reason) {
    ReportLibraryMessage("Watermark: " + reason);
    return Bitmap();
  };
  if (s.do_watermark == 1) {
    if (s.text.empty()) return picture;
    const std::optional<Font> font = WatermarkFont(s);
    if (!font) return fail("the font " + s.font + " cannot be loaded");
    overlay = BuildTextOverlay(s, state, *font, width, height, route.transfer);
    if (!overlay) return fail("the text cannot be drawn (too long, or too large at this font size)");
  } else if (s.do_watermark == 2) {
    // The run's picture is shared by every job: only the part drawn on this picture
    // is copied out of it.
    const std::shared_ptr<const PreparedWatermark> held =
        route.transfer == TransferRoute::kDirect ? HeldWatermarkPicture() : nullptr;
    std::string why;
    if (held) {
      const PixelSize part = OverlayPartDrawn(held->width(), held->height(), width, height, s);
      // OverlayPartDrawn gives how much of the watermark falls on a photo of this size.
      if (part.width <= 0 || part.height <= 0) return picture;  // clipped away: nothing to draw
      const auto columns = static_cast<int32_t>(part.width);
      const auto rows = static_cast<int32_t>(part.height);
      if (TurnsOverlay(s)) {
        // Photos of one size share the turned part; each copies out what it draws.
        const std::shared_ptr<const Bitmap> turned = held->Turned(columns, rows, PlacementOf(s).rotation, &why);
        if (!turned) return fail("the picture " + s.image + " cannot be loaded" + (why.empty() ? "" : ": " + why));
        if (!*turned) return picture;  // as when the turn fails without a held picture
        // Copies the shared turned bitmap, which must stay read-only, into a bitmap this job owns.
        overlay = ClippedCopy(turned->get(), width, height, s);
        if (!overlay) return picture;
        // Returns here, so the unturned path below is skipped.
        return PlaceOverlay(std::move(picture), std::move(overlay), width, height, s, route, true);
      }
      // Copied out of the held part, which grows when this photo needs more than is held.
      overlay = held->Part(columns, rows, &why);
    } else {
      overlay = BuildImageOverlay(s, route.transfer, &why);
    }
    // The ": why" part is added only when a reason was given.
    if (!overlay) return fail("the picture " + s.image + " cannot be loaded" + (why.empty() ? "" : ": " + why));
  } else {
    return picture;
  }
  return PlaceOverlay(std::move(picture), std::move(overlay), width, height, s, route);
}

}  // namespace pictavon
