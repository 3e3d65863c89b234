// The colour profile that goes with the inks of a CMYK TIFF output.
//
// The inks are device values of our own separation (see cmyk_separation.h), whose
// colour is the sRGB colour R = (1 - C)(1 - K), G = (1 - M)(1 - K), B = (1 - Y)(1 - K).
// This profile says exactly that to colour-managed readers: an output-class CMYK profile
// (ICC version 2.1, Lab connection space) whose ink-to-Lab table is sampled from that
// formula and sRGB, and whose Lab-to-ink table is sampled from sRGB and the separation.
// It describes no press, paper or ink set; a print shop converts from it into its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pictavon {

// Grid points per ink of the ink-to-Lab table: 17^4 entries of three 16-bit values.
inline constexpr unsigned kInkGridPoints = 17;
// Grid points per Lab axis of the Lab-to-ink table: 33^3 entries of four 16-bit values.
inline constexpr unsigned kLabGridPoints = 33;
// Grid points per Lab axis of the gamut table: 17^3 entries of one 16-bit value.
inline constexpr unsigned kGamutGridPoints = 17;

/// The bytes of the separation's profile, described as "Pictavon CMYK". Built with lcms2
/// on first use, once per process (safe to call from several threads at once), then kept;
/// the bytes are the same in every process. Empty when lcms2 cannot build it.
const std::vector<uint8_t>& SeparationProfile();

}  // namespace pictavon
