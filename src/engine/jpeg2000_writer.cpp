#include "engine/jpeg2000_writer.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "engine/icc_profile_embed.h"
#include "engine/library_messages.h"

namespace pictavon {

namespace {

// FreeImage's writers ask for six resolutions: five decomposition levels.
constexpr unsigned kMaxLevels = 5;
// The compression ratio of FreeImage's writers for flags 0.
constexpr float kFreeImageRate = 16;

struct CodecDeleter {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecDeleter>;

struct ImageDeleter {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using Image = std::unique_ptr<opj_image_t, ImageDeleter>;

struct StreamDeleter {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
using Stream = std::unique_ptr<opj_stream_t, StreamDeleter>;

// The growing file: OpenJPEG writes at a position, and the JP2 writer seeks back to
// fill in the length of the codestream box.
struct MemoryFile {
  std::vector<uint8_t>* out = nullptr;
  size_t position = 0;
};

OPJ_SIZE_T WriteToMemory(void* buffer, OPJ_SIZE_T length, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  try {
    if (file->out->size() < file->position + length) file->out->resize(file->position + length);
  } catch (const std::bad_alloc&) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
  std::memcpy(file->out->data() + file->position, buffer, length);
  file->position += length;
  return length;
}

OPJ_OFF_T SkipInMemory(OPJ_OFF_T offset, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  if (offset < 0 && static_cast<size_t>(-offset) > file->position) return -1;
  file->position = static_cast<size_t>(static_cast<OPJ_OFF_T>(file->position) + offset);
  return offset;
}

OPJ_BOOL SeekInMemory(OPJ_OFF_T offset, void* user) {
  if (offset < 0) return OPJ_FALSE;
  static_cast<MemoryFile*>(user)->position = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

// Keeps OpenJPEG's first error message for the reason of a failure.
void KeepError(const char* message, void* user) {
  auto* text = static_cast<std::string*>(user);
  if (text->empty() && message != nullptr) {
    *text = message;
    while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
  }
}
// OpenJPEG's warnings do not stop the encoder; they become debug lines.
void ReportWarning(const char* message, void*) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  ReportLibraryMessage("OpenJPEG warning: " + text);
}
void Quiet(const char*, void*) {}

struct Layout {
  unsigned components = 0;
  unsigned precision = 8;
  bool rgb16 = false;
};

bool ChooseLayout(FIBITMAP* bitmap, Layout& layout, std::string& why) {
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
  const unsigned bpp = FreeImage_GetBPP(bitmap);
  if (type == FIT_RGB16) {
    layout = {3, 16, true};
    return true;
  }
  if (type == FIT_BITMAP && bpp == 8 && FreeImage_GetColorType(bitmap) == FIC_MINISBLACK) {
    layout = {1, 8, false};
    return true;
  }
  if (type == FIT_BITMAP && (bpp == 24 || bpp == 32)) {
    layout = {bpp / 8, 8, false};
    return true;
  }
  why = "JPEG 2000 takes 8-bit grey, 24-bit, 32-bit and 48-bit pictures, not this " + std::to_string(bpp) +
        "-bit one";
  return false;
}

// Copies the pixels into the image's components, top row first (FreeImage keeps the
// bottom row first), in the order red, green, blue, alpha.
void CopyPixels(FIBITMAP* bitmap, const Layout& layout, opj_image_t* image) {
  const unsigned width = FreeImage_GetWidth(bitmap);
  const unsigned height = FreeImage_GetHeight(bitmap);
  static constexpr unsigned kByteOrder[] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE, FI_RGBA_ALPHA};
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));
    const size_t at = static_cast<size_t>(y) * width;
    if (layout.rgb16) {
      const auto* pixels = reinterpret_cast<const FIRGB16*>(row);
      for (unsigned x = 0; x < width; ++x) {
        image->comps[0].data[at + x] = pixels[x].red;
        image->comps[1].data[at + x] = pixels[x].green;
        image->comps[2].data[at + x] = pixels[x].blue;
      }
    } else if (layout.components == 1) {
      for (unsigned x = 0; x < width; ++x) image->comps[0].data[at + x] = row[x];
    } else {
      for (unsigned x = 0; x < width; ++x) {
        const BYTE* pixel = row + static_cast<size_t>(x) * layout.components;
        for (unsigned c = 0; c < layout.components; ++c) image->comps[c].data[at + x] = pixel[kByteOrder[c]];
      }
    }
  }
}

}  // namespace

unsigned Jpeg2000Levels(unsigned width, unsigned height) {
  unsigned side = std::min(width, height);
  unsigned levels = 0;
  while (levels < kMaxLevels && side >= 2) {
    side /= 2;
    ++levels;
  }
  return levels;
}

bool EncodeJpeg2000(FIBITMAP* bitmap, Jpeg2000Kind kind, std::vector<uint8_t>& out, std::string* why) {
  out.clear();
  std::string reason;
  const auto fail = [&](const std::string& text) {
    out.clear();
    if (why != nullptr) *why = reason.empty() ? text : text + ": " + reason;
    return false;
  };
  if (bitmap == nullptr || !FreeImage_HasPixels(bitmap)) return fail("no picture");
  Layout layout;
  if (!ChooseLayout(bitmap, layout, reason)) {
    if (why != nullptr) *why = reason;
    return false;
  }
  const unsigned width = FreeImage_GetWidth(bitmap);
  const unsigned height = FreeImage_GetHeight(bitmap);
  if (width == 0 || height == 0) return fail("the picture is empty");

  opj_image_cmptparm_t parts[4];
  std::memset(parts, 0, sizeof parts);
  for (unsigned c = 0; c < layout.components; ++c) {
    parts[c].dx = 1;
    parts[c].dy = 1;
    parts[c].w = width;
    parts[c].h = height;
    parts[c].prec = layout.precision;
    parts[c].sgnd = 0;
  }
  const OPJ_COLOR_SPACE colour_space = layout.components == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB;
  const Image image(opj_image_create(layout.components, parts, colour_space));
  if (!image) return fail("OpenJPEG could not hold the picture");
  image->x0 = 0;
  image->y0 = 0;
  image->x1 = width;
  image->y1 = height;
  CopyPixels(bitmap, layout, image.get());

  // FreeImage's settings for flags 0: one layer at a 16:1 rate, the library's defaults
  // otherwise (reversible 5-3 wavelet, no quantisation), and the colour transform for
  // three components.
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = kFreeImageRate;
  parameters.cp_disto_alloc = 1;
  parameters.tcp_mct = layout.components == 3 ? 1 : 0;
  parameters.numresolution = static_cast<int>(Jpeg2000Levels(width, height)) + 1;

  const Codec codec(opj_create_compress(kind == Jpeg2000Kind::kJp2File ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) return fail("OpenJPEG could not start an encoder");
  opj_set_error_handler(codec.get(), KeepError, &reason);
  opj_set_warning_handler(codec.get(), ReportWarning, nullptr);
  opj_set_info_handler(codec.get(), Quiet, nullptr);
  if (!opj_setup_encoder(codec.get(), &parameters, image.get())) return fail("OpenJPEG refused the settings");

  MemoryFile file{&out, 0};
  const Stream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
  if (!stream) return fail("OpenJPEG could not open an output stream");
  opj_stream_set_user_data(stream.get(), &file, nullptr);
  opj_stream_set_write_function(stream.get(), WriteToMemory);
  opj_stream_set_skip_function(stream.get(), SkipInMemory);
  opj_stream_set_seek_function(stream.get(), SeekInMemory);

  if (!opj_start_compress(codec.get(), image.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
      !opj_end_compress(codec.get(), stream.get())) {
    return fail("OpenJPEG could not encode the picture");
  }
  // The stream keeps what it has not flushed until it is destroyed; end_compress
  // flushes, so the file is complete here.
  if (out.empty()) return fail("OpenJPEG wrote nothing");
  // The colour profile goes into the colour box afterwards: this OpenJPEG's JP2 encoder
  // takes the image's profile length but not its bytes, and stops the process on an
  // assertion. A profile the box cannot hold is left out with a debug line.
  if (const std::span<const uint8_t> profile = IccProfileOf(bitmap); kind == Jpeg2000Kind::kJp2File && !profile.empty()) {
    std::vector<uint8_t> with_profile;
    std::string unfit;
    if (EmbedJp2IccProfile(out, profile, with_profile, &unfit)) {
      out = std::move(with_profile);
    } else {
      ReportLibraryMessage("Colour profile left out of the jp2 output: " + unfit);
    }
  }
  return true;
}

}  // namespace pictavon
