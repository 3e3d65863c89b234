// A second look at a JPEG's compressed data, counting every decoder warning.
//
// FreeImage passes on only the first warning of a decode. When that one is harmless
// (a few stray bytes before a marker), a later one that means lost pixels (a cut file,
// missing restart markers, a bad Huffman code) goes unseen and the grey-filled picture
// would count as converted. This check decodes the data again at 1/8 scale, which
// reads every entropy-coded bit but skips most of the inverse DCT, and reports whether
// any warning means that part of the picture is missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/jpeg/decode.h"

namespace pictavon {

// True when the data decodes without losing pixels. False, with the decoder's message
// in *why, when a warning says data is missing or damaged, or decoding fails. False
// too, with *stopped set (when given), when running is cleared before the check ends:
// the decoder looks at it between rows of blocks.
bool JpegDataIsWhole(const uint8_t* data, size_t size, std::string* why, RunningFlag running = nullptr,
                     bool* stopped = nullptr);

}  // namespace pictavon
