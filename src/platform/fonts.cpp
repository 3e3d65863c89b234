/*
 * Font::Load checks the size range first, then resolves the family through the drawing library,
 * which is loaded on first use. When that library cannot be loaded, no family resolves and no font
 * loads.
 */
#include "platform/fonts.h"

#include <utility>

#include "platform/drawing_library.h"
#include "platform/utf.h"

namespace pictavon {

std::optional<std::string> ResolveFontFamily(std::string_view family) {
  const DrawingLibrary* library = TheDrawingLibrary();
  if (library == nullptr) return std::nullopt;
  return library->resolve_font_family(family);
}

std::optional<Font> Font::Load(const FontRequest& request) {
  if (request.size_points <= 0 || request.size_points > kMaxFontPoints) return std::nullopt;
  std::optional<std::string> resolved = ResolveFontFamily(request.family);
  if (!resolved) return std::nullopt;
  Font font;
  font.request_ = request;
  // Resolution used the raw family text; only the stored copy has invalid UTF-8 replaced.
  font.request_.family = SanitizeUtf8(request.family);
  font.resolved_family_ = std::move(*resolved);
  return font;
}

}  // namespace pictavon
