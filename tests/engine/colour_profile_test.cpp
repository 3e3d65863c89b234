// Colour profiles as photos carry them: the bounds the profile check holds a profile's
// structure to, the sRGB profile that cameras and photo editors embed (which libpng
// distrusts) written into every format at every depth, and profiles that libpng will
// not embed left out of a PNG file that is still written.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
#include "engine/icc_profile_embed.h"
#include "engine/jxrlib.h"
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

// The profile as each format's reader finds it, as bytes ("" for none): Pillow for jpg,
// png, tiff, webp and psd (it reads the profile of no jp2 file), ImageMagick for jp2
// (and psd), jxrlib's own decoder for jxr.
std::string MagickProfile(const std::string& path) {
  const std::string icc = path + ".icc";
  const std::string command = "/usr/bin/convert '" + path + "[0]' '" + icc + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return test::ReadFile(icc);
}

std::string JxrlibProfile(const std::string& path) {
  std::string bytes = test::ReadFile(path);
  WMPStream* stream = nullptr;
  if (CreateWS_Memory(&stream, bytes.data(), bytes.size()) < 0) return {};
  PKImageDecode* decoder = nullptr;
  std::string profile;
  if (PKImageDecode_Create_WMP(&decoder) >= 0 && decoder->Initialize(decoder, stream) >= 0) {
    U32 size = 0;
    if (decoder->GetColorContext(decoder, nullptr, &size) >= 0 && size != 0) {
      profile.assign(size, '\0');
      if (decoder->GetColorContext(decoder, reinterpret_cast<U8*>(profile.data()), &size) < 0) profile.clear();
    }
  }
  if (decoder != nullptr) decoder->Release(&decoder);
  CloseWS_Memory(&stream);
  return profile;
}

// The profile of a jp2 or jxr file.
std::string ProfileReadBack(const std::string& ext, const std::string& path) {
  return ext == "jxr" ? JxrlibProfile(path) : MagickProfile(path);
}

// The photo with the HP profile converts to every format at every depth, and the
// formats that carry a profile carry it byte for byte (as other programs read it back)
// with no line saying it was left out.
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
  const std::vector<uint8_t> profile = HpProfile();
  const std::string profile_bytes(profile.begin(), profile.end());

  // The outputs whose pixels the RGB profile describes: colour at every depth of these
  // formats but their grey or black-and-white ones (jp2 and jxr at 8 bits, jxr at 1).
  const struct {
    const char* ext;
    const char* depths;
  } kCarriers[] = {{"jpg", ",24,"},      {"png", ",24,32,48,"}, {"tiff", ",24,32,48,96,"},
                   {"webp", ",24,32,"},  {"jp2", ",24,32,48,"}, {"jxr", ",16,24,32,48,96,"},
                   {"psd", ",32,"}};
  std::vector<std::string> pillow_read;
  size_t carried = 0;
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
      bool carrier = false;
      for (const auto& c : kCarriers)
        carrier = carrier || (ext == c.ext && std::string(c.depths).find("," + depth + ",") != std::string::npos);
      if (!carrier) continue;
      ++carried;
      EXPECT_FALSE(messages.AnyStartsWith("Colour profile left out")) << messages.All();
      EXPECT_FALSE(messages.AnyStartsWith("PNG warning")) << messages.All();
      if (ext == "jp2" || ext == "jxr") {
        const std::string read = ProfileReadBack(ext, state.output_path);
        EXPECT_TRUE(read == profile_bytes) << read.size() << " bytes read back";
      } else if (!(ext == "tiff" && bpp == 96)) {  // Pillow 9.4 reads no floating-point TIFF
        pillow_read.push_back(state.output_path);
      }
    }
  });
  EXPECT_EQ(carried, 19u);
  const std::vector<std::string> read = PillowProfiles(pillow_read);
  ASSERT_EQ(read.size(), pillow_read.size());
  for (size_t i = 0; i < pillow_read.size(); ++i) EXPECT_EQ(read[i], source[0]) << pillow_read[i];
}

// Reads a picture with another program's reader against a reference PPM: "WIDTH HEIGHT
// BLOCK_DIFF ..." (see read_back.py); empty when the reader fails.
std::vector<double> ReadBackFigures(const std::string& reader, const std::string& path, const std::string& reference) {
  const std::string command =
      std::string(PICTAVON_TOOLS "/read_back.py ") + reader + " '" + path + "' '" + reference + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<double> figures;
  if (!pipe) return figures;
  char line[256];
  if (std::fgets(line, sizeof line, pipe.get()) == nullptr) return figures;
  std::istringstream in(line);
  for (double value = 0; in >> value;) figures.push_back(value);
  return figures;
}

// A ProPhoto photo (pixels that mean nothing without their profile) into the formats
// whose writers leave the profile out and that get it put in afterwards: the profile is
// in each file byte for byte, and every reader still reads the picture written (the
// same size, pixels within the depth's rounding), so the rewritten headers are read as
// the writers' own. jp2 from FreeImage's writer and, below 32 pixels a side, from
// OpenJPEG. bmp files keep the 40-byte header without a profile: FreeImage refuses
// bmp files of version 5 headers.
TEST(ColourProfile, ProPhotoProfileGoesIntoJp2JxrAndPsdByteForByte) {
  test::InitImageLibraries();
  test::TempDir dir;
  const Bitmap photo = LoadJpeg(PICTAVON_FIXTURES "/jpeg/icc-prophoto.jpg", kDefaultPixelLimit);
  ASSERT_TRUE(photo);
  const FIICCPROFILE* loaded = FreeImage_GetICCProfile(photo.get());
  ASSERT_NE(loaded, nullptr);
  const std::string profile(static_cast<const char*>(loaded->data), static_cast<size_t>(loaded->size));
  ASSERT_EQ(profile.size(), 19688u);
  const struct {
    const char* ext;
    int32_t bpp;
    unsigned width;  // the photo is scaled to width x 3/4 width
    Settings settings;
    std::vector<std::string> readers;
    double tolerance;  // of the mean difference of 8 x 8 blocks
  } cases[] = {
      {"jp2", 24, 512, Settings(), {"pil", "magick"}, 1.0},
      {"jp2", 48, 96, Settings(), {"magick"}, 1.0},
      // FreeImage's 16:1 rate leaves little of a picture of 432 pixels.
      {"jp2", 24, 24, Settings(), {"pil", "magick"}, 8.0},
      {"jxr", 24, 96, Settings(), {"jxr"}, 0.5},
      {"jxr", 48, 96, Settings(), {"jxr"}, 0.5},
      {"psd", 32, 96, Settings(), {"pil", "magick"}, 0.5},
      {"bmp", 24, 96, Settings(), {"pil", "magick", "netpbm"}, 0.5},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.ext) + "-" + std::to_string(c.bpp) + "-" + std::to_string(c.width);
    SCOPED_TRACE(name);
    const unsigned height = c.width * 3 / 4;
    const Bitmap scaled = KeepingProfile(
        photo.get(), FreeImage_Rescale(photo.get(), static_cast<int>(c.width), static_cast<int>(height), FILTER_BILINEAR));
    ASSERT_TRUE(scaled);
    const std::string reference = dir.path() + name + ".ppm";
    const Bitmap rgb(FreeImage_ConvertTo24Bits(scaled.get()));
    ASSERT_TRUE(FreeImage_Save(FIF_PPMRAW, rgb.get(), reference.c_str(), 0));

    CollectedMessages messages;
    ConversionState state = test::StateFor(c.ext, dir.path(), c.bpp, c.settings);
    state.output_path = dir.path() + name + "." + c.ext;
    state.temp_output_path = dir.path() + "temporary." + c.ext;
    SaveError err;
    Bitmap bitmap = ConvertBitDepth(test::Clone(scaled.get()), state);
    ASSERT_TRUE(SaveOutputImage(std::move(bitmap), c.settings, state, &err)) << err.message;
    EXPECT_FALSE(messages.AnyStartsWith("Colour profile left out")) << messages.All();
    const std::string ext = c.ext;
    if (ext == "bmp") {
      EXPECT_EQ(LoadLittle32(reinterpret_cast<const uint8_t*>(test::ReadFile(state.output_path).data()) + 14), 40u);
      EXPECT_TRUE(test::ReadWithFreeImage(state.output_path).loaded);
    } else if (ext == "psd") {
      EXPECT_EQ(PillowProfiles({state.output_path}).at(0), PillowProfiles({PICTAVON_FIXTURES "/jpeg/icc-prophoto.jpg"}).at(0));
      EXPECT_TRUE(MagickProfile(state.output_path) == profile);
    } else {
      EXPECT_TRUE(ProfileReadBack(ext, state.output_path) == profile);
    }
    for (const std::string& reader : c.readers) {
      const std::vector<double> figures = ReadBackFigures(reader, state.output_path, reference);
      ASSERT_GE(figures.size(), 3u) << reader << " cannot read the file";
      EXPECT_EQ(figures[0], c.width) << reader;
      EXPECT_EQ(figures[1], height) << reader;
      EXPECT_LE(figures[2], c.tolerance) << reader;
    }
  }
}

// The rewriting of files whose writers leave the profile out refuses what it cannot
// rewrite soundly, changing nothing: a profile the format cannot hold, and files laid
// out otherwise than it expects (cut short, lengths past the end, unknown headers).
TEST(ColourProfile, ProfileRewritingRefusesProfilesAndLayoutsItCannotHold) {
  test::InitImageLibraries();
  test::TempDir dir;
  const std::vector<uint8_t> good = HpProfile();
  ASSERT_EQ(good.size(), kHpProfileSize);
  const auto renamed = [&](const char* from, const char* to) {
    std::vector<uint8_t> bytes = good;
    for (size_t at = 132; at + 12 <= 132 + 12 * LoadBig32(bytes.data() + 128); at += 12)
      if (std::memcmp(bytes.data() + at, from, 4) == 0) std::memcpy(bytes.data() + at, to, 4);
    return bytes;
  };
  std::vector<uint8_t> cmyk = good;
  std::memcpy(cmyk.data() + 16, "CMYK", 4);
  std::vector<uint8_t> lab_connection = good;
  std::memcpy(lab_connection.data() + 20, "Lab ", 4);

  // Files as the writers make them, from a small picture.
  const Bitmap picture = test::SmallPicture(64, 48);
  ASSERT_TRUE(picture);
  const auto encoded = [&](FREE_IMAGE_FORMAT format, int flags, FIBITMAP* bitmap) {
    EncodedImage image;
    EXPECT_TRUE(EncodeToMemory(bitmap, format, flags, image));
    return std::vector<uint8_t>(image.data, image.data + image.size);
  };
  const std::vector<uint8_t> jp2 = encoded(FIF_JP2, 0, picture.get());
  ASSERT_GT(jp2.size(), 100u);
  std::vector<uint8_t> psd;
  {
    ConversionState state = test::StateFor("psd", dir.path(), 32);
    SaveError err;
    ASSERT_TRUE(SaveOutputImage(ConvertBitDepth(test::Clone(picture.get()), state), Settings(), state, &err))
        << err.message;
    const std::string file = test::ReadFile(state.output_path);
    psd.assign(file.begin(), file.end());
  }
  const auto changed32 = [](std::vector<uint8_t> bytes, size_t at, uint32_t value, bool big) {
    if (big) StoreBig32(bytes.data() + at, value); else StoreLittle32(bytes.data() + at, value);
    return bytes;
  };
  std::vector<uint8_t> jp2_two_colours = jp2;  // the ihdr box renamed into a second colour box
  std::memcpy(jp2_two_colours.data() + 12 + 20 + 8 + 4, "colr", 4);
  std::vector<uint8_t> psd_grey = psd;
  psd_grey[25] = 1;

  enum Kind { kJp2, kPsd };
  const struct {
    const char* name;
    Kind kind;
    std::vector<uint8_t> file;
    std::vector<uint8_t> profile;
    const char* why;  // a part of the reason; "" when the file takes the profile
  } cases[] = {
      {"jp2 from FreeImage", kJp2, jp2, good, ""},
      {"jp2, a profile without tone curves (a table-based one)", kJp2, jp2, renamed("rTRC", "A2B0"), "no rTRC tag"},
      {"jp2, a CMYK profile", kJp2, jp2, cmyk, "\"CMYK\" has no tone curves"},
      {"jp2, a connection space of Lab", kJp2, jp2, lab_connection, "connection space is not XYZ"},
      {"jp2 cut inside its header box", kJp2, std::vector<uint8_t>(jp2.begin(), jp2.begin() + 40), good, "header box"},
      {"jp2 whose header box runs past the file", kJp2, changed32(jp2, 32, 0x7FFFFFFF, true), good, "header box"},
      {"jp2 whose header holds two colour boxes", kJp2, jp2_two_colours, good, "2 colour boxes"},
      {"jp2 without its signature", kJp2, std::vector<uint8_t>(jp2.begin() + 1, jp2.end()), good, "signature"},
      {"psd from DevIL", kPsd, psd, good, ""},
      {"psd, a grey file", kPsd, psd_grey, good, "not an RGB one"},
      {"psd whose colour mode data runs past it", kPsd, changed32(psd, 26, 0xFFFFFFF0, true), good, "colour mode data"},
      {"psd whose image resources run past it", kPsd, changed32(psd, 30, static_cast<uint32_t>(psd.size()), true), good, "image resources"},
      {"psd cut inside its header", kPsd, std::vector<uint8_t>(psd.begin(), psd.begin() + 20), good, "PSD header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out{1, 2, 3};
    std::string why;
    bool embedded = false;
    switch (c.kind) {
      case kJp2: embedded = EmbedJp2IccProfile(c.file, c.profile, out, &why); break;
      case kPsd: embedded = EmbedPsdIccProfile(c.file, c.profile, out, &why); break;
    }
    const bool takes = std::string(c.why).empty();
    EXPECT_EQ(embedded, takes) << why;
    if (!takes) {
      EXPECT_TRUE(out.empty());
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
      continue;
    }
    // The profile is there and the rest of the file reads as before.
    const char* ext = c.kind == kJp2 ? "jp2" : "psd";
    const std::string path = dir.path() + "embedded." + ext;
    test::WriteFile(path, std::string(out.begin(), out.end()));
    EXPECT_TRUE(MagickProfile(path) == std::string(good.begin(), good.end()));
    const test::ReadBack read = test::ReadWithFreeImage(path);
    EXPECT_TRUE(read.loaded);
    EXPECT_EQ(read.width, 64u);
  }

  // A profile a jp2 file cannot hold leaves that file without one, with a debug line; the
  // file is written and reads back.
  const Bitmap with_table = test::Clone(picture.get());
  std::vector<uint8_t> table_based = renamed("rTRC", "A2B0");
  FreeImage_CreateICCProfile(with_table.get(), table_based.data(), static_cast<long>(table_based.size()));
  CollectedMessages messages;
  ConversionState state = test::StateFor("jp2", dir.path(), 24);
  SaveError err;
  ASSERT_TRUE(SaveOutputImage(test::Clone(with_table.get()), Settings(), state, &err)) << err.message;
  EXPECT_TRUE(messages.AnyStartsWith("Colour profile left out of the jp2 output: the colour profile has no rTRC tag"))
      << messages.All();
  EXPECT_EQ(MagickProfile(state.output_path), "");
  EXPECT_TRUE(test::ReadWithFreeImage(state.output_path).loaded);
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
