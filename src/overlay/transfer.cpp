#include "overlay/transfer.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/geometry.h"
#include "platform/png_memory.h"

namespace pictavon {

Rgba ParseHexColorAlpha(std::string_view text, int32_t alpha) {
  const auto colour = static_cast<uint32_t>(ParseHexColor(text)) & 0x00FFFFFFu;
  return colour | static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

Bitmap OverlayTransfer(const RasterImage& image, TransferRoute route) {
  if (!image) return nullptr;
  if (route == TransferRoute::kPng) {
    std::vector<uint8_t> png;
    if (!EncodePngToMemory(image, png)) return nullptr;
    MemoryStream stream(FreeImage_OpenMemory(png.data(), static_cast<DWORD>(png.size())));
    if (!stream) return nullptr;
    return Bitmap(FreeImage_LoadFromMemory(FIF_PNG, stream.get(), 0));
  }
  // Stored pixel words are blue, green, red, alpha in memory, as FreeImage keeps
  // 32-bit rows; FreeImage's rows run bottom-up.
  static_assert(FI_RGBA_RED == 2 && FI_RGBA_GREEN == 1 && FI_RGBA_BLUE == 0 && FI_RGBA_ALPHA == 3);
  Bitmap bitmap(FreeImage_AllocateT(FIT_BITMAP, image.width(), image.height(), 32, FI_RGBA_RED_MASK,
                                    FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
  if (!bitmap) return nullptr;
  const size_t row_bytes = static_cast<size_t>(image.width()) * 4;
  for (int32_t y = 0; y < image.height(); ++y)
    std::memcpy(FreeImage_GetScanLine(bitmap.get(), image.height() - 1 - y), image.Row(y), row_bytes);
  // The PNG decoder marks a bitmap with an alpha channel as transparent; so does this.
  FreeImage_SetTransparent(bitmap.get(), TRUE);
  return bitmap;
}

namespace {

uint8_t BlendChannel(uint32_t overlay, uint32_t picture, uint32_t alpha) {
  return static_cast<uint8_t>((alpha * overlay + (255 - alpha) * picture) >> 8);
}

}  // namespace

bool CompositeOver(Bitmap& picture, FIBITMAP* overlay, int32_t x, int32_t y) {
  if (!picture || overlay == nullptr) return false;
  if (FreeImage_GetBPP(picture.get()) != 24 || FreeImage_GetBPP(overlay) != 32 ||
      FreeImage_GetImageType(overlay) != FIT_BITMAP || !FreeImage_HasPixels(picture.get()) ||
      !FreeImage_HasPixels(overlay))
    return false;
  const int64_t pw = FreeImage_GetWidth(picture.get());
  const int64_t ph = FreeImage_GetHeight(picture.get());
  const int64_t ow = FreeImage_GetWidth(overlay);
  const int64_t oh = FreeImage_GetHeight(overlay);
  if (x < 0 || y < 0 || x + ow > pw || y + oh > ph || ow == 0 || oh == 0) return false;

  // The blend of FreeImage_Composite, pixel for pixel: a transparent overlay pixel
  // keeps the picture's, an opaque one replaces it, and otherwise each channel is
  // (alpha * overlay + (255 - alpha) * picture) >> 8. Done in place over the covered
  // rectangle only; the pixels outside it would come out unchanged anyway.
  for (int64_t row = 0; row < oh; ++row) {
    // Scan lines run bottom-up in both bitmaps.
    const BYTE* src = FreeImage_GetScanLine(overlay, static_cast<int>(oh - 1 - row));
    BYTE* dst = FreeImage_GetScanLine(picture.get(), static_cast<int>(ph - 1 - (y + row))) + x * 3;
    for (int64_t col = 0; col < ow; ++col, src += 4, dst += 3) {
      const uint32_t alpha = src[FI_RGBA_ALPHA];
      if (alpha == 0) continue;
      if (alpha == 255) {
        dst[FI_RGBA_BLUE] = src[FI_RGBA_BLUE];
        dst[FI_RGBA_GREEN] = src[FI_RGBA_GREEN];
        dst[FI_RGBA_RED] = src[FI_RGBA_RED];
        continue;
      }
      dst[FI_RGBA_BLUE] = BlendChannel(src[FI_RGBA_BLUE], dst[FI_RGBA_BLUE], alpha);
      dst[FI_RGBA_GREEN] = BlendChannel(src[FI_RGBA_GREEN], dst[FI_RGBA_GREEN], alpha);
      dst[FI_RGBA_RED] = BlendChannel(src[FI_RGBA_RED], dst[FI_RGBA_RED], alpha);
    }
  }
  return true;
}

bool CompositeWhole(Bitmap& picture, FIBITMAP* overlay) {
  if (!picture || overlay == nullptr) return false;
  Bitmap result(FreeImage_Composite(overlay, FALSE, nullptr, picture.get()));
  if (!result) return false;
  picture = std::move(result);
  return true;
}

Bitmap EnsureRgb24(Bitmap picture) {
  if (!picture || FreeImage_GetBPP(picture.get()) == 24) return picture;
  return Bitmap(FreeImage_ConvertTo24Bits(picture.get()));
}

}  // namespace pictavon
