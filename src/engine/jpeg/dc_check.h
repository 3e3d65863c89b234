// A look at the DC coefficients of a JPEG's blocks for a step that damaged scan data
// leaves behind.
//
// Each block's DC coefficient is stored as the difference from the previous block's of
// its component, up to the next restart marker. A few changed, inserted or deleted bytes
// that the decoder reads without complaint (Huffman codes fall back into step after a
// few blocks) change one of those differences, and every later block of the component,
// up to the next restart marker or the end of the scan, is lighter or darker, or of
// another colour, by the same amount. Against the blocks above them, the blocks where
// the shift starts form a run in coding order one row of MCUs long (or up to the
// restart marker) that differs by one amount; a run that ends at a restart marker is
// followed by a run that differs by the opposite amount. Edges in a photo seldom keep
// one side's step along a whole row and stop it in the middle, while the rest of both
// rows shows none: that shape is what this check looks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/jpeg/decode.h"

namespace pictavon {

// True when no component's DC coefficients show the step of a damaged scan, or the
// coefficients cannot be read (other checks judge that). False, with the place in
// *why, when one does. False too, with *stopped set (when given), when running is
// cleared before the check ends. The coefficients are decoded without the inverse DCT:
// all of a sequential file's, and the first bits of a progressive file's (its scans up
// to the first one that refines AC coefficients or codes some again).
bool JpegDcIsSteady(const uint8_t* data, size_t size, std::string* why, RunningFlag running = nullptr,
                    bool* stopped = nullptr);

}  // namespace pictavon
