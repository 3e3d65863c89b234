// The drawing module: antialiased drawing on Cairo, text laid out by Pango, and font
// families resolved by fontconfig, behind the drawing library's interface.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/drawing_library.h"
#include "platform/utf.h"

namespace pictavon {

namespace {

// Compilation stops on any machine that is not little-endian, because Open uses the image's own
// pixel buffer as Cairo ARGB32 words in place.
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

// Scales each colour channel by alpha/255 with rounding. Alpha 0 gives all zero and drops the
// colour. Example: red 255 at alpha 128 gives (255*128+127)/255 = 128.
uint32_t Premultiply(uint32_t pixel) {
  const uint32_t a = pixel >> 24;
  if (a == 255) return pixel;
  if (a == 0) return 0;
  const auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | mul(Channel(pixel, 16)) << 16 | mul(Channel(pixel, 8)) << 8 | mul(Channel(pixel, 0));
}

// Reverses Premultiply, rounding to the nearest value and capping at 255 for channels larger than
// alpha. Example: 128 at alpha 128 gives (128*255+64)/128 = 255, so straight 255 survives the
// round trip.
uint32_t Unpremultiply(uint32_t pixel) {
  const uint32_t a = pixel >> 24;
  if (a == 255) return pixel;
  if (a == 0) return 0;
  const auto div = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
  return a << 24 | div(Channel(pixel, 16)) << 16 | div(Channel(pixel, 8)) << 8 | div(Channel(pixel, 0));
}

// ---- text ----

FontDescription DescribeFont(const Font& font) {
  // Pango sizes are given in points multiplied by PANGO_SCALE.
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
  // A fresh attribute list replaces whatever the layout held, so choosing a font without underline
  // or strike-out clears them. Attributes made with default indices span the whole text.
  AttrList attributes(pango_attr_list_new());
  if (font.request().underline) pango_attr_list_insert(attributes.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.request().strike_out) pango_attr_list_insert(attributes.get(), pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout, attributes.get());
  // In single-paragraph mode, line breaks in the text are drawn as glyphs, so every string stays
  // on one line.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
}

void SetLayoutText(PangoLayout* layout, std::string_view text) {
  // Pango needs valid UTF-8, so the text is sanitized first and passed with the byte length of the
  // sanitized copy.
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

// Reads commands M, m, L and l, each followed by exactly two integers, and Z or z; blanks and
// commas separate them. Every pair needs its own command letter: "L 1 2 3 4" fails at the 3.
class PathReader {
 public:
  explicit PathReader(std::string_view text) : text_(text) {}

  // Returns true at the end of the text, empty text included. Returns false at the first unknown
  // command, bad number or relative step without a current point. Only an absolute move sets that
  // point.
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

  // Reads any run of signs, where each '-' flips the sign ("--5" is 5), then 1 to 12 digits.
  // Twelve digits stay exact in int64 and in a double. "1.5" reads 1 and then fails on '.'.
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

// ===================== the antialiased canvas =====================

class CairoCanvas final : public VectorCanvas {
 public:
  ~CairoCanvas() override { Close(); }

  // Opens the canvas; nothing when Cairo cannot draw on the image.
  static std::unique_ptr<VectorCanvas> Open(RasterImage& image) {
    // Cairo image surfaces allow at most 32767 pixels a side. The buffer is shared, not copied, so
    // Cairo's row size for this width must equal the image's packed rows of width*4 bytes.
    if (!image || image.width() > 32767 || image.height() > 32767) return nullptr;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width());
    if (stride != image.width() * 4) return nullptr;

    // Cairo draws on premultiplied pixels; the image keeps straight alpha.
    uint32_t* pixels = image.Pixels();
    // The product is taken in size_t so that large images cannot overflow int. Zero pixels are
    // skipped because they premultiply to zero.
    const size_t count = static_cast<size_t>(image.width()) * static_cast<size_t>(image.height());
    for (size_t i = 0; i < count; ++i)
      if (pixels[i] != 0) pixels[i] = Premultiply(pixels[i]);

    std::unique_ptr<CairoCanvas> canvas(new CairoCanvas());
    canvas->surface_.reset(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                               CAIRO_FORMAT_ARGB32, image.width(), image.height(),
                                                               stride));
    // On failure Cairo still returns an error object, and these handles destroy it.
    if (cairo_surface_status(canvas->surface_.get()) == CAIRO_STATUS_SUCCESS) {
      canvas->cr_.reset(cairo_create(canvas->surface_.get()));
      if (cairo_status(canvas->cr_.get()) == CAIRO_STATUS_SUCCESS) {
        // Smooth text with unhinted, fractional metrics.
        FontOptions options(cairo_font_options_create());
        cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(canvas->cr_.get(), options.get());
        cairo_set_fill_rule(canvas->cr_.get(), CAIRO_FILL_RULE_WINDING);
        // image_ is set only once both objects work. Close tests it, so a canvas that fails to
        // open never unpremultiplies.
        canvas->image_ = &image;
        return canvas;
      }
    }
    // Not opened: give the image its straight pixels back.
    canvas.reset();
    for (size_t i = 0; i < count; ++i) pixels[i] = Unpremultiply(pixels[i]);
    return nullptr;
  }

  // Resets the matrix instead of adding to it, so origins do not accumulate. After SetOrigin(100,
  // 50), a point at (100, 50) lands on the top-left pixel.
  void SetOrigin(double x, double y) override {
    cairo_identity_matrix(cr_.get());
    cairo_translate(cr_.get(), -x, -y);
  }

  // Only one layer can be open: a second BeginLayer before EndLayer is ignored. Clamping keeps the
  // stored alpha apart from the -1 sentinel.
  void BeginLayer(int32_t alpha) override {
    if (layer_alpha_ >= 0) return;
    cairo_push_group(cr_.get());
    layer_alpha_ = std::clamp(alpha, 0, 255);
  }

  void EndLayer() override {
    if (layer_alpha_ < 0) return;
    cairo_t* cr = cr_.get();
    cairo_pop_group_to_source(cr);
    // Composites the layer onto the image at its alpha: 128 paints at 128/255, about 0.5, and 255
    // uses a plain paint.
    if (layer_alpha_ == 255)
      cairo_paint(cr);
    else
      cairo_paint_with_alpha(cr, layer_alpha_ / 255.0);
    layer_alpha_ = -1;
  }

  void SetSourceColour(Rgba colour) override {
    cairo_set_source_rgba(cr_.get(), RedOf(colour) / 255.0, GreenOf(colour) / 255.0, BlueOf(colour) / 255.0,
                          AlphaOf(colour) / 255.0);
  }

  void AddRectangle(double x, double y, double width, double height) override {
    cairo_rectangle(cr_.get(), x, y, width, height);
  }

  // The whole text is parsed before anything reaches Cairo, so a malformed path adds nothing to
  // the current path.
  bool AddPath(std::string_view path_text) override {
    std::vector<PathStep> steps;
    if (!PathReader(path_text).Read(steps)) return false;
    cairo_t* cr = cr_.get();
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

  // cairo_fill uses up the current path. FillAll paints the source everywhere and leaves the path
  // alone.
  void Fill() override { cairo_fill(cr_.get()); }

  void FillAll() override { cairo_paint(cr_.get()); }

  bool SelectFont(const Font& font) override {
    // Made from the canvas's context, so the layout takes the smooth font options set in Open. On
    // failure, the previous font stays.
    Layout layout(pango_cairo_create_layout(cr_.get()));
    if (!layout) return false;
    PangoContext* context = pango_layout_get_context(layout.get());
    pango_cairo_context_set_resolution(context, kFontDpi);
    // Pango must be told that the context changed, so that kFontDpi applies to point sizes.
    pango_layout_context_changed(layout.get());
    ApplyFont(layout.get(), font);
    layout_ = std::move(layout);
    return true;
  }

  double TextWidth(std::string_view text) override {
    if (!layout_) return 0;
    // The update picks up the current transformation. The logical width in Pango units, divided by
    // PANGO_SCALE, gives drawing units.
    pango_cairo_update_layout(cr_.get(), layout_.get());
    SetLayoutText(layout_.get(), text);
    PangoRectangle logical{};
    pango_layout_get_extents(layout_.get(), nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
  }

  void MoveTo(double x, double y) override { cairo_move_to(cr_.get(), x, y); }

  void DrawText(std::string_view text) override {
    // Nothing is drawn without a selected font or a current point from MoveTo. The layout's
    // top-left corner is placed at that point.
    if (!layout_ || !cairo_has_current_point(cr_.get())) return;
    pango_cairo_update_layout(cr_.get(), layout_.get());
    SetLayoutText(layout_.get(), text);
    pango_cairo_show_layout(cr_.get(), layout_.get());
  }

  // The steps run in this order: an open layer is composited, pending drawing is flushed into the
  // buffer, and Cairo is released before the pixels go back to straight alpha. Clearing image_
  // makes any later call and the destructor do nothing.
  void Close() override {
    if (image_ == nullptr) return;
    EndLayer();
    layout_.reset();
    cairo_surface_flush(surface_.get());
    cr_.reset();
    surface_.reset();
    uint32_t* pixels = image_->Pixels();
    const size_t count = static_cast<size_t>(image_->width()) * static_cast<size_t>(image_->height());
    for (size_t i = 0; i < count; ++i)
      if (pixels[i] != 0) pixels[i] = Unpremultiply(pixels[i]);
    image_ = nullptr;
  }

 private:
  CairoCanvas() = default;

  CairoSurface surface_;
  Cairo cr_;
  Layout layout_;
  int32_t layer_alpha_ = -1;  // -1: no layer open
  // Not owned: the image must outlive the canvas, or Close must release it first.
  RasterImage* image_ = nullptr;
};

// ===================== crisp text =====================

class PangoRasterText final : public RasterText {
 public:
  // Uses its own Pango context, not tied to any Cairo drawing, so the crisp font options are set
  // on the context itself. On failure, the previous font stays.
  bool SelectFont(const Font& font) override {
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
    context_ = std::move(context);
    layout_ = std::move(layout);
    return true;
  }

  // Gives the whole-pixel size of the text's logical rectangle, with negatives clamped to zero.
  // Without a selected font, the extent is empty.
  TextExtent MeasureText(std::string_view text) override {
    if (!layout_) return {};
    SetLayoutText(layout_.get(), text);
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout_.get(), nullptr, &logical);
    return {std::max(0, logical.width), std::max(0, logical.height)};
  }

  bool Render(std::string_view text, TextMask& mask) override {
    if (!layout_) return false;
    PangoLayout* layout = layout_.get();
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
    // Logical (0, 0, 20, 16) and ink (-1, 2, 22, 12) give a 22 by 16 mask, with the layout drawn
    // at (1, 0). Text without ink, such as blanks, uses the logical rectangle alone.
    if (ink.width > 0 && ink.height > 0) {
      left = std::min(left, ink.x);
      top = std::min(top, ink.y);
      right = std::max(right, ink.x + ink.width);
      bottom = std::max(bottom, ink.y + ink.height);
    }
    if (right <= left || bottom <= top || right - left > 32767 || bottom - top > 32767) return false;

    CairoSurface coverage_surface(cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top));
    if (cairo_surface_status(coverage_surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    {
      // The block ends the Cairo context before the surface is flushed and its data read.
      Cairo cr(cairo_create(coverage_surface.get()));
      if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
      // The layout's own options already turn off antialiasing. The threshold at 128 below makes
      // every mask value 0 or 1.
      cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
      cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
      cairo_move_to(cr.get(), -left, -top);
      pango_cairo_show_layout(cr.get(), layout);
    }
    cairo_surface_flush(coverage_surface.get());
    const unsigned char* coverage = cairo_image_surface_get_data(coverage_surface.get());
    // A8 rows are padded to 4 bytes (22 pixels give 24), so rows are read by stride, not by width.
    const auto stride = static_cast<size_t>(cairo_image_surface_get_stride(coverage_surface.get()));

    // Bounds and cell are in layout pixels. The cell is the logical rectangle, so a caller can
    // place the ink relative to it.
    mask.left = left;
    mask.top = top;
    mask.width = right - left;
    mask.height = bottom - top;
    mask.cell_x = logical.x;
    mask.cell_y = logical.y;
    mask.cell_width = logical.width;
    mask.cell_height = logical.height;
    const auto width = static_cast<size_t>(mask.width);
    mask.ink.assign(width * static_cast<size_t>(mask.height), 0);
    for (size_t y = 0; y < static_cast<size_t>(mask.height); ++y)
      for (size_t x = 0; x < width; ++x) mask.ink[y * width + x] = coverage[y * stride + x] >= 128 ? 1 : 0;
    return true;
  }

 private:
  PangoContextHandle context_;
  Layout layout_;
};

// ===================== font families =====================

struct PatternDeleter {
  void operator()(FcPattern* pattern) const {
    if (pattern != nullptr) FcPatternDestroy(pattern);
  }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

std::string WithoutBlanks(const FcChar8* name) {
  std::string text;
  for (const FcChar8* c = name; *c != 0; ++c)
    if (*c != ' ') text += static_cast<char>(*c);
  return text;
}

bool SameFamily(const FcChar8* a, const FcChar8* b) {
  // fontconfig itself compares family names ignoring case and blanks.
  const std::string left = WithoutBlanks(a);
  const std::string right = WithoutBlanks(b);
  return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(left.c_str()),
                            reinterpret_cast<const FcChar8*>(right.c_str())) == 0;
}

// Gives the family fontconfig would use, but only when it is the requested name or one strongly
// bound to it. If only a generic fallback would be used, it returns nothing.
std::optional<std::string> MatchFontFamily(std::string_view family) {
  const std::string name = SanitizeUtf8(family);
  if (TrimBlanks(name).empty()) return std::nullopt;

  Pattern request(FcPatternCreate());
  if (!request) return std::nullopt;
  const auto* requested = reinterpret_cast<const FcChar8*>(name.c_str());
  if (!FcPatternAddString(request.get(), FC_FAMILY, requested)) return std::nullopt;
  // Configuration substitution adds the aliases. Default substitution fills in properties such as
  // weight and slant that FcFontMatch needs.
  if (!FcConfigSubstitute(nullptr, request.get(), FcMatchPattern)) return std::nullopt;
  FcDefaultSubstitute(request.get());

  // After substitution the family list starts with the requested name and the
  // families fontconfig's configuration binds to it strongly: its metric-compatible
  // aliases. Generic fallbacks follow with weak binding.
  std::vector<const FcChar8*> accepted;
  // The collected strings point into request, which lives until the function returns, so they stay
  // valid through the comparison.
  FcValue value;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(request.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (binding == FcValueBindingWeak) break;
    if (value.type == FcTypeString) accepted.push_back(value.u.s);
  }

  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, request.get(), &result));
  if (!match || result != FcResultMatch) return std::nullopt;
  FcChar8* matched = nullptr;
  // Returns the matched family, spelled as fontconfig holds it and copied before the match is
  // freed.
  for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &matched) == FcResultMatch; ++i) {
    for (const FcChar8* candidate : accepted) {
      if (SameFamily(matched, candidate)) return std::string(reinterpret_cast<const char*>(matched));
    }
  }
  return std::nullopt;
}

// The drawing library's entry points: the canvas opener, a crisp-text factory and the family
// matcher. As a namespace-scope constant, the pointer handed out below stays valid for the whole
// program.
const DrawingLibrary kLibrary{
    &CairoCanvas::Open,
    [] { return std::unique_ptr<RasterText>(new PangoRasterText()); },
    &MatchFontFamily,
};

}  // namespace

}  // namespace pictavon

// Exported unmangled with default visibility so that a loader can find it by name. Every call
// returns the same table.
extern "C" __attribute__((visibility("default"))) const pictavon::DrawingLibrary* PictavonDrawingLibrary() {
  return &pictavon::kLibrary;
}
