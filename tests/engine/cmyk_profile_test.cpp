// The colour profile that goes with a CMYK TIFF output's inks: a sound output profile
// for CMYK that lcms2 opens, and that describes the program's own separation, so that a
// colour-managed reader gets back the sRGB picture that was separated.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/bitmap.h"
#include "engine/cmyk_profile.h"
#include "engine/cmyk_separation.h"
#include "engine/icc_profile.h"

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

Profile OpenSeparationProfile() {
  const std::vector<uint8_t>& bytes = SeparationProfile();
  return Profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

// The profile passes the program's own check and lcms2's reading, says what it is, and
// stays under a megabyte; every caller, from any thread, gets the same bytes.
TEST(CmykProfile, IsASoundOutputProfileForCmyk) {
  const std::vector<uint8_t>& bytes = SeparationProfile();
  ASSERT_FALSE(bytes.empty());
  std::string why;
  EXPECT_TRUE(IsSoundIccProfile(bytes.data(), bytes.size(), &why)) << why;
  EXPECT_EQ(IccColourSpace(bytes.data(), bytes.size()), "CMYK");
  EXPECT_LE(bytes.size(), size_t{1} << 20);

  const Profile profile = OpenSeparationProfile();
  ASSERT_TRUE(profile);
  EXPECT_EQ(cmsGetDeviceClass(profile.get()), cmsSigOutputClass);
  EXPECT_EQ(cmsGetColorSpace(profile.get()), cmsSigCmykData);
  EXPECT_EQ(cmsGetPCS(profile.get()), cmsSigLabData);
  char description[64] = {};
  cmsGetProfileInfoASCII(profile.get(), cmsInfoDescription, "en", "US", description, sizeof description);
  EXPECT_STREQ(description, "Pictavon CMYK");
  for (const cmsUInt32Number intent : {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC, INTENT_SATURATION}) {
    EXPECT_TRUE(cmsIsIntentSupported(profile.get(), intent, LCMS_USED_AS_INPUT)) << intent;
    EXPECT_TRUE(cmsIsIntentSupported(profile.get(), intent, LCMS_USED_AS_OUTPUT)) << intent;
  }

  std::vector<const std::vector<uint8_t>*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &SeparationProfile(); });
  for (std::thread& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, &bytes);
}

// sRGB colours on a lattice of every 15th level (and the darkest levels, where the
// inks change fastest), separated by the program and taken back into sRGB through the
// profile with each rendering intent: the colours come back within a level or two.
TEST(CmykProfile, TakesTheSeparationsInksBackToTheirSrgbColours) {
  std::vector<RGBQUAD> colours;
  for (int r = 0; r <= 255; r += 15)
    for (int g = 0; g <= 255; g += 15)
      for (int b = 0; b <= 255; b += 15)
        colours.push_back({static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r), 255});
  for (int v = 0; v < 12; ++v) colours.push_back({static_cast<BYTE>(v), static_cast<BYTE>(v / 2), static_cast<BYTE>(v), 255});
  Bitmap inks(FreeImage_Allocate(static_cast<int>(colours.size()), 1, 32));
  ASSERT_TRUE(inks);
  for (unsigned x = 0; x < colours.size(); ++x) FreeImage_SetPixelColor(inks.get(), x, 0, &colours[x]);
  ASSERT_TRUE(SeparateToCmyk(inks.get()));

  const Profile cmyk = OpenSeparationProfile();
  const Profile srgb(cmsCreate_sRGBProfile());
  ASSERT_TRUE(cmyk && srgb);
  for (const cmsUInt32Number intent : {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC}) {
    SCOPED_TRACE("intent " + std::to_string(intent));
    const Transform to_srgb(cmsCreateTransform(cmyk.get(), TYPE_CMYK_8, srgb.get(), TYPE_RGB_8, intent, 0));
    ASSERT_TRUE(to_srgb);
    std::vector<uint8_t> back(colours.size() * 3);
    cmsDoTransform(to_srgb.get(), FreeImage_GetScanLine(inks.get(), 0), back.data(),
                   static_cast<cmsUInt32Number>(colours.size()));
    int worst = 0;
    double total = 0;
    for (size_t i = 0; i < colours.size(); ++i) {
      const int want[3] = {colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue};
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(back[3 * i + c] - want[c]);
        worst = std::max(worst, d);
        total += d;
      }
    }
    EXPECT_LE(worst, 2);
    EXPECT_LE(total / (3.0 * colours.size()), 0.25);
  }
}

// sRGB colours taken into the inks through the profile are the separation's inks: grey
// goes to black ink alone, primaries to two inks, and over a lattice of every 15th level
// (1 - C)(1 - K) gives the colours back within a level on average (the table between
// Lab and the inks is coarser where the inks change fastest, near the gamut's edge).
TEST(CmykProfile, TakesSrgbColoursToTheSeparationsInks) {
  const Profile cmyk = OpenSeparationProfile();
  const Profile srgb(cmsCreate_sRGBProfile());
  ASSERT_TRUE(cmyk && srgb);
  const Transform to_inks(
      cmsCreateTransform(srgb.get(), TYPE_RGB_8, cmyk.get(), TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0));
  ASSERT_TRUE(to_inks);
  const struct {
    uint8_t rgb[3];
    uint8_t cmyk[4];
  } cases[] = {
      {{255, 255, 255}, {0, 0, 0, 0}},     {{0, 0, 0}, {0, 0, 0, 255}},     {{128, 128, 128}, {0, 0, 0, 127}},
      {{255, 0, 0}, {0, 255, 255, 0}},     {{0, 0, 255}, {255, 255, 0, 0}}, {{200, 100, 50}, {0, 128, 191, 55}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rgb[0]) + "," + std::to_string(c.rgb[1]) + "," + std::to_string(c.rgb[2]));
    uint8_t inks[4];
    cmsDoTransform(to_inks.get(), c.rgb, inks, 1);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(inks[i], c.cmyk[i], 3) << "ink " << i;
  }

  double total = 0;
  int count = 0;
  for (int r = 0; r <= 255; r += 15)
    for (int g = 0; g <= 255; g += 15)
      for (int b = 0; b <= 255; b += 15) {
        const uint8_t rgb[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
        uint8_t inks[4];
        cmsDoTransform(to_inks.get(), rgb, inks, 1);
        for (int c = 0; c < 3; ++c) {
          total += std::abs((255 - inks[c]) * (255 - inks[3]) / 255.0 - rgb[c]);
          ++count;
        }
      }
  EXPECT_LE(total / count, 1.0);
}

}  // namespace
}  // namespace pictavon
