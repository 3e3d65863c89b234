// Colour profiles as photos carry them: the bounds the profile check holds a profile's
// structure to, the sRGB profile that cameras and photo editors embed (which libpng
// distrusts) written into every format at every depth, and profiles that libpng will
// not embed left out of a PNG file that is still written.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "encoding_test_support.h"
#include "engine/encoding.h"
#include "engine/formats.h"
#include "engine/icc_profile.h"
#include "engine/library_messages.h"
#include "engine/pipeline.h"
#include "engine/png_writer.h"
#include "platform/byte_order.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

constexpr char kHpPhoto[] = PICTAVON_FIXTURES "/jpeg/icc-srgb-hp.jpg";
constexpr size_t kHpProfileSize = 3144;

std::vector<uint8_t> HpProfile() {
  const std::string file = test::ReadFile(kHpPhoto);
  std::vector<uint8_t> profile;
  ReadJpegIccProfile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), profile);
  return profile;
}

// Library messages while an object of this class lives.
class CollectedMessages {
 public:
  CollectedMessages() {
    SetLibraryMessageSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~CollectedMessages() { SetLibraryMessageSink(nullptr); }
  CollectedMessages(const CollectedMessages&) = delete;
  CollectedMessages& operator=(const CollectedMessages&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  bool AnyStartsWith(const std::string& start) const {
    for (const std::string& line : lines_)
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }
  std::string All() const {
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }

 private:
  std::vector<std::string> lines_;
};

// What Pillow says of each file's profile: "<sha256> <length>", "none" or "unreadable".
std::vector<std::string> PillowProfiles(const std::vector<std::string>& paths) {
  std::string command = PICTAVON_TOOLS "/icc_profiles.py";
  for (const std::string& path : paths) command += " '" + path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::string> lines;
  if (!pipe) return lines;
  char line[256];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines.push_back(text);
  }
  return lines;
}

// A profile of the HP profile's header and `tags` tags, each of 4 bytes at offset 128,
// declaring size `declared` and holding that many bytes.
std::vector<uint8_t> TagTableProfile(uint32_t tags, uint32_t declared) {
  std::vector<uint8_t> profile = HpProfile();
  profile.resize(declared, 0);
  StoreBig32(profile.data(), declared);
  StoreBig32(profile.data() + 128, tags);
  for (uint32_t i = 0; i < tags && 132 + 12 * (i + 1) <= declared; ++i) {
    uint8_t* entry = profile.data() + 132 + 12 * i;
    std::memcpy(entry, "zzzz", 4);
    StoreBig32(entry + 4, 128);
    StoreBig32(entry + 8, 4);
  }
  return profile;
}

// The profile check against profiles made from the HP profile, each damaged in one place
// or held at one of its bounds.
TEST(ColourProfile, CheckHoldsSizeTagTableAndTagsInsideTheProfile) {
  const std::vector<uint8_t> good = HpProfile();
  ASSERT_EQ(good.size(), kHpProfileSize);
  const auto changed = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> bytes = good;
    StoreBig32(bytes.data() + at, value);
    return bytes;
  };
  // The tag table starts at 132. The HP profile's last three tags (15 to 17, the tone
  // curves) share one block at offset 1084 of 2060 bytes, ending exactly at 3144.
  const size_t last_tag = 132 + 12 * 16;
  std::vector<uint8_t> padded = good;
  padded.resize(good.size() + 13, 0xAA);
  std::vector<uint8_t> no_signature = good;
  std::memcpy(no_signature.data() + 36, "xcsp", 4);
  std::vector<uint8_t> declares_one_less = changed(0, kHpProfileSize - 1);

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool sound;
    const char* why;  // a part of the reason given
  } cases[] = {
      {"as photo editors embed it", good, true, ""},
      {"bytes after the declared size", padded, true, ""},
      {"a table of 3 tags filling the profile", TagTableProfile(3, 132 + 36), true, ""},
      {"a table of 4 tags in room for 3", TagTableProfile(4, 132 + 36), false, "table of 4 tags runs past"},
      {"the largest tag count", changed(128, 0xFFFFFFFF), false, "table of 4294967295 tags"},
      {"a tag count one over the table that fits", changed(128, (kHpProfileSize - 132) / 12 + 1), false,
       "runs past its 3144 bytes"},
      {"a tag that ends one byte past the profile", changed(last_tag + 8, 2061), false, "tag 17 of the colour profile"},
      {"a tag that starts at the profile's end", changed(last_tag + 4, kHpProfileSize), false, "tag 17"},
      {"a tag whose offset and size wrap round 2^32", changed(last_tag + 4, 0xFFFFFFF0), false, "tag 17"},
      {"a size field one short of the last tags' end", declares_one_less, false, "tag 15 of"},
      {"a size field past the data", changed(0, kHpProfileSize + 1), false, "claims 3145 bytes but holds 3144"},
      {"a size field with no room for the tag count", changed(0, 131), false, "no room for its tag count"},
      {"a size field below the header", changed(0, 127), false, "less than its own header"},
      {"no profile signature", no_signature, false, "no profile signature"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(IsSoundIccProfile(c.bytes.data(), c.bytes.size(), &why), c.sound) << c.name << ": " << why;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
  }
}

// The photo with the HP profile converts to every format at every depth, and the
// formats that carry a profile carry it byte for byte (as Pillow reads it back) with
// no line saying it was left out.
TEST(ColourProfile, PhotoEditorsSrgbProfileGoesIntoEveryFormat) {
  test::InitImageLibraries();
  test::TempDir dir;
  const Bitmap photo = LoadJpeg(kHpPhoto, kDefaultPixelLimit);
  ASSERT_TRUE(photo);
  const FIICCPROFILE* loaded = FreeImage_GetICCProfile(photo.get());
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->size, static_cast<long>(kHpProfileSize));
  const std::vector<std::string> source = PillowProfiles({kHpPhoto});
  ASSERT_EQ(source.size(), 1u);
  ASSERT_EQ(source[0].substr(source[0].find(' ') + 1), "3144");

  std::vector<std::string> carriers;
  FormatTable().ForEach([&](const std::string& ext, const FormatEntry& format) {
    std::stringstream depths(format.bit_depths);
    for (std::string depth; std::getline(depths, depth, ',');) {
      const int32_t bpp = std::stoi(depth);
      SCOPED_TRACE(ext + " at " + depth + " bits");
      CollectedMessages messages;
      ConversionState state = test::StateFor(ext, dir.path(), bpp);
      state.output_path = dir.path() + ext + "-" + depth + "." + ext;
      state.temp_output_path = dir.path() + "temporary." + ext;
      SaveError err;
      Bitmap bitmap = ConvertBitDepth(test::Clone(photo.get()), state);
      ASSERT_TRUE(SaveOutputImage(std::move(bitmap), Settings(), state, &err)) << err.message << "\n"
                                                                               << messages.All();
      const bool colour_carrier = (ext == "jpg" || ext == "png" || ext == "tiff" || ext == "webp") && bpp >= 24;
      if (colour_carrier) {
        carriers.push_back(state.output_path);
        EXPECT_FALSE(messages.AnyStartsWith("Colour profile left out")) << messages.All();
        EXPECT_FALSE(messages.AnyStartsWith("PNG warning")) << messages.All();
      }
    }
  });
  ASSERT_EQ(carriers.size(), 10u);  // jpg 24; png 24, 32, 48; tiff 24, 32, 48, 96; webp 24, 32
  const std::vector<std::string> read = PillowProfiles(carriers);
  ASSERT_EQ(read.size(), carriers.size());
  for (size_t i = 0; i < carriers.size(); ++i) {
    // Pillow 9.4 reads no floating-point TIFF.
    if (carriers[i].find("tiff-96") != std::string::npos) continue;
    EXPECT_EQ(read[i], source[0]) << carriers[i];
  }
}

bool HasChunk(const std::vector<uint8_t>& png, const char* type) {
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = LoadBig32(png.data() + at);
    if (std::memcmp(png.data() + at + 4, type, 4) == 0) return true;
    if (length > png.size() - at - 12) return false;
    at += 12 + length;
  }
  return false;
}

// Profiles that pass the profile check but that libpng will not embed: the PNG file is
// still written, whole, without the profile, and the debug listing says so. Profiles
// libpng embeds go in as their header declares them.
TEST(ColourProfile, ProfileLibpngWillNotEmbedIsLeftOutOfAWholePng) {
  test::InitImageLibraries();
  test::TempDir dir;
  const std::vector<uint8_t> good = HpProfile();
  ASSERT_EQ(good.size(), kHpProfileSize);
  const auto with = [&](size_t at, const char* four) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + at, four, 4);
    return bytes;
  };
  std::vector<uint8_t> padded = good;
  padded.resize(good.size() + 13, 0xAA);
  // Version 4 profiles must be a multiple of 4 bytes long.
  std::vector<uint8_t> odd_v4 = good;
  odd_v4.resize(good.size() + 3, 0);
  odd_v4[8] = 4;
  StoreBig32(odd_v4.data(), static_cast<uint32_t>(odd_v4.size()));
  const std::string expected = PillowProfiles({kHpPhoto}).at(0);

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool kept;
  } cases[] = {
      {"the HP sRGB profile", good, true},
      {"bytes after the declared size", padded, true},
      {"an abstract profile", with(12, "abst"), false},
      {"a device link profile", with(12, "link"), false},
      {"a connection space other than XYZ and Lab", with(20, "RGB "), false},
      {"a CMYK profile", with(16, "CMYK"), false},
      {"a version 4 profile of an odd length", odd_v4, false},
  };
  const Bitmap picture = test::SmallPicture(16, 12);
  ASSERT_TRUE(picture);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(IsSoundIccProfile(c.bytes.data(), c.bytes.size()));
    const Bitmap bitmap = test::Clone(picture.get());
    ASSERT_NE(FreeImage_CreateICCProfile(bitmap.get(), const_cast<uint8_t*>(c.bytes.data()),
                                         static_cast<long>(c.bytes.size())),
              nullptr);
    CollectedMessages messages;
    std::vector<uint8_t> png;
    std::string why;
    ASSERT_TRUE(EncodePng(bitmap.get(), PNG_DEFAULT, png, &why)) << why;
    EXPECT_EQ(HasChunk(png, "iCCP"), c.kept);
    EXPECT_TRUE(HasChunk(png, "IEND"));
    EXPECT_EQ(messages.AnyStartsWith("Colour profile left out: libpng does not embed it"), !c.kept) << messages.All();
    if (!c.kept) {
      EXPECT_TRUE(messages.AnyStartsWith("PNG warning: profile 'Embedded Profile': ")) << messages.All();
    }

    const std::string path = dir.path() + "out.png";
    test::WriteFile(path, std::string(png.begin(), png.end()));
    const test::ReadBack read = test::ReadWithFreeImage(path);
    EXPECT_TRUE(read.loaded);
    EXPECT_EQ(read.width, 16u);
    EXPECT_EQ(PillowProfiles({path}).at(0), c.kept ? expected : std::string("none"));
  }
}

}  // namespace
}  // namespace pictavon
