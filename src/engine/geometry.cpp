#include "engine/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "engine/icc_profile.h"
#include "platform/utf.h"

namespace pictavon {
namespace {

// Value of one hexadecimal digit, or -1 for any other character.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Reads a two-character hexadecimal number up to its first non-hex character.
int32_t HexPair(char16_t first, char16_t second) {
  const int high = HexDigit(first);
  if (high < 0) return 0;
  const int low = HexDigit(second);
  if (low < 0) return high;
  return high * 16 + low;
}

// Rounds to the nearest integer, ties to the even neighbour, independent of the
// floating-point rounding mode.
double RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;
  if (fraction > 0.5) return floor + 1.0;
  if (fraction < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

// The side derived from the other one when the aspect ratio is kept: `requested`
// divided by the picture's long-to-short ratio, both as 32-bit floats, rounded half
// away from zero. A side that would round to nothing keeps one pixel.
int64_t DerivedSide(int32_t requested, int32_t long_side, int32_t short_side) {
  const float ratio = static_cast<float>(long_side) / static_cast<float>(short_side);
  const float side = std::round(static_cast<float>(requested) / ratio);
  return side < 1.0f ? 1 : static_cast<int64_t>(side);
}

}  // namespace

int32_t ParseHexColor(std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  if (units.size() != 6) return 0;
  const int32_t red = HexPair(units[0], units[1]);
  const int32_t green = HexPair(units[2], units[3]);
  const int32_t blue = HexPair(units[4], units[5]);
  return red + green * 256 + blue * 65536;
}

int32_t ScaleSide(int32_t value, int8_t unit, int32_t current) {
  if (unit == kUnitPixels) return value;
  if (unit != kUnitPercent) return 0;
  const double pixels = RoundHalfEven(value / 100.0 * current);
  constexpr double kLowest = std::numeric_limits<int32_t>::min();
  constexpr double kHighest = std::numeric_limits<int32_t>::max();
  if (pixels <= kLowest) return std::numeric_limits<int32_t>::min();
  if (pixels >= kHighest) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(pixels);
}

FREE_IMAGE_FILTER ResizeFilter(int8_t algorithm) {
  // Indexed by the setting, whose order differs from FreeImage's for 1 to 3.
  static constexpr std::array<FREE_IMAGE_FILTER, 6> kFilters = {
      FILTER_BOX, FILTER_BILINEAR, FILTER_BSPLINE, FILTER_BICUBIC, FILTER_CATMULLROM, FILTER_LANCZOS3};
  if (algorithm < 0 || algorithm >= static_cast<int8_t>(kFilters.size())) return FILTER_BICUBIC;
  return kFilters[static_cast<size_t>(algorithm)];
}

Bitmap RotateStage(Bitmap bitmap, const Settings& settings) {
  if (!bitmap || settings.do_image_rotation == 0) return bitmap;
  const int32_t angle = settings.transform_image_rotation;
  if (angle < 1 || angle > 359) return bitmap;

  // FreeImage rotates 24- and 32-bit pictures with a background colour and about a
  // centre; everything else is brought to 24 bits first.
  const unsigned bpp = FreeImage_GetBPP(bitmap.get());
  if (bpp <= 16 || bpp > 32) bitmap = KeepingProfile(bitmap.get(), FreeImage_ConvertTo24Bits(bitmap.get()));
  if (!bitmap) return bitmap;

  switch (settings.image_rotation_type) {
    case kRotationSimple: {
      const int32_t colour = ParseHexColor(settings.image_rotation_back_color);
      RGBQUAD background{};
      background.rgbRed = static_cast<BYTE>(colour & 0xFF);
      background.rgbGreen = static_cast<BYTE>((colour >> 8) & 0xFF);
      background.rgbBlue = static_cast<BYTE>((colour >> 16) & 0xFF);
      background.rgbReserved = 0;
      return KeepingProfile(bitmap.get(), FreeImage_Rotate(bitmap.get(), static_cast<double>(angle), &background));
    }
    case kRotationAdvanced: {
      const double centre_x = FreeImage_GetWidth(bitmap.get()) / 2.0;
      const double centre_y = FreeImage_GetHeight(bitmap.get()) / 2.0;
      return KeepingProfile(bitmap.get(), FreeImage_RotateEx(bitmap.get(), static_cast<double>(angle), 0.0, 0.0, centre_x,
                                       centre_y, FALSE));
    }
    default:
      return bitmap;
  }
}

std::optional<PictureSize> RotatedSize(int32_t width, int32_t height, const Settings& settings) {
  const int32_t angle = settings.transform_image_rotation;
  if (settings.do_image_rotation == 0 || angle < 1 || angle > 359) return PictureSize{width, height};
  switch (settings.image_rotation_type) {
    case kRotationSimple:
      if (angle == 180) return PictureSize{width, height};
      if (angle == 90 || angle == 270) return PictureSize{height, width};
      return std::nullopt;
    case kRotationAdvanced:
    default:  // RotateStage leaves the picture alone
      return PictureSize{width, height};
  }
}

std::optional<PictureSize> ResizeTarget(int32_t width, int32_t height, const Settings& settings) {
  if (settings.do_image_resize == 0 || width <= 0 || height <= 0) return std::nullopt;

  const int32_t w = ScaleSide(settings.image_width, settings.image_width_unit, width);
  const int32_t h = ScaleSide(settings.image_height, settings.image_height_unit, height);
  // A requested side of nothing cancels the resize, even when the aspect ratio is kept.
  if (w <= 0 || h <= 0) return std::nullopt;
  if (w == width && h == height) return std::nullopt;
  if (settings.image_resize_type == kResizeLargeImages && width < w && height < h) return std::nullopt;

  int64_t new_width = w;
  int64_t new_height = h;
  if (settings.keep_aspect_ratio != 0) {
    // The picture's own orientation decides which requested side is kept.
    if (width >= height) {
      new_height = DerivedSide(w, width, height);
    } else {
      new_width = DerivedSide(h, height, width);
    }
  }
  constexpr int64_t kMost = std::numeric_limits<int32_t>::max();
  return PictureSize{static_cast<int32_t>(std::min(new_width, kMost)),
                     static_cast<int32_t>(std::min(new_height, kMost))};
}

bool ResizeFits(PictureSize size) {
  return size.width <= kMaxResizeSide && size.height <= kMaxResizeSide &&
         int64_t{size.width} * size.height <= kMaxResizePixels;
}

Bitmap ResizeStage(Bitmap bitmap, int32_t width, int32_t height, const Settings& settings) {
  if (!bitmap) return bitmap;
  const std::optional<PictureSize> target = ResizeTarget(width, height, settings);
  if (!target) return bitmap;
  // A picture this large cannot be made safely: the file fails instead.
  if (!ResizeFits(*target)) return nullptr;
  return KeepingProfile(bitmap.get(), FreeImage_Rescale(bitmap.get(), target->width, target->height,
                                                        ResizeFilter(settings.image_resize_algorithm)));
}

int32_t FastResizeReduction(int32_t width, int32_t height, const Settings& settings) {
  if (settings.fast_resize == 0) return 1;
  const std::optional<PictureSize> rotated = RotatedSize(width, height, settings);
  if (!rotated) return 1;
  const std::optional<PictureSize> target = ResizeTarget(rotated->width, rotated->height, settings);
  if (!target || int64_t{target->width} * 2 > rotated->width || int64_t{target->height} * 2 > rotated->height)
    return 1;
  for (const int32_t reduction : {8, 4, 2}) {
    const int64_t reduced_width = (int64_t{rotated->width} + reduction - 1) / reduction;
    const int64_t reduced_height = (int64_t{rotated->height} + reduction - 1) / reduction;
    if (reduced_width >= target->width && reduced_height >= target->height) return reduction;
  }
  return 1;
}

Bitmap FlipStage(Bitmap bitmap, const Settings& settings) {
  if (!bitmap) return bitmap;
  if (settings.do_image_flip_horizontal != 0) FreeImage_FlipHorizontal(bitmap.get());
  if (settings.do_image_flip_vertical != 0) FreeImage_FlipVertical(bitmap.get());
  return bitmap;
}

}  // namespace pictavon
