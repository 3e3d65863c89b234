// Where libpng writes when a PNG file is made in memory: the end of a byte vector.
#pragma once

#include <png.h>

#include <cstdint>
#include <new>
#include <vector>

namespace pictavon {

struct PngVectorTarget {
  std::vector<uint8_t>* out = nullptr;
  bool failed = false;  // the vector could not grow
};

// libpng's write callback for png_set_write_fn with a PngVectorTarget as its pointer.
inline void PngWriteToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* target = static_cast<PngVectorTarget*>(png_get_io_ptr(png));
  try {
    target->out->insert(target->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    target->failed = true;
  }
  // Leave the handler before jumping out of the encoder.
  if (target->failed) png_error(png, "out of memory");
}

// Nothing to flush in memory.
inline void PngFlushNothing(png_structp) {}

}  // namespace pictavon
