// How a TIFF output is coded, decided before FreeImage's writer runs.
//
// FreeImage's writer takes some compressions at some depths only: ccittfax3 and
// ccittfax4 at 1 bit, jpeg at 24 bits and for 8-bit grey, logluv at 96 bits. At other
// depths it writes LZW instead (CCITT Group 4 for logluv at 1 bit), and its CMYK model
// only at 32 bits. The plan says so in a line for each request the depth cannot take.
// It also takes LZW and deflate coding over: FreeImage writes the file uncompressed and
// its strips are coded anew (see tiff_strips.h).
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace pictavon {

struct TiffWritePlan {
  int32_t flags = 0;               // the flags FreeImage's writer gets
  uint16_t strip_compression = 0;  // libtiff's code of the compression the strips get
                                   // anew; 0 when FreeImage's own coding stays
  int32_t fallback_flags = 0;      // FreeImage's flags when the strips cannot be coded anew
  bool cmyk = false;               // the pixels are separated into CMYK inks first
  bool linear_light = false;       // LogLuv: the values go into linear light first
  // One line for each request that the picture's depth cannot take, saying what is
  // written instead.
  std::vector<std::string> notes;
};

// The plan for writing bitmap (at the output depth) with the TIFF save flags.
TiffWritePlan PlanTiffWrite(FIBITMAP* bitmap, int32_t save_flags);

// The warnings a run to the output format extension gives before its first file, one
// line each: for tiff, the colour model or compression asked for does not apply at the
// TIFF depth chosen (automatic counts as 24 bits, the depth of a colour photo). Empty
// when none applies.
std::vector<std::string> OutputSettingWarnings(std::string_view extension, const Settings& settings);

}  // namespace pictavon
