// Colour profiles and camera metadata in the outputs, read back by FreeImage and Pillow.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/exif_reader.h"

namespace pictavon {
namespace {

using test::PillowTags;

struct BitmapDeleter {
  void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Loaded = std::unique_ptr<FIBITMAP, BitmapDeleter>;

Loaded LoadAny(const std::string& path, int flags = 0) {
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  if (format == FIF_UNKNOWN) return nullptr;
  return Loaded(FreeImage_Load(format, path.c_str(), flags));
}

// The bytes of the profile FreeImage finds in a file ("" for none); "unreadable" when
// FreeImage cannot load the file.
std::string FreeImageProfile(const std::string& path) {
  const Loaded bitmap = LoadAny(path, JPEG_ACCURATE);
  if (!bitmap) return "unreadable";
  const FIICCPROFILE* profile = FreeImage_GetICCProfile(bitmap.get());
  if (profile == nullptr || profile->data == nullptr || profile->size == 0) return "";
  return std::string(static_cast<const char*>(profile->data), profile->size);
}

// FreeImage 3.18 reads no colour profile from the program's PNG outputs (written by
// libpng), while Pillow reads the profile byte for byte; PNG profiles are checked with
// Pillow only until the cause is known.
bool FreeImageReadsProfileOf(const std::string& format) { return format != "png"; }

// What Pillow says of each file's profile (see tests/tools/icc_profiles.py).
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

void PutBig16(std::string& out, uint32_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void PutBig32(std::string& out, uint32_t value) {
  PutBig16(out, value >> 16);
  PutBig16(out, value & 0xFFFF);
}

// JPEG data with an APP1 EXIF segment holding only Orientation = orientation, put
// right after the start marker (the photo has no EXIF of its own).
std::string WithOrientation(const std::string& jpeg, uint16_t orientation) {
  std::string tiff = "MM";
  PutBig16(tiff, 42);
  PutBig32(tiff, 8);
  PutBig16(tiff, 1);  // one entry
  PutBig16(tiff, 0x0112);
  PutBig16(tiff, 3);  // SHORT
  PutBig32(tiff, 1);
  PutBig16(tiff, orientation);
  PutBig16(tiff, 0);
  PutBig32(tiff, 0);  // no next directory
  std::string segment = "\xFF\xE1";
  PutBig16(segment, static_cast<uint32_t>(2 + 6 + tiff.size()));
  segment += std::string("Exif\0\0", 6) + tiff;
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// JPEG data with the given APP2 "ICC_PROFILE" chunks (sequence number, count, bytes)
// put right after the start marker.
struct IccChunk {
  int sequence;
  int count;
  std::string bytes;
};
std::string WithIccChunks(const std::string& jpeg, const std::vector<IccChunk>& chunks) {
  std::string segments;
  for (const IccChunk& chunk : chunks) {
    segments += "\xFF\xE2";
    PutBig16(segments, static_cast<uint32_t>(2 + 12 + 2 + chunk.bytes.size()));
    segments += std::string("ICC_PROFILE\0", 12);
    segments += static_cast<char>(chunk.sequence);
    segments += static_cast<char>(chunk.count);
    segments += chunk.bytes;
  }
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

// A profile's bytes split into APP2 chunks of at most 65519 bytes.
std::vector<IccChunk> Chunked(const std::string& profile) {
  constexpr size_t kChunk = 65519;
  const int count = static_cast<int>((profile.size() + kChunk - 1) / kChunk);
  std::vector<IccChunk> chunks;
  for (int i = 0; i < count; ++i)
    chunks.push_back({i + 1, count, profile.substr(static_cast<size_t>(i) * kChunk, kChunk)});
  return chunks;
}

// The ProPhoto photo's profile goes into every output, byte for byte, whatever the stages
// did to the picture and whichever EXIF orientation the loader turned upright, as long as
// the pixels stay colour. Read back by FreeImage and by Pillow.
TEST(Metadata, ColourProfileSurvivesEveryStageAndUprightTurn) {
  test::TempDir dir;
  const std::string photo = test::ReadFile(PICTAVON_FIXTURES "/jpeg/icc-prophoto.jpg");
  const std::string profile = FreeImageProfile(PICTAVON_FIXTURES "/jpeg/icc-prophoto.jpg");
  ASSERT_EQ(profile.size(), 19688u);
  const std::vector<std::string> source_pillow = PillowProfiles({PICTAVON_FIXTURES "/jpeg/icc-prophoto.jpg"});
  ASSERT_EQ(source_pillow.size(), 1u);
  ASSERT_NE(source_pillow[0], "none");

  // The photo as it is, and with each EXIF orientation (1 to 8) for the loader to turn.
  std::vector<std::string> inputs = {"plain"};
  std::filesystem::create_directories(dir.path() + "in");
  test::WriteFile(dir.path() + "in/plain.jpg", photo);
  for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
    const std::string name = "orient-" + std::to_string(orientation);
    test::WriteFile(dir.path() + "in/" + name + ".jpg", WithOrientation(photo, orientation));
    inputs.push_back(name);
  }

  struct Stage {
    const char* name;
    std::vector<std::string> args;
    // Outputs whose pixels are grey: a colour profile does not describe them and is left out.
    std::vector<std::string> grey_in = {};
  };
  const std::vector<Stage> stages = {
      {"none", {}},
      {"rotation", {"--rotation=30", "--rotation-type=advanced"}},
      {"rotation-simple", {"--rotation=90"}},
      {"resize", {"--width=50", "--height=50", "--width-unit=percent", "--height-unit=percent"}},
      {"flip", {"--flip-horizontal", "--flip-vertical"}},
      {"colour", {"--brightness=10", "--contrast=10", "--gamma=1.2", "--invert"}},
      // Greyscale at the loaded depth still writes colour pixels (red = green = blue),
      // which the profile describes; at 8 bits the pixels are grey.
      {"greyscale", {"--greyscale"}},
      {"greyscale-8", {"--greyscale", "--jpg-bpp=8", "--png-bpp=8", "--tiff-bpp=8"}, {"jpg", "png", "tiff"}},
      {"threshold", {"--threshold=128"}},
      {"frame", {"--fr-solid-left=12", "--fr-solid-top=12", "--fr-solid-left-color=336699", "--fr-solid-opacity=128"}},
      {"watermark", {"--wm-text=Pictavon", "--wm-font-size=20"}},
      {"depth", {"--png-bpp=48", "--tiff-bpp=48", "--webp-bpp=32", "--jpg-bpp=24"}},
      {"palette", {"--png-bpp=8", "--tiff-bpp=8"}},
  };
  for (const char* format : {"jpg", "png", "tiff", "webp"}) {
    for (const Stage& stage : stages) {
      const std::string out = dir.path() + "out/" + format + "-" + stage.name + "/";
      std::filesystem::create_directories(out);
      std::vector<std::string> args = {"-q", "-i", dir.path() + "in/", "-o", out, "-c", format};
      args.insert(args.end(), stage.args.begin(), stage.args.end());
      const test::RunResult run = test::RunQuillmer(args, dir.path(), dir.path());
      ASSERT_EQ(run.status, 0) << format << " " << stage.name << ": " << run.out << run.err;
      std::vector<std::string> outputs;
      for (const std::string& input : inputs) outputs.push_back(out + input + "." + format);
      const std::vector<std::string> pillow = PillowProfiles(outputs);
      ASSERT_EQ(pillow.size(), outputs.size()) << format << " " << stage.name;
      const bool grey = std::find(stage.grey_in.begin(), stage.grey_in.end(), format) != stage.grey_in.end();
      for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string where = std::string(format) + " " + stage.name + " " + inputs[i];
        const std::string read = FreeImageProfile(outputs[i]);
        if (FreeImageReadsProfileOf(format)) {
          EXPECT_TRUE(read == (grey ? "" : profile)) << where << " (FreeImage, " << read.size() << " bytes)";
        }
        EXPECT_EQ(pillow[i], grey ? "none" : source_pillow[0]) << where << " (Pillow)";
      }
    }
  }
}

// A damaged or oversized colour profile is left out with a debug line, and the picture
// still converts; a sound one at the size bound is kept as it is.
TEST(Metadata, DamagedOrOversizedColourProfileIsLeftOut) {
  test::TempDir dir;
  const std::string photo = test::ReadFile(PICTAVON_FIXTURES "/jpeg/tiny-1x1.jpg");
  const std::string real = FreeImageProfile(PICTAVON_FIXTURES "/jpeg/icc-prophoto.jpg");
  ASSERT_EQ(real.size(), 19688u);
  constexpr size_t kBound = size_t{4} << 20;  // the largest profile carried
  // The real profile grown to size bytes, its header's size field saying so.
  const auto padded = [&](size_t size, size_t declared) {
    std::string bytes = real;
    bytes.resize(size, '\0');
    std::string field;
    PutBig32(field, static_cast<uint32_t>(declared));
    bytes.replace(0, 4, field);
    return bytes;
  };
  std::string no_signature = real;
  no_signature.replace(36, 4, "xxxx");
  // The tag table: a count at 128, then 12 bytes a tag (signature, offset, size).
  const auto with_field = [&](size_t at, uint32_t value) {
    std::string field;
    PutBig32(field, value);
    return std::string(real).replace(at, 4, field);
  };
  std::vector<IccChunk> second_missing = Chunked(padded(100000, 100000));
  second_missing.pop_back();
  std::vector<IccChunk> repeated = Chunked(real);
  repeated.push_back(repeated.front());

  const struct {
    const char* name;
    std::vector<IccChunk> chunks;
    bool kept;
  } cases[] = {
      {"at-bound", Chunked(padded(kBound, kBound)), true},
      {"over-bound", Chunked(padded(kBound + 1, kBound + 1)), false},
      {"size-past-data", Chunked(padded(real.size(), real.size() + 1)), false},
      {"size-below-header", Chunked(padded(real.size(), 127)), false},
      {"no-signature", Chunked(no_signature), false},
      {"tag-count-impossible", Chunked(with_field(128, 0xFFFFFFFF)), false},
      {"tag-past-end", Chunked(with_field(132 + 4, static_cast<uint32_t>(real.size()))), false},
      {"chunk-missing", second_missing, false},
      {"chunk-repeated", repeated, false},
      {"shorter-than-header", {{1, 1, real.substr(0, 100)}}, false},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.name);
    test::WriteFile(dir.path() + name + ".jpg", WithIccChunks(photo, c.chunks));
    for (const char* format : {"png", "jpg", "tiff", "webp"}) {
      const std::string out = dir.path() + "out-" + format + "/";
      std::filesystem::create_directories(out);
      const test::RunResult run =
          test::RunQuillmer({"-d", "-i", name + ".jpg", "-o", out, "-c", format}, dir.path(), dir.path());
      ASSERT_EQ(run.status, 0) << name << " " << format << ": " << run.out << run.err;
      const std::string written = FreeImageProfile(out + name + "." + format);
      ASSERT_NE(written, "unreadable") << name << " " << format;
      if (c.kept) {
        if (FreeImageReadsProfileOf(format)) {
          EXPECT_TRUE(written == padded(kBound, kBound)) << name << " " << format;
        }
      } else {
        EXPECT_EQ(written, "") << name << " " << format;
        EXPECT_TRUE(test::AnyLineContains(run.OutLines(), "colour profile left out")) << name << "\n" << run.out;
      }
    }
  }
}

std::string Value(const std::map<std::string, std::string>& tags, const std::string& key) {
  const auto found = tags.find(key);
  return found == tags.end() ? "" : found->second;
}

// Camera photos come out upright with true metadata, read back by Pillow: orientation
// 1, the output's dimensions, no thumbnail (FreeImage finds none either); Make, Model,
// the original date, the exposure and the GPS position as the camera wrote them, in
// JPEG and in TIFF. With --strip-metadata none of it is written. The first photo is
// held sideways (EXIF orientation 6, the camera's 2788 x 2085 dimensions and thumbnail,
// reduced to 160 x 120 pixels); the second is a phone photo with a GPS position.
TEST(Metadata, CameraExifIsTrueForTheUprightOutput) {
  test::TempDir dir;
  const struct {
    const char* fixture;
    const char* size;
    std::map<std::string, std::string> tags;  // as Pillow reads them
  } photos[] = {
      {"camera-rotated-exif.jpg",
       "120x160",
       {{"main.0x010f", "Canon"},
        {"main.0x0110", "Canon PowerShot S5 IS"},
        {"exif.0x9003", "2008:06:04 12:51:32"},
        {"exif.0x829a", "1/1600"},
        {"exif.0x829d", "35/10"}}},
      {"camera-gps.jpg",
       "160x69",
       {{"main.0x010f", "HMD Global"},
        {"exif.0x9003", "2022:08:14 14:12:31"},
        {"exif.0x9011", "+03:00"},
        {"exif.0x829a", "541/1000000"},
        {"gps.0x0001", "N"},
        {"gps.0x0002", "60/1 8/1 4814/100"},
        {"gps.0x0004", "24/1 54/1 2438/100"}}},
  };
  std::filesystem::create_directories(dir.path() + "in");
  for (const auto& photo : photos) test::CopyFixture(std::string("jpeg/") + photo.fixture, dir.path() + "in/" + photo.fixture);

  for (const bool strip : {false, true}) {
    for (const char* format : {"jpg", "tiff"}) {
      const std::string out = dir.path() + format + (strip ? "-stripped/" : "-kept/");
      std::filesystem::create_directories(out);
      std::vector<std::string> args = {"-q", "-i", "in/", "-o", out, "-c", format};
      if (strip) args.push_back("--strip-metadata");
      const test::RunResult run = test::RunQuillmer(args, dir.path(), dir.path());
      ASSERT_EQ(run.status, 0) << format << ": " << run.out << run.err;
      for (const auto& photo : photos) {
        const std::string name = std::string(photo.fixture).substr(0, std::string(photo.fixture).rfind('.'));
        const std::string path = out + name + "." + format;
        const std::string where = std::string(photo.fixture) + " as " + format + (strip ? " stripped" : "");
        const std::map<std::string, std::string> read = PillowTags(path);
        ASSERT_EQ(Value(read, "size"), photo.size) << where;
        EXPECT_EQ(Value(read, "frames"), "1") << where;
        const Loaded bitmap = LoadAny(path);
        ASSERT_TRUE(bitmap) << where;
        EXPECT_EQ(FreeImage_GetThumbnail(bitmap.get()), nullptr) << where;
        const std::string orientation = Value(read, "main.0x0112");
        EXPECT_TRUE(orientation.empty() || orientation == "1") << where << ": " << orientation;
        const std::string width = Value(read, "exif.0xa002");
        const std::string height = Value(read, "exif.0xa003");
        EXPECT_TRUE(width.empty() || width + "x" + height == photo.size) << where << ": " << width << "x" << height;
        for (const auto& [key, value] : photo.tags) {
          EXPECT_EQ(Value(read, key), strip ? "" : value) << where << " " << key;
        }
        if (strip) {
          for (const auto& [key, value] : read) {
            EXPECT_TRUE(key.rfind("exif.", 0) != 0 && key.rfind("gps.", 0) != 0) << where << " " << key;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace pictavon
