#include "engine/png_writer.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <new>

#include "engine/icc_profile.h"
#include "engine/library_messages.h"
#include "platform/byte_order.h"
#include "platform/png_output.h"

namespace pictavon {

namespace {

static_assert(std::endian::native == std::endian::little,
              "FreeImage keeps colour pixels as blue, green, red and 16-bit samples little-endian");


// What libpng said while writing. An error ends the write: the picture data could not
// be written. A warning leaves the file whole; on a write, libpng's warnings (and its
// "application errors", made warnings below) concern the ancillary chunks only, such as
// a colour profile it will not embed, which it then leaves out. The texts are kept in
// fixed buffers, since libpng calls these handlers from C frames that a longjmp may
// leave.
struct PngMessages {
  static constexpr size_t kMaxWarnings = 8;
  static constexpr size_t kTextSize = 200;
  char error[kTextSize] = {};
  char warnings[kMaxWarnings][kTextSize] = {};
  size_t warning_count = 0;
};

[[noreturn]] void KeepError(png_structp png, png_const_charp message) {
  if (auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png)); messages != nullptr && message != nullptr) {
    std::strncpy(messages->error, message, sizeof(messages->error) - 1);
  }
  png_longjmp(png, 1);
}

void KeepWarning(png_structp png, png_const_charp message) {
  auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
  if (messages == nullptr || message == nullptr || messages->warning_count == PngMessages::kMaxWarnings) return;
  std::strncpy(messages->warnings[messages->warning_count++], message, PngMessages::kTextSize - 1);
}

// Owns the libpng write and info structures.
class PngWriteStruct {
 public:
  explicit PngWriteStruct(PngMessages* messages) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, messages, KeepError, KeepWarning);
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

// How a FreeImage scanline becomes a PNG row.
enum class RowKind {
  kCopy,         // grey and palette pixels, bytes as they are
  kBgrToRgb,     // 24-bit colour
  kBgraToRgba,   // 32-bit colour with alpha
  kBgrxToRgb,    // 32-bit colour whose alpha is opaque everywhere
  kSwap16,       // 16-bit samples, little-endian in memory, big-endian in the file
};

// How the bitmap's pixels go into the file.
struct Layout {
  RowKind row = RowKind::kCopy;
  int channels = 1;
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
  const uint8_t* profile = nullptr;
  uint32_t profile_size = 0;   // the size its header declares
  bool profile_refused = false;  // libpng would not embed it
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
      layout.row = RowKind::kSwap16;
      return true;
    case FIT_RGB16:
      layout.bit_depth = 16;
      layout.colour_type = PNG_COLOR_TYPE_RGB;
      layout.swap16 = true;
      layout.row = RowKind::kSwap16;
      layout.channels = 3;
      return true;
    case FIT_RGBA16:
      layout.bit_depth = 16;
      layout.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
      layout.swap16 = true;
      layout.row = RowKind::kSwap16;
      layout.channels = 4;
      return true;
    default:
      if (why != nullptr) *why = "PNG cannot hold floating-point or complex pixels";
      return false;
  }
  if (bpp == 24 || bpp == 32) {
    layout.bgr = true;
    if (bpp == 32 && FreeImage_GetColorType(bitmap) == FIC_RGBALPHA) {
      layout.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
      layout.row = RowKind::kBgraToRgba;
      layout.channels = 4;
    } else {
      layout.colour_type = PNG_COLOR_TYPE_RGB;
      layout.strip_filler = bpp == 32;
      layout.row = bpp == 32 ? RowKind::kBgrxToRgb : RowKind::kBgrToRgb;
      layout.channels = 3;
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
  // A profile with bytes after its declared end goes in as long as it declares itself:
  // libpng takes the length from the header.
  const FIICCPROFILE* profile = FreeImage_GetICCProfile(bitmap);
  if (profile != nullptr && profile->data != nullptr && profile->size > 0) {
    if (std::string why; IsSoundIccProfile(profile->data, static_cast<size_t>(profile->size), &why)) {
      chunks.profile = static_cast<const uint8_t*>(profile->data);
      chunks.profile_size = LoadBig32(chunks.profile);
    } else {
      ReportLibraryMessage("Colour profile left out: " + why);
    }
  }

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

// ---- Stored data without libpng's row loop ----
//
// Without compression, the picture data is the rows, each behind a filter byte of 0, cut
// into deflate blocks that store them as they are, in a zlib stream. libpng and zlib
// copy every row several times on the way and checksum it with zlib's plain loops,
// which costs more than everything else a 12-megapixel PNG takes; here each row is
// laid out once and the checksums are libdeflate's. The bytes of the rows are those
// libpng would store.

constexpr size_t kStoredBlockBytes = 65535;         // the most a stored deflate block holds
constexpr size_t kIdatChunkBytes = size_t{1} << 20;  // data bytes of each IDAT chunk

// Lays out one PNG row (without its filter byte) from a FreeImage scanline.
void PackRow(const Layout& layout, const BYTE* in, unsigned width, uint8_t* out, size_t row_bytes) {
  switch (layout.row) {
    case RowKind::kCopy:
      std::memcpy(out, in, row_bytes);
      return;
    case RowKind::kBgrToRgb:
      for (unsigned x = 0; x < width; ++x, in += 3, out += 3) {
        out[0] = in[FI_RGBA_RED];
        out[1] = in[FI_RGBA_GREEN];
        out[2] = in[FI_RGBA_BLUE];
      }
      return;
    case RowKind::kBgrxToRgb:
      for (unsigned x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = in[FI_RGBA_RED];
        out[1] = in[FI_RGBA_GREEN];
        out[2] = in[FI_RGBA_BLUE];
      }
      return;
    case RowKind::kBgraToRgba:
      for (unsigned x = 0; x < width; ++x, in += 4, out += 4) {
        out[0] = in[FI_RGBA_RED];
        out[1] = in[FI_RGBA_GREEN];
        out[2] = in[FI_RGBA_BLUE];
        out[3] = in[FI_RGBA_ALPHA];
      }
      return;
    case RowKind::kSwap16:
      for (size_t i = 0; i + 1 < row_bytes; i += 2) {
        out[i] = in[i + 1];
        out[i + 1] = in[i];
      }
      return;
  }
}

// Appends the zlib stream to out as IDAT chunks of kIdatChunkBytes (the last shorter),
// each with its length in front and its CRC behind.
class IdatWriter {
 public:
  IdatWriter(std::vector<uint8_t>& out, uint64_t stream_bytes) : out_(out), left_(stream_bytes) {}

  void Append(const uint8_t* data, size_t size) {
    while (size > 0) {
      if (in_chunk_ == 0) Open();
      const size_t take = std::min(size, in_chunk_);
      out_.insert(out_.end(), data, data + take);
      data += take;
      size -= take;
      in_chunk_ -= take;
      if (in_chunk_ == 0) Close();
    }
  }

 private:
  void Open() {
    in_chunk_ = static_cast<size_t>(std::min<uint64_t>(left_, kIdatChunkBytes));
    left_ -= in_chunk_;
    uint8_t head[8];
    StoreBig32(head, static_cast<uint32_t>(in_chunk_));
    std::memcpy(head + 4, "IDAT", 4);
    out_.insert(out_.end(), head, head + 8);
    chunk_at_ = out_.size() - 4;  // the CRC covers the type and the data
  }
  void Close() {
    uint8_t crc[4];
    StoreBig32(crc, libdeflate_crc32(0, out_.data() + chunk_at_, out_.size() - chunk_at_));
    out_.insert(out_.end(), crc, crc + 4);
  }

  std::vector<uint8_t>& out_;
  uint64_t left_;
  size_t in_chunk_ = 0;
  size_t chunk_at_ = 0;
};

// Appends the picture data of bitmap, stored, and the end chunk.
void AppendStoredPicture(FIBITMAP* bitmap, const Layout& layout, std::vector<uint8_t>& out) {
  const unsigned width = FreeImage_GetWidth(bitmap);
  const unsigned height = FreeImage_GetHeight(bitmap);
  const size_t row_bytes = (static_cast<size_t>(width) * layout.channels * layout.bit_depth + 7) / 8;
  const uint64_t raw = uint64_t{height} * (row_bytes + 1);
  const uint64_t blocks = std::max<uint64_t>(1, (raw + kStoredBlockBytes - 1) / kStoredBlockBytes);
  IdatWriter idat(out, 2 + raw + 5 * blocks + 4);

  static constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary
  idat.Append(kZlibHeader, 2);
  std::vector<uint8_t> row(row_bytes + 1);
  uint32_t adler = 1;
  uint64_t left = raw;
  size_t in_block = 0;
  const auto block_header = [&] {
    in_block = static_cast<size_t>(std::min<uint64_t>(left, kStoredBlockBytes));
    left -= in_block;
    const uint8_t header[5] = {static_cast<uint8_t>(left == 0 ? 1 : 0),  // the last block says so
                               static_cast<uint8_t>(in_block & 0xFF), static_cast<uint8_t>(in_block >> 8),
                               static_cast<uint8_t>(~in_block & 0xFF), static_cast<uint8_t>((~in_block >> 8) & 0xFF)};
    idat.Append(header, 5);
  };
  if (raw == 0) block_header();
  // FreeImage keeps the bottom row first; PNG starts at the top.
  for (unsigned y = 0; y < height; ++y) {
    row[0] = 0;  // filter: none
    PackRow(layout, FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y)), width, row.data() + 1, row_bytes);
    adler = libdeflate_adler32(adler, row.data(), row.size());
    for (size_t done = 0; done < row.size();) {
      if (in_block == 0) block_header();
      const size_t take = std::min(in_block, row.size() - done);
      idat.Append(row.data() + done, take);
      done += take;
      in_block -= take;
    }
  }
  uint8_t trailer[4];
  StoreBig32(trailer, adler);
  idat.Append(trailer, 4);

  static constexpr uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  out.insert(out.end(), kEnd, kEnd + 12);
}

// The libpng calls. libpng reports errors by longjmp to the setjmp below, so this
// function holds no object with a destructor; everything it uses is owned by the caller.
bool WriteFile(png_structp png, png_infop info, FIBITMAP* bitmap, int32_t flags, bool stored, const Layout* layout,
               Chunks* chunks, png_bytepp rows, PngVectorTarget* target) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, target, PngWriteToVector, PngFlushNothing);
  // libpng refuses the 3,144-byte sRGB profile that many cameras and photo editors embed
  // as "known incorrect"; it describes sRGB well enough and goes in as it is. A chunk
  // that libpng still will not write is left out with a warning instead of ending the
  // write.
  png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
  png_set_benign_errors(png, 1);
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
  if (level != 0 || (flags & PNG_Z_NO_COMPRESSION) != PNG_Z_NO_COMPRESSION) {
    // Compressed, the files keep the sizes FreeImage's writer gave them: its filters and
    // deflate strategy for pictures of 16 bits a pixel and more, zlib's default strategy
    // for the others (libpng would take the filtered one).
    if (FreeImage_GetBPP(bitmap) >= 16) {
      png_set_compression_strategy(png, Z_FILTERED);
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_PAETH);
    } else {
      png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    }
  }
  if (!layout->palette.empty())
    png_set_PLTE(png, info, layout->palette.data(), static_cast<int>(layout->palette.size()));
  if (!layout->transparency.empty())
    png_set_tRNS(png, info, layout->transparency.data(), static_cast<int>(layout->transparency.size()), nullptr);
  png_set_pHYs(png, info, FreeImage_GetDotsPerMeterX(bitmap), FreeImage_GetDotsPerMeterY(bitmap),
               PNG_RESOLUTION_METER);
  if (chunks->profile != nullptr) {
    png_set_iCCP(png, info, "Embedded Profile", PNG_COMPRESSION_TYPE_BASE, chunks->profile, chunks->profile_size);
    chunks->profile_refused = png_get_valid(png, info, PNG_INFO_iCCP) == 0;
  }
  if (!chunks->texts.empty()) png_set_text(png, info, chunks->texts.data(), static_cast<int>(chunks->texts.size()));
  png_write_info(png, info);
  if (stored) return !target->failed;  // the picture data follows, written by the caller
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
    // Stored blocks hold the raw rows plus 5 bytes per 64 KiB block, in IDAT chunks with
    // 12 bytes each around them (1 MiB of data each here, 8 KiB when libpng writes them):
    // reserving all of it keeps the buffer from being copied into one twice its size
    // halfway through.
    const size_t raw = static_cast<size_t>(height) * (FreeImage_GetLine(bitmap) + 1);
    out.reserve((save_flags & PNG_Z_NO_COMPRESSION) == PNG_Z_NO_COMPRESSION ? raw + raw / 512 + 65536 : raw / 2);
  } catch (const std::bad_alloc&) {
    out = std::vector<uint8_t>();
    if (why != nullptr) *why = "out of memory";
    return false;
  }
  // FreeImage keeps the bottom row first; PNG starts at the top.
  for (unsigned y = 0; y < height; ++y) rows[y] = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));

  PngMessages messages;
  PngWriteStruct writer(&messages);
  if (!writer.ok()) {
    if (why != nullptr) *why = "libpng could not start";
    return false;
  }
  PngVectorTarget target{&out, false};
  // Uncompressed and not interlaced: libpng writes the chunks before the picture data,
  // and the data is stored here.
  const bool stored = (save_flags & PNG_Z_NO_COMPRESSION) == PNG_Z_NO_COMPRESSION && (save_flags & 0x0F) == 0 &&
                      (save_flags & PNG_INTERLACED) == 0;
  if (!WriteFile(writer.png(), writer.info(), bitmap, save_flags, stored, &layout, &chunks, rows.data(), &target)) {
    out.clear();
    if (why != nullptr) *why = messages.error[0] != '\0' ? std::string("libpng: ") + messages.error : "libpng failed";
    return false;
  }
  for (size_t i = 0; i < messages.warning_count; ++i) ReportLibraryMessage(std::string("PNG warning: ") + messages.warnings[i]);
  if (chunks.profile_refused) ReportLibraryMessage("Colour profile left out: libpng does not embed it in a PNG file");
  if (stored) {
    try {
      AppendStoredPicture(bitmap, layout, out);
    } catch (const std::bad_alloc&) {
      out = std::vector<uint8_t>();
      if (why != nullptr) *why = "out of memory";
      return false;
    }
  }
  return true;
}

}  // namespace pictavon
