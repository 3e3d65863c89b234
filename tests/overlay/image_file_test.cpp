// The watermark picture loader: which files it reads, and which headers it refuses
// before any library reader sees them.
#include "overlay/image_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "overlay_test_support.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

// The bytes FreeImage writes for a small picture in format.
std::string Encoded(FREE_IMAGE_FORMAT format, int bpp = 24) {
  Bitmap picture = test::SolidPicture(6, 4, {200, 50, 24}, bpp);
  EncodedImage encoded;
  EXPECT_TRUE(EncodeToMemory(picture.get(), format, 0, encoded));
  return std::string(reinterpret_cast<const char*>(encoded.data), encoded.size);
}

// Writes v most significant byte first, the order PNG uses for its header fields: 0x01020304 at 16
// puts bytes 01 02 03 04 at 16 to 19. The string must already reach at + 4.
void Put32Big(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
// Least significant byte first, the order BMP and icon headers use: 0x01020304 gives 04 03 02 01.
void Put32Little(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}
void Put16Little(std::string& bytes, size_t at, uint16_t v) {
  bytes[at] = static_cast<char>(v & 0xFF);
  bytes[at + 1] = static_cast<char>(v >> 8);
}

// Each test gets its own temporary directory. Write appends the name to dir_.path() exactly as
// given, stores the bytes there and returns that path.
class WatermarkFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    test::WriteFile(dir_.path() + name, bytes);
    return dir_.path() + name;
  }
  test::TempDir dir_;
};

// Every case here must load, including PNG bytes named .bmp and BMP bytes named .jpg. So the
// reader is chosen from the bytes, not from the file extension.
TEST_F(WatermarkFile, PngBmpAndJpegLoadWhateverTheirNames) {
  const struct {
    const char* name;
    std::string bytes;
    int width, height;
  } cases[] = {
      {"mark.png", Encoded(FIF_PNG), 6, 4},
      {"mark.bmp", Encoded(FIF_BMP), 6, 4},
      {"mark-8bit.bmp", Encoded(FIF_BMP, 8), 6, 4},
      {"png-named.bmp", Encoded(FIF_PNG), 6, 4},
      {"bmp-named.jpg", Encoded(FIF_BMP), 6, 4},
      {"mark.jpg", test::ReadFile(PICTAVON_FIXTURES "/jpeg/tiny-1x1.jpg"), 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const RasterImage image = LoadRasterImageFile(Write(c.name, c.bytes), &why);
    // ASSERT stops at the first case that fails to load and prints the loader's reason, so width()
    // and height() are never read from an empty image.
    ASSERT_TRUE(image) << why;
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), c.height);
  }
}

// Every other format is refused by its content before a reader sees it, among them
// the two whose damaged headers the library's readers trust: an icon whose bit count
// says 99 (its reader writes past its buffer) and an EXR (its header reader can spin
// for ever).
TEST_F(WatermarkFile, OtherFormatsAreRefusedByContent) {
  // The two-argument string constructor keeps the embedded NUL bytes; a plain literal would end at
  // the first one.
  std::string ico("\0\0\1\0\1\0", 6);                      // icon header, one image
  ico += std::string("\1\1\0\0\1\0\x63\0", 8);              // 1 x 1, 1 plane, 99 bits
  // 48 is the 40-byte information header plus the 8 pixel bytes added below. 22 is the 6-byte file
  // header plus this 16-byte directory entry.
  ico += std::string("\x30\0\0\0\x16\0\0\0", 8);            // 48 bytes at offset 22
  // The icon's own information header has size 40, width 1, height 2 (an icon stores twice its
  // height, for the colour rows and the mask rows), 1 plane and bit count 99.
  std::string info(40, '\0');
  Put32Little(info, 0, 40);
  Put32Little(info, 4, 1);
  Put32Little(info, 8, 2);
  Put16Little(info, 12, 1);
  Put16Little(info, 14, 99);
  ico += info + std::string(8, '\xFF');
  std::string exr("\x76\x2F\x31\x01\x02\0\0\0", 8);
  // std::string(1, '\0') appends a real NUL after each name. Adding a "\0" literal instead would
  // add nothing.
  exr += "channels" + std::string(1, '\0') + "chlist" + std::string(1, '\0') + std::string(64, '\x7F');

  // Real GIF, TIFF and Targa encodings sit beside the damaged icon and EXR, along with text under
  // a .png name and an empty file. A well-formed file of another format is therefore refused just
  // as a broken one is.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"mark.ico", ico},
      {"mark.exr", exr},
      {"mark.gif", Encoded(FIF_GIF, 8)},
      {"mark.tif", Encoded(FIF_TIFF)},
      {"mark.tga", Encoded(FIF_TARGA)},
      {"mark.png", "not a picture at all"},
      {"empty.png", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(LoadRasterImageFile(Write(c.name, c.bytes), &why));
    // All cases get the same exact reason, the empty file included.
    EXPECT_EQ(why, "not a PNG, BMP or JPEG file");
  }
}

// A label for SCOPED_TRACE, plus a captureless lambda that converts to this function pointer and
// edits a copy of a good file.
struct Damage {
  const char* what;
  void (*apply)(std::string& bytes);
};

// A PNG starts with an 8-byte signature, then the IHDR length at 8 and the chunk type at 12, so
// the header fields start at 16. 65535 x 65535 is 4,294,836,225 pixels. A palette allows at most 8
// bits, no PNG colour type is 5, and resizing to 20 keeps only the width.
TEST_F(WatermarkFile, DamagedPngHeadersAreRefused) {
  // IHDR fields: width at 16, height at 20, depth 24, colour type 25, compression 26,
  // filter 27, interlace 28.
  const Damage damages[] = {
      {"width 0", [](std::string& b) { Put32Big(b, 16, 0); }},
      {"width past the largest side", [](std::string& b) { Put32Big(b, 16, RasterImage::kMaxSide + 1); }},
      {"more pixels than the limit", [](std::string& b) { Put32Big(b, 16, 65535), Put32Big(b, 20, 65535); }},
      {"3 bits of colour", [](std::string& b) { b[24] = 3; }},
      {"16 bits of palette", [](std::string& b) { b[24] = 16, b[25] = 3; }},
      {"colour type 5", [](std::string& b) { b[25] = 5; }},
      {"compression 1", [](std::string& b) { b[26] = 1; }},
      {"filter 1", [](std::string& b) { b[27] = 1; }},
      {"interlace 2", [](std::string& b) { b[28] = 2; }},
      {"no IHDR first", [](std::string& b) { b[12] = 'X'; }},
      {"cut inside IHDR", [](std::string& b) { b.resize(20); }},
  };
  const std::string good = Encoded(FIF_PNG);
  std::string why;
  // The undamaged bytes must pass the header check first, so each refusal below comes only from
  // its one edit.
  ASSERT_TRUE(CheckWatermarkHeader(WatermarkFormat::kPng, reinterpret_cast<const uint8_t*>(good.data()), good.size(), &why))
      << why;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string bytes = good;
    d.apply(bytes);
    EXPECT_FALSE(LoadRasterImageFile(Write("mark.png", bytes), &why));
    EXPECT_FALSE(why.empty());
  }
}

// FreeImage's 6 x 4 picture at 24 bits has rows of 18 bytes padded to 20, giving 80 pixel bytes; a
// height of 400 would need 8000. 0x80000000 is a height whose sign cannot be flipped in 32 bits.
// Compression 1 is run-length coding, which is defined only for 8-bit pictures.
TEST_F(WatermarkFile, DamagedBmpHeadersAreRefused) {
  // File header: pixel offset at 10. Information header at 14: size, width 18,
  // height 22, planes 26, bit count 28, compression 30, colours used 46.
  const Damage damages[] = {
      {"bit count 99", [](std::string& b) { Put16Little(b, 28, 99); }},
      {"bit count 0", [](std::string& b) { Put16Little(b, 28, 0); }},
      {"2 planes", [](std::string& b) { Put16Little(b, 26, 2); }},
      {"header size 64", [](std::string& b) { Put32Little(b, 14, 64); }},
      {"header size 1 GB", [](std::string& b) { Put32Little(b, 14, 1u << 30); }},
      {"width 0", [](std::string& b) { Put32Little(b, 18, 0); }},
      {"negative width", [](std::string& b) { Put32Little(b, 18, static_cast<uint32_t>(-6)); }},
      {"height of the most negative number", [](std::string& b) { Put32Little(b, 22, 0x80000000u); }},
      {"more pixels than the limit", [](std::string& b) { Put32Little(b, 18, 65535), Put32Little(b, 22, 65535); }},
      {"run-length coding at 24 bits", [](std::string& b) { Put32Little(b, 30, 1); }},
      {"compression 4", [](std::string& b) { Put32Little(b, 30, 4); }},
      {"pixel data past the end", [](std::string& b) { Put32Little(b, 10, 1u << 20); }},
      {"pixel data inside the header", [](std::string& b) { Put32Little(b, 10, 20); }},
      {"cut inside the pixels", [](std::string& b) { b.resize(b.size() - 1); }},
      {"taller than its pixels", [](std::string& b) { Put32Little(b, 22, 400); }},
      {"cut inside the header", [](std::string& b) { b.resize(30); }},
  };
  const std::string good = Encoded(FIF_BMP);
  std::string why;
  ASSERT_TRUE(CheckWatermarkHeader(WatermarkFormat::kBmp, reinterpret_cast<const uint8_t*>(good.data()), good.size(), &why))
      << why;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string bytes = good;
    d.apply(bytes);
    EXPECT_FALSE(LoadRasterImageFile(Write("mark.bmp", bytes), &why));
    EXPECT_FALSE(why.empty());
  }
  // An 8-bit picture whose palette claims more colours than 8 bits can index.
  std::string palette = Encoded(FIF_BMP, 8);
  // Colours used sits at 46, which is 32 bytes into the information header. 257 is one more than
  // the 256 entries an 8-bit index can reach.
  Put32Little(palette, 46, 257);
  EXPECT_FALSE(LoadRasterImageFile(Write("palette.bmp", palette), &why));
}

// Opening a FIFO for reading blocks until a writer opens it, and /dev/zero never ends. These paths
// must therefore be refused by their file type before anything is read. A directory is refused the
// same way.
TEST_F(WatermarkFile, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo((dir_.path() + "pipe.png").c_str(), 0600), 0);  // nobody ever writes to it
  for (const std::string& path : {dir_.path() + "pipe.png", dir_.path(), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    std::string why;
    EXPECT_FALSE(LoadRasterImageFile(path, &why));
    EXPECT_EQ(why, "not a regular file");
  }
}

}  // namespace
}  // namespace pictavon
