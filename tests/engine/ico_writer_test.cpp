/*
 * Tests the ICO encoder. It checks which sizes FreeImage itself accepts for icons, and that
 * EncodeIco writes pictures of other sizes at 1 to 32 bits that FreeImage's ICO loader reads back
 * with the same size, depth and pixels. It also checks that unsuitable input is refused.
 */
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <string>
#include <vector>

#include "engine/bitmap.h"
#include "engine/ico_writer.h"

namespace pictavon {
namespace {

// A 24-bit test picture with a different colour in every pixel.
Bitmap Pattern(unsigned width, unsigned height) {
  // Red steps 7 per column, green 13 per row and blue by x + y, each wrapping through the BYTE
  // cast, so neighbouring pixels differ on every channel.
  Bitmap bitmap(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24));
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap.get(), static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) {
      row[3 * x + FI_RGBA_RED] = static_cast<BYTE>(x * 7);
      row[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(y * 13);
      row[3 * x + FI_RGBA_BLUE] = static_cast<BYTE>(x + y);
    }
  }
  return bitmap;
}

Bitmap Decode(std::vector<uint8_t>& bytes) {
  // Takes bytes by non-const reference because FreeImage_OpenMemory takes a non-const buffer.
  MemoryStream stream(FreeImage_OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size())));
  return Bitmap(FreeImage_LoadFromMemory(FIF_ICO, stream.get(), 0));
}

TEST(IcoWriter, FreeImageTakesOnlySquaresFrom16To256) {
  // Only 16 x 16 and 128 x 128 pass here. 1 x 1, the oblong 100 x 50 and the oversized 300 x 300
  // are all refused.
  EXPECT_TRUE(FreeImageWritesIconSize(16, 16));
  EXPECT_TRUE(FreeImageWritesIconSize(128, 128));
  EXPECT_FALSE(FreeImageWritesIconSize(100, 50));
  EXPECT_FALSE(FreeImageWritesIconSize(1, 1));
  EXPECT_FALSE(FreeImageWritesIconSize(300, 300));
}

TEST(IcoWriter, SmallAndOblongPicturesKeepTheirSizeAtEveryDepth) {
  struct Size {
    unsigned width, height;
  };
  // Each size is one this check refuses, so EncodeIco has to write it without relying on
  // FreeImage's icon writer. 256 x 3 also tests the full width limit.
  const Size sizes[] = {{1, 1}, {100, 50}, {7, 33}, {256, 3}};
  for (const Size& size : sizes) {
    const Bitmap source = Pattern(size.width, size.height);
    // Every depth comes from the same source: 1 bit by thresholding at 128, and 16 bits in 555
    // packing.
    const std::pair<unsigned, FIBITMAP*> depths[] = {
        {1, FreeImage_Threshold(source.get(), 128)},
        {4, FreeImage_ConvertTo4Bits(source.get())},
        {8, FreeImage_ConvertTo8Bits(source.get())},
        {16, FreeImage_ConvertTo16Bits555(source.get())},
        {24, FreeImage_Clone(source.get())},
        {32, FreeImage_ConvertTo32Bits(source.get())},
    };
    for (const auto& [bpp, raw] : depths) {
      Bitmap picture(raw);
      std::vector<uint8_t> bytes;
      std::string why;
      ASSERT_TRUE(EncodeIco(picture.get(), bytes, &why)) << bpp << ": " << why;
      Bitmap back = Decode(bytes);
      ASSERT_TRUE(back) << size.width << "x" << size.height << " at " << bpp;
      EXPECT_EQ(FreeImage_GetWidth(back.get()), size.width);
      EXPECT_EQ(FreeImage_GetHeight(back.get()), size.height);
      EXPECT_EQ(FreeImage_GetBPP(back.get()), bpp);
      // Every pixel comes back as it went in.
      Bitmap a(FreeImage_ConvertTo24Bits(picture.get()));
      Bitmap b(FreeImage_ConvertTo24Bits(back.get()));
      for (unsigned y = 0; y < size.height; ++y)
        ASSERT_EQ(0, memcmp(FreeImage_GetScanLine(a.get(), static_cast<int>(y)),
                            FreeImage_GetScanLine(b.get(), static_cast<int>(y)), 3 * size.width))
            << "row " << y << " at " << bpp;
    }
  }
}

TEST(IcoWriter, RefusesWhatAnIconCannotHold) {
  std::vector<uint8_t> bytes;
  std::string why;
  // Refused cases are a null picture, a side of 300, and float RGB pixels. After the too-wide
  // picture fails, bytes must still be empty.
  EXPECT_FALSE(EncodeIco(nullptr, bytes, &why));
  Bitmap big = Pattern(300, 10);
  EXPECT_FALSE(EncodeIco(big.get(), bytes, &why));
  EXPECT_TRUE(bytes.empty());
  Bitmap floats(FreeImage_AllocateT(FIT_RGBF, 4, 4));
  EXPECT_FALSE(EncodeIco(floats.get(), bytes, &why));
}

}  // namespace
}  // namespace pictavon
