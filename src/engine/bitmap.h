// Owning handles for FreeImage objects.
//
// Every pipeline stage has the same calling convention: it takes ownership of the
// bitmap it is given and returns the bitmap to go on with. A stage that makes a new
// bitmap lets the old one go out of scope; a null bitmap passes through the remaining
// stages and makes the save fail.
#pragma once

#include <FreeImage.h>

#include <memory>

namespace pictavon {

struct BitmapDeleter {
  void operator()(FIBITMAP* bitmap) const {
    if (bitmap != nullptr) FreeImage_Unload(bitmap);
  }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

struct MemoryStreamDeleter {
  void operator()(FIMEMORY* stream) const {
    if (stream != nullptr) FreeImage_CloseMemory(stream);
  }
};
using MemoryStream = std::unique_ptr<FIMEMORY, MemoryStreamDeleter>;

inline Bitmap WrapBitmap(FIBITMAP* bitmap) { return Bitmap(bitmap); }

}  // namespace pictavon
