#include "engine/colour.h"

#include <algorithm>
#include <utility>

#include "engine/icc_profile.h"

namespace pictavon {
namespace {

// Brings pictures deeper than 32 bits (16 bits a channel, floating point) to 24 bits,
// which every colour operation of FreeImage accepts.
Bitmap AtMost32Bits(Bitmap bitmap) {
  if (bitmap && FreeImage_GetBPP(bitmap.get()) > 32) bitmap = KeepingProfile(bitmap.get(), FreeImage_ConvertTo24Bits(bitmap.get()));
  return bitmap;
}

}  // namespace

Bitmap ColorCorrectionStage(Bitmap bitmap, const Settings& settings) {
  if (!bitmap || settings.do_image_color_correction == 0) return bitmap;
  if (FreeImage_GetBPP(bitmap.get()) < 8) {
    bitmap = KeepingProfile(bitmap.get(), FreeImage_ConvertTo24Bits(bitmap.get()));
  } else {
    bitmap = AtMost32Bits(std::move(bitmap));
  }
  if (!bitmap) return bitmap;

  // The result is not looked at: a picture FreeImage cannot adjust goes on unchanged.
  FreeImage_AdjustColors(bitmap.get(), static_cast<double>(settings.image_brightness),
                         static_cast<double>(settings.image_contrast), static_cast<double>(settings.image_gamma),
                         settings.image_invert != 0 ? TRUE : FALSE);
  return bitmap;
}

Bitmap GreyscaleStage(Bitmap bitmap, const Settings& settings) {
  if (!bitmap || settings.do_image_greyscale == 0) return bitmap;
  bitmap = AtMost32Bits(std::move(bitmap));
  if (!bitmap) return bitmap;
  return KeepingProfile(bitmap.get(), FreeImage_ConvertToGreyscale(bitmap.get()));
}

Bitmap ThresholdStage(Bitmap bitmap, const Settings& settings) {
  if (!bitmap || settings.do_image_threshold == 0) return bitmap;
  bitmap = AtMost32Bits(std::move(bitmap));
  if (!bitmap) return bitmap;
  // A level outside 0 to 255 (a hand-edited settings file) takes the nearest level in
  // range, not whatever its low 8 bits happen to be.
  const BYTE level = static_cast<BYTE>(std::clamp(settings.image_threshold, 0, 255));
  return KeepingProfile(bitmap.get(), FreeImage_Threshold(bitmap.get(), level));
}

}  // namespace pictavon
