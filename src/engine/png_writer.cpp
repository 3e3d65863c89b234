#include "engine/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <new>

#include "platform/png_output.h"

namespace pictavon {

namespace {

static_assert(std::endian::native == std::endian::little,
              "FreeImage keeps colour pixels as blue, green, red and 16-bit samples little-endian");


struct ErrorText {
  char text[200] = {};
};

[[noreturn]] void KeepError(png_structp png, png_const_charp message) {
  if (auto* error = static_cast<ErrorText*>(png_get_error_ptr(png)); error != nullptr && message != nullptr) {
    std::strncpy(error->text, message, sizeof(error->text) - 1);
  }
  png_longjmp(png, 1);
}
void QuietWarning(png_structp, png_const_charp) {}

// Owns the libpng write and info structures.
class PngWriteStruct {
 public:
  explicit PngWriteStruct(ErrorText* error) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, KeepError, QuietWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngWriteStruct() {
    if (png_ != nullptr) png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
  }
  PngWriteStruct(const PngWriteStruct&) = delete;
  PngWriteStruct& operator=(const PngWriteStruct&) = delete;

  bool ok() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// How the bitmap's pixels go into the file.
struct Layout {
  int bit_depth = 8;
  int colour_type = PNG_COLOR_TYPE_RGB;
  bool bgr = false;         // memory order blue, green, red
  bool strip_filler = false;  // 32-bit pixels whose alpha is opaque everywhere
  bool swap16 = false;      // 16-bit samples stored little-endian
  std::vector<png_color> palette;
  std::vector<png_byte> transparency;
};

// The text and profile chunks, gathered before libpng is called.
struct Chunks {
  const FIICCPROFILE* profile = nullptr;
  std::vector<std::string> keys;
  std::vector<std::string> values;
  std::vector<png_text> texts;
};

bool ChooseLayout(FIBITMAP* bitmap, Layout& layout, std::string* why) {
  const unsigned bpp = FreeImage_GetBPP(bitmap);
  switch (FreeImage_GetImageType(bitmap)) {
    case FIT_BITMAP:
      break;
    case FIT_UINT16:
      layout.bit_depth = 16;
      layout.colour_type = PNG_COLOR_TYPE_GRAY;
      layout.swap16 = true;
      return true;
    case FIT_RGB16:
      layout.bit_depth = 16;
      layout.colour_type = PNG_COLOR_TYPE_RGB;
      layout.swap16 = true;
      return true;
    case FIT_RGBA16:
      layout.bit_depth = 16;
      layout.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
      layout.swap16 = true;
      return true;
    default:
      if (why != nullptr) *why = "PNG cannot hold floating-point or complex pixels";
      return false;
  }
  if (bpp == 24 || bpp == 32) {
    layout.bgr = true;
    if (bpp == 32 && FreeImage_GetColorType(bitmap) == FIC_RGBALPHA) {
      layout.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    } else {
      layout.colour_type = PNG_COLOR_TYPE_RGB;
      layout.strip_filler = bpp == 32;
    }
    return true;
  }
  if (bpp != 1 && bpp != 4 && bpp != 8) {
    if (why != nullptr) *why = "PNG cannot hold " + std::to_string(bpp) + "-bit pixels";
    return false;
  }
  layout.bit_depth = static_cast<int>(bpp);
  // A greyscale palette without transparency is written as grey levels; every other
  // palette, transparency included, as a palette.
  if (FreeImage_GetColorType(bitmap) == FIC_MINISBLACK && !FreeImage_IsTransparent(bitmap)) {
    layout.colour_type = PNG_COLOR_TYPE_GRAY;
    return true;
  }
  layout.colour_type = PNG_COLOR_TYPE_PALETTE;
  const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
  const unsigned colours = FreeImage_GetColorsUsed(bitmap);
  if (palette == nullptr || colours == 0) {
    if (why != nullptr) *why = "the picture has no palette";
    return false;
  }
  for (unsigned i = 0; i < colours; ++i)
    layout.palette.push_back(png_color{palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue});
  if (FreeImage_IsTransparent(bitmap)) {
    const BYTE* table = FreeImage_GetTransparencyTable(bitmap);
    const int count = FreeImage_GetTransparencyCount(bitmap);
    if (table != nullptr && count > 0) {
      // Trailing opaque entries need not be written.
      int last = std::min<int>(count, static_cast<int>(colours));
      while (last > 0 && table[last - 1] == 255) --last;
      layout.transparency.assign(table, table + last);
    }
  }
  return true;
}

void GatherChunks(FIBITMAP* bitmap, Chunks& chunks) {
  const FIICCPROFILE* profile = FreeImage_GetICCProfile(bitmap);
  if (profile != nullptr && profile->data != nullptr && profile->size > 0) chunks.profile = profile;

  FITAG* tag = nullptr;
  if (FIMETADATA* search = FreeImage_FindFirstMetadata(FIMD_COMMENTS, bitmap, &tag)) {
    do {
      if (FreeImage_GetTagType(tag) == FIDT_ASCII && FreeImage_GetTagKey(tag) != nullptr &&
          FreeImage_GetTagValue(tag) != nullptr) {
        chunks.keys.emplace_back(FreeImage_GetTagKey(tag));
        chunks.values.emplace_back(static_cast<const char*>(FreeImage_GetTagValue(tag)));
      }
    } while (FreeImage_FindNextMetadata(search, &tag));
    FreeImage_FindCloseMetadata(search);
  }
  const size_t comments = chunks.keys.size();
  if (FreeImage_GetMetadata(FIMD_XMP, bitmap, "XMLPacket", &tag) && tag != nullptr &&
      FreeImage_GetTagValue(tag) != nullptr) {
    chunks.keys.emplace_back("XML:com.adobe.xmp");
    chunks.values.emplace_back(static_cast<const char*>(FreeImage_GetTagValue(tag)),
                               strnlen(static_cast<const char*>(FreeImage_GetTagValue(tag)),
                                       FreeImage_GetTagLength(tag)));
  }
  for (size_t i = 0; i < chunks.keys.size(); ++i) {
    png_text text{};
    text.compression = i < comments ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
    text.key = chunks.keys[i].data();
    text.text = chunks.values[i].data();
    text.text_length = i < comments ? chunks.values[i].size() : 0;
    text.itxt_length = i < comments ? 0 : chunks.values[i].size();
    chunks.texts.push_back(text);
  }
}

// The libpng calls. libpng reports errors by longjmp to the setjmp below, so this
// function holds no object with a destructor; everything it uses is owned by the caller.
bool WriteFile(png_structp png, png_infop info, FIBITMAP* bitmap, int32_t flags, const Layout* layout,
               Chunks* chunks, png_bytepp rows, PngVectorTarget* target) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, target, PngWriteToVector, PngFlushNothing);
  const int interlace = (flags & PNG_INTERLACED) != 0 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
  png_set_IHDR(png, info, FreeImage_GetWidth(bitmap), FreeImage_GetHeight(bitmap), layout->bit_depth,
               layout->colour_type, interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const int level = flags & 0x0F;
  if (level >= 1 && level <= 9) {
    png_set_compression_level(png, level);
  } else if ((flags & PNG_Z_NO_COMPRESSION) == PNG_Z_NO_COMPRESSION) {
    // Stored data gains nothing from filtering the rows first.
    png_set_compression_level(png, Z_NO_COMPRESSION);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  if (!layout->palette.empty())
    png_set_PLTE(png, info, layout->palette.data(), static_cast<int>(layout->palette.size()));
  if (!layout->transparency.empty())
    png_set_tRNS(png, info, layout->transparency.data(), static_cast<int>(layout->transparency.size()), nullptr);
  png_set_pHYs(png, info, FreeImage_GetDotsPerMeterX(bitmap), FreeImage_GetDotsPerMeterY(bitmap),
               PNG_RESOLUTION_METER);
  if (chunks->profile != nullptr) {
    png_set_iCCP(png, info, "Embedded Profile", PNG_COMPRESSION_TYPE_BASE,
                 static_cast<png_const_bytep>(chunks->profile->data), chunks->profile->size);
  }
  if (!chunks->texts.empty()) png_set_text(png, info, chunks->texts.data(), static_cast<int>(chunks->texts.size()));
  png_write_info(png, info);
  if (layout->bgr) png_set_bgr(png);
  if (layout->strip_filler) png_set_filler(png, 0, PNG_FILLER_AFTER);
  if (layout->swap16) png_set_swap(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  return !target->failed;
}

}  // namespace

bool EncodePng(FIBITMAP* bitmap, int32_t save_flags, std::vector<uint8_t>& out, std::string* why) {
  out.clear();
  if (bitmap == nullptr || !FreeImage_HasPixels(bitmap)) {
    if (why != nullptr) *why = "no picture";
    return false;
  }
  Layout layout;
  if (!ChooseLayout(bitmap, layout, why)) return false;
  Chunks chunks;
  std::vector<png_bytep> rows;
  const unsigned height = FreeImage_GetHeight(bitmap);
  try {
    GatherChunks(bitmap, chunks);
    rows.resize(height);
    // Stored blocks hold the raw rows plus 5 bytes per 64 KiB block, and libpng cuts the
    // data into IDAT chunks of 8 KiB with 12 bytes each around them: reserving all of it
    // keeps the buffer from being copied into one twice its size halfway through.
    const size_t raw = static_cast<size_t>(height) * (FreeImage_GetLine(bitmap) + 1);
    out.reserve((save_flags & PNG_Z_NO_COMPRESSION) == PNG_Z_NO_COMPRESSION ? raw + raw / 512 + 65536 : raw / 2);
  } catch (const std::bad_alloc&) {
    out = std::vector<uint8_t>();
    if (why != nullptr) *why = "out of memory";
    return false;
  }
  // FreeImage keeps the bottom row first; PNG starts at the top.
  for (unsigned y = 0; y < height; ++y) rows[y] = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));

  ErrorText error;
  PngWriteStruct writer(&error);
  if (!writer.ok()) {
    if (why != nullptr) *why = "libpng could not start";
    return false;
  }
  PngVectorTarget target{&out, false};
  if (!WriteFile(writer.png(), writer.info(), bitmap, save_flags, &layout, &chunks, rows.data(), &target)) {
    out.clear();
    if (why != nullptr) *why = error.text[0] != '\0' ? std::string("libpng: ") + error.text : "libpng failed";
    return false;
  }
  return true;
}

}  // namespace pictavon
