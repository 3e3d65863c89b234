// Colour profiles put into files whose writers leave them out.
//
// FreeImage's JPEG 2000 writer and DevIL's PSD writer write no colour profile, though
// both formats can hold one. The encoded file is rewritten
// with the profile in the place its format keeps one; the pixels and every other
// byte stay as the writer made them. Each function checks the layout it rewrites and
// refuses (with a reason, changing nothing) a file that is not laid out as expected.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pictavon {

// The bitmap's colour profile, or an empty span when it has none.
std::span<const uint8_t> IccProfileOf(FIBITMAP* bitmap);

// A JP2 file with its colour box replaced by one that holds profile (method 2, the
// restricted ICC method): the profile must be built of tone curves and a matrix (see
// IsMatrixIccProfile). The file must be a signature box, then boxes up to a header box
// ("jp2h") that holds one colour box.
bool EmbedJp2IccProfile(std::span<const uint8_t> file, std::span<const uint8_t> profile, std::vector<uint8_t>& out,
                        std::string* why = nullptr);

// A PSD file with the profile added as image resource 1039 at the end of its image
// resources section, whose length grows by the resource's size. The profile must be an
// RGB one for an RGB file.
bool EmbedPsdIccProfile(std::span<const uint8_t> file, std::span<const uint8_t> profile, std::vector<uint8_t>& out,
                        std::string* why = nullptr);

}  // namespace pictavon
