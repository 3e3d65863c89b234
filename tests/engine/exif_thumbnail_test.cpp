// The camera's thumbnail leaves an EXIF block whole: its directory, values and JPEG
// data, cut off the end or overwritten where other data follows; the rest stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "encoding_test_support.h"
#include "engine/encoding.h"
#include "engine/exif_thumbnail.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

// A little-endian EXIF block ("Exif\0\0" and a TIFF structure): a main directory with
// Make and a link to an Exif directory holding an exposure time, and a thumbnail
// directory pointing at thumbnail. With thumbnail_last, the thumbnail's directory and
// data come after everything else; otherwise between the main and the Exif directory.
struct ExifBlock {
  std::vector<uint8_t> bytes;
  size_t thumbnail_ifd = 0;  // offsets within the TIFF structure
  size_t exif_ifd = 0;

  void U16(uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    U16(tag);
    U16(type);
    U32(count);
    U32(value);
  }
  size_t At() const { return bytes.size() - 6; }
};

ExifBlock MakeExif(const std::string& thumbnail, bool thumbnail_last) {
  ExifBlock b;
  b.bytes = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  const uint32_t main_size = 2 + 12 * 2 + 4;
  const uint32_t make_at = 8 + main_size;                       // "Camera\0" padded to 8
  const uint32_t thumb_ifd_size = 2 + 12 * 3 + 4;
  const uint32_t exif_size = 2 + 12 + 4;
  const auto thumb_size = static_cast<uint32_t>(thumbnail.size());
  uint32_t exif_at = 0;
  uint32_t thumb_ifd_at = 0;
  if (thumbnail_last) {
    exif_at = make_at + 8;
    thumb_ifd_at = exif_at + exif_size + 8;
  } else {
    thumb_ifd_at = make_at + 8;
    exif_at = thumb_ifd_at + thumb_ifd_size + thumb_size;
  }
  const auto main_dir = [&] {
    b.U16(2);
    b.Entry(0x010F, 2, 7, make_at);
    b.Entry(0x8769, 4, 1, exif_at);
    b.U32(thumb_ifd_at);
    for (const char c : std::string("Camera\0\0", 8)) b.bytes.push_back(static_cast<uint8_t>(c));
  };
  const auto exif_dir = [&] {
    b.exif_ifd = b.At();
    b.U16(1);
    b.Entry(0x829A, 5, 1, exif_at + exif_size);
    b.U32(0);
    b.U32(1);
    b.U32(250);
  };
  const auto thumb_dir = [&] {
    b.thumbnail_ifd = b.At();
    b.U16(3);
    b.Entry(0x0103, 3, 1, 6);
    b.Entry(0x0201, 4, 1, thumb_ifd_at + thumb_ifd_size);
    b.Entry(0x0202, 4, 1, thumb_size);
    b.U32(0);
    b.bytes.insert(b.bytes.end(), thumbnail.begin(), thumbnail.end());
  };
  main_dir();
  if (thumbnail_last) {
    exif_dir();
    thumb_dir();
  } else {
    thumb_dir();
    exif_dir();
  }
  return b;
}

bool Holds(const std::vector<uint8_t>& haystack, const std::string& text) {
  const std::vector<uint8_t> needle(text.begin(), text.end());
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

uint32_t Link(const std::vector<uint8_t>& block) {  // the main directory's link onwards
  const size_t at = 6 + 8 + 2 + 12 * 2;
  return static_cast<uint32_t>(block[at] | (block[at + 1] << 8) | (block[at + 2] << 16) | (block[at + 3] << 24));
}

// Where the thumbnail lies decides whether the block gets shorter; either way no byte
// of the thumbnail is left and the other directories read as before. A thumbnail that
// runs past the block leaves the block as it was.
TEST(ExifThumbnail, TheThumbnailsBytesGoAndTheRestStays) {
  const std::string thumbnail = "\xFF\xD8 a camera's small picture \xFF\xD9";
  for (const bool last : {true, false}) {
    SCOPED_TRACE(last ? "thumbnail last" : "thumbnail in the middle");
    const ExifBlock made = MakeExif(thumbnail, last);
    std::vector<uint8_t> block = made.bytes;
    ASSERT_TRUE(Holds(block, thumbnail));
    ASSERT_TRUE(DropExifThumbnail(block, 6));
    EXPECT_FALSE(Holds(block, "camera's small picture"));
    EXPECT_EQ(Link(block), 0u);
    EXPECT_EQ(block.size(), last ? 6 + made.thumbnail_ifd : made.bytes.size());
    // The Exif directory and its fraction are where they were.
    ASSERT_GE(block.size(), 6 + made.exif_ifd + 18 + 8);
    EXPECT_TRUE(std::equal(block.begin() + static_cast<long>(6 + made.exif_ifd),
                           block.begin() + static_cast<long>(6 + made.exif_ifd + 18 + 8),
                           made.bytes.begin() + static_cast<long>(6 + made.exif_ifd)));
    EXPECT_TRUE(Holds(block, std::string("Camera\0", 7)));
  }

  std::vector<uint8_t> none = MakeExif("", true).bytes;
  none.resize(none.size() - (2 + 12 * 3 + 4));
  none[6 + 8 + 2 + 24] = 0;  // no thumbnail directory
  const std::vector<uint8_t> before = none;
  EXPECT_TRUE(DropExifThumbnail(none, 6));
  EXPECT_EQ(none, before);

  std::vector<uint8_t> past = MakeExif(thumbnail, true).bytes;
  past.resize(past.size() - 4);  // the thumbnail's last bytes are missing
  const std::vector<uint8_t> cut = past;
  EXPECT_FALSE(DropExifThumbnail(past, 6));
  EXPECT_EQ(past, cut);
}

// A photo whose EXIF block holds a real JPEG thumbnail, converted to jpg: the output
// keeps the camera's Make and holds no byte run of the thumbnail.
TEST(ExifThumbnail, JpgOutputsCarryNoThumbnailBytes) {
  test::InitImageLibraries();
  test::TempDir dir;
  const Bitmap small = test::SmallPicture(16, 12);
  ASSERT_TRUE(small);
  EncodedImage thumbnail_jpeg;
  ASSERT_TRUE(EncodeToMemory(small.get(), FIF_JPEG, 75, thumbnail_jpeg));
  const std::string thumbnail(reinterpret_cast<const char*>(thumbnail_jpeg.data), thumbnail_jpeg.size);

  const Bitmap picture = test::SmallPicture(64, 48);
  EncodedImage photo;
  ASSERT_TRUE(EncodeToMemory(picture.get(), FIF_JPEG, 90, photo));
  const std::vector<uint8_t> exif = MakeExif(thumbnail, true).bytes;
  std::string bytes(reinterpret_cast<const char*>(photo.data), 2);
  const size_t segment = exif.size() + 2;
  bytes += std::string("\xFF\xE1", 2) + static_cast<char>(segment >> 8) + static_cast<char>(segment & 0xFF);
  bytes += std::string(exif.begin(), exif.end());
  bytes += std::string(reinterpret_cast<const char*>(photo.data) + 2, photo.size - 2);
  const std::string input = dir.path() + "photo.jpg";
  test::WriteFile(input, bytes);

  Bitmap loaded(FreeImage_Load(FIF_JPEG, input.c_str(), JPEG_ACCURATE));
  ASSERT_TRUE(loaded);
  ConversionState state = test::StateFor("jpg", dir.path(), 24);
  SaveError err;
  ASSERT_TRUE(SaveOutputImage(std::move(loaded), Settings(), state, &err)) << err.message;
  const std::string output = test::ReadFile(state.output_path);
  EXPECT_NE(output.find(std::string("Camera\0", 7)), std::string::npos);
  // The thumbnail's last coded bytes, which no other JPEG data shares.
  ASSERT_GT(thumbnail.size(), 100u);
  EXPECT_EQ(output.find(thumbnail.substr(thumbnail.size() - 42, 40)), std::string::npos);
}

}  // namespace
}  // namespace pictavon
