#include "engine/jxr_writer.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/icc_profile.h"
#include "engine/icc_profile_embed.h"
#include "engine/jxrlib.h"
#include "engine/library_messages.h"
#include "platform/assertion_trap.h"

namespace pictavon {
namespace {

// FreeImage keeps colour pixels in B, G, R order on little-endian machines and in
// R, G, B order elsewhere; the pixel format told to the encoder follows the memory.
constexpr bool kBgrMemory = FI_RGBA_RED == 2;

// ---------------------------------------------------------------------------
// A growable in-memory output for the encoder. jxrlib's own memory stream has a
// fixed capacity, which would have to be guessed before encoding.

struct MemorySink {
  WMPStream stream{};
  std::vector<uint8_t> bytes;
  size_t position = 0;
  bool out_of_memory = false;
};

MemorySink* SinkOf(WMPStream* stream) { return static_cast<MemorySink*>(stream->state.pvObj); }

ERR SinkWrite(WMPStream* stream, const void* data, size_t count) {
  MemorySink* sink = SinkOf(stream);
  if (count == 0) return WMP_errSuccess;
  if (sink->position + count < sink->position) return WMP_errBufferOverflow;
  const size_t end = sink->position + count;
  if (end > sink->bytes.size()) {
    try {
      sink->bytes.resize(end);
    } catch (const std::bad_alloc&) {
      sink->out_of_memory = true;
      return WMP_errOutOfMemory;
    }
  }
  std::memcpy(sink->bytes.data() + sink->position, data, count);
  sink->position = end;
  return WMP_errSuccess;
}

ERR SinkRead(WMPStream* stream, void* data, size_t count) {
  MemorySink* sink = SinkOf(stream);
  if (sink->position > sink->bytes.size() || sink->bytes.size() - sink->position < count) {
    return WMP_errFileIO;
  }
  if (count != 0) std::memcpy(data, sink->bytes.data() + sink->position, count);
  sink->position += count;
  return WMP_errSuccess;
}

// Seeking past the end is allowed; a later write fills the gap with zeros.
ERR SinkSetPos(WMPStream* stream, size_t position) {
  SinkOf(stream)->position = position;
  return WMP_errSuccess;
}

ERR SinkGetPos(WMPStream* stream, size_t* position) {
  *position = SinkOf(stream)->position;
  return WMP_errSuccess;
}

Bool SinkEos(WMPStream* stream) {
  const MemorySink* sink = SinkOf(stream);
  return sink->position >= sink->bytes.size() ? TRUE : FALSE;
}

// The encoder closes its stream when it is released; the sink itself belongs to
// EncodeJxr, so closing only lets go of the pointer.
ERR SinkClose(WMPStream** stream) {
  if (stream != nullptr) *stream = nullptr;
  return WMP_errSuccess;
}

void InitialiseSink(MemorySink& sink) {
  sink.stream.state.pvObj = &sink;
  sink.stream.fMem = FALSE;
  sink.stream.Close = SinkClose;
  sink.stream.EOS = SinkEos;
  sink.stream.Read = SinkRead;
  sink.stream.Write = SinkWrite;
  sink.stream.SetPos = SinkSetPos;
  sink.stream.GetPos = SinkGetPos;
}

struct EncoderDeleter {
  void operator()(PKImageEncode* encoder) const {
    if (encoder != nullptr) encoder->Release(&encoder);
  }
};
using Encoder = std::unique_ptr<PKImageEncode, EncoderDeleter>;

// ---------------------------------------------------------------------------
// Pixel preparation: every depth is copied into a top-down buffer in the layout of
// the chosen pixel format (FreeImage keeps its rows bottom-up).

struct Prepared {
  const GUID* format = nullptr;
  bool y_only = false;
  bool has_alpha = false;
  bool is_float = false;
  uint32_t stride = 0;
  std::vector<uint8_t> pixels;
};

int Luminance(const RGBQUAD& c) { return 299 * c.rgbRed + 587 * c.rgbGreen + 114 * c.rgbBlue; }

// Copies the rows as they are, top row first.
void CopyRowsTopDown(FIBITMAP* bitmap, uint32_t row_bytes, Prepared& p) {
  const unsigned height = FreeImage_GetHeight(bitmap);
  p.stride = row_bytes;
  p.pixels.assign(static_cast<size_t>(row_bytes) * height, 0);
  for (unsigned y = 0; y < height; ++y) {
    std::memcpy(p.pixels.data() + static_cast<size_t>(y) * row_bytes,
                FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y)), row_bytes);
  }
}

bool PrepareBlackWhite(FIBITMAP* bitmap, Prepared& p) {
  const unsigned width = FreeImage_GetWidth(bitmap);
  const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
  // The format stores 0 as black. A palette whose first entry is the lighter one
  // (min-is-white pictures) is stored with its bits inverted.
  const bool invert = palette != nullptr && Luminance(palette[0]) > Luminance(palette[1]);
  p.format = &GUID_PKPixelFormatBlackWhite;
  p.y_only = true;
  CopyRowsTopDown(bitmap, (width + 7) / 8, p);
  if (invert) {
    for (uint8_t& byte : p.pixels) byte = static_cast<uint8_t>(~byte);
  }
  return true;
}

bool IsGreyPalette(const RGBQUAD* palette, unsigned colours) {
  for (unsigned i = 0; i < colours; ++i) {
    if (palette[i].rgbRed != palette[i].rgbGreen || palette[i].rgbRed != palette[i].rgbBlue) return false;
  }
  return true;
}

bool PrepareEightBit(FIBITMAP* bitmap, Prepared& p) {
  const unsigned width = FreeImage_GetWidth(bitmap);
  const unsigned height = FreeImage_GetHeight(bitmap);
  const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
  const unsigned colours = FreeImage_GetColorsUsed(bitmap);
  if (palette == nullptr || colours == 0) return false;
  const bool grey = IsGreyPalette(palette, colours);
  // Indexes go through the palette, so an inverted or partial grey ramp keeps its
  // look; a coloured palette keeps its colours as 24-bit pixels.
  const unsigned channels = grey ? 1 : 3;
  p.format = grey ? &GUID_PKPixelFormat8bppGray : (kBgrMemory ? &GUID_PKPixelFormat24bppBGR : &GUID_PKPixelFormat24bppRGB);
  p.y_only = grey;
  p.stride = width * channels;
  p.pixels.assign(static_cast<size_t>(p.stride) * height, 0);
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* src = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));
    uint8_t* dst = p.pixels.data() + static_cast<size_t>(y) * p.stride;
    for (unsigned x = 0; x < width; ++x) {
      const RGBQUAD& c = palette[src[x] < colours ? src[x] : 0];
      if (grey) {
        dst[x] = c.rgbRed;
      } else {
        dst[3 * x + FI_RGBA_RED] = c.rgbRed;
        dst[3 * x + FI_RGBA_GREEN] = c.rgbGreen;
        dst[3 * x + FI_RGBA_BLUE] = c.rgbBlue;
      }
    }
  }
  return true;
}

bool PrepareSixteenBit(FIBITMAP* bitmap, Prepared& p) {
  const unsigned red = FreeImage_GetRedMask(bitmap);
  const unsigned green = FreeImage_GetGreenMask(bitmap);
  const unsigned blue = FreeImage_GetBlueMask(bitmap);
  if (red == FI16_565_RED_MASK && green == FI16_565_GREEN_MASK && blue == FI16_565_BLUE_MASK) {
    p.format = &GUID_PKPixelFormat16bppRGB565;
  } else if (red == FI16_555_RED_MASK && green == FI16_555_GREEN_MASK && blue == FI16_555_BLUE_MASK) {
    p.format = &GUID_PKPixelFormat16bppRGB555;
  } else {
    return false;
  }
  CopyRowsTopDown(bitmap, FreeImage_GetWidth(bitmap) * 2, p);
  return true;
}

bool PrepareFloat(FIBITMAP* bitmap, Prepared& p) {
  // The format has no three-channel float layout the encoder takes, so each pixel
  // gets a fourth, ignored float.
  const unsigned width = FreeImage_GetWidth(bitmap);
  const unsigned height = FreeImage_GetHeight(bitmap);
  p.format = &GUID_PKPixelFormat128bppRGBFloat;
  p.is_float = true;
  p.stride = width * 16;
  p.pixels.assign(static_cast<size_t>(p.stride) * height, 0);
  for (unsigned y = 0; y < height; ++y) {
    const auto* src = reinterpret_cast<const FIRGBF*>(FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y)));
    uint8_t* dst = p.pixels.data() + static_cast<size_t>(y) * p.stride;
    for (unsigned x = 0; x < width; ++x) {
      const float rgb[4] = {src[x].red, src[x].green, src[x].blue, 0.0f};
      std::memcpy(dst + 16 * x, rgb, sizeof rgb);
    }
  }
  return true;
}

// Fills p for the bitmap's type and depth; false when the format cannot hold it.
bool Prepare(FIBITMAP* bitmap, Prepared& p, std::string& why) {
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
  const unsigned bpp = FreeImage_GetBPP(bitmap);
  const unsigned width = FreeImage_GetWidth(bitmap);
  if (type == FIT_BITMAP) {
    switch (bpp) {
      case 1:
        return PrepareBlackWhite(bitmap, p);
      case 8:
        if (PrepareEightBit(bitmap, p)) return true;
        why = "8-bit picture without a palette";
        return false;
      case 16:
        if (PrepareSixteenBit(bitmap, p)) return true;
        why = "16-bit picture that is neither RGB 565 nor RGB 555";
        return false;
      case 24:
        p.format = kBgrMemory ? &GUID_PKPixelFormat24bppBGR : &GUID_PKPixelFormat24bppRGB;
        CopyRowsTopDown(bitmap, width * 3, p);
        return true;
      case 32:
        p.format = kBgrMemory ? &GUID_PKPixelFormat32bppBGRA : &GUID_PKPixelFormat32bppRGBA;
        p.has_alpha = true;
        CopyRowsTopDown(bitmap, width * 4, p);
        return true;
      default:
        why = std::to_string(bpp) + "-bit pictures are not supported";
        return false;
    }
  }
  if (type == FIT_RGB16) {
    // FIRGB16 is red, green, blue in every byte order.
    p.format = &GUID_PKPixelFormat48bppRGB;
    CopyRowsTopDown(bitmap, width * 6, p);
    return true;
  }
  if (type == FIT_RGBF) return PrepareFloat(bitmap, p);
  why = "this picture type (FreeImage type " + std::to_string(static_cast<int>(type)) + ") is not supported";
  return false;
}

// Encoder settings for the highest quality: quantiser 1 everywhere (lossless for
// integer samples), 4:4:4 colour, one overlap level, sequential spatial order.
CWMIStrCodecParam LosslessParameters(const Prepared& p, int float_mantissa_bits) {
  CWMIStrCodecParam params;
  std::memset(&params, 0, sizeof params);
  params.cfColorFormat = p.y_only ? Y_ONLY : YUV_444;
  params.bdBitDepth = BD_LONG;
  params.bfBitstreamFormat = SPATIAL;
  params.bProgressiveMode = FALSE;
  params.olOverlap = OL_ONE;
  params.sbSubband = SB_ALL;
  params.uAlphaMode = p.has_alpha ? 2 : 0;  // 2: alpha as its own plane
  params.uiDefaultQPIndex = 1;
  params.uiDefaultQPIndexAlpha = 1;
  if (p.is_float) {
    // Floats become integers of 8 exponent and 16 mantissa bits, with the exponent
    // kept as IEEE biases it, so no normal value in [2^-125, 2^127] falls into the
    // denormal range. The integers stay below 2^24, whatever the exponent; the
    // transform grows a flat area's low-pass coefficient about 32 times, and the
    // encoder asserts (ending the process) once a coefficient needs 30 bits. With 20
    // or more mantissa bits a plain white picture already got there. 16 bits are
    // twice the precision of a 16-bit sample.
    params.nLenMantissaOrShift = static_cast<U8>(float_mantissa_bits);
    params.nExpBias = static_cast<I8>(-1);  // the encoder adds 128 twice: -1 means a bias of 127
  }
  return params;
}

std::string ErrorText(ERR code) {
  switch (code) {
    case WMP_errOutOfMemory:
      return "out of memory";
    case WMP_errFileIO:
      return "stream error";
    case WMP_errBufferOverflow:
      return "buffer overflow";
    case WMP_errInvalidParameter:
    case WMP_errInvalidArgument:
      return "invalid argument";
    case WMP_errUnsupportedFormat:
      return "unsupported pixel format";
    default:
      return "error " + std::to_string(static_cast<long>(code));
  }
}

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = "JPEG XR: " + text;
  return false;
}

}  // namespace

bool EncodeJxr(FIBITMAP* bitmap, std::vector<uint8_t>& out, std::string* error, int float_mantissa_bits) {
  out.clear();
  if (error != nullptr) error->clear();
  if (bitmap == nullptr) return Fail(error, "no picture to encode");
  if (!FreeImage_HasPixels(bitmap)) return Fail(error, "the picture has no pixels");
  const unsigned width = FreeImage_GetWidth(bitmap);
  const unsigned height = FreeImage_GetHeight(bitmap);
  if (width == 0 || height == 0) return Fail(error, "the picture is empty");

  Prepared prepared;
  std::string why;
  try {
    if (!Prepare(bitmap, prepared, why)) return Fail(error, why);
  } catch (const std::bad_alloc&) {
    return Fail(error, "out of memory");
  }

  MemorySink sink;
  InitialiseSink(sink);

  PKImageEncode* raw = nullptr;
  ERR code = PKImageEncode_Create_WMP(&raw);
  Encoder encoder(raw);
  if (code < 0 || !encoder) return Fail(error, "cannot create the encoder: " + ErrorText(code));
  // Release closes the stream, so the encoder has one from the start.
  encoder->pStream = &sink.stream;

  CWMIStrCodecParam params = LosslessParameters(prepared, float_mantissa_bits);
  code = encoder->Initialize(encoder.get(), &sink.stream, &params, sizeof params);
  if (code < 0) return Fail(error, "cannot set up the encoder: " + ErrorText(code));
  encoder->WMP.wmiSCP_Alpha.uiDefaultQPIndex = 1;

  code = encoder->SetPixelFormat(encoder.get(), *prepared.format);
  if (code >= 0) code = encoder->SetSize(encoder.get(), static_cast<I32>(width), static_cast<I32>(height));
  if (code >= 0) {
    // Resolution in dots per inch, from FreeImage's dots per metre; 96 when unset.
    const unsigned dpm_x = FreeImage_GetDotsPerMeterX(bitmap);
    const unsigned dpm_y = FreeImage_GetDotsPerMeterY(bitmap);
    const Float dpi_x = dpm_x != 0 ? static_cast<Float>(dpm_x) * 0.0254f : 96.0f;
    const Float dpi_y = dpm_y != 0 ? static_cast<Float>(dpm_y) * 0.0254f : 96.0f;
    code = encoder->SetResolution(encoder.get(), dpi_x, dpi_y);
  }
  if (code < 0) return Fail(error, "cannot describe the picture: " + ErrorText(code));

  // The colour profile goes into the file's header, when it describes the channels
  // written: grey ones for a grey picture, RGB ones otherwise.
  if (const std::span<const uint8_t> profile = IccProfileOf(bitmap); !profile.empty()) {
    const std::string space = IccColourSpace(profile.data(), profile.size());
    if (space == (prepared.y_only ? "GRAY" : "RGB ")) {
      code = encoder->SetColorContext(encoder.get(), profile.data(), static_cast<U32>(profile.size()));
      if (code < 0) return Fail(error, "cannot add the colour profile: " + ErrorText(code));
    } else {
      ReportLibraryMessage("Colour profile left out of the jxr output: a colour profile of the colour space \"" +
                           space + "\" does not describe " + (prepared.y_only ? "grey" : "RGB") + " pixels");
    }
  }

  // jxrlib asserts on some pictures it cannot code; that fails this file, not the run.
  struct WriteCall {
    PKImageEncode* encoder;
    U32 lines;
    U8* pixels;
    U32 stride;
    ERR code;
  } call{encoder.get(), height, prepared.pixels.data(), prepared.stride, WMP_errSuccess};
  std::string assertion;
  const auto write_pixels = [](void* context) {
    auto* c = static_cast<WriteCall*>(context);
    c->code = c->encoder->WritePixels(c->encoder, c->lines, c->pixels, c->stride);
  };
  if (!RunTrappingAssertions(write_pixels, &call, &assertion)) {
    // The encoder stopped in the middle of its work; releasing it could touch state
    // it left half made, so it is abandoned.
    (void)encoder.release();
    return Fail(error, "the encoder gave up on the picture: " + assertion);
  }
  code = call.code;
  if (sink.out_of_memory) return Fail(error, "out of memory");
  if (code < 0) return Fail(error, "encoding failed: " + ErrorText(code));
  encoder.reset();

  if (sink.bytes.empty()) return Fail(error, "the encoder wrote nothing");
  out = std::move(sink.bytes);
  return true;
}

}  // namespace pictavon
