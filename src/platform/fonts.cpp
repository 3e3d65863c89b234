#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/utf.h"

namespace pictavon {

namespace {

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

}  // namespace

std::optional<std::string> ResolveFontFamily(std::string_view family) {
  const std::string name = SanitizeUtf8(family);
  if (TrimBlanks(name).empty()) return std::nullopt;

  Pattern request(FcPatternCreate());
  if (!request) return std::nullopt;
  const auto* requested = reinterpret_cast<const FcChar8*>(name.c_str());
  if (!FcPatternAddString(request.get(), FC_FAMILY, requested)) return std::nullopt;
  if (!FcConfigSubstitute(nullptr, request.get(), FcMatchPattern)) return std::nullopt;
  FcDefaultSubstitute(request.get());

  // After substitution the family list starts with the requested name and the
  // families fontconfig's configuration binds to it strongly: its metric-compatible
  // aliases. Generic fallbacks follow with weak binding.
  std::vector<const FcChar8*> accepted;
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
  for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &matched) == FcResultMatch; ++i) {
    for (const FcChar8* candidate : accepted) {
      if (SameFamily(matched, candidate)) return std::string(reinterpret_cast<const char*>(matched));
    }
  }
  return std::nullopt;
}

std::optional<Font> Font::Load(const FontRequest& request) {
  if (request.size_points <= 0 || request.size_points > kMaxFontPoints) return std::nullopt;
  std::optional<std::string> resolved = ResolveFontFamily(request.family);
  if (!resolved) return std::nullopt;
  Font font;
  font.request_ = request;
  font.request_.family = SanitizeUtf8(request.family);
  font.resolved_family_ = std::move(*resolved);
  return font;
}

}  // namespace pictavon
