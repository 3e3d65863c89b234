// What the frame and the watermarks share: colours with alpha, the overlay transfer
// (a drawn raster image handed to FreeImage as a 32-bit bitmap) and the composite of
// an overlay over a part of the picture.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/bitmap.h"
#include "platform/raster_image.h"

namespace pictavon {

// ParseHexColor(text) (black unless exactly six characters) with `alpha`, held to 0
// to 255, in the top byte.
Rgba ParseHexColorAlpha(std::string_view text, int32_t alpha);

// How drawn pixels reach FreeImage. kDirect copies them into a new bitmap; kPng
// encodes a PNG into memory and decodes it with FreeImage. Both give the same bitmap;
// kDirect skips the encoding and decoding.
enum class TransferRoute { kDirect, kPng };

// How much of the picture the stages draw and composite. By default only the parts an
// overlay covers, in tiles of at most tile_side pixels a side, blended in place;
// whole_picture draws picture-sized overlays and blends them with FreeImage_Composite
// (the slow reference). Every choice gives the same pixels.
struct OverlayRoute {
  TransferRoute transfer = TransferRoute::kDirect;
  bool whole_picture = false;
  int32_t tile_side = 2048;
};

// A 32-bit bitmap with the pixels and alpha of `image`; null for an empty image or
// when the bitmap cannot be made.
Bitmap OverlayTransfer(const RasterImage& image, TransferRoute route = TransferRoute::kDirect);

// Alpha-blends the 32-bit `overlay` over the 24-bit `picture` in place, with the
// overlay's top-left corner at (x, y), touching only the pixels it covers. Each pixel
// comes out as FreeImage_Composite makes it. False, with the picture unchanged, when
// the overlay does not lie wholly inside the picture or the depths are not these.
bool CompositeOver(Bitmap& picture, FIBITMAP* overlay, int32_t x, int32_t y);

// FreeImage_Composite of a picture-sized 32-bit overlay over the whole 24-bit picture;
// the result replaces the picture. False, with the picture unchanged, when FreeImage
// refuses.
bool CompositeWhole(Bitmap& picture, FIBITMAP* overlay);

// The picture as a 24-bit bitmap: unchanged when it already is one, converted (and
// the old one released) otherwise; null stays null.
Bitmap EnsureRgb24(Bitmap picture);

}  // namespace pictavon
