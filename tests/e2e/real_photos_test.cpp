// Photos as cameras and photo editors write them, converted to every output format at
// its default depth by the program itself and read back by another program's reader:
// every photo converts, and every output reads at the photo's upright size. The photos
// carry what real files carry: the common HP sRGB profile, a ProPhoto profile, CMYK with
// and without a profile, grey, EXIF orientation 6, GPS and camera tags, camera tags in
// the main EXIF block, a progressive scan, odd sizes and 4:4:4 chroma.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace pictavon {
namespace {

constexpr const char* kPhotos[] = {"camera-gps.jpg",        "camera-rotated-exif.jpg", "cmyk-adobe.jpg",
                                   "cmyk-profile.jpg",      "exif-in-main-ifd.jpg",    "greyscale.jif",
                                   "icc-prophoto.jpg",      "icc-srgb-hp.jpg",         "odd-size-1023x767.jpg",
                                   "orient-6.jpg",          "progressive.jpeg",        "subsampling-444.jpg"};

std::string CommandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[512];
  for (size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, got);
  return out;
}

std::string SizeAs(const std::string& reader, const std::string& path) {
  return CommandOutput(PICTAVON_TOOLS "/picture_size.py " + reader + " '" + path + "' 2>&1");
}

struct Output {
  const char* ext;
  // magick, vips, jxr or netpbm: one that reads the format here. ImageMagick 6 reads no
  // XPM file of more than 65536 colours (a photo's XPM has over 100,000); netpbm does.
  const char* reader;
};

class RealPhotos : public testing::TestWithParam<Output> {};

TEST_P(RealPhotos, EveryPhotoConvertsAndReadsBackAtItsSize) {
  const Output& output = GetParam();
  test::TempDir dir;
  const std::string in = dir.path() + "in/";
  const std::string out = dir.path() + "out/";
  std::filesystem::create_directories(in);
  std::filesystem::create_directories(out);
  for (const char* photo : kPhotos)
    std::filesystem::copy_file(std::string(PICTAVON_FIXTURES "/jpeg/") + photo, in + photo);

  const test::RunResult run = test::RunQuillmer({"-q", "-i", in, "-o", out, "-c", output.ext}, dir.path(), dir.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;

  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    const std::string name(photo);
    const std::string written = out + name.substr(0, name.rfind('.')) + "." + output.ext;
    ASSERT_TRUE(std::filesystem::exists(written));
    const std::string seen = SizeAs(output.reader, written);
    if (std::string(output.ext) == "ico") {
      // An icon is at most 256 pixels a side, so its size is the writer's choice.
      unsigned width = 0, height = 0;
      ASSERT_EQ(std::sscanf(seen.c_str(), "%u %u", &width, &height), 2) << seen;
      EXPECT_TRUE(width >= 1 && width <= 256 && height >= 1 && height <= 256) << seen;
    } else {
      EXPECT_EQ(seen, SizeAs("upright", in + photo));
    }
  }
}

constexpr Output kOutputs[] = {
    {"bmp", "magick"}, {"dds", "magick"}, {"exr", "vips"},    {"gif", "magick"},  {"hdr", "magick"},
    {"ico", "magick"}, {"j2k", "magick"}, {"jng", "magick"},  {"jp2", "magick"},  {"jpg", "magick"},
    {"jxr", "jxr"},    {"pbm", "magick"}, {"pcx", "magick"},  {"pfm", "magick"},  {"pgm", "magick"},
    {"png", "magick"}, {"ppm", "magick"}, {"psd", "magick"},  {"tga", "magick"},  {"tiff", "magick"},
    {"wbmp", "magick"}, {"webp", "magick"}, {"xpm", "netpbm"},
};

INSTANTIATE_TEST_SUITE_P(Formats, RealPhotos, testing::ValuesIn(kOutputs),
                         [](const testing::TestParamInfo<Output>& param_info) { return param_info.param.ext; });

}  // namespace
}  // namespace pictavon
