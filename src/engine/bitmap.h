// Owning handles for FreeImage objects: bitmaps, memory streams, metadata searches
// and tags.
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

struct MetadataSearchDeleter {
  void operator()(FIMETADATA* search) const {
    if (search != nullptr) FreeImage_FindCloseMetadata(search);
  }
};
// A walk over one metadata model (FreeImage_FindFirstMetadata ... FindNextMetadata).
using MetadataSearch = std::unique_ptr<FIMETADATA, MetadataSearchDeleter>;

struct TagDeleter {
  void operator()(FITAG* tag) const {
    if (tag != nullptr) FreeImage_DeleteTag(tag);
  }
};
// A tag of one's own (FreeImage_CreateTag, FreeImage_CloneTag), not one a bitmap holds.
using Tag = std::unique_ptr<FITAG, TagDeleter>;

inline Bitmap WrapBitmap(FIBITMAP* bitmap) { return Bitmap(bitmap); }

// Removes the tag with this key from a metadata model, and the model itself once it is
// empty: FreeImage's search over an empty model hands out a tag from past its end.
inline void RemoveMetadata(FREE_IMAGE_MDMODEL model, FIBITMAP* bitmap, const char* key) {
  FreeImage_SetMetadata(model, bitmap, key, nullptr);
  if (FreeImage_GetMetadataCount(model, bitmap) == 0) FreeImage_SetMetadata(model, bitmap, nullptr, nullptr);
}

// A bitmap encoded by one of FreeImage's writers; data and size stay valid while the
// stream lives.
struct EncodedImage {
  MemoryStream stream;
  BYTE* data = nullptr;
  DWORD size = 0;
};

// Encodes bitmap in memory. False when the writer refuses, and also when it reports
// success without having written anything, as some writers do.
inline bool EncodeToMemory(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags, EncodedImage& out) {
  out.stream.reset(FreeImage_OpenMemory());
  out.data = nullptr;
  out.size = 0;
  return out.stream && FreeImage_SaveToMemory(format, bitmap, out.stream.get(), flags) &&
         FreeImage_AcquireMemory(out.stream.get(), &out.data, &out.size) && out.data != nullptr &&
         out.size > 0;
}

}  // namespace pictavon
