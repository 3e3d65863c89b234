#include "overlay/png_part.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

#include "platform/byte_order.h"

namespace pictavon {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool Fail(std::string* why, const char* text) {
  if (why != nullptr) *why = text;
  return false;
}

[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

struct MemorySource {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (count > source->size - source->at) png_error(png, "the file ends early");
  std::memcpy(out, source->data + source->at, count);
  source->at += count;
}

class ReadStruct {
 public:
  ReadStruct() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~ReadStruct() {
    if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
  }
  ReadStruct(const ReadStruct&) = delete;
  ReadStruct& operator=(const ReadStruct&) = delete;
  bool ok() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

int32_t ChannelsOf(int32_t colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // grey, palette
  }
}

// What the row reader fills: the part's rows, packed as the file packs them.
struct PartRows {
  PngHeader header;
  int32_t bits = 0;            // per pixel
  int32_t columns = 0;         // of the part, without the extra column
  int32_t rows = 0;
  size_t stride = 0;           // bytes of a part row, without the filter byte
  uint8_t* part = nullptr;     // rows x (1 + stride) bytes, filter byte first
  uint8_t* scratch = nullptr;  // one whole row of the file
  bool grey16 = false;         // lowest and highest samples wanted
  uint32_t lowest = 0xFFFF;
  uint32_t highest = 0;
};

// Copies pixel `from_x` of a packed row to pixel `to_x` of another.
void CopyPixel(const uint8_t* from, int64_t from_x, uint8_t* to, int64_t to_x, int32_t bits) {
  if (bits >= 8) {
    const size_t bytes = static_cast<size_t>(bits / 8);
    std::memcpy(to + to_x * static_cast<int64_t>(bytes), from + from_x * static_cast<int64_t>(bytes), bytes);
    return;
  }
  // Below 8 bits the leftmost pixel sits in the highest bits of its byte.
  const int64_t from_bit = from_x * bits;
  const int64_t to_bit = to_x * bits;
  const auto mask = static_cast<uint32_t>((1u << bits) - 1);
  const uint32_t value = (from[from_bit / 8] >> (8 - bits - from_bit % 8)) & mask;
  const auto shift = static_cast<uint32_t>(8 - bits - to_bit % 8);
  uint8_t& target = to[to_bit / 8];
  target = static_cast<uint8_t>((target & ~(mask << shift)) | (value << shift));
}

void NoteSamples(PartRows& part, const uint8_t* row, int64_t pixels) {
  for (int64_t i = 0; i < pixels; ++i) {
    const uint32_t sample = LoadBig16(row + 2 * i);
    part.lowest = std::min(part.lowest, sample);
    part.highest = std::max(part.highest, sample);
  }
}

// The header; libpng reports errors by longjmp to the setjmp here, so this function
// holds nothing that needs a destructor.
bool ReadInfo(png_structp png, png_infop info, MemorySource* source, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, source, ReadFromMemory);
  png_read_info(png, info);
  header->width = static_cast<int32_t>(png_get_image_width(png, info));
  header->height = static_cast<int32_t>(png_get_image_height(png, info));
  header->bit_depth = png_get_bit_depth(png, info);
  header->colour_type = png_get_color_type(png, info);
  header->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  // No transformation: the rows come as the file stores them.
  png_read_update_info(png, info);
  return true;
}

// Reads the rows the part needs (every row for an interlaced or 16-bit grey file) and
// places the part's pixels. Same longjmp rule as ReadInfo.
bool ReadRows(png_structp png, PartRows* part) {
  if (setjmp(png_jmpbuf(png))) return false;
  const PngHeader& h = part->header;
  const int passes = h.interlaced ? 7 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int64_t pass_columns = h.interlaced ? PNG_PASS_COLS(static_cast<png_uint_32>(h.width), pass) : h.width;
    const int64_t pass_rows = h.interlaced ? PNG_PASS_ROWS(static_cast<png_uint_32>(h.height), pass) : h.height;
    if (pass_columns == 0 || pass_rows == 0) continue;
    const int64_t first_x = h.interlaced ? PNG_PASS_START_COL(pass) : 0;
    const int64_t step_x = h.interlaced ? (int64_t{1} << PNG_PASS_COL_SHIFT(pass)) : 1;
    const int64_t first_y = h.interlaced ? PNG_PASS_START_ROW(pass) : 0;
    const int64_t step_y = h.interlaced ? (int64_t{1} << PNG_PASS_ROW_SHIFT(pass)) : 1;
    for (int64_t r = 0; r < pass_rows; ++r) {
      const int64_t y = first_y + r * step_y;
      // Past the part, a plain file needs no further row, and an interlaced one
      // none further in its last pass.
      if (y >= part->rows && !part->grey16 && (!h.interlaced || pass == 6)) return true;
      png_read_row(png, part->scratch, nullptr);
      if (part->grey16) NoteSamples(*part, part->scratch, pass_columns);
      if (y >= part->rows) continue;
      uint8_t* to = part->part + static_cast<size_t>(y) * (1 + part->stride) + 1;
      for (int64_t k = 0; k < pass_columns; ++k) {
        const int64_t x = first_x + k * step_x;
        if (x >= part->columns) break;
        CopyPixel(part->scratch, k, to, x, part->bits);
      }
    }
  }
  return true;
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  uint8_t length[4];
  StoreBig32(length, static_cast<uint32_t>(size));
  out.insert(out.end(), length, length + 4);
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  uLong crc = crc32(0L, out.data() + type_at, 4);
  size_t done = 0;
  while (done < size) {
    const auto piece = static_cast<uInt>(std::min<size_t>(size - done, 1u << 30));
    crc = crc32(crc, data + done, piece);
    done += piece;
  }
  uint8_t check[4];
  StoreBig32(check, static_cast<uint32_t>(crc));
  out.insert(out.end(), check, check + 4);
}

// The file's chunks other than the header, the pixel data and the end, in their order;
// `after` tells those that follow the pixel data.
struct ChunkSpan {
  size_t at = 0;    // of the length field
  size_t size = 0;  // the whole chunk: length, type, data, CRC
  bool after = false;
};

bool OtherChunks(const std::vector<uint8_t>& png, std::vector<ChunkSpan>& chunks) {
  size_t at = 8;
  bool seen_data = false;
  while (at + 12 <= png.size()) {
    const uint64_t length = LoadBig32(png.data() + at);
    if (length > png.size() - at - 12) return false;
    const uint8_t* type = png.data() + at + 4;
    const size_t size = static_cast<size_t>(length) + 12;
    if (std::memcmp(type, "IEND", 4) == 0) return true;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      seen_data = true;
    } else if (std::memcmp(type, "IHDR", 4) != 0) {
      chunks.push_back({at, size, seen_data});
    }
    at += size;
  }
  return seen_data;  // a file cut after its pixel data still reads
}

}  // namespace

bool ReadPngHeader(const std::vector<uint8_t>& png, PngHeader& header) {
  if (png.size() < 8 + 8 + 13 || std::memcmp(png.data(), kSignature, 8) != 0 ||
      std::memcmp(png.data() + 12, "IHDR", 4) != 0)
    return false;
  const uint8_t* fields = png.data() + 16;
  header.width = static_cast<int32_t>(std::min<uint32_t>(LoadBig32(fields), 0x7FFFFFFF));
  header.height = static_cast<int32_t>(std::min<uint32_t>(LoadBig32(fields + 4), 0x7FFFFFFF));
  header.bit_depth = fields[8];
  header.colour_type = fields[9];
  header.interlaced = fields[12] != 0;
  return true;
}

bool ExtractPngPart(const std::vector<uint8_t>& png, int32_t columns, int32_t rows, std::vector<uint8_t>& part,
                    std::string* why) {
  ReadStruct read;
  if (!read.ok()) return Fail(why, "no memory to read the picture");
  MemorySource source{png.data(), png.size(), 0};
  PartRows rows_out;
  if (!ReadInfo(read.png(), read.info(), &source, &rows_out.header)) return Fail(why, "the picture cannot be decoded");
  const PngHeader& h = rows_out.header;
  if (columns < 1 || rows < 1 || columns > h.width || rows > h.height)
    return Fail(why, "the part asked for lies outside the picture");
  rows_out.bits = h.bit_depth * ChannelsOf(h.colour_type);
  rows_out.columns = columns;
  rows_out.rows = rows;
  rows_out.grey16 = h.colour_type == PNG_COLOR_TYPE_GRAY && h.bit_depth == 16;
  // The extra column (and row) for the lowest and highest sample.
  const int32_t out_columns = rows_out.grey16 ? columns + 1 : columns;
  const int32_t out_rows = rows_out.grey16 ? std::max(rows, 2) : rows;
  rows_out.stride = (static_cast<size_t>(out_columns) * static_cast<size_t>(rows_out.bits) + 7) / 8;

  std::vector<uint8_t> raw;
  std::vector<uint8_t> scratch;
  try {
    raw.assign(static_cast<size_t>(out_rows) * (1 + rows_out.stride), 0);  // filter byte 0: none
    scratch.resize(png_get_rowbytes(read.png(), read.info()) + 1);
  } catch (const std::bad_alloc&) {
    return Fail(why, "no memory for the picture");
  }
  rows_out.part = raw.data();
  rows_out.scratch = scratch.data();
  if (!ReadRows(read.png(), &rows_out)) return Fail(why, "the picture cannot be decoded");
  scratch = {};

  if (rows_out.grey16) {
    if (rows_out.lowest > rows_out.highest) rows_out.lowest = rows_out.highest = 0;
    for (int32_t y = 0; y < out_rows; ++y) {
      uint8_t* row = raw.data() + static_cast<size_t>(y) * (1 + rows_out.stride) + 1;
      const uint32_t sample = y == 1 ? rows_out.highest : rows_out.lowest;
      StoreBig16(row + 2 * static_cast<size_t>(columns), static_cast<uint16_t>(sample));
      if (y >= rows) {
        // The second row is there for the highest sample only; its other pixels
        // repeat the lowest.
        for (int32_t x = 0; x < columns; ++x) StoreBig16(row + 2 * static_cast<size_t>(x), static_cast<uint16_t>(rows_out.lowest));
      }
    }
  }

  std::vector<uint8_t> packed;
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  try {
    packed.resize(packed_size);
  } catch (const std::bad_alloc&) {
    return Fail(why, "no memory for the picture");
  }
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK)
    return Fail(why, "no memory for the picture");
  raw = {};

  std::vector<ChunkSpan> chunks;
  OtherChunks(png, chunks);
  part.clear();
  try {
    part.reserve(64 + packed_size + png.size() / 64);
    part.insert(part.end(), kSignature, kSignature + 8);
    uint8_t fields[13];
    StoreBig32(fields, static_cast<uint32_t>(out_columns));
    StoreBig32(fields + 4, static_cast<uint32_t>(out_rows));
    fields[8] = static_cast<uint8_t>(h.bit_depth);
    fields[9] = static_cast<uint8_t>(h.colour_type);
    fields[10] = 0;
    fields[11] = 0;
    fields[12] = 0;  // not interlaced
    PutChunk(part, "IHDR", fields, sizeof fields);
    for (const ChunkSpan& chunk : chunks)
      if (!chunk.after) part.insert(part.end(), png.begin() + static_cast<ptrdiff_t>(chunk.at),
                                    png.begin() + static_cast<ptrdiff_t>(chunk.at + chunk.size));
    // A chunk holds at most 2^31 - 1 bytes.
    for (size_t done = 0; done < packed_size;) {
      const size_t piece = std::min<size_t>(packed_size - done, size_t{1} << 30);
      PutChunk(part, "IDAT", packed.data() + done, piece);
      done += piece;
    }
    for (const ChunkSpan& chunk : chunks)
      if (chunk.after) part.insert(part.end(), png.begin() + static_cast<ptrdiff_t>(chunk.at),
                                   png.begin() + static_cast<ptrdiff_t>(chunk.at + chunk.size));
    PutChunk(part, "IEND", nullptr, 0);
  } catch (const std::bad_alloc&) {
    part.clear();
    return Fail(why, "no memory for the picture");
  }
  return true;
}

}  // namespace pictavon
