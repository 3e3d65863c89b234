// Pictures and comparisons shared by the stage tests.
#pragma once

#include <gtest/gtest.h>

#include <FreeImage.h>

#include "engine/bitmap.h"

namespace pictavon::test {

// A picture in which neighbouring pixels differ (alpha too, at 32 bits), so any move
// or change of a pixel shows.
inline Bitmap Pattern(int width, int height, int bpp = 24) {
  Bitmap bitmap(FreeImage_Allocate(width, height, bpp));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (bpp == 8) {
        // The index wraps at 256: at x = 2, y = 1 it is 74 + 11 = 85, so a shift by one pixel
        // changes it by 37 or 11.
        BYTE index = static_cast<BYTE>(x * 37 + y * 11);
        FreeImage_SetPixelIndex(bitmap.get(), x, y, &index);
      } else {
        RGBQUAD colour{};
        // Each channel weighs x and y differently and is cut to a byte: at x = 2, y = 1 red is 4 +
        // 5 = 9, green 26 + 29 = 55, blue 14 + 3 = 17, alpha 6 + 1 = 7.
        colour.rgbRed = static_cast<BYTE>(x * x + y * 5);
        colour.rgbGreen = static_cast<BYTE>(x * 13 + y * 29);
        colour.rgbBlue = static_cast<BYTE>(x * 7 + y * y * 3);
        // FreeImage keeps this byte only at 32 bits; at 24 bits it is dropped.
        colour.rgbReserved = static_cast<BYTE>(x * 3 + y);
        FreeImage_SetPixelColor(bitmap.get(), x, y, &colour);
      }
    }
  }
  return bitmap;
}

// Same size, depth and pixel bytes (row padding not compared).
inline ::testing::AssertionResult SamePixels(FIBITMAP* actual, FIBITMAP* expected) {
  if (actual == nullptr || expected == nullptr) return ::testing::AssertionFailure() << "null bitmap";
  const unsigned width = FreeImage_GetWidth(actual);
  const unsigned height = FreeImage_GetHeight(actual);
  const unsigned bpp = FreeImage_GetBPP(actual);
  // Size and depth are checked first, so both rows below hold the same number of used bytes; a
  // mismatch reads, for example, "4x3x24 instead of 4x3x32".
  if (width != FreeImage_GetWidth(expected) || height != FreeImage_GetHeight(expected) ||
      bpp != FreeImage_GetBPP(expected)) {
    return ::testing::AssertionFailure() << width << "x" << height << "x" << bpp << " instead of "
                                         << FreeImage_GetWidth(expected) << "x" << FreeImage_GetHeight(expected)
                                         << "x" << FreeImage_GetBPP(expected);
  }
  // Used bytes of a row, without the pitch padding: at width 5 and 24 bits that is 15 of a 16-byte
  // pitch, so byte 15 never counts.
  const unsigned used = FreeImage_GetLine(actual);
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* a = FreeImage_GetScanLine(actual, static_cast<int>(y));
    const BYTE* b = FreeImage_GetScanLine(expected, static_cast<int>(y));
    for (unsigned i = 0; i < used; ++i) {
      if (a[i] != b[i]) return ::testing::AssertionFailure() << "differs in row " << y << " at byte " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace pictavon::test
