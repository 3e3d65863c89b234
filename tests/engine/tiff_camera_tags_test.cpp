// Camera tags added to FreeImage's TIFF files through libtiff, read back by Pillow.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bitmap_test_support.h"
#include "encoding_test_support.h"
#include "engine/bitmap.h"
#include "engine/encoding.h"
#include "engine/library_messages.h"
#include "engine/tiff_camera_tags.h"
#include "support/run_binary.h"
#include "support/exif_reader.h"

namespace pictavon {
namespace {

using test::PillowTags;

using test::InitImageLibraries;

const char kCameraGps[] = PICTAVON_FIXTURES "/jpeg/camera-gps.jpg";

std::string Value(const std::map<std::string, std::string>& tags, const std::string& key) {
  const auto found = tags.find(key);
  return found == tags.end() ? "(absent)" : found->second;
}

// The encoded file with the addition applied, as it is written.
std::string Joined(const EncodedImage& encoded, const TiffAddition& addition) {
  std::string file(reinterpret_cast<const char*>(encoded.data), encoded.size);
  file.replace(0, addition.header.size(), reinterpret_cast<const char*>(addition.header.data()),
               addition.header.size());
  file.append(reinterpret_cast<const char*>(addition.tail.data()), addition.tail.size());
  return file;
}

// A TIFF file decoded by libtiff: every strip's pixels, the colour profile and the
// number of pictures. (FreeImage 3.18 reads a freed profile from a TIFF file that has an
// Exif directory.)
struct Decoded {
  bool opened = false;
  std::string pixels;
  std::string profile;
  int pictures = 0;
};

Decoded DecodeWithLibtiff(const std::string& path) {
  Decoded decoded;
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
  if (!tif) return decoded;
  decoded.opened = true;
  uint32_t length = 0;
  const void* profile = nullptr;
  if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &length, &profile) == 1)
    decoded.profile.assign(static_cast<const char*>(profile), length);
  std::vector<char> strip(static_cast<size_t>(TIFFStripSize(tif.get())));
  for (uint32_t i = 0; i < TIFFNumberOfStrips(tif.get()); ++i) {
    const tmsize_t n = TIFFReadEncodedStrip(tif.get(), i, strip.data(), static_cast<tmsize_t>(strip.size()));
    if (n < 0) return Decoded{};
    decoded.pixels.append(strip.data(), static_cast<size_t>(n));
  }
  decoded.pictures = TIFFNumberOfDirectories(tif.get());
  return decoded;
}

std::string ProfileOf(FIBITMAP* bitmap) {
  const FIICCPROFILE* profile = FreeImage_GetICCProfile(bitmap);
  if (profile == nullptr || profile->data == nullptr) return "";
  return std::string(static_cast<const char*>(profile->data), profile->size);
}

class TiffCameraTags : public ::testing::Test {
 protected:
  void SetUp() override { InitImageLibraries(); }
};

// Every depth and compression the TIFF writer offers: the picture FreeImage wrote
// decodes to the same pixels and keeps its colour profile, the file holds one picture,
// and Pillow (its directory parser where it cannot decode the pixels) reads the phone's tags in the main, Exif and GPS directories with the
// phone's own fractions (the GPS ones signed in the phone's file).
TEST_F(TiffCameraTags, EveryLayoutKeepsItsPixelsAndGainsTheTags) {
  const Bitmap photo(FreeImage_Load(FIF_JPEG, kCameraGps, JPEG_ACCURATE | JPEG_EXIFROTATE));
  ASSERT_TRUE(photo);
  const Bitmap prophoto(FreeImage_Load(FIF_JPEG, PICTAVON_FIXTURES "/jpeg/icc-prophoto.jpg", 0));
  const std::string profile = ProfileOf(prophoto.get());
  ASSERT_FALSE(profile.empty());

  const struct {
    const char* name;
    int bpp;
    int flags;
  } layouts[] = {
      {"1-bit fax 3", 1, TIFF_CCITTFAX3},   {"1-bit fax 4", 1, TIFF_CCITTFAX4}, {"4-bit packbits", 4, TIFF_PACKBITS},
      {"8-bit lzw", 8, TIFF_LZW},           {"24-bit none", 24, TIFF_NONE},     {"24-bit jpeg", 24, TIFF_JPEG},
      {"24-bit deflate", 24, TIFF_DEFLATE}, {"24-bit cmyk", 24, TIFF_CMYK},     {"32-bit adobe", 32, TIFF_ADOBE_DEFLATE},
      {"48-bit lzw", 48, TIFF_LZW},         {"96-bit none", 96, TIFF_NONE},     {"96-bit logluv", 96, TIFF_LOGLUV},
  };
  test::TempDir dir;
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    ConversionState state = test::StateFor("tiff", dir.path(), layout.bpp);
    Bitmap bitmap = ConvertBitDepth(Bitmap(FreeImage_Clone(photo.get())), state);
    ASSERT_TRUE(bitmap);
    FreeImage_CreateICCProfile(bitmap.get(), const_cast<char*>(profile.data()), static_cast<long>(profile.size()));

    const CameraTags tags = CollectCameraTags(bitmap.get());
    EncodedImage encoded;
    ASSERT_TRUE(EncodeToMemory(bitmap.get(), FIF_TIFF, layout.flags, encoded));
    const std::string original(reinterpret_cast<const char*>(encoded.data), encoded.size);
    TiffAddition addition;
    std::string why;
    ASSERT_TRUE(AddCameraTagsToTiff(encoded.data, encoded.size, tags, addition, &why)) << why;
    EXPECT_TRUE(addition.left_out.empty()) << addition.left_out.front();
    const std::string file = Joined(encoded, addition);

    const std::string before_path = dir.path() + "before.tiff";
    const std::string path = dir.path() + "after.tiff";
    test::WriteFile(before_path, original);
    test::WriteFile(path, file);
    const Decoded before = DecodeWithLibtiff(before_path);
    const Decoded after = DecodeWithLibtiff(path);
    ASSERT_TRUE(before.opened && after.opened);
    EXPECT_FALSE(after.pixels.empty());
    EXPECT_TRUE(after.pixels == before.pixels);
    EXPECT_TRUE(after.profile == profile);
    EXPECT_EQ(after.pictures, 1);

    const std::map<std::string, std::string> read = PillowTags(path);
    EXPECT_EQ(Value(read, "frames"), "1");
    EXPECT_EQ(Value(read, "main.0x010f"), "HMD Global");
    EXPECT_EQ(Value(read, "main.0x0110"), "Nokia 8.3 5G");
    EXPECT_EQ(Value(read, "exif.0x9003"), "2022:08:14 14:12:31");
    EXPECT_EQ(Value(read, "exif.0x9011"), "+03:00");
    EXPECT_EQ(Value(read, "exif.0x829a"), "541/1000000");
    EXPECT_EQ(Value(read, "exif.0x8827"), "100");
    EXPECT_EQ(Value(read, "gps.0x0001"), "N");
    EXPECT_EQ(Value(read, "gps.0x0002"), "60/1 8/1 4814/100");
    EXPECT_EQ(Value(read, "gps.0x001d"), "2022:08:14");
    // The phone's software is not the program that wrote this file.
    EXPECT_EQ(Value(read, "main.0x0131"), "(absent)");
  }
}

// A FreeImage tag of one's own, as a damaged or hostile EXIF block could leave it.
void PutTag(FIBITMAP* bitmap, FREE_IMAGE_MDMODEL model, uint16_t id, FREE_IMAGE_MDTYPE type, uint32_t count,
            const std::vector<uint8_t>& value) {
  const Tag tag(FreeImage_CreateTag());
  const std::string key = "tag-" + std::to_string(id);
  FreeImage_SetTagKey(tag.get(), key.c_str());
  FreeImage_SetTagID(tag.get(), id);
  FreeImage_SetTagType(tag.get(), type);
  FreeImage_SetTagCount(tag.get(), count);
  FreeImage_SetTagLength(tag.get(), static_cast<DWORD>(value.size()));
  FreeImage_SetTagValue(tag.get(), value.data());
  FreeImage_SetMetadata(model, bitmap, key.c_str(), tag.get());
}

std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

template <typename T>
std::vector<uint8_t> Values(std::initializer_list<T> values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

// Each tag alone, as a camera or a damaged block may leave it, through the save stage:
// what Pillow then reads from the TIFF file ("(absent)" when the tag was left out, which
// a debug line names). The longest value kept is 65535 bytes.
TEST_F(TiffCameraTags, DamagedOrUnfittingTagsAreLeftOutAndTheRestKept) {
  const struct {
    const char* name;
    FREE_IMAGE_MDMODEL model;
    uint16_t id;
    FREE_IMAGE_MDTYPE type;
    uint32_t count;
    std::vector<uint8_t> value;
    const char* key;
    const char* read;
  } cases[] = {
      {"make", FIMD_EXIF_MAIN, 0x010F, FIDT_ASCII, 6, Text(std::string("Maker", 6)), "main.0x010f", "Maker"},
      {"make without its NUL", FIMD_EXIF_MAIN, 0x010F, FIDT_ASCII, 5, Text("Maker"), "main.0x010f", "Maker"},
      {"make cut at a NUL", FIMD_EXIF_MAIN, 0x010F, FIDT_ASCII, 6, Text(std::string("Ma\0ker", 6)), "main.0x010f", "Ma"},
      {"empty make", FIMD_EXIF_MAIN, 0x010F, FIDT_ASCII, 1, Text(std::string(1, '\0')), "main.0x010f", "(absent)"},
      {"make as a number", FIMD_EXIF_MAIN, 0x010F, FIDT_SHORT, 1, Values<uint16_t>({7}), "main.0x010f", "(absent)"},
      // Some cameras write Exif tags into their main directory; FreeImage's writer
      // crashes on them there.
      {"exposure in the main block", FIMD_EXIF_MAIN, 0x829A, FIDT_RATIONAL, 1, Values<uint32_t>({1, 250}),
       "exif.0x829a", "1/250"},
      // FreeImage refuses a value that does not match its count and leaves the model
      // empty, which its own walk over a model cannot cope with.
      {"count larger than the value", FIMD_EXIF_EXIF, 0x8827, FIDT_SHORT, 0x7FFFFFFF, Values<uint16_t>({100}),
       "exif.0x8827", "(absent)"},
      {"zero denominator", FIMD_EXIF_EXIF, 0x829D, FIDT_RATIONAL, 1, Values<uint32_t>({28, 0}), "exif.0x829d",
       "(absent)"},
      {"short as a long", FIMD_EXIF_EXIF, 0x8827, FIDT_LONG, 1, Values<uint32_t>({400}), "exif.0x8827", "400"},
      {"long too big for a short", FIMD_EXIF_EXIF, 0x8827, FIDT_LONG, 1, Values<uint32_t>({70000}), "exif.0x8827",
       "(absent)"},
      {"negative unsigned fraction", FIMD_EXIF_EXIF, 0x829D, FIDT_SRATIONAL, 1, Values<int32_t>({-28, 10}),
       "exif.0x829d", "(absent)"},
      {"signed exposure bias", FIMD_EXIF_EXIF, 0x9204, FIDT_SRATIONAL, 1, Values<int32_t>({-2, 3}), "exif.0x9204",
       "-2/3"},
      {"four values expected", FIMD_EXIF_EXIF, 0xA432, FIDT_RATIONAL, 3, Values<uint32_t>({24, 1, 70, 1, 28, 10}),
       "exif.0xa432", "(absent)"},
      {"lens focal and aperture range", FIMD_EXIF_EXIF, 0xA432, FIDT_RATIONAL, 4,
       Values<uint32_t>({24, 1, 70, 1, 28, 10, 40, 10}), "exif.0xa432", "24/1 70/1 28/10 40/10"},
      {"unknown Exif id", FIMD_EXIF_EXIF, 0x9999, FIDT_SHORT, 1, Values<uint16_t>({1}), "exif.0x9999", "(absent)"},
      {"maker note", FIMD_EXIF_EXIF, 0x927C, FIDT_UNDEFINED, 4, Text("note"), "exif.0x927c", "(absent)"},
      {"type TIFF does not define", FIMD_EXIF_EXIF, 0x8827, static_cast<FREE_IMAGE_MDTYPE>(13), 1,
       Values<uint32_t>({8}), "exif.0x8827", "(absent)"},
      {"stale picture width", FIMD_EXIF_EXIF, 0xA002, FIDT_SHORT, 1, Values<uint16_t>({2788}), "exif.0xa002", "3"},
      {"user comment at the bound", FIMD_EXIF_EXIF, 0x9286, FIDT_UNDEFINED, kMaxCameraTagBytes,
       std::vector<uint8_t>(kMaxCameraTagBytes, 'x'), "exif.0x9286", "bytes:65535"},
      {"user comment over the bound", FIMD_EXIF_EXIF, 0x9286, FIDT_UNDEFINED, kMaxCameraTagBytes + 1,
       std::vector<uint8_t>(kMaxCameraTagBytes + 1, 'x'), "exif.0x9286", "(absent)"},
      {"GPS version", FIMD_EXIF_GPS, 0x0000, FIDT_BYTE, 4, std::vector<uint8_t>{2, 3, 0, 0}, "gps.0x0000",
       "hex:02030000"},
  };
  test::TempDir dir;
  std::vector<std::string> messages;
  SetLibraryMessageSink([&messages](std::string_view line) { messages.emplace_back(line); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    Bitmap bitmap = test::Pattern(3, 2);
    PutTag(bitmap.get(), c.model, c.id, c.type, c.count, c.value);
    const bool in_model = FreeImage_GetMetadataCount(c.model, bitmap.get()) > 0;
    const std::string path = dir.path() + std::to_string(&c - cases) + ".tiff";
    SaveError err;
    ASSERT_TRUE(WriteOutputTemp(std::move(bitmap), Settings(), test::StateFor("tiff", dir.path(), 24), path, &err))
        << err.message;
    const std::map<std::string, std::string> read = PillowTags(path);
    ASSERT_EQ(Value(read, "size"), "3x2");
    EXPECT_EQ(Value(read, c.key), c.read);
    if (in_model && std::string(c.read) == "(absent)") {
      char id[8];
      std::snprintf(id, sizeof id, "0x%04X", static_cast<unsigned>(c.id));
      EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                              [&](const std::string& m) { return m.find(id) != std::string::npos; }))
          << "left out without a word";
    }
  }
  SetLibraryMessageSink(nullptr);
}

// A file that is not a TIFF is refused with a reason, and nothing is added.
TEST_F(TiffCameraTags, NoTiffNoAddition) {
  CameraTags tags;
  tags.main.push_back(CameraTag{0x010F, FIDT_ASCII, 6, Text(std::string("Maker", 6))});
  for (const std::string& bytes : {std::string("II*\0\x08\0\0\0", 8), std::string("not a TIFF file"),
                                   std::string("MM\0*\xFF\xFF\xFF\xFF", 8), std::string("II")}) {
    TiffAddition addition;
    std::string why;
    EXPECT_FALSE(AddCameraTagsToTiff(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), tags, addition,
                                     &why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(addition.tail.empty());
  }
}

}  // namespace
}  // namespace pictavon
