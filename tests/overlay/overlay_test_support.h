// Small pictures and pixel checks for the frame and watermark tests.
#pragma once

#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdlib>
#include <string>

#include "engine/bitmap.h"

namespace pictavon::test {

// The channels are ints, so Near can subtract them without wrapping and gtest prints them as
// numbers. The defaulted == lets ASSERT_EQ compare colours.
struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};

// Lets gtest print an Rgb in failure messages, for example (255, 0, 0).
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

// A width x height picture of one colour at 24 bits.
inline Bitmap SolidPicture(int width, int height, Rgb colour, int bpp = 24) {
  Bitmap bitmap(FreeImage_Allocate(width, height, bpp));
  RGBQUAD quad{};
  quad.rgbRed = static_cast<BYTE>(colour.red);
  quad.rgbGreen = static_cast<BYTE>(colour.green);
  quad.rgbBlue = static_cast<BYTE>(colour.blue);
  // An alpha of 255 makes a 32-bit picture come out opaque.
  quad.rgbReserved = 255;
  FreeImage_FillBackground(bitmap.get(), &quad, 0);
  return bitmap;
}

// An 8-bit greyscale picture whose pixel (x, y) holds (x * 7 + y * 3) mod 256.
inline Bitmap GreyPattern(int width, int height) {
  Bitmap bitmap(FreeImage_Allocate(width, height, 8));
  RGBQUAD* palette = FreeImage_GetPalette(bitmap.get());
  // A grey palette, so index i shows as (i, i, i) and At returns the stored value in all three
  // channels.
  for (int i = 0; i < 256; ++i) palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) FreeImage_GetScanLine(bitmap.get(), height - 1 - y)[x] = static_cast<BYTE>(x * 7 + y * 3);
  return bitmap;
}

// A 24-bit picture in which neighbouring pixels differ.
inline Bitmap PatternPicture(int width, int height) {
  Bitmap bitmap(FreeImage_Allocate(width, height, 24));
  for (int y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap.get(), height - 1 - y);
    for (int x = 0; x < width; ++x) {
      // FI_RGBA_* give each channel's byte within the pixel. Values wrap through the BYTE cast:
      // red at x 49, y 39 is 284 - 256 = 28.
      row[x * 3 + FI_RGBA_RED] = static_cast<BYTE>(x * 5 + y);
      row[x * 3 + FI_RGBA_GREEN] = static_cast<BYTE>(y * 7 + x / 2);
      row[x * 3 + FI_RGBA_BLUE] = static_cast<BYTE>((x + y) * 3);
    }
  }
  return bitmap;
}

// The colour at (x, y) with y counted from the top; palette pictures give the colour
// of the pixel's entry.
inline Rgb At(FIBITMAP* bitmap, int x, int y) {
  RGBQUAD quad{};
  // Palette pictures are read through their palette entry, because FreeImage_GetPixelColor handles
  // only 16, 24 and 32 bits.
  if (FreeImage_GetBPP(bitmap) == 8) {
    const BYTE index = FreeImage_GetScanLine(bitmap, static_cast<int>(FreeImage_GetHeight(bitmap)) - 1 - y)[x];
    quad = FreeImage_GetPalette(bitmap)[index];
    return {quad.rgbRed, quad.rgbGreen, quad.rgbBlue};
  }
  FreeImage_GetPixelColor(bitmap, static_cast<unsigned>(x), FreeImage_GetHeight(bitmap) - 1 - static_cast<unsigned>(y),
                          &quad);
  return {quad.rgbRed, quad.rgbGreen, quad.rgbBlue};
}

inline int Alpha(FIBITMAP* bitmap, int x, int y) {
  RGBQUAD quad{};
  FreeImage_GetPixelColor(bitmap, static_cast<unsigned>(x), FreeImage_GetHeight(bitmap) - 1 - static_cast<unsigned>(y),
                          &quad);
  // rgbReserved holds alpha only for 32-bit pictures.
  return quad.rgbReserved;
}

inline ::testing::AssertionResult Near(Rgb actual, Rgb expected, int tolerance) {
  if (std::abs(actual.red - expected.red) <= tolerance && std::abs(actual.green - expected.green) <= tolerance &&
      std::abs(actual.blue - expected.blue) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not within " << tolerance << " of " << expected;
}

// True when both bitmaps have the same size, depth and pixel bytes.
inline ::testing::AssertionResult SameBitmap(FIBITMAP* a, FIBITMAP* b) {
  if (a == nullptr || b == nullptr) return ::testing::AssertionFailure() << "null bitmap";
  if (FreeImage_GetWidth(a) != FreeImage_GetWidth(b) || FreeImage_GetHeight(a) != FreeImage_GetHeight(b) ||
      FreeImage_GetBPP(a) != FreeImage_GetBPP(b))
    return ::testing::AssertionFailure() << "size or depth differs";
  // FreeImage_GetLine counts a row's pixel bytes without the padding, so padding bytes never count
  // as a difference.
  const unsigned bytes = FreeImage_GetLine(a);
  for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y) {
    const BYTE* ra = FreeImage_GetScanLine(a, static_cast<int>(y));
    const BYTE* rb = FreeImage_GetScanLine(b, static_cast<int>(y));
    for (unsigned i = 0; i < bytes; ++i)
      if (ra[i] != rb[i])
        return ::testing::AssertionFailure() << "byte " << i << " of row " << (FreeImage_GetHeight(a) - 1 - y)
                                             << " from the top differs: " << int(ra[i]) << " vs " << int(rb[i]);
  }
  return ::testing::AssertionSuccess();
}

// A separate copy, so a test can draw on it and still compare against the original.
inline Bitmap Clone(FIBITMAP* bitmap) { return Bitmap(FreeImage_Clone(bitmap)); }

}  // namespace pictavon::test
