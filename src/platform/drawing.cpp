#include "platform/drawing.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf.h"

namespace pictavon {

namespace {

static_assert(std::endian::native == std::endian::little,
              "stored pixels are shared with Cairo as native 32-bit words");

// ---- owning handles for the C objects ----

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Cairo = std::unique_ptr<cairo_t, CairoDeleter>;

struct FontOptionsDeleter {
  void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};
using FontOptions = std::unique_ptr<cairo_font_options_t, FontOptionsDeleter>;

struct GObjectDeleter {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
using Layout = std::unique_ptr<PangoLayout, GObjectDeleter>;
using PangoContextHandle = std::unique_ptr<PangoContext, GObjectDeleter>;

struct FontDescriptionDeleter {
  void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
using FontDescription = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;

struct AttrListDeleter {
  void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
};
using AttrList = std::unique_ptr<PangoAttrList, AttrListDeleter>;

// ---- pixel arithmetic ----

uint32_t Channel(uint32_t pixel, int shift) { return pixel >> shift & 0xFF; }

uint32_t Premultiply(uint32_t pixel) {
  const uint32_t a = pixel >> 24;
  if (a == 255) return pixel;
  if (a == 0) return 0;
  const auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | mul(Channel(pixel, 16)) << 16 | mul(Channel(pixel, 8)) << 8 | mul(Channel(pixel, 0));
}

uint32_t Unpremultiply(uint32_t pixel) {
  const uint32_t a = pixel >> 24;
  if (a == 255) return pixel;
  if (a == 0) return 0;
  const auto div = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
  return a << 24 | div(Channel(pixel, 16)) << 16 | div(Channel(pixel, 8)) << 8 | div(Channel(pixel, 0));
}

uint32_t ScaleAlpha(uint32_t alpha, int32_t factor) {
  const auto f = static_cast<uint32_t>(std::clamp(factor, 0, 255));
  return (alpha * f + 127) / 255;
}

// ---- text ----

FontDescription DescribeFont(const Font& font) {
  FontDescription description(pango_font_description_new());
  pango_font_description_set_family(description.get(), font.resolved_family().c_str());
  pango_font_description_set_size(description.get(), font.request().size_points * PANGO_SCALE);
  pango_font_description_set_weight(description.get(), font.request().bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(description.get(), font.request().italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return description;
}

void ApplyFont(PangoLayout* layout, const Font& font) {
  const FontDescription description = DescribeFont(font);
  pango_layout_set_font_description(layout, description.get());
  AttrList attributes(pango_attr_list_new());
  if (font.request().underline) pango_attr_list_insert(attributes.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.request().strike_out) pango_attr_list_insert(attributes.get(), pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout, attributes.get());
  pango_layout_set_single_paragraph_mode(layout, TRUE);
}

void SetLayoutText(PangoLayout* layout, std::string_view text) {
  const std::string valid = SanitizeUtf8(text);
  pango_layout_set_text(layout, valid.c_str(), static_cast<int>(valid.size()));
}

// ---- path texts ----

enum class PathOp { kMove, kRelMove, kLine, kRelLine, kClose };
struct PathStep {
  PathOp op;
  double x = 0;
  double y = 0;
};

class PathReader {
 public:
  explicit PathReader(std::string_view text) : text_(text) {}

  bool Read(std::vector<PathStep>& steps) {
    bool has_point = false;
    while (true) {
      SkipSeparators();
      if (pos_ >= text_.size()) return true;
      const char command = text_[pos_++];
      PathStep step{PathOp::kClose};
      switch (command) {
        case 'M': step.op = PathOp::kMove; break;
        case 'm': step.op = PathOp::kRelMove; break;
        case 'L': step.op = PathOp::kLine; break;
        case 'l': step.op = PathOp::kRelLine; break;
        case 'Z':
        case 'z': step.op = PathOp::kClose; break;
        default: return false;
      }
      if (step.op != PathOp::kClose) {
        if (!Number(step.x) || !Number(step.y)) return false;
      }
      // Relative steps and closing need a current point.
      if ((step.op == PathOp::kRelLine || step.op == PathOp::kRelMove || step.op == PathOp::kClose) && !has_point)
        return false;
      if (step.op == PathOp::kMove) has_point = true;
      steps.push_back(step);
    }
  }

 private:
  void SkipSeparators() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == ',' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  bool Number(double& value) {
    SkipSeparators();
    bool negative = false;
    while (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) {
      if (text_[pos_] == '-') negative = !negative;
      ++pos_;
    }
    size_t digits = 0;
    int64_t magnitude = 0;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      if (++digits > 12) return false;
      magnitude = magnitude * 10 + (text_[pos_++] - '0');
    }
    if (digits == 0) return false;
    value = static_cast<double>(negative ? -magnitude : magnitude);
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

uint32_t BlendOver(uint32_t target, Rgba source) {
  const uint32_t sa = AlphaOf(source);
  if (sa == 0) return target;
  const uint32_t da = target >> 24;
  if (sa == 255 || da == 0) return PixelFromRgba(source);
  const uint32_t inverse = 255 - sa;
  const uint32_t out255 = sa * 255 + da * inverse;  // resulting alpha times 255
  const uint32_t out_alpha = (out255 + 127) / 255;
  const auto mix = [&](uint32_t s, uint32_t d) { return (s * sa * 255 + d * da * inverse + out255 / 2) / out255; };
  return out_alpha << 24 | mix(RedOf(source), Channel(target, 16)) << 16 |
         mix(GreenOf(source), Channel(target, 8)) << 8 | mix(BlueOf(source), Channel(target, 0));
}

// ===================== vector surface =====================

struct VectorSurface::State {
  CairoSurface surface;
  Cairo cr;
  Layout layout;
  int32_t layer_alpha = -1;  // -1: no layer open
};

VectorSurface::VectorSurface(RasterImage& image) {
  if (!image || image.width() > 32767 || image.height() > 32767) return;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width());
  if (stride != image.width() * 4) return;

  // Cairo draws on premultiplied pixels; the image keeps straight alpha.
  uint32_t* pixels = image.Pixels();
  const size_t count = static_cast<size_t>(image.width()) * static_cast<size_t>(image.height());
  for (size_t i = 0; i < count; ++i)
    if (pixels[i] != 0) pixels[i] = Premultiply(pixels[i]);

  auto state = std::make_unique<State>();
  state->surface.reset(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                           CAIRO_FORMAT_ARGB32, image.width(), image.height(),
                                                           stride));
  if (cairo_surface_status(state->surface.get()) == CAIRO_STATUS_SUCCESS) {
    state->cr.reset(cairo_create(state->surface.get()));
    if (cairo_status(state->cr.get()) == CAIRO_STATUS_SUCCESS) {
      // Smooth text with unhinted, fractional metrics.
      FontOptions options(cairo_font_options_create());
      cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
      cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
      cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
      cairo_set_font_options(state->cr.get(), options.get());
      cairo_set_fill_rule(state->cr.get(), CAIRO_FILL_RULE_WINDING);
      image_ = &image;
      state_ = std::move(state);
      return;
    }
  }
  // Not opened: give the image its straight pixels back.
  state.reset();
  for (size_t i = 0; i < count; ++i) pixels[i] = Unpremultiply(pixels[i]);
}

VectorSurface::~VectorSurface() { Close(); }

bool VectorSurface::ok() const { return state_ != nullptr; }

void VectorSurface::SetOrigin(double x, double y) {
  if (!ok()) return;
  cairo_identity_matrix(state_->cr.get());
  cairo_translate(state_->cr.get(), -x, -y);
}

void VectorSurface::BeginLayer(int32_t alpha) {
  if (!ok() || state_->layer_alpha >= 0) return;
  cairo_push_group(state_->cr.get());
  state_->layer_alpha = std::clamp(alpha, 0, 255);
}

void VectorSurface::EndLayer() {
  if (!ok() || state_->layer_alpha < 0) return;
  cairo_t* cr = state_->cr.get();
  cairo_pop_group_to_source(cr);
  if (state_->layer_alpha == 255)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, state_->layer_alpha / 255.0);
  state_->layer_alpha = -1;
}

void VectorSurface::SetSourceColour(Rgba colour) {
  if (!ok()) return;
  cairo_set_source_rgba(state_->cr.get(), RedOf(colour) / 255.0, GreenOf(colour) / 255.0, BlueOf(colour) / 255.0,
                        AlphaOf(colour) / 255.0);
}

void VectorSurface::AddRectangle(double x, double y, double width, double height) {
  if (!ok()) return;
  cairo_rectangle(state_->cr.get(), x, y, width, height);
}

bool VectorSurface::AddPath(std::string_view path_text) {
  if (!ok()) return false;
  std::vector<PathStep> steps;
  if (!PathReader(path_text).Read(steps)) return false;
  cairo_t* cr = state_->cr.get();
  for (const PathStep& step : steps) {
    switch (step.op) {
      case PathOp::kMove: cairo_move_to(cr, step.x, step.y); break;
      case PathOp::kRelMove: cairo_rel_move_to(cr, step.x, step.y); break;
      case PathOp::kLine: cairo_line_to(cr, step.x, step.y); break;
      case PathOp::kRelLine: cairo_rel_line_to(cr, step.x, step.y); break;
      case PathOp::kClose: cairo_close_path(cr); break;
    }
  }
  return true;
}

void VectorSurface::Fill() {
  if (!ok()) return;
  cairo_fill(state_->cr.get());
}

void VectorSurface::FillAll() {
  if (!ok()) return;
  cairo_paint(state_->cr.get());
}

bool VectorSurface::SelectFont(const Font& font) {
  if (!ok()) return false;
  Layout layout(pango_cairo_create_layout(state_->cr.get()));
  if (!layout) return false;
  PangoContext* context = pango_layout_get_context(layout.get());
  pango_cairo_context_set_resolution(context, kFontDpi);
  pango_layout_context_changed(layout.get());
  ApplyFont(layout.get(), font);
  state_->layout = std::move(layout);
  return true;
}

double VectorSurface::TextWidth(std::string_view text) {
  if (!ok() || !state_->layout) return 0;
  pango_cairo_update_layout(state_->cr.get(), state_->layout.get());
  SetLayoutText(state_->layout.get(), text);
  PangoRectangle logical{};
  pango_layout_get_extents(state_->layout.get(), nullptr, &logical);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

void VectorSurface::MoveTo(double x, double y) {
  if (!ok()) return;
  cairo_move_to(state_->cr.get(), x, y);
}

void VectorSurface::DrawText(std::string_view text) {
  if (!ok() || !state_->layout || !cairo_has_current_point(state_->cr.get())) return;
  pango_cairo_update_layout(state_->cr.get(), state_->layout.get());
  SetLayoutText(state_->layout.get(), text);
  pango_cairo_show_layout(state_->cr.get(), state_->layout.get());
}

void VectorSurface::Close() {
  if (!ok()) return;
  EndLayer();
  state_->layout.reset();
  cairo_surface_flush(state_->surface.get());
  state_.reset();
  uint32_t* pixels = image_->Pixels();
  const size_t count = static_cast<size_t>(image_->width()) * static_cast<size_t>(image_->height());
  for (size_t i = 0; i < count; ++i)
    if (pixels[i] != 0) pixels[i] = Unpremultiply(pixels[i]);
  image_ = nullptr;
}

// ===================== raster surface =====================

struct RasterSurface::State {
  PangoContextHandle context;
  Layout layout;
};

RasterSurface::RasterSurface(RasterImage& image) {
  if (!image) return;
  image_ = &image;
  state_ = std::make_unique<State>();
}

RasterSurface::~RasterSurface() = default;

bool RasterSurface::ok() const { return image_ != nullptr; }

void RasterSurface::SetMode(DrawMode mode) { mode_ = mode; }

void RasterSurface::SetFilter(PixelFilter filter) { filter_ = filter; }

void RasterSurface::Put(int32_t x, int32_t y, Rgba colour) {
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
        if (pixel >> 24 == 0) continue;
        to[i] = to[i] >> 24 == 0 ? pixel : BlendOver(to[i], RgbaFromPixel(pixel));
      }
    } else if (mode_ == DrawMode::kFilter && filter_ != nullptr) {
      for (int32_t i = 0; i < count; ++i)
        to[i] = PixelFromRgba(filter_(x0 + i, ty, RgbaFromPixel(scaled(from[i])), RgbaFromPixel(to[i])));
    } else {
      for (int32_t i = 0; i < count; ++i) to[i] = scaled(from[i]);
    }
  }
}

void RasterSurface::FloodFill(int32_t x, int32_t y, Rgba colour) {
  if (!ok() || x < 0 || y < 0 || x >= image_->width() || y >= image_->height()) return;
  const int32_t w = image_->width();
  const int32_t h = image_->height();
  const uint32_t start = image_->Row(y)[x];
  // Mark the region first, then paint it, so that a colour equal to the start pixel
  // or a blend cannot confuse the search.
  std::vector<uint8_t> marked(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  const auto index = [w](int32_t px, int32_t py) { return static_cast<size_t>(py) * static_cast<size_t>(w) + px; };
  const auto fillable = [&](int32_t px, int32_t py) {
    return marked[index(px, py)] == 0 && image_->Row(py)[px] == start;
  };
  std::vector<std::pair<int32_t, int32_t>> seeds{{x, y}};
  while (!seeds.empty()) {
    const auto [sx, sy] = seeds.back();
    seeds.pop_back();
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
  for (int32_t py = 0; py < h; ++py)
    for (int32_t px = 0; px < w; ++px)
      if (marked[index(px, py)] != 0) Put(px, py, colour);
}

bool RasterSurface::SelectFont(const Font& font) {
  if (!ok()) return false;
  PangoFontMap* font_map = pango_cairo_font_map_get_default();  // the thread's own, not owned here
  PangoContextHandle context(pango_font_map_create_context(font_map));
  if (!context) return false;
  // Crisp glyphs: no antialiasing, full hinting, whole-pixel metrics.
  FontOptions options(cairo_font_options_create());
  cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_FULL);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(context.get(), options.get());
  pango_cairo_context_set_resolution(context.get(), kFontDpi);
  Layout layout(pango_layout_new(context.get()));
  if (!layout) return false;
  ApplyFont(layout.get(), font);
  state_->context = std::move(context);
  state_->layout = std::move(layout);
  return true;
}

TextExtent RasterSurface::MeasureText(std::string_view text) {
  if (!ok() || !state_->layout) return {};
  SetLayoutText(state_->layout.get(), text);
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(state_->layout.get(), nullptr, &logical);
  return {std::max(0, logical.width), std::max(0, logical.height)};
}

void RasterSurface::DrawText(int32_t x, int32_t y, std::string_view text, Rgba front, Rgba back) {
  if (!ok() || !state_->layout) return;
  PangoLayout* layout = state_->layout.get();
  SetLayoutText(layout, text);
  PangoRectangle ink{};
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(layout, &ink, &logical);

  // The glyphs are rendered into a coverage mask over the cell and any ink that
  // reaches outside it.
  int32_t left = logical.x;
  int32_t top = logical.y;
  int32_t right = logical.x + logical.width;
  int32_t bottom = logical.y + logical.height;
  if (ink.width > 0 && ink.height > 0) {
    left = std::min(left, ink.x);
    top = std::min(top, ink.y);
    right = std::max(right, ink.x + ink.width);
    bottom = std::max(bottom, ink.y + ink.height);
  }
  if (right <= left || bottom <= top || right - left > 32767 || bottom - top > 32767) return;

  CairoSurface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
  {
    Cairo cr(cairo_create(mask.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return;
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    cairo_move_to(cr.get(), -left, -top);
    pango_cairo_show_layout(cr.get(), layout);
  }
  cairo_surface_flush(mask.get());
  const unsigned char* coverage = cairo_image_surface_get_data(mask.get());
  const int stride = cairo_image_surface_get_stride(mask.get());

  for (int32_t my = 0; my < bottom - top; ++my) {
    const int32_t cell_y = top + my;
    const bool row_in_cell = cell_y >= logical.y && cell_y < logical.y + logical.height;
    for (int32_t mx = 0; mx < right - left; ++mx) {
      const int32_t cell_x = left + mx;
      const bool in_cell = row_in_cell && cell_x >= logical.x && cell_x < logical.x + logical.width;
      if (coverage[static_cast<size_t>(my) * static_cast<size_t>(stride) + static_cast<size_t>(mx)] >= 128)
        Put(x + cell_x, y + cell_y, front);
      else if (in_cell)
        Put(x + cell_x, y + cell_y, back);
    }
  }
}

}  // namespace pictavon
