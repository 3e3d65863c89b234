#include "engine/output_metadata.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/exif_thumbnail.h"
#include "engine/icc_profile.h"
#include "engine/library_messages.h"
#include "platform/byte_order.h"

namespace pictavon {

namespace {

constexpr uint16_t kTagImageWidth = 0x0100;
constexpr uint16_t kTagImageLength = 0x0101;
constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagExifPointer = 0x8769;
constexpr uint16_t kTagPixelXDimension = 0xA002;
constexpr uint16_t kTagPixelYDimension = 0xA003;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

struct TagDeleter {
  void operator()(FITAG* tag) const { FreeImage_DeleteTag(tag); }
};

// A TIFF structure in memory, read and patched without leaving it.
class TiffBlock {
 public:
  TiffBlock(uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ReadHeader() {
    if (size_ < 8) return false;
    if (data_[0] == 'I' && data_[1] == 'I') {
      little_ = true;
    } else if (!(data_[0] == 'M' && data_[1] == 'M')) {
      return false;
    }
    return Get16(2) == 42;
  }
  uint32_t FirstIfd() const { return Get32(4); }

  // The number of entries of the directory at offset, or -1 when it does not fit.
  int32_t EntryCount(uint32_t ifd) const {
    if (ifd > size_ || size_ - ifd < 2) return -1;
    const uint16_t count = Get16(ifd);
    if ((size_ - ifd - 2) / 12 < count) return -1;
    return count;
  }
  uint32_t Entry(uint32_t ifd, int32_t i) const { return ifd + 2 + 12 * static_cast<uint32_t>(i); }
  uint16_t Tag(uint32_t entry) const { return Get16(entry); }
  uint16_t Type(uint32_t entry) const { return Get16(entry + 2); }
  uint32_t Count(uint32_t entry) const { return Get32(entry + 4); }
  uint32_t Value32(uint32_t entry) const { return Get32(entry + 8); }

  // Sets a one-value SHORT or LONG entry. False for other types or a value a SHORT
  // cannot hold.
  bool SetNumber(uint32_t entry, uint32_t value) {
    if (Count(entry) != 1) return false;
    if (Type(entry) == kTypeLong) {
      Put32(entry + 8, value);
      return true;
    }
    if (Type(entry) == kTypeShort && value <= 0xFFFF) {
      Put16(entry + 8, static_cast<uint16_t>(value));
      return true;
    }
    return false;
  }
  // Cuts the link from the directory to the next one. False when it lies outside.
  bool CutNextLink(uint32_t ifd, int32_t count) {
    const uint32_t at = Entry(ifd, count);
    if (at > size_ || size_ - at < 4) return false;
    Put32(at, 0);
    return true;
  }

 private:
  uint16_t Get16(uint32_t at) const { return Load16(data_ + at, little_); }
  uint32_t Get32(uint32_t at) const { return Load32(data_ + at, little_); }
  void Put16(uint32_t at, uint16_t v) { Store16(data_ + at, v, little_); }
  void Put32(uint32_t at, uint32_t v) { Store32(data_ + at, v, little_); }

  uint8_t* data_;
  size_t size_;
  bool little_ = false;
};

// Sets a one-value number tag of a parsed EXIF model to value, in the tag's own type.
void SetModelDimension(FIBITMAP* bitmap, FREE_IMAGE_MDMODEL model, const char* key, uint32_t value) {
  FITAG* tag = nullptr;
  if (!FreeImage_GetMetadata(model, bitmap, key, &tag) || tag == nullptr || FreeImage_GetTagCount(tag) != 1) return;
  std::unique_ptr<FITAG, TagDeleter> copy(FreeImage_CloneTag(tag));
  if (!copy) return;
  if (FreeImage_GetTagType(tag) == FIDT_LONG) {
    const DWORD v = value;
    FreeImage_SetTagValue(copy.get(), &v);
  } else if (FreeImage_GetTagType(tag) == FIDT_SHORT && value <= 0xFFFF) {
    const WORD v = static_cast<WORD>(value);
    FreeImage_SetTagValue(copy.get(), &v);
  } else {
    return;
  }
  FreeImage_SetMetadata(model, bitmap, key, copy.get());
}

void FitExif(FIBITMAP* bitmap) {
  const uint32_t width = FreeImage_GetWidth(bitmap);
  const uint32_t height = FreeImage_GetHeight(bitmap);
  SetModelDimension(bitmap, FIMD_EXIF_EXIF, "PixelXDimension", width);
  SetModelDimension(bitmap, FIMD_EXIF_EXIF, "PixelYDimension", height);
  SetModelDimension(bitmap, FIMD_EXIF_MAIN, "ImageWidth", width);
  SetModelDimension(bitmap, FIMD_EXIF_MAIN, "ImageLength", height);

  FITAG* raw = nullptr;
  if (!FreeImage_GetMetadata(FIMD_EXIF_RAW, bitmap, "ExifRaw", &raw) || raw == nullptr) return;
  const auto* bytes = static_cast<const uint8_t*>(FreeImage_GetTagValue(raw));
  const DWORD length = FreeImage_GetTagLength(raw);
  if (bytes == nullptr || length == 0) return;
  std::vector<uint8_t> block(bytes, bytes + length);
  if (!FitRawExifToPicture(block, width, height)) {
    // A block that cannot be made true is not written at all.
    FreeImage_SetMetadata(FIMD_EXIF_RAW, bitmap, nullptr, nullptr);
    ReportLibraryMessage("EXIF block left out of the output: its structure could not be updated");
    return;
  }
  std::unique_ptr<FITAG, TagDeleter> copy(FreeImage_CloneTag(raw));
  if (!copy) return;
  // The block is shorter without the thumbnail.
  FreeImage_SetTagLength(copy.get(), static_cast<DWORD>(block.size()));
  FreeImage_SetTagCount(copy.get(), static_cast<DWORD>(block.size()));
  FreeImage_SetTagValue(copy.get(), block.data());
  FreeImage_SetMetadata(FIMD_EXIF_RAW, bitmap, FreeImage_GetTagKey(copy.get()), copy.get());
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters of an XML name (ASCII letters, digits and ".-_:", and every byte of a
// multi-byte UTF-8 character).
bool IsXmlNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-' ||
         u == '_' || u == ':' || u >= 0x80;
}

size_t SkipXmlSpace(std::string_view text, size_t at) {
  while (at < text.size() && IsXmlSpace(text[at])) ++at;
  return at;
}

// Real packets bind a namespace once or twice; each prefix costs a pass over the packet.
constexpr size_t kMaxXmpPrefixes = 8;

// The prefixes that stand for the namespace uri in an XMP packet: `usual`, which
// readers look for whatever the packet declares, and the prefixes the packet binds to
// uri with xmlns:prefix="uri" (kMaxXmpPrefixes in all at most).
std::vector<std::string> XmpPrefixesOf(std::string_view packet, std::string_view uri, std::string_view usual) {
  std::vector<std::string> prefixes = {std::string(usual)};
  constexpr std::string_view kXmlns = "xmlns:";
  for (size_t at = packet.find(kXmlns); at != std::string_view::npos; at = packet.find(kXmlns, at + 1)) {
    const size_t name = at + kXmlns.size();
    size_t end = name;
    while (end < packet.size() && IsXmlNameChar(packet[end]) && packet[end] != ':') ++end;
    size_t p = SkipXmlSpace(packet, end);
    if (end == name || p >= packet.size() || packet[p] != '=') continue;
    p = SkipXmlSpace(packet, p + 1);
    if (p >= packet.size() || (packet[p] != '"' && packet[p] != '\'')) continue;
    const size_t close = packet.find(packet[p], p + 1);
    if (close == std::string_view::npos || packet.substr(p + 1, close - p - 1) != uri) continue;
    const std::string prefix(packet.substr(name, end - name));
    if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) prefixes.push_back(prefix);
    if (prefixes.size() == kMaxXmpPrefixes) break;
  }
  return prefixes;
}

// A stretch of an XMP packet to be replaced by a new value.
struct XmpEdit {
  size_t from;
  size_t to;
  std::string value;
};

// The first position of c at or after `from` in text, with a remembered answer that
// serves every later call whose `from` it does not pass: successive calls with rising
// positions scan the text once in all.
class NextChar {
 public:
  NextChar(std::string_view text, char c) : text_(text), c_(c) {}
  size_t From(size_t from) {
    if (!found_ || (at_ != std::string_view::npos && at_ < from)) {
      at_ = text_.find(c_, from);
      found_ = true;
    }
    return at_;
  }

 private:
  std::string_view text_;
  char c_;
  bool found_ = false;
  size_t at_ = std::string_view::npos;
};

// The values of every occurrence of the property `name` (prefix:local) in the packet:
// the attribute value of name="..." (or '...'), or the text of <name>...</name> when it
// holds no markup.
void FindXmpValues(std::string_view packet, const std::string& name, const std::string& value,
                   std::vector<XmpEdit>& edits) {
  NextChar next_gt(packet, '>');
  NextChar next_lt(packet, '<');
  NextChar next_double(packet, '"');
  NextChar next_single(packet, '\'');
  for (size_t at = packet.find(name); at != std::string_view::npos; at = packet.find(name, at + 1)) {
    const size_t after = at + name.size();
    if (at == 0 || after >= packet.size() || IsXmlNameChar(packet[after])) continue;
    const char before = packet[at - 1];
    if (before == '<') {
      const size_t open_end = next_gt.From(after);
      if (open_end == std::string_view::npos) break;
      if (packet[open_end - 1] == '/') continue;  // <name/>
      const size_t text_end = next_lt.From(open_end + 1);
      if (text_end == std::string_view::npos) break;
      if (packet.substr(text_end, 2) != "</" || packet.substr(text_end + 2, name.size()) != name)
        continue;  // markup inside, or a closing tag of another element
      edits.push_back({open_end + 1, text_end, value});
    } else if (IsXmlSpace(before)) {
      size_t p = SkipXmlSpace(packet, after);
      if (p >= packet.size() || packet[p] != '=') continue;
      p = SkipXmlSpace(packet, p + 1);
      if (p >= packet.size() || (packet[p] != '"' && packet[p] != '\'')) continue;
      const size_t close = (packet[p] == '"' ? next_double : next_single).From(p + 1);
      if (close == std::string_view::npos) continue;
      edits.push_back({p + 1, close, value});
    }
  }
}

void FitXmp(FIBITMAP* bitmap) {
  FITAG* tag = nullptr;
  if (!FreeImage_GetMetadata(FIMD_XMP, bitmap, "XMLPacket", &tag) || tag == nullptr) return;
  const auto* text = static_cast<const char*>(FreeImage_GetTagValue(tag));
  if (text == nullptr) return;
  std::string packet(text, strnlen(text, FreeImage_GetTagLength(tag)));
  if (!FitXmpPacketToPicture(packet, FreeImage_GetWidth(bitmap), FreeImage_GetHeight(bitmap))) return;
  std::unique_ptr<FITAG, TagDeleter> copy(FreeImage_CloneTag(tag));
  const auto length = static_cast<DWORD>(packet.size());
  if (copy && FreeImage_SetTagType(copy.get(), FIDT_ASCII) && FreeImage_SetTagLength(copy.get(), length) &&
      FreeImage_SetTagCount(copy.get(), length) && FreeImage_SetTagValue(copy.get(), packet.data())) {
    FreeImage_SetMetadata(FIMD_XMP, bitmap, "XMLPacket", copy.get());
    return;
  }
  // A packet that cannot be made true is not written at all.
  FreeImage_SetMetadata(FIMD_XMP, bitmap, nullptr, nullptr);
  ReportLibraryMessage("XMP packet left out of the output: it could not be updated");
}

}  // namespace

bool FitXmpPacketToPicture(std::string& packet, uint32_t width, uint32_t height) {
  const struct {
    std::string_view uri;
    std::string_view usual;
    std::string_view local;
    std::string value;
  } properties[] = {
      {"http://ns.adobe.com/tiff/1.0/", "tiff", "Orientation", "1"},
      {"http://ns.adobe.com/tiff/1.0/", "tiff", "ImageWidth", std::to_string(width)},
      {"http://ns.adobe.com/tiff/1.0/", "tiff", "ImageLength", std::to_string(height)},
      {"http://ns.adobe.com/exif/1.0/", "exif", "PixelXDimension", std::to_string(width)},
      {"http://ns.adobe.com/exif/1.0/", "exif", "PixelYDimension", std::to_string(height)},
  };
  std::vector<XmpEdit> edits;
  for (const auto& property : properties) {
    for (const std::string& prefix : XmpPrefixesOf(packet, property.uri, property.usual))
      FindXmpValues(packet, prefix + ":" + std::string(property.local), property.value, edits);
  }
  std::sort(edits.begin(), edits.end(), [](const XmpEdit& a, const XmpEdit& b) { return a.from < b.from; });
  std::string fitted;
  fitted.reserve(packet.size());
  size_t copied = 0;
  bool changed = false;
  for (const XmpEdit& edit : edits) {
    if (edit.from < copied) continue;  // overlaps one already made (a malformed packet)
    fitted.append(packet, copied, edit.from - copied);
    fitted += edit.value;
    changed = changed || packet.compare(edit.from, edit.to - edit.from, edit.value) != 0;
    copied = edit.to;
  }
  if (!changed) return false;
  fitted.append(packet, copied, std::string::npos);
  packet.swap(fitted);
  return true;
}

bool FitRawExifToPicture(std::vector<uint8_t>& block, uint32_t width, uint32_t height) {
  static constexpr uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (block.size() < 6 + 8 || std::memcmp(block.data(), kHeader, 6) != 0) return false;
  std::vector<uint8_t> patched = block;
  // A structure the thumbnail cannot be found in keeps its bytes; the link to it is cut below.
  DropExifThumbnail(patched, 6);
  TiffBlock tiff(patched.data() + 6, patched.size() - 6);
  if (!tiff.ReadHeader()) return false;
  const uint32_t ifd0 = tiff.FirstIfd();
  const int32_t count = tiff.EntryCount(ifd0);
  if (count < 0 || !tiff.CutNextLink(ifd0, count)) return false;
  uint32_t exif_ifd = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t entry = tiff.Entry(ifd0, i);
    switch (tiff.Tag(entry)) {
      case kTagImageWidth: tiff.SetNumber(entry, width); break;
      case kTagImageLength: tiff.SetNumber(entry, height); break;
      // The loader turned the picture upright.
      case kTagOrientation: tiff.SetNumber(entry, 1); break;
      case kTagExifPointer: exif_ifd = tiff.Value32(entry); break;
      default: break;
    }
  }
  if (exif_ifd != 0) {
    const int32_t exif_count = tiff.EntryCount(exif_ifd);
    if (exif_count < 0) return false;
    for (int32_t i = 0; i < exif_count; ++i) {
      const uint32_t entry = tiff.Entry(exif_ifd, i);
      if (tiff.Tag(entry) == kTagPixelXDimension) tiff.SetNumber(entry, width);
      if (tiff.Tag(entry) == kTagPixelYDimension) tiff.SetNumber(entry, height);
    }
  }
  block.swap(patched);
  return true;
}

void PrepareOutputMetadata(FIBITMAP* bitmap, bool strip_metadata) {
  if (bitmap == nullptr) return;
  // The thumbnail shows the picture as it was loaded, not as it is written.
  FreeImage_SetThumbnail(bitmap, nullptr);
  if (strip_metadata) {
    for (const FREE_IMAGE_MDMODEL model :
         {FIMD_COMMENTS, FIMD_EXIF_MAIN, FIMD_EXIF_EXIF, FIMD_EXIF_GPS, FIMD_EXIF_MAKERNOTE, FIMD_EXIF_INTEROP,
          FIMD_IPTC, FIMD_XMP, FIMD_GEOTIFF, FIMD_EXIF_RAW})
      FreeImage_SetMetadata(model, bitmap, nullptr, nullptr);
  } else {
    FitExif(bitmap);
    FitXmp(bitmap);
  }
  std::string why;
  if (DropUnfittingIccProfile(bitmap, &why)) ReportLibraryMessage("Colour profile left out: " + why);
}

}  // namespace pictavon
