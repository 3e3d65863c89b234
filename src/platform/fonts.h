// Font objects for the drawing surfaces.
//
// A font is a family, a size in points and four attributes. It can be loaded only when
// fontconfig resolves the family to itself or to one of the families it declares
// metric-compatible with it (Arial to Liberation Sans, for example); a family that
// fontconfig would only replace by a generic fallback does not load.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pictavon {

struct FontRequest {
  std::string family;
  int32_t size_points = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
};

// Screen resolution at which point sizes become pixels.
inline constexpr double kFontDpi = 96.0;
// The largest size a font can have: glyphs of more than 32767 pixels cannot be
// rendered.
inline constexpr int32_t kMaxFontPoints = 24575;

class Font {
 public:
  // The font, or nothing when the family does not resolve (see above) or the size is
  // not from 1 to kMaxFontPoints.
  static std::optional<Font> Load(const FontRequest& request);

  const FontRequest& request() const { return request_; }
  // The name of the face fontconfig chose for the family.
  const std::string& resolved_family() const { return resolved_family_; }

 private:
  FontRequest request_;
  std::string resolved_family_;
};

// The family fontconfig uses for `family`, when that is the family itself or a
// metric-compatible alias of it; nothing otherwise.
std::optional<std::string> ResolveFontFamily(std::string_view family);

}  // namespace pictavon
