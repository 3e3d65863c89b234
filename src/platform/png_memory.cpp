#include "platform/png_memory.h"

#include <png.h>
#include <zlib.h>

#include <bit>
#include <csetjmp>
#include <new>

#include "platform/png_output.h"

namespace pictavon {

namespace {

static_assert(std::endian::native == std::endian::little,
              "pixel words are written as their bytes blue, green, red, alpha");


// Errors end the encoding quietly; the caller reports the failure.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

// Owns the libpng write and info structures.
class PngWriter {
 public:
  PngWriter() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngWriter() {
    if (png_ != nullptr) png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
  }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  bool ok() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// The libpng calls. libpng reports errors by longjmp to the setjmp below, so this
// function holds no object with a destructor; everything it uses is owned by the
// caller.
bool WriteRows(png_structp png, png_infop info, png_bytepp rows, const RasterImage& image, PngVectorTarget* target) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, target, PngWriteToVector, PngFlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, Z_NO_COMPRESSION);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  png_set_bgr(png);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return !target->failed;
}

}  // namespace

bool EncodePngToMemory(const RasterImage& image, std::vector<uint8_t>& out) {
  out.clear();
  if (!image) return false;
  PngWriter writer;
  if (!writer.ok()) return false;
  std::vector<png_bytep> rows;
  try {
    rows.resize(static_cast<size_t>(image.height()));
    // Stored blocks hold the raw rows plus a few bytes per 64 KiB block.
    const size_t raw = static_cast<size_t>(image.height()) * (static_cast<size_t>(image.width()) * 4 + 1);
    out.reserve(raw + raw / 16000 + 1024);
  } catch (const std::bad_alloc&) {
    out = std::vector<uint8_t>();
    return false;
  }
  for (int32_t y = 0; y < image.height(); ++y)
    rows[static_cast<size_t>(y)] = reinterpret_cast<png_bytep>(const_cast<uint32_t*>(image.Row(y)));
  PngVectorTarget target{&out, false};
  if (!WriteRows(writer.png(), writer.info(), rows.data(), image, &target)) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace pictavon
