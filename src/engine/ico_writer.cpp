#include "engine/ico_writer.h"

#include <cstring>

#include "engine/bitmap.h"

namespace pictavon {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr unsigned kMaxIconSide = 256;

uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

void Set32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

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
  const uint32_t pixels_at = Get32(data + 10);
  if (pixels_at < kFileHeaderSize + kInfoHeaderSize || pixels_at > size)
    return Fail(error, "unexpected bitmap layout");

  std::vector<uint8_t> dib(data + kFileHeaderSize, data + size);
  size_t pixels = pixels_at - kFileHeaderSize;  // where the pixel rows start in dib
  uint32_t compression = Get32(dib.data() + 16);
  // Icons take plain RGB only. A 16-bit picture is 5-5-5 here, which is what plain
  // 16-bit RGB means, so its colour masks can go.
  if (compression == kBiBitfields && bpp == 16 && pixels >= kInfoHeaderSize + 12 &&
      Get32(dib.data() + kInfoHeaderSize) == FI16_555_RED_MASK &&
      Get32(dib.data() + kInfoHeaderSize + 4) == FI16_555_GREEN_MASK &&
      Get32(dib.data() + kInfoHeaderSize + 8) == FI16_555_BLUE_MASK) {
    dib.erase(dib.begin() + kInfoHeaderSize, dib.begin() + kInfoHeaderSize + 12);
    pixels -= 12;
    compression = kBiRgb;
    Set32(dib.data() + 16, kBiRgb);
  }
  if (compression != kBiRgb) return Fail(error, "icons cannot hold this kind of bitmap");

  // The header's height counts the colour rows and the transparency mask's rows.
  Set32(dib.data() + 8, height * 2);
  const size_t mask_row = ((width + 31) / 32) * 4;
  dib.insert(dib.end(), mask_row * height, 0);
  // Image size: the colour rows and the mask rows, after the header and palette.
  Set32(dib.data() + 20, static_cast<uint32_t>(dib.size() - pixels));

  Put16(out, 0);  // reserved
  Put16(out, 1);  // type: icon
  Put16(out, 1);  // one entry
  out.push_back(static_cast<uint8_t>(width == kMaxIconSide ? 0 : width));
  out.push_back(static_cast<uint8_t>(height == kMaxIconSide ? 0 : height));
  out.push_back(static_cast<uint8_t>(bpp < 8 ? (1u << bpp) : 0));  // palette size
  out.push_back(0);
  Put16(out, 1);  // planes
  Put16(out, static_cast<uint16_t>(bpp));
  Put32(out, static_cast<uint32_t>(dib.size()));
  Put32(out, 6 + 16);
  out.insert(out.end(), dib.begin(), dib.end());
  return true;
}

}  // namespace pictavon
