#include "engine/cmyk_separation.h"

#include <lcms2.h>

#include "engine/cmyk_profile.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace pictavon {

namespace {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

// The transform from the bitmap's RGB profile to sRGB, on 8-bit BGRA pixels; null when
// the bitmap has no RGB profile (its pixels are taken as sRGB). Sets failed when a
// profile is there but lcms2 cannot use it.
Transform ToSrgb(FIBITMAP* bitmap, bool& failed) {
  failed = false;
  const FIICCPROFILE* icc = FreeImage_GetICCProfile(bitmap);
  if (icc == nullptr || icc->data == nullptr || icc->size == 0) return nullptr;
  Profile source(cmsOpenProfileFromMem(icc->data, static_cast<cmsUInt32Number>(icc->size)));
  if (!source) {
    failed = true;
    return nullptr;
  }
  // A profile of another colour space (a CMYK photo's, kept with its RGB pixels) does
  // not describe these pixels.
  if (cmsGetColorSpace(source.get()) != cmsSigRgbData) return nullptr;
  Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) {
    failed = true;
    return nullptr;
  }
  Transform transform(cmsCreateTransform(source.get(), TYPE_BGRA_8, srgb.get(), TYPE_BGRA_8,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION));
  if (!transform) failed = true;
  return transform;
}

uint8_t Ink(unsigned level, unsigned brightest) {
  return static_cast<uint8_t>((255 * (brightest - level) + brightest / 2) / brightest);
}

}  // namespace

bool SeparateToCmyk(FIBITMAP* bitmap, std::string* note) {
  if (bitmap == nullptr || FreeImage_GetImageType(bitmap) != FIT_BITMAP || FreeImage_GetBPP(bitmap) != 32) return false;
  bool failed = false;
  const Transform transform = ToSrgb(bitmap, failed);
  if (failed && note != nullptr) *note = "lcms2 cannot use the picture's colour profile: its pixels are taken as sRGB";

  const unsigned width = FreeImage_GetWidth(bitmap);
  const unsigned height = FreeImage_GetHeight(bitmap);
  std::vector<uint8_t> srgb(static_cast<size_t>(width) * 4);
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
    const BYTE* in = row;
    if (transform) {
      cmsDoTransform(transform.get(), row, srgb.data(), width);
      in = srgb.data();
    }
    for (unsigned x = 0; x < width; ++x) {
      const unsigned r = in[4 * x + FI_RGBA_RED];
      const unsigned g = in[4 * x + FI_RGBA_GREEN];
      const unsigned b = in[4 * x + FI_RGBA_BLUE];
      const unsigned brightest = std::max({r, g, b});
      BYTE* out = row + 4 * x;
      if (brightest == 0) {
        out[0] = out[1] = out[2] = 0;
        out[3] = 255;
        continue;
      }
      out[0] = Ink(r, brightest);
      out[1] = Ink(g, brightest);
      out[2] = Ink(b, brightest);
      out[3] = static_cast<uint8_t>(255 - brightest);
    }
  }
  FreeImage_DestroyICCProfile(bitmap);
  const std::vector<uint8_t>& profile = SeparationProfile();
  if (profile.empty()) {
    if (note != nullptr) {
      if (!note->empty()) *note += "; ";
      *note += "lcms2 cannot build the inks' colour profile: the file goes without one";
    }
  } else {
    // FreeImage copies the bytes; it takes them through a pointer to non-const.
    FreeImage_CreateICCProfile(bitmap, const_cast<uint8_t*>(profile.data()), static_cast<long>(profile.size()));
  }
  return true;
}

}  // namespace pictavon
