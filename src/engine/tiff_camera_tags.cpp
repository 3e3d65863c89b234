#include "engine/tiff_camera_tags.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/bitmap.h"
#include "engine/tiff_exif.h"
#include "platform/byte_order.h"

namespace pictavon {

namespace {

// The text tags a camera writes into its main directory that describe the photograph
// (its software, host computer and layout tags describe the camera's file instead).
constexpr uint16_t kMainTextTags[] = {
    0x010E,  // ImageDescription
    0x010F,  // Make
    0x0110,  // Model
    0x0132,  // DateTime
    0x013B,  // Artist
    0x8298,  // Copyright
};

struct LeftOutTag {
  uint16_t id;
  const char* why;
};

// Exif tags that are no longer true of the written picture.
constexpr LeftOutTag kStaleExifTags[] = {
    {0x927C, "the maker note's inner offsets belong to the camera's file"},
    {0x9101, "it describes the coding of the camera's JPEG data"},  // ComponentsConfiguration
    {0x9102, "it describes the coding of the camera's JPEG data"},  // CompressedBitsPerPixel
    {0x9214, "it is a position in the camera's picture"},          // SubjectArea
    {0xA214, "it is a position in the camera's picture"},          // SubjectLocation
    {0xA005, "it points into the camera's EXIF block"},            // InteroperabilityIFD
};

constexpr uint16_t kPixelXDimension = 0xA002;
constexpr uint16_t kPixelYDimension = 0xA003;

// Largest appended part of a file: the main directory written anew (with the picture's
// colour profile, at most 4 MB, and its other blocks) and the camera tags.
constexpr size_t kMaxTailBytes = size_t{64} << 20;

// Bytes of one value of TIFF types 1 (BYTE) to 12 (DOUBLE); 0 for other types.
uint32_t TypeWidth(uint16_t type) {
  static constexpr uint8_t kWidths[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type < 13 ? kWidths[type] : 0;
}

std::string Hex(uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(id));
  return text;
}

std::string LeftOutLine(const char* directory, uint16_t id, const std::string& why) {
  return std::string(directory) + " tag " + Hex(id) + " left out of the TIFF output: " + why;
}

// Copies a FreeImage tag into out when its value is whole and sound; otherwise says why not.
bool TakeTag(FITAG* tag, CameraTag& out, std::string& why) {
  out.id = FreeImage_GetTagID(tag);
  out.type = static_cast<uint16_t>(FreeImage_GetTagType(tag));
  out.count = FreeImage_GetTagCount(tag);
  const uint32_t width = TypeWidth(out.type);
  const uint64_t length = FreeImage_GetTagLength(tag);
  const auto* value = static_cast<const uint8_t*>(FreeImage_GetTagValue(tag));
  if (width == 0) {
    why = "its type " + std::to_string(out.type) + " is not a TIFF value type";
    return false;
  }
  if (value == nullptr || out.count == 0 || length == 0) {
    why = "it has no value";
    return false;
  }
  if (length > kMaxCameraTagBytes) {
    why = "its value is longer than " + std::to_string(kMaxCameraTagBytes) + " bytes";
    return false;
  }
  if (uint64_t{out.count} * width != length) {
    why = "its size does not match its count";
    return false;
  }
  if (out.type == FIDT_RATIONAL || out.type == FIDT_SRATIONAL) {
    for (uint32_t i = 0; i < out.count; ++i) {
      uint32_t denominator = 0;
      std::memcpy(&denominator, value + 8 * i + 4, 4);
      if (denominator == 0) {
        why = "a fraction with a zero denominator";
        return false;
      }
    }
  }
  out.value.assign(value, value + length);
  return true;
}

// Walks one model of bitmap and hands every tag to visit.
template <typename Visit>
void ForEachTag(FIBITMAP* bitmap, FREE_IMAGE_MDMODEL model, Visit visit) {
  // FreeImage hands out a tag from past the end of a model that exists but holds none.
  if (FreeImage_GetMetadataCount(model, bitmap) == 0) return;
  FITAG* tag = nullptr;
  const MetadataSearch search(FreeImage_FindFirstMetadata(model, bitmap, &tag));
  if (!search) return;
  do {
    if (tag != nullptr) visit(tag);
  } while (FreeImage_FindNextMetadata(search.get(), &tag));
}

const char* StaleReason(uint16_t id) {
  for (const LeftOutTag& stale : kStaleExifTags) {
    if (stale.id == id) return stale.why;
  }
  return nullptr;
}

bool HasId(const std::vector<CameraTag>& tags, uint16_t id) {
  return std::any_of(tags.begin(), tags.end(), [id](const CameraTag& t) { return t.id == id; });
}

CameraTag LongTag(uint16_t id, uint32_t value) {
  CameraTag tag{id, FIDT_LONG, 1, std::vector<uint8_t>(4)};
  std::memcpy(tag.value.data(), &value, 4);
  return tag;
}

// ---- Writing through libtiff ----

// The encoded file as libtiff sees it: reads come from the encoded bytes, and writes
// may only change the 8-byte header or go after the last byte. libtiff appends every
// directory it writes, so a write anywhere else would change the picture; it is
// refused and the addition fails.
class AppendOnlyFile {
 public:
  AppendOnlyFile(const uint8_t* data, size_t size) : data_(data), size_(size) {
    std::memcpy(header_.data(), data, std::min(size, header_.size()));
  }

  tmsize_t Read(void* buffer, tmsize_t n) {
    if (n < 0) return -1;
    auto* out = static_cast<uint8_t*>(buffer);
    const uint64_t end = Size();
    tmsize_t done = 0;
    while (done < n && position_ < end) {
      size_t take = 0;
      if (position_ < header_.size() && position_ < size_) {
        take = std::min<uint64_t>(header_.size() - position_, static_cast<uint64_t>(n - done));
        std::memcpy(out + done, header_.data() + position_, take);
      } else if (position_ < size_) {
        take = std::min<uint64_t>(size_ - position_, static_cast<uint64_t>(n - done));
        std::memcpy(out + done, data_ + position_, take);
      } else {
        take = std::min<uint64_t>(end - position_, static_cast<uint64_t>(n - done));
        std::memcpy(out + done, tail_.data() + (position_ - size_), take);
      }
      position_ += take;
      done += static_cast<tmsize_t>(take);
    }
    return done;
  }

  tmsize_t Write(const void* buffer, tmsize_t n) {
    if (n < 0) return -1;
    const auto count = static_cast<uint64_t>(n);
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (position_ + count <= header_.size() && position_ + count <= size_) {
      std::memcpy(header_.data() + position_, in, count);
    } else if (position_ >= size_) {
      const uint64_t end = position_ - size_ + count;
      if (end > kMaxTailBytes) return -1;
      if (tail_.size() < end) tail_.resize(end, 0);
      std::memcpy(tail_.data() + (position_ - size_), in, count);
    } else {
      return -1;  // inside the encoded picture
    }
    position_ += count;
    return n;
  }

  toff_t Seek(toff_t offset, int whence) {
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = position_;
    if (whence == SEEK_END) base = Size();
    if (offset > std::numeric_limits<uint64_t>::max() - base) return static_cast<toff_t>(-1);
    position_ = base + offset;
    return position_;
  }

  uint64_t Size() const { return size_ + tail_.size(); }
  const std::array<uint8_t, 8>& header() const { return header_; }
  std::vector<uint8_t>& tail() { return tail_; }

 private:
  const uint8_t* data_;
  size_t size_;
  std::array<uint8_t, 8> header_{};
  std::vector<uint8_t> tail_;
  uint64_t position_ = 0;
};

AppendOnlyFile& FileOf(thandle_t handle) { return *static_cast<AppendOnlyFile*>(handle); }
tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t n) { return FileOf(h).Read(buffer, n); }
tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t n) { return FileOf(h).Write(buffer, n); }
toff_t SeekProc(thandle_t h, toff_t offset, int whence) { return FileOf(h).Seek(offset, whence); }
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return FileOf(h).Size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }  // no mapping: every read goes through ReadProc
void UnmapProc(thandle_t, void*, toff_t) {}

// What libtiff reported about this one file; its messages go nowhere else.
struct TiffMessages {
  std::string first_error;
};

__attribute__((format(printf, 4, 0))) int OnTiffError(TIFF*, void* user, const char* module, const char* format,
                                                      va_list args) {
  auto* messages = static_cast<TiffMessages*>(user);
  if (messages->first_error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    messages->first_error = std::string(module != nullptr ? module : "libtiff") + ": " + text;
  }
  return 1;  // handled: not passed on to the process-wide handler
}

__attribute__((format(printf, 4, 0))) int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OpenOptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// The values of a numeric tag, or false for a tag that holds text or raw bytes.
bool Numbers(const CameraTag& tag, std::vector<double>& out) {
  out.clear();
  const uint8_t* p = tag.value.data();
  for (uint32_t i = 0; i < tag.count; ++i) {
    double v = 0;
    switch (tag.type) {
      case FIDT_BYTE: v = p[i]; break;
      case FIDT_SBYTE: v = static_cast<int8_t>(p[i]); break;
      case FIDT_SHORT: { uint16_t x; std::memcpy(&x, p + 2 * i, 2); v = x; break; }
      case FIDT_SSHORT: { int16_t x; std::memcpy(&x, p + 2 * i, 2); v = x; break; }
      case FIDT_LONG: { uint32_t x; std::memcpy(&x, p + 4 * i, 4); v = x; break; }
      case FIDT_SLONG: { int32_t x; std::memcpy(&x, p + 4 * i, 4); v = x; break; }
      case FIDT_RATIONAL: {
        uint32_t x[2];
        std::memcpy(x, p + 8 * i, 8);
        v = static_cast<double>(x[0]) / x[1];
        break;
      }
      case FIDT_SRATIONAL: {
        int32_t x[2];
        std::memcpy(x, p + 8 * i, 8);
        v = static_cast<double>(x[0]) / x[1];
        break;
      }
      case FIDT_FLOAT: { float x; std::memcpy(&x, p + 4 * i, 4); v = x; break; }
      case FIDT_DOUBLE: { std::memcpy(&v, p + 8 * i, 8); break; }
      default: return false;
    }
    if (!std::isfinite(v)) return false;
    out.push_back(v);
  }
  return true;
}

template <typename T>
bool PutInteger(double v, std::vector<uint8_t>& out) {
  if (v != std::floor(v) || v < static_cast<double>(std::numeric_limits<T>::lowest()) ||
      v > static_cast<double>(std::numeric_limits<T>::max()))
    return false;
  const T x = static_cast<T>(v);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&x);
  out.insert(out.end(), bytes, bytes + sizeof x);
  return true;
}

template <typename T>
void PutReal(double v, std::vector<uint8_t>& out) {
  const T x = static_cast<T>(v);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&x);
  out.insert(out.end(), bytes, bytes + sizeof x);
}

// The tag's values laid out as TIFFSetField takes them for a field of type want whose
// values are element_size bytes each. False when they do not fit that type.
bool ValuesFor(const CameraTag& tag, TIFFDataType want, int element_size, std::vector<uint8_t>& out) {
  out.clear();
  const bool raw_source = tag.type == FIDT_BYTE || tag.type == FIDT_SBYTE || tag.type == FIDT_UNDEFINED;
  if (want == TIFF_UNDEFINED || (want == TIFF_BYTE && raw_source) || (want == TIFF_SBYTE && raw_source)) {
    if (!raw_source || element_size != 1) return false;
    out = tag.value;
    return true;
  }
  std::vector<double> numbers;
  if (!Numbers(tag, numbers)) return false;
  for (const double v : numbers) {
    bool fits = true;
    switch (want) {
      case TIFF_BYTE: fits = PutInteger<uint8_t>(v, out); break;
      case TIFF_SBYTE: fits = PutInteger<int8_t>(v, out); break;
      case TIFF_SHORT: fits = PutInteger<uint16_t>(v, out); break;
      case TIFF_SSHORT: fits = PutInteger<int16_t>(v, out); break;
      case TIFF_LONG: fits = PutInteger<uint32_t>(v, out); break;
      case TIFF_SLONG: fits = PutInteger<int32_t>(v, out); break;
      case TIFF_RATIONAL:
      case TIFF_SRATIONAL:
      case TIFF_FLOAT:
      case TIFF_DOUBLE:
        if (want == TIFF_RATIONAL && v < 0) return false;
        if (element_size == 4) {
          if (std::fabs(v) > std::numeric_limits<float>::max()) return false;
          PutReal<float>(v, out);
        } else {
          PutReal<double>(v, out);
        }
        break;
      default: return false;
    }
    if (!fits) return false;
  }
  return out.size() == numbers.size() * static_cast<size_t>(element_size);
}

// Sets one tag in libtiff's current directory, in the calling convention of its field.
// Empty when it was set, otherwise why not.
std::string SetTag(TIFF* tif, const CameraTag& tag) {
  const TIFFField* field = TIFFFindField(tif, tag.id, TIFF_ANY);
  if (field == nullptr || TIFFFieldIsAnonymous(field)) return "libtiff does not know it in this directory";
  const TIFFDataType want = TIFFFieldDataType(field);
  const int pass_count = TIFFFieldPassCount(field);
  const int write_count = TIFFFieldWriteCount(field);

  if (want == TIFF_ASCII) {
    if (tag.type != FIDT_ASCII) return "text was expected";
    const auto* text = reinterpret_cast<const char*>(tag.value.data());
    const std::string value(text, strnlen(text, tag.value.size()));
    if (value.empty()) return "the text is empty";
    const int ok = pass_count != 0 ? TIFFSetField(tif, tag.id, static_cast<uint32_t>(value.size() + 1), value.c_str())
                                   : TIFFSetField(tif, tag.id, value.c_str());
    return ok != 0 ? "" : "libtiff refused the value";
  }

  std::vector<uint8_t> values;
  if (!ValuesFor(tag, want, TIFFFieldSetGetSize(field), values)) return "its values do not fit the tag's type";
  int ok = 0;
  if (pass_count != 0) {
    const int count_size = TIFFFieldSetGetCountSize(field);
    if (count_size == 2) {
      if (tag.count > 0xFFFF) return "too many values";
      ok = TIFFSetField(tif, tag.id, static_cast<int>(tag.count), values.data());
    } else {
      ok = TIFFSetField(tif, tag.id, tag.count, values.data());
    }
  } else if (write_count == TIFF_VARIABLE || write_count == TIFF_VARIABLE2 || write_count > 1) {
    // libtiff takes a pointer to exactly as many values as the field holds.
    const uint32_t wanted = write_count > 1 ? static_cast<uint32_t>(write_count) : 1;
    if (tag.count != wanted) return std::to_string(wanted) + " values were expected";
    ok = TIFFSetField(tif, tag.id, values.data());
  } else if (write_count == 1) {
    if (tag.count != 1) return "1 value was expected";
    const uint8_t* v = values.data();
    switch (want) {
      case TIFF_BYTE: case TIFF_UNDEFINED: ok = TIFFSetField(tif, tag.id, static_cast<int>(v[0])); break;
      case TIFF_SBYTE: ok = TIFFSetField(tif, tag.id, static_cast<int>(static_cast<int8_t>(v[0]))); break;
      case TIFF_SHORT: { uint16_t x; std::memcpy(&x, v, 2); ok = TIFFSetField(tif, tag.id, static_cast<int>(x)); break; }
      case TIFF_SSHORT: { int16_t x; std::memcpy(&x, v, 2); ok = TIFFSetField(tif, tag.id, static_cast<int>(x)); break; }
      case TIFF_LONG: { uint32_t x; std::memcpy(&x, v, 4); ok = TIFFSetField(tif, tag.id, x); break; }
      case TIFF_SLONG: { int32_t x; std::memcpy(&x, v, 4); ok = TIFFSetField(tif, tag.id, x); break; }
      default: {
        // Fractions and reals are handed over as a double.
        double x = 0;
        if (values.size() == 4) {
          float f;
          std::memcpy(&f, v, 4);
          x = f;
        } else {
          std::memcpy(&x, v, 8);
        }
        ok = TIFFSetField(tif, tag.id, x);
        break;
      }
    }
  } else {
    return "libtiff gives it no fixed count";
  }
  return ok != 0 ? "" : "libtiff refused the value";
}

// Sets every tag; returns how many were set and notes the others.
int SetTags(TIFF* tif, const std::vector<CameraTag>& tags, const char* directory, std::vector<std::string>& left_out) {
  int set = 0;
  for (const CameraTag& tag : tags) {
    const std::string why = SetTag(tif, tag);
    if (why.empty()) {
      ++set;
    } else {
      left_out.push_back(LeftOutLine(directory, tag.id, why));
    }
  }
  return set;
}

// libtiff holds the fractions of its Exif tags as 32-bit floats and writes the closest
// fraction to that float: 1/1600 s would become 2153076/3444921677. Every fraction tag of
// the directory that libtiff wrote at directory_at (in the tail) gets the camera's own
// numerator and denominator back, where the camera wrote as many of the same kind.
void RestoreFractions(std::vector<uint8_t>& tail, uint64_t tail_at, bool little, uint64_t directory_at,
                      const std::vector<CameraTag>& tags) {
  if (directory_at < tail_at) return;
  const uint64_t at = directory_at - tail_at;
  if (at + 2 > tail.size()) return;
  const uint16_t count = Load16(tail.data() + at, little);
  if (at + 2 + 12 * uint64_t{count} > tail.size()) return;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* entry = tail.data() + at + 2 + 12 * i;
    const uint16_t id = Load16(entry, little);
    const uint16_t type = Load16(entry + 2, little);
    const uint32_t values = Load32(entry + 4, little);
    if (type != FIDT_RATIONAL && type != FIDT_SRATIONAL) continue;
    const auto source = std::find_if(tags.begin(), tags.end(), [&](const CameraTag& t) {
      return t.id == id && (t.type == FIDT_RATIONAL || t.type == FIDT_SRATIONAL) && t.count == values;
    });
    if (source == tags.end()) continue;
    // Some cameras write signed fractions where unsigned ones belong, or the other way
    // round: the parts are taken when they mean the same in the written type.
    std::vector<uint32_t> parts(2 * uint64_t{values});
    std::memcpy(parts.data(), source->value.data(), 4 * parts.size());
    const bool same_meaning = source->type == type || std::all_of(parts.begin(), parts.end(), [](uint32_t part) {
      return part <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    });
    const uint64_t value_at = Load32(entry + 8, little);  // 8 bytes a value never fit in the entry
    if (!same_meaning || value_at < tail_at || value_at - tail_at + 8 * uint64_t{values} > tail.size()) continue;
    uint8_t* out = tail.data() + (value_at - tail_at);
    for (size_t k = 0; k < parts.size(); ++k) Store32(out + 4 * k, parts[k], little);
  }
}

}  // namespace

CameraTags CollectCameraTags(FIBITMAP* bitmap) {
  CameraTags tags;
  if (bitmap == nullptr) return tags;
  const auto take = [&tags](FITAG* tag, const char* directory, std::vector<CameraTag>& into) {
    CameraTag taken;
    std::string why;
    if (TakeTag(tag, taken, why)) {
      into.push_back(std::move(taken));
    } else {
      tags.left_out.push_back(LeftOutLine(directory, FreeImage_GetTagID(tag), why));
    }
  };

  std::vector<FITAG*> exif_in_main;
  ForEachTag(bitmap, FIMD_EXIF_MAIN, [&](FITAG* tag) {
    const uint16_t id = FreeImage_GetTagID(tag);
    if (std::find(std::begin(kMainTextTags), std::end(kMainTextTags), id) != std::end(kMainTextTags)) {
      if (!HasId(tags.main, id)) take(tag, "Main", tags.main);
    } else if (IsExifSubDirectoryTag(id)) {
      exif_in_main.push_back(tag);
    }
  });
  ForEachTag(bitmap, FIMD_EXIF_EXIF, [&](FITAG* tag) {
    const uint16_t id = FreeImage_GetTagID(tag);
    if (const char* stale = StaleReason(id)) {
      tags.left_out.push_back(LeftOutLine("Exif", id, stale));
    } else if (!HasId(tags.exif, id)) {
      take(tag, "Exif", tags.exif);
    }
  });
  // Exif tags that the camera put in its main directory, where the Exif directory does
  // not hold them itself.
  for (FITAG* tag : exif_in_main) {
    const uint16_t id = FreeImage_GetTagID(tag);
    if (const char* stale = StaleReason(id)) {
      tags.left_out.push_back(LeftOutLine("Exif", id, stale));
    } else if (!HasId(tags.exif, id)) {
      take(tag, "Exif", tags.exif);
    }
  }
  ForEachTag(bitmap, FIMD_EXIF_GPS, [&](FITAG* tag) {
    if (!HasId(tags.gps, FreeImage_GetTagID(tag))) take(tag, "GPS", tags.gps);
  });

  // The Exif picture dimensions are those of the picture written.
  for (CameraTag& tag : tags.exif) {
    if (tag.id == kPixelXDimension) tag = LongTag(tag.id, FreeImage_GetWidth(bitmap));
    if (tag.id == kPixelYDimension) tag = LongTag(tag.id, FreeImage_GetHeight(bitmap));
  }
  return tags;
}

bool AddCameraTagsToTiff(const uint8_t* data, size_t size, const CameraTags& tags, TiffAddition& out,
                         std::string* why) {
  out = TiffAddition();
  const auto fail = [why](std::string text) {
    if (why != nullptr) *why = std::move(text);
    return false;
  };
  if (data == nullptr || size < 8) return fail("the encoded file is shorter than a TIFF header");

  AppendOnlyFile file(data, size);
  TiffMessages messages;
  const std::unique_ptr<TIFFOpenOptions, OpenOptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) return fail("libtiff has no memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnTiffError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnTiffWarning, &messages);
  const auto libtiff_failed = [&](const char* what) {
    return fail(std::string(what) + (messages.first_error.empty() ? "" : " (" + messages.first_error + ")"));
  };

  TiffHandle tif(TIFFClientOpenExt("output", "r+", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                   UnmapProc, options.get()));
  if (!tif) return libtiff_failed("libtiff cannot open the encoded file");

  // Each custom directory is written first (its Create call gives 0 on success); then
  // the main directory is read again, given the tags and the links, and written anew.
  uint64_t exif_at = 0;
  uint64_t gps_at = 0;
  bool left_main = false;
  if (!tags.exif.empty()) {
    left_main = true;
    if (TIFFCreateEXIFDirectory(tif.get()) != 0) return libtiff_failed("libtiff cannot make an Exif directory");
    if (SetTags(tif.get(), tags.exif, "Exif", out.left_out) > 0 && !TIFFWriteCustomDirectory(tif.get(), &exif_at))
      return libtiff_failed("libtiff cannot write the Exif directory");
  }
  if (!tags.gps.empty()) {
    left_main = true;
    if (TIFFCreateGPSDirectory(tif.get()) != 0) return libtiff_failed("libtiff cannot make a GPS directory");
    if (SetTags(tif.get(), tags.gps, "GPS", out.left_out) > 0 && !TIFFWriteCustomDirectory(tif.get(), &gps_at))
      return libtiff_failed("libtiff cannot write the GPS directory");
  }
  if (left_main && !TIFFSetDirectory(tif.get(), 0)) return libtiff_failed("libtiff cannot read the main directory again");
  const int main_set = SetTags(tif.get(), tags.main, "Main", out.left_out);
  if (main_set == 0 && exif_at == 0 && gps_at == 0) {
    // libtiff took none of the tags: the file stays as it was encoded.
    tif.reset();
    std::memcpy(out.header.data(), data, out.header.size());
    return true;
  }
  if (exif_at != 0 && !TIFFSetField(tif.get(), TIFFTAG_EXIFIFD, exif_at))
    return libtiff_failed("libtiff cannot link the Exif directory");
  if (gps_at != 0 && !TIFFSetField(tif.get(), TIFFTAG_GPSIFD, gps_at))
    return libtiff_failed("libtiff cannot link the GPS directory");
  if (!TIFFRewriteDirectory(tif.get())) return libtiff_failed("libtiff cannot write the main directory");
  tif.reset();
  if (!messages.first_error.empty()) return fail(messages.first_error);

  out.header = file.header();
  out.tail = std::move(file.tail());
  const bool little = out.header[0] == 'I';
  RestoreFractions(out.tail, size, little, exif_at, tags.exif);
  RestoreFractions(out.tail, size, little, gps_at, tags.gps);
  return true;
}

}  // namespace pictavon
