/*
 * Round-trips pictures through EncodeJxr and reads them back, mostly with jxrlib's own decoder
 * (DecodeWithJxrlib) and once with the reference command-line tool. A 37 x 23 colour picture is
 * made once per suite in SetUpTestSuite and held in colour_; each case derives its source bitmap
 * from it. CountDifferences compares source and decoded pictures pixel by pixel. It reads both
 * through DecodedPixel and SourcePixel, which turn each pixel format into red, green, blue and
 * alpha in the source's own units. Further tests cover tiny sizes, flat colours, an encoder
 * assertion and bitmaps the writer refuses.
 */
#include "engine/jxr_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/bitmap.h"
#include "support/run_binary.h"

#include "engine/jxrlib.h"

namespace pictavon {
namespace {

// Size of the shared picture in colour_; the tiny-size and flat tests build their own sizes.
constexpr int kWidth = 37;
constexpr int kHeight = 23;

// ---------------------------------------------------------------------------
// A decoded JPEG XR picture: its pixel format and its rows, top row first.

struct Decoded {
  // Set only after every jxrlib step succeeds; until then failure names the step that stopped the
  // decode.
  bool ok = false;
  std::string failure;
  // The pixel format the file declares, which decides how DecodedPixel reads each row.
  GUID format{};
  int width = 0;
  int height = 0;
  // Bytes per decoded row, from the format's bits per pixel rounded up to whole bytes.
  uint32_t stride = 0;
  std::vector<uint8_t> pixels;
};

// Lets unique_ptr free the decoder through its Release member, which takes the pointer's address.
struct DecoderDeleter {
  void operator()(PKImageDecode* decoder) const {
    if (decoder != nullptr) decoder->Release(&decoder);
  }
};

// Takes the bytes by value, so the memory stream reads a buffer this function owns until it
// returns.
Decoded DecodeWithJxrlib(std::vector<uint8_t> bytes) {
  Decoded d;
  WMPStream* stream = nullptr;
  if (CreateWS_Memory(&stream, bytes.data(), bytes.size()) < 0) {
    d.failure = "memory stream";
    return d;
  }
  // The decoder does not own a stream it is given: it is closed after the decoder goes.
  struct StreamCloser {
    // A reference to the local pointer, so the closer sees the stream as it stands when the scope
    // ends.
    WMPStream*& stream;
    ~StreamCloser() {
      if (stream != nullptr) CloseWS_Memory(&stream);
    }
  } closer{stream};
  PKImageDecode* raw = nullptr;
  if (PKImageDecode_Create_WMP(&raw) < 0) {
    d.failure = "decoder";
    return d;
  }
  // Declared after closer, so it is destroyed first: the decoder is released before its stream is
  // closed.
  std::unique_ptr<PKImageDecode, DecoderDeleter> decoder(raw);
  if (decoder->Initialize(decoder.get(), stream) < 0) {
    d.failure = "container";
    return d;
  }
  decoder->WMP.wmiSCP.uAlphaMode = 2;  // decode the alpha plane too
  decoder->GetPixelFormat(decoder.get(), &d.format);
  decoder->GetSize(decoder.get(), &d.width, &d.height);
  // The lookup fills in the format's details from its GUID, including cbitUnit, the bits per pixel
  // used for the stride.
  PKPixelInfo info;
  info.pGUIDPixFmt = &d.format;
  if (PixelFormatLookup(&info, LOOKUP_FORWARD) < 0) {
    d.failure = "pixel format";
    return d;
  }
  // For example, 24 bits at width 37 give (888 + 7) / 8 = 111 bytes, and 1 bit at width 37 gives
  // (37 + 7) / 8 = 5 bytes.
  d.stride = (info.cbitUnit * static_cast<uint32_t>(d.width) + 7) / 8;
  d.pixels.assign(static_cast<size_t>(d.stride) * static_cast<size_t>(d.height) + 64, 0);
  // The whole picture is copied in one call, rows top first, at the computed stride.
  const PKRect rect = {0, 0, d.width, d.height};
  if (decoder->Copy(decoder.get(), &rect, d.pixels.data(), d.stride) < 0) {
    d.failure = "pixels";
    return d;
  }
  d.ok = true;
  return d;
}

// Compares the two GUIDs byte for byte.
bool Same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Red, green, blue, alpha of a decoded pixel (x, y counted from the top left), read
// according to the pixel format the file declares.
std::array<double, 4> DecodedPixel(const Decoded& d, int x, int y) {
  // Decoded rows are stored top first, so row y starts at y times stride.
  const uint8_t* row = d.pixels.data() + static_cast<size_t>(y) * d.stride;
  const GUID& f = d.format;
  if (Same(f, GUID_PKPixelFormatBlackWhite)) {
    // The leftmost pixel is the byte's high bit: x = 9 reads bit 6 of byte 1, and a set bit is
    // white.
    const double v = ((row[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
    return {v, v, v, 255};
  }
  if (Same(f, GUID_PKPixelFormat8bppGray)) return {1.0 * row[x], 1.0 * row[x], 1.0 * row[x], 255};
  // BGR stores blue first, so the bytes are read in reverse; the RGB branch below reads them in
  // order.
  if (Same(f, GUID_PKPixelFormat24bppBGR)) {
    const uint8_t* p = row + 3 * x;
    return {1.0 * p[2], 1.0 * p[1], 1.0 * p[0], 255};
  }
  if (Same(f, GUID_PKPixelFormat24bppRGB)) {
    const uint8_t* p = row + 3 * x;
    return {1.0 * p[0], 1.0 * p[1], 1.0 * p[2], 255};
  }
  if (Same(f, GUID_PKPixelFormat32bppBGRA)) {
    const uint8_t* p = row + 4 * x;
    return {1.0 * p[2], 1.0 * p[1], 1.0 * p[0], 1.0 * p[3]};
  }
  // Returns the raw 5-, 6- and 5-bit fields unscaled, as SourcePixel does for its 565 source, so
  // all-ones gives 31, 63, 31.
  if (Same(f, GUID_PKPixelFormat16bppRGB565)) {
    uint16_t v;
    std::memcpy(&v, row + 2 * x, 2);
    return {1.0 * (v >> 11), 1.0 * ((v >> 5) & 63), 1.0 * (v & 31), 255};
  }
  if (Same(f, GUID_PKPixelFormat48bppRGB)) {
    uint16_t v[3];
    std::memcpy(v, row + 6 * x, 6);
    // Sixteen-bit channels report full alpha as 65535, the same as SourcePixel's RGB16 branch.
    return {1.0 * v[0], 1.0 * v[1], 1.0 * v[2], 65535};
  }
  // The fourth float is read but not used; alpha is reported as 1, matching the float source.
  if (Same(f, GUID_PKPixelFormat128bppRGBFloat)) {
    float v[4];
    std::memcpy(v, row + 16 * x, 16);
    return {v[0], v[1], v[2], 1};
  }
  // ADD_FAILURE records the error but lets the test go on; the zeros returned then count as
  // differences.
  ADD_FAILURE() << "unexpected pixel format in the test";
  return {};
}

// The same for the FreeImage source picture, in the units of the format chosen.
std::array<double, 4> SourcePixel(FIBITMAP* b, int x, int y) {
  // FreeImage stores rows bottom first, so row y counted from the top is scan line height - 1 - y.
  const BYTE* row = FreeImage_GetScanLine(b, FreeImage_GetHeight(b) - 1 - y);
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(b);
  if (type == FIT_RGB16) {
    const FIRGB16& p = reinterpret_cast<const FIRGB16*>(row)[x];
    return {1.0 * p.red, 1.0 * p.green, 1.0 * p.blue, 65535};
  }
  if (type == FIT_RGBF) {
    const FIRGBF& p = reinterpret_cast<const FIRGBF*>(row)[x];
    return {p.red, p.green, p.blue, 1};
  }
  switch (FreeImage_GetBPP(b)) {
    case 1:
    case 8: {
      // For 1 bit, the palette index is the pixel's bit, high bit first; for 8 bits it is the byte
      // itself.
      const int index = FreeImage_GetBPP(b) == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x];
      const RGBQUAD& c = FreeImage_GetPalette(b)[index];
      return {1.0 * c.rgbRed, 1.0 * c.rgbGreen, 1.0 * c.rgbBlue, 255};
    }
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + 2 * x, 2);
      // The masks and shifts leave each field unscaled, in 0..31 or 0..63, to compare with
      // DecodedPixel's 565 branch.
      return {1.0 * ((v & FI16_565_RED_MASK) >> FI16_565_RED_SHIFT),
              1.0 * ((v & FI16_565_GREEN_MASK) >> FI16_565_GREEN_SHIFT),
              1.0 * ((v & FI16_565_BLUE_MASK) >> FI16_565_BLUE_SHIFT), 255};
    }
    case 24:
    case 32: {
      const BYTE* p = row + (FreeImage_GetBPP(b) / 8) * x;
      // The FI_RGBA offsets give FreeImage's byte order; 24-bit pictures have no alpha, so 255
      // stands for opaque.
      return {1.0 * p[FI_RGBA_RED], 1.0 * p[FI_RGBA_GREEN], 1.0 * p[FI_RGBA_BLUE],
              FreeImage_GetBPP(b) == 32 ? 1.0 * p[FI_RGBA_ALPHA] : 255};
    }
    default:
      ADD_FAILURE() << "unexpected source depth in the test";
      return {};
  }
}

// Counts the pixels that differ by more than tolerance (relative to the value for
// floats), and reports the first one.
int CountDifferences(FIBITMAP* source, const Decoded& d, double relative_tolerance) {
  int differences = 0;
  for (int y = 0; y < d.height; ++y) {
    for (int x = 0; x < d.width; ++x) {
      const auto want = SourcePixel(source, x, y);
      const auto got = DecodedPixel(d, x, y);
      for (int c = 0; c < 4; ++c) {
        // The allowed difference scales with the wanted value. Tolerance 0 requires an exact
        // match. With 1/65536 and a wanted 1.0, any difference above about 0.0000153 counts. A
        // wanted 0 admits no difference at any tolerance.
        if (std::fabs(want[c] - got[c]) > relative_tolerance * std::fabs(want[c])) {
          if (differences == 0) {
            ADD_FAILURE() << "first difference at x=" << x << " y=" << y << " channel " << c << ": want "
                          << want[c] << ", got " << got[c];
          }
          ++differences;
          // A pixel is counted once, however many of its channels differ.
          break;
        }
      }
    }
  }
  return differences;
}

class JxrWriter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Bitmap photo(FreeImage_Load(FIF_JPEG, PICTAVON_FIXTURES "/jpeg/subsampling-420.jpg", JPEG_ACCURATE));
    ASSERT_TRUE(photo);
    // Bilinear rescaling to 37 x 23 gives a 24-bit colour picture, as the next assertion checks.
    colour_ = FreeImage_Rescale(photo.get(), kWidth, kHeight, FILTER_BILINEAR);
    ASSERT_NE(colour_, nullptr);
    ASSERT_EQ(FreeImage_GetBPP(colour_), 24u);
  }
  static void TearDownTestSuite() {
    // Frees the shared picture made in SetUpTestSuite.
    FreeImage_Unload(colour_);
    colour_ = nullptr;
  }
  static FIBITMAP* colour_;  // 24-bit, 37x23, from a real photo
};

// Static member definition; the pointer is null until SetUpTestSuite runs.
FIBITMAP* JxrWriter::colour_ = nullptr;

// A 32-bit picture whose alpha varies across the picture, so a lost, flipped or
// quantised alpha plane shows.
Bitmap WithVaryingAlpha(FIBITMAP* colour) {
  Bitmap b(FreeImage_ConvertTo32Bits(colour));
  for (unsigned y = 0; y < FreeImage_GetHeight(b.get()); ++y) {
    BYTE* row = FreeImage_GetScanLine(b.get(), static_cast<int>(y));
    // Alpha is 7x + 11y kept to its low byte: at x = 36, y = 22 that is 252 + 242 = 494, stored as
    // 238.
    for (unsigned x = 0; x < FreeImage_GetWidth(b.get()); ++x) row[4 * x + FI_RGBA_ALPHA] = static_cast<BYTE>(x * 7 + y * 11);
  }
  return b;
}

// A 1-bit picture whose palette lists white first: it must still look the same.
Bitmap MinIsWhite(FIBITMAP* colour) {
  // Swapping the two palette entries and then inverting every bit keeps each pixel's colour, while
  // index 0 now means white.
  Bitmap b(FreeImage_Threshold(colour, 128));
  RGBQUAD* palette = FreeImage_GetPalette(b.get());
  std::swap(palette[0], palette[1]);
  FreeImage_Invert(b.get());
  return b;
}

// make builds the source from colour_, format is the GUID the encoded file must declare, and
// tolerance goes to CountDifferences.
struct DepthCase {
  const char* name;
  std::function<Bitmap(FIBITMAP*)> make;
  const GUID* format;
  double tolerance;
};

TEST_F(JxrWriter, EveryCatalogueDepthComesBackPixelForPixel) {
  // A colour palette is expected back as 24-bit BGR, not as a palette; the other rows keep their
  // own depth.
  const DepthCase cases[] = {
      {"1-bit", [](FIBITMAP* c) { return Bitmap(FreeImage_Threshold(c, 128)); }, &GUID_PKPixelFormatBlackWhite, 0},
      {"1-bit min-is-white", MinIsWhite, &GUID_PKPixelFormatBlackWhite, 0},
      {"8-bit grey", [](FIBITMAP* c) { return Bitmap(FreeImage_ConvertTo8Bits(c)); }, &GUID_PKPixelFormat8bppGray, 0},
      {"8-bit colour palette", [](FIBITMAP* c) { return Bitmap(FreeImage_ColorQuantize(c, FIQ_WUQUANT)); },
       &GUID_PKPixelFormat24bppBGR, 0},
      {"16-bit 565", [](FIBITMAP* c) { return Bitmap(FreeImage_ConvertTo16Bits565(c)); },
       &GUID_PKPixelFormat16bppRGB565, 0},
      {"24-bit", [](FIBITMAP* c) { return Bitmap(FreeImage_Clone(c)); }, &GUID_PKPixelFormat24bppBGR, 0},
      {"32-bit", WithVaryingAlpha, &GUID_PKPixelFormat32bppBGRA, 0},
      {"48-bit", [](FIBITMAP* c) { return Bitmap(FreeImage_ConvertToRGB16(c)); }, &GUID_PKPixelFormat48bppRGB, 0},
      // Floats keep 16 of their 23 mantissa bits.
      {"96-bit", [](FIBITMAP* c) { return Bitmap(FreeImage_ConvertToRGBF(c)); }, &GUID_PKPixelFormat128bppRGBFloat,
       1.0 / (1 << 16)},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap source = c.make(colour_);
    ASSERT_TRUE(source);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(EncodeJxr(source.get(), bytes, &error)) << error;
    // A successful encode must also leave the error text empty.
    EXPECT_TRUE(error.empty()) << error;
    const Decoded d = DecodeWithJxrlib(bytes);
    ASSERT_TRUE(d.ok) << d.failure;
    // EXPECT rather than ASSERT, so a wrong format is reported and the pixels are still compared.
    EXPECT_TRUE(Same(d.format, *c.format));
    ASSERT_EQ(d.width, kWidth);
    ASSERT_EQ(d.height, kHeight);
    EXPECT_EQ(CountDifferences(source.get(), d, c.tolerance), 0);
  }
}

TEST_F(JxrWriter, TheBitmapIsLeftUnchanged) {
  // Compared afterwards with colour_, of which this is a clone, row by row over 37 pixels of 3
  // bytes.
  Bitmap source(FreeImage_Clone(colour_));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(EncodeJxr(source.get(), bytes, nullptr));
  for (int y = 0; y < kHeight; ++y) {
    ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(source.get(), y), FreeImage_GetScanLine(colour_, y), kWidth * 3), 0);
  }
}

// The reference decoder tool reads the files back on its own: colours in the right
// channels, the top row on top, black stays black.
TEST_F(JxrWriter, TheReferenceDecoderSeesTheSamePicture) {
  struct ToolCase {
    const char* name;
    std::function<Bitmap(FIBITMAP*)> make;
  };
  const ToolCase cases[] = {
      {"24-bit", [](FIBITMAP* c) { return Bitmap(FreeImage_Clone(c)); }},
      {"8-bit grey", [](FIBITMAP* c) { return Bitmap(FreeImage_ConvertTo8Bits(c)); }},
      {"1-bit", [](FIBITMAP* c) { return Bitmap(FreeImage_Threshold(c, 128)); }},
      {"1-bit min-is-white", MinIsWhite},
  };
  // Both file names are reused for every case in this one directory.
  test::TempDir dir;
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap source = c.make(colour_);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeJxr(source.get(), bytes, nullptr));
    const std::string jxr = dir.path() + "picture.jxr";
    const std::string tif = dir.path() + "picture.tif";
    test::WriteFile(jxr, std::string(bytes.begin(), bytes.end()));
    // Removes the previous case's output, so a tool run that writes nothing can't leave an old
    // TIFF to be loaded.
    std::remove(tif.c_str());
    // The tool writes the file's own pixel format, converting only what TIFF lacks.
    const std::string command = "JxrDecApp -i '" + jxr + "' -o '" + tif + "' >/dev/null 2>&1";
    // The tool's output is discarded; only a zero exit status is accepted.
    ASSERT_EQ(std::system(command.c_str()), 0);
    Bitmap decoded(FreeImage_Load(FIF_TIFF, tif.c_str()));
    ASSERT_TRUE(decoded);
    // Both sides go to 24 bits, so the 1-bit and grey cases compare as colour rows, byte for byte.
    Bitmap as_colour(FreeImage_ConvertTo24Bits(decoded.get()));
    Bitmap source_colour(FreeImage_ConvertTo24Bits(source.get()));
    ASSERT_EQ(FreeImage_GetWidth(as_colour.get()), static_cast<unsigned>(kWidth));
    ASSERT_EQ(FreeImage_GetHeight(as_colour.get()), static_cast<unsigned>(kHeight));
    int differences = 0;
    for (int y = 0; y < kHeight; ++y) {
      // Adds one for each row whose 111 bytes differ anywhere.
      differences += std::memcmp(FreeImage_GetScanLine(as_colour.get(), y),
                                 FreeImage_GetScanLine(source_colour.get(), y), kWidth * 3) != 0;
    }
    EXPECT_EQ(differences, 0) << "rows that differ";
  }
}

TEST_F(JxrWriter, TinyAndThinPicturesEncode) {
  // Single pixels, a one-pixel column, a one-pixel row and one 16 x 16 square.
  const std::array<std::array<int, 2>, 4> sizes = {{{1, 1}, {1, 17}, {33, 1}, {16, 16}}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
    Bitmap source(FreeImage_Rescale(colour_, size[0], size[1], FILTER_BOX));
    ASSERT_TRUE(source);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(EncodeJxr(source.get(), bytes, &error)) << error;
    const Decoded d = DecodeWithJxrlib(bytes);
    ASSERT_TRUE(d.ok) << d.failure;
    ASSERT_EQ(d.width, size[0]);
    ASSERT_EQ(d.height, size[1]);
    // Tolerance 0: even at these sizes every channel must match exactly.
    EXPECT_EQ(CountDifferences(source.get(), d, 0), 0);
  }
}

// A flat picture (a white page, a solid colour) holds the same value in every pixel,
// which the transform piles up into one large coefficient per block; the encoder must
// take it at every depth, up to the largest float.
TEST_F(JxrWriter, FlatPicturesEncodeAtEveryDepth) {
  struct Flat {
    const char* name;
    float red, green, blue;
  };
  // "bright" and "largest float" lie outside 0..1 and so only reach the float depth below.
  const Flat colours[] = {{"white", 1, 1, 1},     {"grey", 0.5f, 0.5f, 0.5f}, {"red", 1, 0, 0},
                          {"black", 0, 0, 0},     {"bright", 255, 255, 255},  {"largest float", 3e38f, 3e38f, 3e38f}};
  // Large enough for many macroblocks: at 37 x 23 nothing piles up.
  constexpr int kSide = 256;
  for (const Flat& colour : colours) {
    Bitmap floats(FreeImage_AllocateT(FIT_RGBF, kSide, kSide));
    ASSERT_TRUE(floats);
    for (int y = 0; y < kSide; ++y) {
      auto* row = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(floats.get(), y));
      for (int x = 0; x < kSide; ++x) row[x] = FIRGBF{colour.red, colour.green, colour.blue};
    }
    std::vector<std::pair<std::string, Bitmap>> depths;
    depths.emplace_back("96-bit", Bitmap(FreeImage_Clone(floats.get())));
    // Only values in 0..1 map onto byte levels, so 24- and 48-bit pictures are built only for
    // those colours.
    if (colour.red <= 1) {
      Bitmap bytes(FreeImage_Allocate(kSide, kSide, 24));
      // Truncates: grey 0.5 gives 127.5, stored as 127.
      const auto level = [](float v) { return static_cast<BYTE>(v * 255); };
      // RGBQUAD lists blue first, then green, then red.
      RGBQUAD fill{level(colour.blue), level(colour.green), level(colour.red), 0};
      ASSERT_TRUE(FreeImage_FillBackground(bytes.get(), &fill, 0));
      // The 48-bit picture is converted from the bytes before they are moved into the list on the
      // next line.
      depths.emplace_back("48-bit", Bitmap(FreeImage_ConvertToRGB16(bytes.get())));
      depths.emplace_back("24-bit", std::move(bytes));
    }
    for (const auto& [depth, source] : depths) {
      SCOPED_TRACE(std::string(colour.name) + " " + depth);
      ASSERT_TRUE(source);
      std::vector<uint8_t> bytes;
      std::string error;
      ASSERT_TRUE(EncodeJxr(source.get(), bytes, &error)) << error;
      const Decoded d = DecodeWithJxrlib(bytes);
      ASSERT_TRUE(d.ok) << d.failure;
      // For byte and 16-bit values the relative tolerance is under one step: 255 / 65536 is below
      // 1, so they must match exactly.
      EXPECT_EQ(CountDifferences(source.get(), d, 1.0 / (1 << 16)), 0);
    }
  }
}

// With more mantissa bits a flat white float picture makes jxrlib assert, which used to
// end the process and the rest of a batch with it: the call fails with the assertion's
// text, and the writer goes on encoding.
TEST_F(JxrWriter, AnAssertionOfTheEncoderFailsTheCallNotTheProcess) {
  constexpr int kSide = 256;
  Bitmap white(FreeImage_AllocateT(FIT_RGBF, kSide, kSide));
  ASSERT_TRUE(white);
  for (int y = 0; y < kSide; ++y) {
    auto* row = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(white.get(), y));
    for (int x = 0; x < kSide; ++x) row[x] = FIRGBF{1, 1, 1};
  }
  std::vector<uint8_t> bytes;
  std::string error;
  // The fourth argument asks for 23 mantissa bits instead of the 16 the writer otherwise keeps.
  EXPECT_FALSE(EncodeJxr(white.get(), bytes, &error, 23));
  // A failed call leaves the output empty.
  EXPECT_TRUE(bytes.empty());
  EXPECT_NE(error.find("the encoder gave up on the picture: assertion failed"), std::string::npos) << error;
  // The failed condition's own text is carried into the error message.
  EXPECT_NE(error.find("iFixed < 30"), std::string::npos) << error;
  // The same picture encodes at the default setting right after the failure, in the same process.
  EXPECT_TRUE(EncodeJxr(white.get(), bytes, &error)) << error;
  EXPECT_FALSE(bytes.empty());
}

TEST_F(JxrWriter, RefusesWhatItCannotEncodeWithAReason) {
  // Prefilled, so the check below shows a refusal clears the output.
  std::vector<uint8_t> bytes = {1, 2, 3};
  std::string error;
  EXPECT_FALSE(EncodeJxr(nullptr, bytes, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(bytes.empty());
  // A null error pointer is allowed; the call still just fails.
  EXPECT_FALSE(EncodeJxr(nullptr, bytes, nullptr));

  struct Unsupported {
    const char* name;
    Bitmap bitmap;
  };
  // Each of these bitmaps loads correctly but is refused by the writer: 4 bits, 16-bit grey, and a
  // bitmap with a header and no pixels.
  Unsupported cases[] = {
      {"4-bit", Bitmap(FreeImage_ConvertTo4Bits(colour_))},
      {"16-bit grey", Bitmap(FreeImage_ConvertToUINT16(colour_))},
      {"header only",
       Bitmap(FreeImage_Load(FIF_JPEG, PICTAVON_FIXTURES "/jpeg/subsampling-420.jpg", FIF_LOAD_NOPIXELS))},
  };
  for (Unsupported& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.bitmap);
    // Refilled before each case, so each case's refusal must clear the output again.
    bytes = {1, 2, 3};
    error.clear();
    EXPECT_FALSE(EncodeJxr(c.bitmap.get(), bytes, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(bytes.empty());
  }
}

}  // namespace
}  // namespace pictavon
