#include "engine/ico_writer.h"

#include <cstring>

#include "engine/bitmap.h"
#include "platform/byte_order.h"

namespace pictavon {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr unsigned kMaxIconSide = 256;


bool Fail(std::string* error, const char* why) {
  if (error != nullptr) *error = why;
  return false;
}

}  // namespace

bool FreeImageWritesIconSize(unsigned width, unsigned height) {
  return width == height && width >= 16 && width <= kMaxIconSide;
}

bool EncodeIco(FIBITMAP* bitmap, std::vector<uint8_t>& out, std::string* error) {
  out.clear();
  if (bitmap == nullptr || FreeImage_GetImageType(bitmap) != FIT_BITMAP)
    return Fail(error, "not a picture an icon can hold");
  const unsigned width = FreeImage_GetWidth(bitmap);
  const unsigned height = FreeImage_GetHeight(bitmap);
  const unsigned bpp = FreeImage_GetBPP(bitmap);
  if (width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide)
    return Fail(error, "icons hold at most 256 x 256 pixels");

  // The picture as FreeImage writes it in a BMP file, without the file header.
  EncodedImage encoded;
  if (!EncodeToMemory(bitmap, FIF_BMP, 0, encoded) || encoded.size < kFileHeaderSize + kInfoHeaderSize)
    return Fail(error, "the picture could not be encoded");
  const BYTE* data = encoded.data;
  const size_t size = encoded.size;
  const uint32_t pixels_at = LoadLittle32(data + 10);
  if (pixels_at < kFileHeaderSize + kInfoHeaderSize || pixels_at > size)
    return Fail(error, "unexpected bitmap layout");

  std::vector<uint8_t> dib(data + kFileHeaderSize, data + size);
  size_t pixels = pixels_at - kFileHeaderSize;  // where the pixel rows start in dib
  uint32_t compression = LoadLittle32(dib.data() + 16);
  // Icons take plain RGB only. A 16-bit picture is 5-5-5 here, which is what plain
  // 16-bit RGB means, so its colour masks can go.
  if (compression == kBiBitfields && bpp == 16 && pixels >= kInfoHeaderSize + 12 &&
      LoadLittle32(dib.data() + kInfoHeaderSize) == FI16_555_RED_MASK &&
      LoadLittle32(dib.data() + kInfoHeaderSize + 4) == FI16_555_GREEN_MASK &&
      LoadLittle32(dib.data() + kInfoHeaderSize + 8) == FI16_555_BLUE_MASK) {
    dib.erase(dib.begin() + kInfoHeaderSize, dib.begin() + kInfoHeaderSize + 12);
    pixels -= 12;
    compression = kBiRgb;
    StoreLittle32(dib.data() + 16, kBiRgb);
  }
  if (compression != kBiRgb) return Fail(error, "icons cannot hold this kind of bitmap");

  // The header's height counts the colour rows and the transparency mask's rows.
  StoreLittle32(dib.data() + 8, height * 2);
  const size_t mask_row = ((width + 31) / 32) * 4;
  dib.insert(dib.end(), mask_row * height, 0);
  // Image size: the colour rows and the mask rows, after the header and palette.
  StoreLittle32(dib.data() + 20, static_cast<uint32_t>(dib.size() - pixels));

  AppendLittle16(out, 0);  // reserved
  AppendLittle16(out, 1);  // type: icon
  AppendLittle16(out, 1);  // one entry
  out.push_back(static_cast<uint8_t>(width == kMaxIconSide ? 0 : width));
  out.push_back(static_cast<uint8_t>(height == kMaxIconSide ? 0 : height));
  out.push_back(static_cast<uint8_t>(bpp < 8 ? (1u << bpp) : 0));  // palette size
  out.push_back(0);
  AppendLittle16(out, 1);  // planes
  AppendLittle16(out, static_cast<uint16_t>(bpp));
  AppendLittle32(out, static_cast<uint32_t>(dib.size()));
  AppendLittle32(out, 6 + 16);
  out.insert(out.end(), dib.begin(), dib.end());
  return true;
}

}  // namespace pictavon
