/*
 * Lays out a single-page classic TIFF held in memory anew, so that its uncompressed strips can be
 * coded by libtiff with a predictor. Layout::Read parses the header's directory and its
 * sub-directories into a Directory tree, copying each entry's values out as bytes while keeping
 * the strips as pointers into the input. Recode then swaps each uncompressed directory's strips
 * for strips coded in a scratch MemoryFile, which the directory keeps in coded. Writer writes each
 * directory's strips, its sub-directories, its long values and then its entries, so every offset
 * is known before an entry names it. The input must stay alive until writing ends, because strips
 * that are not coded anew still point into it.
 */
#include "engine/tiff_strips.h"

#include "platform/byte_order.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace pictavon {

namespace {

// Classic TIFF tag codes that this layout reads or rewrites; every other tag passes through with
// its bytes untouched.
constexpr uint16_t kWidthTag = 256;
constexpr uint16_t kHeightTag = 257;
constexpr uint16_t kBitsPerSampleTag = 258;
constexpr uint16_t kCompressionTag = 259;
constexpr uint16_t kPhotometricTag = 262;
constexpr uint16_t kStripOffsetsTag = 273;
constexpr uint16_t kSamplesPerPixelTag = 277;
constexpr uint16_t kRowsPerStripTag = 278;
constexpr uint16_t kStripByteCountsTag = 279;
constexpr uint16_t kPlanarConfigTag = 284;
constexpr uint16_t kPredictorTag = 317;
constexpr uint16_t kSubIfdsTag = 330;
constexpr uint16_t kSampleFormatTag = 339;

// TIFF field type codes for SHORT, LONG and IFD.
constexpr uint16_t kShortType = 3;
constexpr uint16_t kLongType = 4;
constexpr uint16_t kIfdType = 13;

// Tags whose values are places in the file that this layout would not move.
constexpr uint16_t kLinkTags[] = {288, 289, 324, 325, 400, 513, 514, 34665, 34853, 40965};

// One directory entry whose values are copied out of the input, so it can be written at any new
// place.
struct Field {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;  // count values in the file's byte order
};

// A view of one strip's bytes, not owned: it points into the input or into Directory::coded.
struct Strip {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// A directory with its entries in file order (Writer sorts them by tag) and at most one level of
// sub-directories, since Read refuses deeper ones.
struct Directory {
  std::vector<Field> fields;
  std::vector<Directory> subs;
  std::vector<Strip> strips;
  std::vector<uint8_t> coded;  // owns the strips when they were coded anew
};

// Reads the input in its byte order. directories_ counts across the recursive Read calls, so the
// directory cap covers the whole tree.
class Layout {
 public:
  // Only the first byte picks the order here; RecodeTiffStrips checks both header bytes before it
  // trusts the file.
  Layout(const uint8_t* data, size_t size) : data_(data), size_(size), little_(size >= 2 && data[0] == 'I') {}

  bool little() const { return little_; }

  uint16_t U16(const uint8_t* p) const {
    return little_ ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : static_cast<uint16_t>((p[0] << 8) | p[1]);
  }
  uint32_t U32(const uint8_t* p) const {
    return little_ ? static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24)
                   : (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
  }

  // The value number index of a field of an integer type; 0 when there is none.
  uint32_t Value(const Field& field, uint32_t index) const {
    if (index >= field.count) return 0;
    // Reads by the type's element width; a width other than 1, 2 or 4 bytes yields 0.
    switch (TiffTypeSize(field.type)) {
      case 1: return field.bytes[index];
      case 2: return U16(field.bytes.data() + 2 * size_t{index});
      case 4: return U32(field.bytes.data() + 4 * size_t{index});
      default: return 0;
    }
  }

  bool Read(uint32_t at, int depth, Directory& dir, std::string& why) {
    // The count grows before any check, so with kMaxTiffDirectories at 8 the main directory and at
    // most 7 sub-directories can be read.
    if (++directories_ > kMaxTiffDirectories) return Fail(why, "it has more than " + std::to_string(kMaxTiffDirectories) + " directories");
    // An offset below 8 would fall inside the header; the 2 bytes checked hold the entry count.
    if (at < 8 || uint64_t{at} + 2 > size_) return Fail(why, "a directory lies outside the file");
    const uint16_t entries = U16(data_ + at);
    if (entries > kMaxTiffEntries) return Fail(why, "a directory has more than " + std::to_string(kMaxTiffEntries) + " entries");
    // For example, 10 entries at offset 8 need 8 + 2 + 120 + 4 = 134 bytes: the count, the entries
    // and the next-directory offset.
    if (uint64_t{at} + 2 + 12 * uint64_t{entries} + 4 > size_) return Fail(why, "a directory runs past the end of the file");
    // A non-zero next-directory offset means another page, and Writer always writes 0 there.
    if (U32(data_ + at + 2 + 12 * size_t{entries}) != 0) return Fail(why, "it has more than one page");
    for (uint16_t i = 0; i < entries; ++i) {
      const uint8_t* entry = data_ + at + 2 + 12 * size_t{i};
      Field field;
      field.tag = U16(entry);
      field.type = U16(entry + 2);
      field.count = U32(entry + 4);
      // Worked out in 64 bits, so a huge count cannot wrap.
      const uint64_t bytes = uint64_t{field.count} * TiffTypeSize(field.type);
      if (TiffTypeSize(field.type) == 0) return Fail(why, "tag " + std::to_string(field.tag) + " has a type of no classic TIFF");
      // These tags hold file offsets that would point at the wrong bytes once everything has
      // moved.
      if (std::find(std::begin(kLinkTags), std::end(kLinkTags), field.tag) != std::end(kLinkTags) ||
          (field.type == kIfdType && field.tag != kSubIfdsTag))
        return Fail(why, "tag " + std::to_string(field.tag) + " links to another place in the file");
      const uint8_t* value = entry + 8;
      // Values of up to 4 bytes sit in the entry itself; longer ones lie at an offset. For
      // example, 3 SHORTs take 6 bytes and so lie at an offset.
      if (bytes > 4) {
        const uint32_t value_at = U32(entry + 8);
        if (value_at + bytes > size_) return Fail(why, "the value of tag " + std::to_string(field.tag) + " lies outside the file");
        value = data_ + value_at;
      }
      field.bytes.assign(value, value + bytes);
      dir.fields.push_back(std::move(field));
    }
    // Each sub-directory is read at depth 1, and one that has sub-directories of its own is
    // refused.
    if (const Field* subs = Find(dir, kSubIfdsTag)) {
      if (depth > 0) return Fail(why, "a sub-directory has sub-directories of its own");
      for (uint32_t i = 0; i < subs->count; ++i) {
        dir.subs.emplace_back();
        if (!Read(Value(*subs, i), depth + 1, dir.subs.back(), why)) return false;
      }
    }
    // Strips are read after the sub-directories, so each directory in the tree has its own strips
    // or the read fails.
    return ReadStrips(dir, why);
  }

  static const Field* Find(const Directory& dir, uint16_t tag) {
    const auto it = std::find_if(dir.fields.begin(), dir.fields.end(), [tag](const Field& f) { return f.tag == tag; });
    return it == dir.fields.end() ? nullptr : &*it;
  }

  // The first value of tag, or otherwise when the tag is missing or has no values.
  uint32_t Number(const Directory& dir, uint16_t tag, uint32_t otherwise) const {
    const Field* field = Find(dir, tag);
    return field != nullptr && field->count > 0 ? Value(*field, 0) : otherwise;
  }

  // Returns false, so a caller can write return Fail(...).
  static bool Fail(std::string& why, std::string text) {
    why = std::move(text);
    return false;
  }

 private:
  bool ReadStrips(Directory& dir, std::string& why) const {
    const Field* offsets = Find(dir, kStripOffsetsTag);
    const Field* counts = Find(dir, kStripByteCountsTag);
    // A tiled file has no strip offsets, so it is refused here.
    if (offsets == nullptr || counts == nullptr || offsets->count == 0 || offsets->count != counts->count)
      return Fail(why, "a directory has no strips, or tiles");
    // When the tag is missing, the planes count as interleaved, as TIFF defaults.
    if (Number(dir, kPlanarConfigTag, PLANARCONFIG_CONTIG) != PLANARCONFIG_CONTIG)
      return Fail(why, "its planes are stored apart");
    for (uint32_t i = 0; i < offsets->count; ++i) {
      const uint32_t at = Value(*offsets, i);
      const uint32_t bytes = Value(*counts, i);
      // Strips are kept as pointers into the input, not copied.
      if (uint64_t{at} + bytes > size_) return Fail(why, "a strip lies outside the file");
      dir.strips.push_back({data_ + at, bytes});
    }
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  bool little_;
  size_t directories_ = 0;
};

// A TIFF file in memory that libtiff writes.
class MemoryFile {
 public:
  std::vector<uint8_t>& bytes() { return bytes_; }

  // Reading at the end gives 0 bytes; a position past the end gives -1.
  static tmsize_t Read(thandle_t h, void* buffer, tmsize_t n) {
    auto* self = static_cast<MemoryFile*>(h);
    if (n < 0 || self->at_ > self->bytes_.size()) return -1;
    const size_t take = std::min(static_cast<size_t>(n), self->bytes_.size() - self->at_);
    std::memcpy(buffer, self->bytes_.data() + self->at_, take);
    self->at_ += take;
    return static_cast<tmsize_t>(take);
  }
  static tmsize_t Write(thandle_t h, void* buffer, tmsize_t n) {
    auto* self = static_cast<MemoryFile*>(h);
    if (n < 0) return -1;
    // The file stops short of 4 GB, so its offsets fit classic TIFF's 32 bits.
    const size_t end = self->at_ + static_cast<size_t>(n);
    if (end > std::numeric_limits<uint32_t>::max()) return -1;
    // A write after a seek past the end grows the buffer, and the gap is zero-filled.
    if (self->bytes_.size() < end) self->bytes_.resize(end);
    std::memcpy(self->bytes_.data() + self->at_, buffer, static_cast<size_t>(n));
    self->at_ = end;
    return n;
  }
  static toff_t Seek(thandle_t h, toff_t offset, int whence) {
    auto* self = static_cast<MemoryFile*>(h);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = self->at_;
    if (whence == SEEK_END) base = self->bytes_.size();
    const uint64_t target = base + offset;
    if (target > std::numeric_limits<uint32_t>::max()) return static_cast<toff_t>(-1);
    self->at_ = static_cast<size_t>(target);
    return target;
  }
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes_.size(); }
  // Returning 0 tells libtiff there is no mapping, so it reads through Read.
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Keeps only the first error, since later ones are dropped. Returning 1 marks it handled, so
// libtiff's global handler is not called.
int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* first = static_cast<std::string*>(user);
  if (first->empty()) {
    char text[512];
    // Longer messages are cut at 511 characters.
    std::vsnprintf(text, sizeof text, format, args);
    *first = std::string(module != nullptr ? module : "libtiff") + ": " + text;
  }
  return 1;
}

// Warnings are dropped.
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The predictor that suits the samples of a directory.
uint16_t PredictorOf(uint32_t bits, uint32_t sample_format, uint32_t photometric) {
  // For example, 32-bit float gives the floating-point predictor, 8-bit RGB gives horizontal, and
  // 1-bit, 8-bit palette or 32-bit integer samples give none.
  if (sample_format == SAMPLEFORMAT_IEEEFP && bits == 32) return PREDICTOR_FLOATINGPOINT;
  if ((bits == 8 || bits == 16) && photometric != PHOTOMETRIC_PALETTE) return PREDICTOR_HORIZONTAL;
  return PREDICTOR_NONE;
}

// A one-value field in the file's byte order; a SHORT keeps only the low 16 bits of value.
Field NumberField(uint16_t tag, uint16_t type, uint32_t value, bool little) {
  Field field{tag, type, 1, {}};
  if (type == kShortType) {
    const auto v = static_cast<uint16_t>(value);
    field.bytes = little ? std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}
                         : std::vector<uint8_t>{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  } else {
    field.bytes.resize(4);
    for (int i = 0; i < 4; ++i) field.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (little ? 8 * i : 24 - 8 * i));
  }
  return field;
}

// Replaces an entry where it stands or appends it; the order does not matter, because Writer sorts
// later.
void SetField(Directory& dir, Field field) {
  const auto it = std::find_if(dir.fields.begin(), dir.fields.end(), [&](const Field& f) { return f.tag == field.tag; });
  if (it != dir.fields.end()) {
    *it = std::move(field);
  } else {
    dir.fields.push_back(std::move(field));
  }
}

void RemoveField(Directory& dir, uint16_t tag) {
  dir.fields.erase(std::remove_if(dir.fields.begin(), dir.fields.end(), [tag](const Field& f) { return f.tag == tag; }),
                   dir.fields.end());
}

// Codes the rows of an uncompressed directory anew through libtiff.
bool Recode(const Layout& layout, Directory& dir, uint16_t compression, std::string& why) {
  // Sub-directories come first, and a failure in any of them fails the whole file.
  for (Directory& sub : dir.subs)
    if (!Recode(layout, sub, compression, why)) return false;
  // Strips that are already compressed stay as they are.
  if (layout.Number(dir, kCompressionTag, COMPRESSION_NONE) != COMPRESSION_NONE) return true;

  // Width and height default to 0, so a missing one fails below; bits and samples default to 1, as
  // TIFF does.
  const uint32_t width = layout.Number(dir, kWidthTag, 0);
  const uint32_t height = layout.Number(dir, kHeightTag, 0);
  const uint32_t bits = layout.Number(dir, kBitsPerSampleTag, 1);
  const uint32_t samples = layout.Number(dir, kSamplesPerPixelTag, 1);
  const uint32_t sample_format = layout.Number(dir, kSampleFormatTag, SAMPLEFORMAT_UINT);
  const uint32_t photometric = layout.Number(dir, kPhotometricTag, PHOTOMETRIC_MINISBLACK);
  if (width == 0 || height == 0 || bits == 0 || bits > 64 || samples == 0 || samples > 16)
    return Layout::Fail(why, "a directory has no sound picture size");
  // Each row is rounded up to whole bytes: a width of 10 at 1 bit and 1 sample gives (10 + 7) / 8
  // = 2 bytes.
  const uint64_t row_bytes = (uint64_t{width} * bits * samples + 7) / 8;
  uint64_t stored = 0;
  for (size_t i = 0; i < dir.strips.size(); ++i) {
    // The rows must be one run in the input so they can be cut into new strips from a single
    // pointer.
    if (i > 0 && dir.strips[i].data != dir.strips[i - 1].data + dir.strips[i - 1].size)
      return Layout::Fail(why, "the strips are not one run of bytes");
    stored += dir.strips[i].size;
  }
  // For example, 100 × 50 RGB at 8 bits gives rows of 300 bytes, which must total 15000.
  if (stored != row_bytes * height) return Layout::Fail(why, "the strips do not hold the picture's rows");
  const uint8_t* rows = dir.strips.front().data;

  // For example, 65536 / 300 = 218 rows, clamped to the height; a row wider than 64 KB gives 1 row
  // per strip.
  const uint32_t rows_per_strip =
      static_cast<uint32_t>(std::clamp<uint64_t>(kTiffStripBytes / row_bytes, 1, std::min<uint32_t>(height, 65535)));
  const uint16_t predictor = PredictorOf(bits, sample_format, photometric);

  MemoryFile file;
  std::string error;
  const std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) return Layout::Fail(why, "libtiff has no memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &error);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
  // The scratch file keeps the input's byte order, so multi-byte samples are coded as the output
  // file will declare them.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("strips", layout.little() ? "wl" : "wb", &file, MemoryFile::Read,
                                                          MemoryFile::Write, MemoryFile::Seek, MemoryFile::Close,
                                                          MemoryFile::Size, MemoryFile::Map, MemoryFile::Unmap, options.get()));
  if (!tif) return Layout::Fail(why, "libtiff cannot start a file: " + error);
  // The scratch file only lends its coder; its photometric tag is never read.
  TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif.get(), TIFFTAG_SAMPLEFORMAT, sample_format);
  TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  // A compression that libtiff was built without is refused here, with its error.
  if (!TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, compression)) return Layout::Fail(why, "libtiff has no such coder: " + error);
  if (predictor != PREDICTOR_NONE) TIFFSetField(tif.get(), TIFFTAG_PREDICTOR, predictor);

  // The coder may change the rows it is given (the predictor works in place).
  std::vector<uint8_t> chunk;
  // The number of strips is rounded up: a height of 500 at 218 rows gives 3 strips, the last
  // holding 64 rows.
  const uint32_t strips = (height + rows_per_strip - 1) / rows_per_strip;
  for (uint32_t s = 0; s < strips; ++s) {
    const uint32_t first = s * rows_per_strip;
    const uint64_t bytes = row_bytes * std::min(rows_per_strip, height - first);
    chunk.assign(rows + row_bytes * first, rows + row_bytes * first + bytes);
    if (TIFFWriteEncodedStrip(tif.get(), s, chunk.data(), static_cast<tmsize_t>(bytes)) < 0)
      return Layout::Fail(why, "libtiff cannot code a strip: " + error);
  }
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  if (!TIFFGetField(tif.get(), TIFFTAG_STRIPOFFSETS, &offsets) || !TIFFGetField(tif.get(), TIFFTAG_STRIPBYTECOUNTS, &counts) ||
      offsets == nullptr || counts == nullptr)
    return Layout::Fail(why, "libtiff lost the strips it coded");
  std::vector<std::pair<uint64_t, uint64_t>> placed;
  // The offsets are copied before closing, because libtiff owns those arrays and frees them when
  // the file closes.
  for (uint32_t s = 0; s < strips; ++s) placed.emplace_back(offsets[s], counts[s]);
  // Closing writes the scratch directory, and any error it raises is caught by the check below.
  tif.reset();
  if (!error.empty()) return Layout::Fail(why, error);

  // coded now owns the coded bytes, and the new strips point into it.
  dir.coded = std::move(file.bytes());
  dir.strips.clear();
  for (const auto& [at, bytes] : placed) {
    // Each strip libtiff reports must lie inside its file.
    if (at + bytes > dir.coded.size()) return Layout::Fail(why, "libtiff placed a strip outside its file");
    dir.strips.push_back({dir.coded.data() + at, static_cast<size_t>(bytes)});
  }
  const bool little = layout.little();
  SetField(dir, NumberField(kCompressionTag, kShortType, compression, little));
  SetField(dir, NumberField(kRowsPerStripTag, kLongType, rows_per_strip, little));
  if (predictor != PREDICTOR_NONE) {
    SetField(dir, NumberField(kPredictorTag, kShortType, predictor, little));
  } else {
    // Removes a predictor tag left from the uncompressed file, which would no longer match its
    // strips.
    RemoveField(dir, kPredictorTag);
  }
  return true;
}

// Appends the new file to out; Fits keeps every offset within 32 bits.
class Writer {
 public:
  Writer(std::vector<uint8_t>& out, bool little) : out_(out), little_(little) {}

  // Callers add 1 to the size they ask for, to cover the padding byte Align may add.
  bool Fits(uint64_t more) const { return out_.size() + more <= std::numeric_limits<uint32_t>::max(); }
  uint32_t At() const { return static_cast<uint32_t>(out_.size()); }
  // Keeps every strip, value and directory at an even offset, as TIFF asks.
  void Align() {
    if (out_.size() % 2 != 0) out_.push_back(0);
  }
  void Append(const uint8_t* data, size_t size) { out_.insert(out_.end(), data, data + size); }
  void Put16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(little_ ? v : v >> 8), static_cast<uint8_t>(little_ ? v >> 8 : v)};
    Append(b, 2);
  }
  void Put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (little_ ? 8 * i : 24 - 8 * i)));
  }
  // Packs LONG values in the file's byte order.
  std::vector<uint8_t> Longs(const std::vector<uint32_t>& values) const {
    std::vector<uint8_t> bytes;
    for (const uint32_t v : values)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (little_ ? 8 * i : 24 - 8 * i)));
    return bytes;
  }

  // Writes a directory after its strips and sub-directories; gives where it starts.
  bool WriteDirectory(Directory& dir, uint32_t& at, std::string& why) {
    std::vector<uint32_t> strip_at;
    std::vector<uint32_t> strip_bytes;
    for (const Strip& strip : dir.strips) {
      if (!Fits(strip.size + 1)) return Layout::Fail(why, "the file would pass 4 GB");
      Align();
      strip_at.push_back(At());
      strip_bytes.push_back(static_cast<uint32_t>(strip.size));
      Append(strip.data, strip.size);
    }
    std::vector<uint32_t> sub_at;
    for (Directory& sub : dir.subs) {
      uint32_t sub_start = 0;
      if (!WriteDirectory(sub, sub_start, why)) return false;
      sub_at.push_back(sub_start);
    }
    for (Field& field : dir.fields) {
      // Offsets and counts are always rewritten as LONG, even when the input stored them as SHORT.
      if (field.tag == kStripOffsetsTag) field = Field{field.tag, kLongType, static_cast<uint32_t>(strip_at.size()), Longs(strip_at)};
      if (field.tag == kStripByteCountsTag)
        field = Field{field.tag, kLongType, static_cast<uint32_t>(strip_bytes.size()), Longs(strip_bytes)};
      // SubIFDs keeps its type, LONG or IFD, with the sub-directories' new offsets.
      if (field.tag == kSubIfdsTag) field = Field{field.tag, field.type, static_cast<uint32_t>(sub_at.size()), Longs(sub_at)};
    }
    // TIFF entries must come in ascending tag order, and SetField may have appended some.
    std::sort(dir.fields.begin(), dir.fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
    std::vector<uint32_t> value_at(dir.fields.size(), 0);
    for (size_t i = 0; i < dir.fields.size(); ++i) {
      const std::vector<uint8_t>& bytes = dir.fields[i].bytes;
      if (bytes.size() <= 4) continue;
      if (!Fits(bytes.size() + 1)) return Layout::Fail(why, "the file would pass 4 GB");
      Align();
      value_at[i] = At();
      Append(bytes.data(), bytes.size());
    }
    // Room for the count, 12 bytes per entry, the next-directory offset and one padding byte.
    if (!Fits(2 + 12 * dir.fields.size() + 4 + 1)) return Layout::Fail(why, "the file would pass 4 GB");
    Align();
    at = At();
    // The count fits 16 bits: Read caps the entries at kMaxTiffEntries, and Recode adds at most
    // three.
    Put16(static_cast<uint16_t>(dir.fields.size()));
    for (size_t i = 0; i < dir.fields.size(); ++i) {
      const Field& field = dir.fields[i];
      Put16(field.tag);
      Put16(field.type);
      Put32(field.count);
      if (field.bytes.size() <= 4) {
        // Short values are placed left-justified and zero-padded in the 4-byte slot.
        uint8_t inline_value[4] = {0, 0, 0, 0};
        std::memcpy(inline_value, field.bytes.data(), field.bytes.size());
        Append(inline_value, 4);
      } else {
        Put32(value_at[i]);
      }
    }
    // The next-directory offset is 0, since the file has one page.
    Put32(0);
    return true;
  }

 private:
  std::vector<uint8_t>& out_;
  bool little_;
};

}  // namespace

bool RecodeTiffStrips(const uint8_t* data, size_t size, uint16_t compression, std::vector<uint8_t>& out,
                      std::string* why) {
  // out is cleared at the start and on every failure, so a caller never sees a partial file.
  out.clear();
  std::string reason;
  const auto fail = [&]() {
    out.clear();
    if (why != nullptr) *why = reason;
    return false;
  };
  if (data == nullptr || size < 8) {
    reason = "the file is shorter than a TIFF header";
    return fail();
  }
  const bool little = data[0] == 'I' && data[1] == 'I';
  const bool big = data[0] == 'M' && data[1] == 'M';
  Layout layout(data, size);
  // 42 marks a classic TIFF; BigTIFF's 43 is refused.
  if ((!little && !big) || layout.U16(data + 2) != 42) {
    reason = "it is not a classic TIFF file";
    return fail();
  }
  Directory main;
  // The whole tree is read before any strip is coded, so a refusal costs no coding.
  if (!layout.Read(layout.U32(data + 4), 0, main, reason) || !Recode(layout, main, compression, reason)) return fail();

  out.reserve(size / 2);
  Writer writer(out, little);
  // The byte-order mark and 42 are copied; the directory offset is written as 0 for now, because
  // the main directory is written last.
  out.insert(out.end(), data, data + 4);
  writer.Put32(0);
  uint32_t main_at = 0;
  if (!writer.WriteDirectory(main, main_at, reason)) return fail();
  // Patches the header with the main directory's offset, in the file's byte order.
  for (int i = 0; i < 4; ++i) out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(main_at >> (little ? 8 * i : 24 - 8 * i));
  return true;
}

}  // namespace pictavon
