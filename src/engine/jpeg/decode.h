// Decoding JPEG data held in memory with FreeImage, in a way a stop can cut short.
#pragma once

#include <FreeImage.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/bitmap.h"

namespace pictavon {

// A flag that is true while the work may go on; null never stops.
using RunningFlag = const std::atomic<bool>*;

inline bool StopRequested(RunningFlag running) {
  return running != nullptr && !running->load(std::memory_order_relaxed);
}

// Decodes data with FreeImage's JPEG loader and its load flags (JPEG_ACCURATE, a size
// hint in the upper 16 bits, ...). FreeImage takes the data 4 KiB at a time, and a
// progressive file's scans are decoded as they arrive: once running is cleared, the
// next piece the decoder gets ends the decode with an error, within the scan it is in.
// Null when the decoder fails or the decode was stopped; *stopped (when given) says
// which.
Bitmap DecodeJpeg(const uint8_t* data, size_t size, int flags, RunningFlag running = nullptr,
                  bool* stopped = nullptr);

}  // namespace pictavon
