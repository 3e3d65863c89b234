// The PNG writer's stored (uncompressed) picture data against libpng's compressed data.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitmap_test_support.h"
#include "encoding_test_support.h"
#include "engine/bitmap.h"
#include "engine/png_writer.h"
#include "platform/byte_order.h"

namespace pictavon {
namespace {

// Wraps the encoded bytes in a FreeImage memory stream and loads them as PNG; the const_cast is
// needed only because FreeImage_OpenMemory takes a non-const pointer, and callers assert that the
// returned bitmap is non-empty.
Bitmap Decode(const std::vector<uint8_t>& file) {
  MemoryStream stream(FreeImage_OpenMemory(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size())));
  return Bitmap(FreeImage_LoadFromMemory(FIF_PNG, stream.get(), 0));
}

// The chunk types of a PNG file in order, a run of IDAT chunks counted as one; "bad"
// when a length runs past the end.
std::vector<std::string> ChunkTypes(const std::vector<uint8_t>& file, int* idat_chunks = nullptr) {
  std::vector<std::string> types;
  if (idat_chunks != nullptr) *idat_chunks = 0;
  // Starts at 8 to skip the PNG signature; each chunk has 12 bytes of framing (4 length, 4 type, 4
  // CRC) around its data, so the loop stops once fewer than 12 bytes remain.
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = LoadBig32(file.data() + at);
    const std::string type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    // The loop guard keeps file.size() - at - 12 from wrapping, and comparing this way avoids
    // overflowing at + 12 + length; with 20 bytes left and a length of 9, 9 > 8 gives "bad".
    if (length > file.size() - at - 12) return {"bad"};
    if (type == "IDAT" && idat_chunks != nullptr) ++*idat_chunks;
    // Only the first IDAT of a consecutive run is listed, so IHDR, IDAT, IDAT, IEND gives {IHDR,
    // IDAT, IEND} with *idat_chunks set to 2.
    if (type != "IDAT" || types.empty() || types.back() != "IDAT") types.push_back(type);
    at += 12 + length;
  }
  return types;
}

// Hands a bitmap returned by a FreeImage conversion to a Bitmap so that it can be returned from
// the lambdas below.
Bitmap Made(FIBITMAP* made) { return Bitmap(made); }

struct PictureKind {
  const char* name;
  int width;
  int height;
  std::function<Bitmap(int, int)> make;
  // The number of IDAT chunks the stored file must have; only the 700 x 600 case expects more than
  // one.
  int idat_chunks = 1;
};

// Every kind of picture the writer takes, at sizes around the stored blocks (65535
// bytes) and the IDAT chunks (1 MiB).
std::vector<PictureKind> PictureKinds() {
  // Quantises to 256 colours and gives every index a different alpha (index 0 gets 255, index 255
  // gets 0), so all 256 transparency entries must come through.
  const auto palette_with_transparency = [](int w, int h) {
    Bitmap colour = test::Pattern(w, h);
    Bitmap quantised = Made(FreeImage_ColorQuantizeEx(colour.get(), FIQ_WUQUANT, 256, 0, nullptr));
    BYTE table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<BYTE>(255 - i);
    FreeImage_SetTransparencyTable(quantised.get(), table, 256);
    return quantised;
  };
  // Converted from the 24-bit pattern rather than drawn at 32 bits like the "32-bit with alpha"
  // case.
  const auto opaque32 = [](int w, int h) {
    Bitmap colour = test::Pattern(w, h);
    return Made(FreeImage_ConvertTo32Bits(colour.get()));
  };
  // The block cases count a filter byte on each row: 28 x 3 + 1 = 85 bytes a row, and 85 x 771 =
  // 65535 fills one block; 85 x 3 + 1 = 256, and 256 x 256 = 65536 is one byte over. 700 x 3 + 1 =
  // 2101, and 2101 x 600 = 1260600 exceeds 1048576, so two IDAT chunks are needed.
  return {
      {"1-bit grey", 13, 5, [](int w, int h) { return Made(FreeImage_Threshold(test::Pattern(w, h).get(), 128)); }},
      {"4-bit grey", 7, 5, [](int w, int h) { return Made(FreeImage_ConvertTo4Bits(test::Pattern(w, h).get())); }},
      {"8-bit grey", 7, 5, [](int w, int h) { return Made(FreeImage_ConvertToGreyscale(test::Pattern(w, h).get())); }},
      {"8-bit palette with transparency", 9, 6, palette_with_transparency},
      {"24-bit", 7, 5, [](int w, int h) { return test::Pattern(w, h); }},
      {"24-bit, rows filling one block exactly", 28, 771, [](int w, int h) { return test::Pattern(w, h); }},
      {"24-bit, rows one byte over a block", 85, 256, [](int w, int h) { return test::Pattern(w, h); }},
      {"24-bit, two IDAT chunks", 700, 600, [](int w, int h) { return test::Pattern(w, h); }, 2},
      {"32-bit with alpha", 7, 5, [](int w, int h) { return test::Pattern(w, h, 32); }},
      {"32-bit opaque", 7, 5, opaque32},
      {"48-bit", 7, 5, [](int w, int h) { return Made(FreeImage_ConvertToRGB16(test::Pattern(w, h).get())); }},
      {"64-bit", 7, 5, [](int w, int h) { return Made(FreeImage_ConvertToRGBA16(test::Pattern(w, h, 32).get())); }},
      {"16-bit grey", 7, 5, [](int w, int h) { return Made(FreeImage_ConvertToUINT16(test::Pattern(w, h).get())); }},
  };
}

// Every kind of picture, stored without compression, decodes to the pixels, palette and
// transparency that libpng's compressed file holds, with the same chunks around the
// picture data.
TEST(PngWriter, StoredPicturesDecodeLikeCompressedOnes) {
  test::InitImageLibraries();
  const std::vector<PictureKind> cases = PictureKinds();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap picture = c.make(c.width, c.height);
    ASSERT_TRUE(picture);
    std::vector<uint8_t> stored;
    std::vector<uint8_t> compressed;
    std::string why;
    // The same bitmap goes through both encoders, so any difference after decoding comes from the
    // stored path.
    ASSERT_TRUE(EncodePng(picture.get(), PNG_Z_NO_COMPRESSION, stored, &why)) << why;
    ASSERT_TRUE(EncodePng(picture.get(), PNG_Z_BEST_SPEED, compressed, &why)) << why;

    const Bitmap from_stored = Decode(stored);
    const Bitmap from_compressed = Decode(compressed);
    ASSERT_TRUE(from_stored);
    ASSERT_TRUE(from_compressed);
    EXPECT_EQ(FreeImage_GetImageType(from_stored.get()), FreeImage_GetImageType(from_compressed.get()));
    EXPECT_TRUE(test::SamePixels(from_stored.get(), from_compressed.get()));
    EXPECT_EQ(FreeImage_GetColorsUsed(from_stored.get()), FreeImage_GetColorsUsed(from_compressed.get()));
    const unsigned colours = FreeImage_GetColorsUsed(from_stored.get());
    // The palette is compared only when one exists, since memcmp covers colours entries of
    // RGBQUAD.
    if (colours > 0) {
      EXPECT_EQ(0, std::memcmp(FreeImage_GetPalette(from_stored.get()), FreeImage_GetPalette(from_compressed.get()),
                               colours * sizeof(RGBQUAD)));
    }
    EXPECT_EQ(FreeImage_GetTransparencyCount(from_stored.get()), FreeImage_GetTransparencyCount(from_compressed.get()));

    // Only the stored file's IDAT run is counted; the compressed file may split its data
    // differently, and ChunkTypes collapses each run so that the two lists still compare equal.
    int idat_chunks = 0;
    EXPECT_EQ(ChunkTypes(stored, &idat_chunks), ChunkTypes(compressed));
    EXPECT_EQ(idat_chunks, c.idat_chunks);
  }
}

// The writer replaced FreeImage's PNG writer: for every kind of picture, compression
// level and interlacing, its file decodes to the same pixels, palette and transparency
// as FreeImage's file; compressed files have FreeImage's size to the byte (the same
// filters and deflate settings), stored ones within 0.2 % (no filter bytes to choose).
TEST(PngWriter, FilesDecodeLikeFreeImagesOwnAndKeepTheirSizes) {
  test::InitImageLibraries();
  const int levels[] = {PNG_Z_NO_COMPRESSION, PNG_Z_BEST_SPEED, PNG_DEFAULT, PNG_Z_BEST_COMPRESSION};
  for (const PictureKind& kind : PictureKinds()) {
    const Bitmap picture = kind.make(kind.width, kind.height);
    ASSERT_TRUE(picture);
    for (const int level : levels) {
      for (const int interlace : {0, PNG_INTERLACED}) {
        // The compression level and the interlace flag are separate bits that are ORed into one
        // flags value, as both encoders take them.
        const int flags = level | interlace;
        SCOPED_TRACE(std::string(kind.name) + ", flags " + std::to_string(flags));
        std::vector<uint8_t> ours;
        std::string why;
        ASSERT_TRUE(EncodePng(picture.get(), flags, ours, &why)) << why;
        MemoryStream memory(FreeImage_OpenMemory());
        ASSERT_TRUE(FreeImage_SaveToMemory(FIF_PNG, picture.get(), memory.get(), flags));
        BYTE* data = nullptr;
        DWORD size = 0;
        // AcquireMemory exposes the stream's buffer; it is copied into a vector so that it can be
        // decoded and sized like ours.
        ASSERT_TRUE(FreeImage_AcquireMemory(memory.get(), &data, &size));
        const std::vector<uint8_t> theirs(data, data + size);

        const Bitmap from_ours = Decode(ours);
        const Bitmap from_theirs = Decode(theirs);
        ASSERT_TRUE(from_ours);
        ASSERT_TRUE(from_theirs);
        EXPECT_EQ(FreeImage_GetImageType(from_ours.get()), FreeImage_GetImageType(from_theirs.get()));
        EXPECT_EQ(FreeImage_GetBPP(from_ours.get()), FreeImage_GetBPP(from_theirs.get()));
        EXPECT_TRUE(test::SamePixels(from_ours.get(), from_theirs.get()));
        const unsigned colours = FreeImage_GetColorsUsed(from_theirs.get());
        EXPECT_EQ(FreeImage_GetColorsUsed(from_ours.get()), colours);
        // Also requires equal counts, so that memcmp never reads past the shorter palette when the
        // check above has already failed.
        if (colours > 0 && FreeImage_GetColorsUsed(from_ours.get()) == colours) {
          EXPECT_EQ(0, std::memcmp(FreeImage_GetPalette(from_ours.get()), FreeImage_GetPalette(from_theirs.get()),
                                   colours * sizeof(RGBQUAD)));
        }
        EXPECT_EQ(FreeImage_GetTransparencyCount(from_ours.get()), FreeImage_GetTransparencyCount(from_theirs.get()));

        // Only non-interlaced stored files get a tolerance: 0.2 % of theirs plus 16 bytes, so for
        // 10000 bytes the sizes may differ by up to 36; every other combination must match to the
        // byte.
        if (level == PNG_Z_NO_COMPRESSION && interlace == 0) {
          EXPECT_NEAR(static_cast<double>(ours.size()), static_cast<double>(theirs.size()), 0.002 * theirs.size() + 16);
        } else {
          EXPECT_EQ(ours.size(), theirs.size());
        }
      }
    }
  }
}

}  // namespace
}  // namespace pictavon
