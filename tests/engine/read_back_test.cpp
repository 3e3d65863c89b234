// Every output format at every depth its row allows, written from a colour photo, a
// greyscale photo and a CMYK photo (which carries a CMYK colour profile), and read back
// with other programs' readers: Pillow, ImageMagick, netpbm and jxrlib's decoder. Each
// must see the right size, the right way up (the top-left corner is white), pixels close
// to the picture written (mean difference of 8 x 8 blocks, so that palettes and
// dithering average out) and full white where the picture is white.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "encoding_test_support.h"
#include "engine/encoding.h"
#include "engine/formats.h"
#include "engine/icc_profile.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

struct Reading {
  bool read = false;
  std::string text;  // the reader's whole answer
  unsigned width = 0;
  unsigned height = 0;
  double block_diff = 0;
  double corner = 0;
  double maxval = 0;
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

Reading ReadBack(const std::string& reader, const std::string& path, const std::string& reference) {
  Reading reading;
  const std::string command = Quoted(PICTAVON_TOOLS "/read_back.py") + " " + reader + " " + Quoted(path) + " " +
                              Quoted(reference) + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return reading;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe.get()) != nullptr) reading.text += buffer;
  std::istringstream in(reading.text);
  reading.read = static_cast<bool>(in >> reading.width >> reading.height >> reading.block_diff >> reading.corner >>
                                   reading.maxval);
  return reading;
}

// The readers that read each format at a depth. Left out, each for a limit of the
// reader checked here: ImageMagick 6 has no EXR decoder and reads no 16-bit icon;
// Pillow 9.4 reads neither floating-point TIFF, nor XPM files of more than one character
// a pixel, nor 16-bit JPEG 2000 samples; netpbm reads no 5-6-5 BMP and no
// floating-point TIFF. The floating-point formats hold linear light: libvips takes
// OpenEXR, Radiance HDR and LogLuv TIFF into sRGB; ImageMagick (for Radiance HDR and PFM)
// and netpbm (for PFM) hand the linear values over as they are, and the reading script
// takes them into sRGB (libvips takes PFM for sRGB levels).
std::vector<std::string> ReadersOf(const std::string& ext, int32_t bpp, bool logluv = false) {
  static const char* const kPillow[] = {"bmp", "dds", "gif", "ico", "j2k", "jp2", "jpg", "pbm", "pcx",
                                        "pgm", "png", "ppm", "psd", "tga", "tiff", "webp", "xpm"};
  static const char* const kNetpbm[] = {"bmp", "gif", "ico", "jpg", "pbm", "pcx",
                                        "pgm", "png", "ppm", "tga", "tiff", "wbmp", "xpm"};
  std::vector<std::string> readers;
  if (ext == "jxr") return {"jxr"};
  if (ext == "exr" || logluv) return {"vips"};
  if (ext == "hdr") return {"magick+linear", "vips"};
  if (ext == "pfm") return {"magick+linear", "netpbm+linear"};
  if (!(ext == "ico" && bpp == 16)) readers.emplace_back("magick");
  const bool pillow_cannot = (ext == "tiff" && bpp == 96) || ext == "xpm" ||
                             ((ext == "j2k" || ext == "jp2") && bpp == 48);
  for (const char* e : kPillow)
    if (ext == e && !pillow_cannot) readers.emplace_back("pil");
  for (const char* e : kNetpbm)
    if (ext == e && !(ext == "bmp" && bpp == 16) && !(ext == "tiff" && bpp == 96)) readers.emplace_back("netpbm");
  return readers;
}

bool IsLossy(const std::string& ext) { return ext == "jpg" || ext == "jng" || ext == "j2k" || ext == "jp2"; }

// The largest mean difference of 8 x 8 blocks (in grey levels of 255) for a depth.
double ToleranceOf(const std::string& ext, int32_t bpp) {
  if (bpp == 1) return 10.0;  // Floyd-Steinberg dithering, black and white
  if (bpp == 4) return 6.0;   // 16 grey levels
  if (bpp == 8) return IsLossy(ext) ? 5.0 : 3.0;  // 256-colour palette, or grey levels
  if (bpp == 16) return 3.0;  // 5 or 6 bits a channel
  if (IsLossy(ext)) return 2.5;
  if (ext == "dds") return 3.0;  // DXT1 blocks
  return 1.0;
}

std::vector<int32_t> DepthsOf(const FormatEntry& format) {
  std::vector<int32_t> depths;
  std::stringstream list(format.bit_depths);
  std::string piece;
  while (std::getline(list, piece, ',')) depths.push_back(std::stoi(piece));
  return depths;
}

struct Source {
  const char* name;
  Bitmap picture;
  std::string reference;  // PPM of the picture
};

// The fixture scaled to 96 x 64 with its top-left 8 x 8 pixels white.
Bitmap SourcePicture(const char* fixture) {
  Bitmap loaded(FreeImage_Load(FIF_JPEG, (std::string(PICTAVON_FIXTURES "/jpeg/") + fixture).c_str(), JPEG_ACCURATE));
  if (!loaded) return nullptr;
  Bitmap small = KeepingProfile(loaded.get(), FreeImage_Rescale(loaded.get(), 96, 64, FILTER_BILINEAR));
  if (!small) return nullptr;
  const unsigned height = FreeImage_GetHeight(small.get());
  for (unsigned y = height - 8; y < height; ++y) {
    for (unsigned x = 0; x < 8; ++x) {
      if (FreeImage_GetBPP(small.get()) == 8) {
        BYTE white = 255;
        FreeImage_SetPixelIndex(small.get(), x, y, &white);
      } else {
        RGBQUAD white{255, 255, 255, 255};
        FreeImage_SetPixelColor(small.get(), x, y, &white);
      }
    }
  }
  return small;
}

struct Output {
  std::string ext;
  int32_t bpp;
  Settings settings;
};

// Writes each output from a colour photo, a greyscale photo and a CMYK photo and reads it
// back with the format's readers.
void CheckOutputs(const std::vector<Output>& outputs) {
  test::InitImageLibraries();
  test::TempDir dir;
  Source sources[] = {{"colour", SourcePicture("subsampling-420.jpg"), ""},
                      {"grey", SourcePicture("greyscale.jif"), ""},
                      {"cmyk", SourcePicture("cmyk-profile.jpg"), ""}};
  for (Source& source : sources) {
    ASSERT_TRUE(source.picture) << source.name;
    source.reference = dir.path() + source.name + "-reference.ppm";
    const Bitmap rgb(FreeImage_ConvertTo24Bits(source.picture.get()));
    ASSERT_TRUE(FreeImage_Save(FIF_PPMRAW, rgb.get(), source.reference.c_str(), 0));
  }
  ASSERT_EQ(IccColourSpace(FreeImage_GetICCProfile(sources[2].picture.get())->data,
                           FreeImage_GetICCProfile(sources[2].picture.get())->size),
            "CMYK");

  for (const Output& output : outputs) {
    const std::string& ext = output.ext;
    const int32_t bpp = output.bpp;
    {
      for (const Source& source : sources) {
        SCOPED_TRACE(ext + " at " + std::to_string(bpp) + " bits" + (output.settings.bmp_compression == 1 ? " RLE" : "") +
                     (output.settings.tiff_compression != 0 ? " compression " + std::to_string(output.settings.tiff_compression) : "") +
                     " from the " + source.name + " photo");
        ConversionState state = test::StateFor(ext, dir.path(), bpp, output.settings);
        state.output_path = dir.path() + source.name + "-" + std::to_string(bpp) + "-" +
                            std::to_string(output.settings.tiff_compression) + "." + ext;
        state.temp_output_path = dir.path() + "temporary." + ext;
        state.source_bpp = static_cast<int32_t>(FreeImage_GetBPP(source.picture.get()));
        SaveError err;
        Bitmap bitmap = ConvertBitDepth(test::Clone(source.picture.get()), state);
        ASSERT_TRUE(SaveOutputImage(std::move(bitmap), output.settings, state, &err)) << err.message;

        // The CMYK photo's readers are the colour photo's; one of them is enough.
        std::vector<std::string> readers = ReadersOf(ext, bpp, output.settings.tiff_compression == 8);
        if (std::string(source.name) == "cmyk" && readers.size() > 1) readers.resize(1);
        for (const std::string& reader : readers) {
          const Reading reading = ReadBack(reader, state.output_path, source.reference);
          ASSERT_TRUE(reading.read) << reader << ": " << reading.text;
          EXPECT_EQ(reading.width, 96u) << reader << ": " << reading.text;
          EXPECT_EQ(reading.height, 64u) << reader << ": " << reading.text;
          EXPECT_LE(reading.block_diff, ToleranceOf(ext, bpp)) << reader << ": " << reading.text;
          if (IsLossy(ext)) {
            EXPECT_GE(reading.corner, 0.94 * reading.maxval) << reader << ": " << reading.text;
          } else if (output.settings.tiff_compression == 8) {
            // LogLuv codes the colour of white in steps that land within a level of it.
            EXPECT_GE(reading.corner, reading.maxval * 254.0 / 255) << reader << ": " << reading.text;
          } else {
            EXPECT_EQ(reading.corner, reading.maxval) << reader << ": the white corner is not full white: " << reading.text;
          }
        }
      }
    }
  }
}

TEST(ReadBack, EveryFormatAtEveryDepthReadsRightInOtherPrograms) {
  test::InitImageLibraries();
  // Every row of the catalogue; 8-bit bmp once more with RLE compression; and LogLuv
  // tiff.
  std::vector<Output> outputs;
  FormatTable().ForEach([&](const std::string& ext, const FormatEntry& format) {
    for (const int32_t bpp : DepthsOf(format)) outputs.push_back({ext, bpp, Settings()});
  });
  Settings rle;
  rle.bmp_compression = 1;
  outputs.push_back({"bmp", 8, rle});
  Settings logluv;
  logluv.tiff_compression = 8;
  outputs.push_back({"tiff", 96, logluv});
  CheckOutputs(outputs);
}

// tiff at every depth with deflate and with LZW, whose strips are coded anew with a
// predictor.
TEST(ReadBack, CodedTiffStripsReadRightInOtherPrograms) {
  test::InitImageLibraries();
  std::vector<Output> outputs;
  for (const int32_t compression : {4, 6}) {
    Settings coded;
    coded.tiff_compression = compression;
    for (const int32_t bpp : DepthsOf(*FindFormat("tiff"))) outputs.push_back({"tiff", bpp, coded});
  }
  CheckOutputs(outputs);
}

}  // namespace
}  // namespace pictavon
