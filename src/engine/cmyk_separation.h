// The ink amounts of a CMYK TIFF output.
//
// The picture's colours are taken into sRGB first (through lcms2, from the picture's own
// colour profile when it is an RGB one; without one the pixels are sRGB already). Then
// each pixel is separated with full grey-component replacement:
//   K = 1 - max(R, G, B),  C = (1 - R - K) / (1 - K),  M and Y alike.
// These inks describe no press or paper: they are device values whose colour is
// R = (1 - C)(1 - K) (G and B alike), which is how readers without colour management
// turn CMYK into RGB, and which gives the sRGB pixels back. The profile that says so to
// readers with colour management (cmyk_profile.h) goes with them, in place of the
// picture's RGB profile, which would describe them wrongly.
#pragma once

#include <FreeImage.h>

#include <string>

namespace pictavon {

// Replaces the pixels of a 32-bit bitmap by C, M, Y, K bytes in memory order (the order
// FreeImage's TIFF writer stores for its CMYK model) and gives it the separation's
// colour profile in place of its own. The alpha channel is dropped. A profile that
// lcms2 cannot use is passed over (the pixels are taken as sRGB) and *note says so; so
// it does when the separation's profile cannot be built (the bitmap then has none). False, and the bitmap unchanged, for a
// bitmap of another kind.
bool SeparateToCmyk(FIBITMAP* bitmap, std::string* note = nullptr);

}  // namespace pictavon
