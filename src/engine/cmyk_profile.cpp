#include "engine/cmyk_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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
struct PipelineDeleter {
  void operator()(cmsPipeline* pipeline) const { cmsPipelineFree(pipeline); }
};
struct MluDeleter {
  void operator()(cmsMLU* mlu) const { cmsMLUfree(mlu); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;
using Pipeline = std::unique_ptr<cmsPipeline, PipelineDeleter>;
using Mlu = std::unique_ptr<cmsMLU, MluDeleter>;

// The header's creation date, fixed so that every build of the profile has the same
// bytes (and so do the outputs that carry it): 2026-01-01 00:00:00.
constexpr std::array<uint8_t, 12> kCreated = {0x07, 0xea, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
constexpr size_t kCreatedAt = 24;

double Unit(cmsUInt16Number v) { return v / 65535.0; }
cmsUInt16Number Level16(double v) { return static_cast<cmsUInt16Number>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

// Ink amounts (0 to 65535) to Lab in the version 2 encoding: the sRGB colour the inks
// stand for, through lcms2's sRGB profile.
cmsInt32Number SampleInksToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const double k = Unit(in[3]);
  const double rgb[3] = {(1 - Unit(in[0])) * (1 - k), (1 - Unit(in[1])) * (1 - k), (1 - Unit(in[2])) * (1 - k)};
  cmsCIELab lab;
  cmsDoTransform(cargo, rgb, &lab, 1);
  cmsFloat2LabEncodedV2(out, &lab);
  return TRUE;
}

// The sRGB level of a linear-light value, continued past 0 and 1 along the same curve
// (straight below 0), so that colours outside sRGB keep the trend of those inside.
double SrgbEncoded(double linear) {
  if (linear < 0) return -SrgbEncoded(-linear);
  if (linear < 0.0031308) return 12.92 * linear;
  return 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// sRGB's primaries and white with linear-light levels: lcms2 takes Lab outside sRGB to
// values below 0 and above 1 through it, not clipped.
Profile LinearSrgbProfile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  if (linear == nullptr) return nullptr;
  cmsToneCurve* curves[3] = {linear, linear, linear};
  Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(linear);
  return profile;
}

// The ink table holds each ink on a wider scale than 0 to 1, so that grid points just
// outside the inks' gamut keep the trend of those inside and the colours between them
// come out right; curves after the table clip to 0 to 1.
constexpr double kInkBelow = 0.25;
constexpr double kInkScale = 1.5;
constexpr unsigned kClipCurvePoints = 1537;

// Lab in the version 2 encoding to the separation's inks of its sRGB colour, on the ink
// table's scale: K = 1 - max(R, G, B), C = (1 - R - K) / (1 - K), M and Y alike. Colours
// darker than a quarter of the first 8-bit level are black ink alone, as black is:
// there the other inks are a quotient of rounding errors.
cmsInt32Number SampleLabToInks(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  cmsCIELab lab;
  cmsLabEncoded2FloatV2(&lab, in);
  double rgb[3];
  cmsDoTransform(cargo, &lab, rgb, 1);
  for (double& v : rgb) v = SrgbEncoded(v);
  const double brightest = std::max({rgb[0], rgb[1], rgb[2]});
  double inks[4] = {0, 0, 0, 1 - brightest};
  if (brightest > 1.0 / 1024)
    for (int i = 0; i < 3; ++i) inks[i] = (brightest - rgb[i]) / brightest;
  for (int i = 0; i < 4; ++i) out[i] = Level16((inks[i] + kInkBelow) / kInkScale);
  return TRUE;
}

// The curves that take the ink table's scale back to 0 to 1, clipping.
bool AddClipCurves(cmsPipeline* pipeline) {
  std::vector<cmsUInt16Number> table(kClipCurvePoints);
  for (unsigned i = 0; i < kClipCurvePoints; ++i)
    table[i] = Level16(static_cast<double>(i) / (kClipCurvePoints - 1) * kInkScale - kInkBelow);
  cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, kClipCurvePoints, table.data());
  if (curve == nullptr) return false;
  cmsToneCurve* curves[4] = {curve, curve, curve, curve};
  cmsStage* stage = cmsStageAllocToneCurves(nullptr, 4, curves);
  cmsFreeToneCurve(curve);
  if (stage == nullptr) return false;
  if (!cmsPipelineInsertStage(pipeline, cmsAT_END, stage)) {
    cmsStageFree(stage);
    return false;
  }
  return true;
}

// Lab in the version 2 encoding to how far its sRGB colour lies outside sRGB's gamut
// (and so the inks'): 0 inside it or within 2 % of its edge (the table is coarse), more
// the farther out.
cmsInt32Number SampleGamut(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  cmsCIELab lab;
  cmsLabEncoded2FloatV2(&lab, in);
  double rgb[3];
  cmsDoTransform(cargo, &lab, rgb, 1);
  double outside = 0;
  for (const double v : rgb) outside = std::max({outside, -v, v - 1});
  constexpr double kSlack = 0.02;
  out[0] = Level16(outside - kSlack);
  return TRUE;
}

// A pipeline of one 16-bit table of grid points per axis, filled by the sampler.
Pipeline SampledTable(unsigned grid, unsigned inputs, unsigned outputs, cmsSAMPLER16 sampler, void* cargo) {
  Pipeline pipeline(cmsPipelineAlloc(nullptr, inputs, outputs));
  if (!pipeline) return nullptr;
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, grid, inputs, outputs, nullptr);
  if (table == nullptr) return nullptr;
  if (!cmsPipelineInsertStage(pipeline.get(), cmsAT_END, table)) {
    cmsStageFree(table);
    return nullptr;
  }
  if (!cmsStageSampleCLut16bit(table, sampler, cargo, 0)) return nullptr;
  return pipeline;
}

bool WriteText(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
  const Mlu mlu(cmsMLUalloc(nullptr, 1));
  return mlu && cmsMLUsetASCII(mlu.get(), "en", "US", text) && cmsWriteTag(profile, tag, mlu.get());
}

std::vector<uint8_t> Build() {
  const Profile srgb(cmsCreate_sRGBProfile());
  const Profile linear_srgb = LinearSrgbProfile();
  const Profile lab(cmsCreateLab4Profile(cmsD50_xyY()));
  if (!srgb || !linear_srgb || !lab) return {};
  const Transform to_lab(cmsCreateTransform(srgb.get(), TYPE_RGB_DBL, lab.get(), TYPE_Lab_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
  const Transform to_rgb(cmsCreateTransform(lab.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
  const Transform to_linear(cmsCreateTransform(lab.get(), TYPE_Lab_DBL, linear_srgb.get(), TYPE_RGB_DBL,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
  if (!to_lab || !to_rgb || !to_linear) return {};

  const Profile profile(cmsCreateProfilePlaceholder(nullptr));
  if (!profile) return {};
  cmsHPROFILE p = profile.get();
  cmsSetProfileVersion(p, 2.1);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsSetHeaderRenderingIntent(p, INTENT_RELATIVE_COLORIMETRIC);
  const Pipeline to_lab_table = SampledTable(kInkGridPoints, 4, 3, SampleInksToLab, to_lab.get());
  const Pipeline to_inks_table = SampledTable(kLabGridPoints, 3, 4, SampleLabToInks, to_linear.get());
  const Pipeline gamut_table = SampledTable(kGamutGridPoints, 3, 1, SampleGamut, to_rgb.get());
  if (!to_lab_table || !to_inks_table || !gamut_table || !AddClipCurves(to_inks_table.get())) return {};
  // One table serves every rendering intent: the tags of the other intents point to it.
  const bool written =
      WriteText(p, cmsSigProfileDescriptionTag, "Pictavon CMYK") &&
      WriteText(p, cmsSigCopyrightTag, "No copyright, use freely") &&
      cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ()) &&
      cmsWriteTag(p, cmsSigAToB0Tag, to_lab_table.get()) && cmsLinkTag(p, cmsSigAToB1Tag, cmsSigAToB0Tag) &&
      cmsLinkTag(p, cmsSigAToB2Tag, cmsSigAToB0Tag) && cmsWriteTag(p, cmsSigBToA0Tag, to_inks_table.get()) &&
      cmsLinkTag(p, cmsSigBToA1Tag, cmsSigBToA0Tag) && cmsLinkTag(p, cmsSigBToA2Tag, cmsSigBToA0Tag) &&
      cmsWriteTag(p, cmsSigGamutTag, gamut_table.get());
  if (!written) return {};
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(p, nullptr, &size) || size < kCreatedAt + kCreated.size()) return {};
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(p, bytes.data(), &size)) return {};
  bytes.resize(size);
  std::memcpy(bytes.data() + kCreatedAt, kCreated.data(), kCreated.size());
  return bytes;
}

}  // namespace

const std::vector<uint8_t>& SeparationProfile() {
  static const std::vector<uint8_t> profile = Build();
  return profile;
}

}  // namespace pictavon
