/*
 * Rewrites an encoded JP2 or PSD file so it carries a colour profile, copying every other byte
 * unchanged. For JP2 it walks the top-level boxes after the signature to the header box, finds its
 * one colour box and splices in a new one, growing the header's length to match. For PSD it reads
 * the fixed header, skips the colour mode data, and appends a profile resource to the image
 * resources, growing that section's length. Every refusal returns before anything is appended, so
 * a failed call leaves out empty, with the reason in why.
 */
#include "engine/icc_profile_embed.h"

#include <cstring>

#include "engine/icc_profile.h"
#include "platform/byte_order.h"

namespace pictavon {

namespace {

// The reason is written only when the caller gave somewhere to put it, and false is returned so
// callers can return this directly.
bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

void Append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void AppendBig32(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  StoreBig32(bytes, value);
  Append(out, bytes);
}

// A box of a JP2 file: where it starts, its whole length and its type.
struct Box {
  size_t at = 0;
  size_t length = 0;
  char type[5] = {};
};

// The box at `at` of data, which ends at `end`. Boxes with a 64-bit length or a length
// running to the end of the file (0) are only allowed for the codestream, which is
// never rewritten here: any other is refused.
bool ReadBox(std::span<const uint8_t> data, size_t at, size_t end, Box& box) {
  // Eight bytes are needed for the length and type. A stored length of 0 or 1 fails the `>= 8`
  // test, and a length past end would let the box leave its parent.
  if (end - at < 8) return false;
  box.at = at;
  box.length = LoadBig32(data.data() + at);
  std::memcpy(box.type, data.data() + at + 4, 4);
  return box.length >= 8 && box.length <= end - at;
}

bool CheckRgbProfile(std::span<const uint8_t> profile, std::string* why) {
  if (!IsSoundIccProfile(profile.data(), profile.size(), why)) return false;
  const std::string space = IccColourSpace(profile.data(), profile.size());
  if (space != "RGB ") return Fail(why, "a colour profile of the colour space \"" + space + "\" does not describe RGB pixels");
  return true;
}

}  // namespace

std::span<const uint8_t> IccProfileOf(FIBITMAP* bitmap) {
  const FIICCPROFILE* profile = bitmap != nullptr ? FreeImage_GetICCProfile(bitmap) : nullptr;
  // A null pointer or a size of zero or less gives an empty span rather than a span over nothing.
  if (profile == nullptr || profile->data == nullptr || profile->size <= 0) return {};
  return {static_cast<const uint8_t*>(profile->data), static_cast<size_t>(profile->size)};
}

bool EmbedJp2IccProfile(std::span<const uint8_t> file, std::span<const uint8_t> profile, std::vector<uint8_t>& out,
                        std::string* why) {
  out.clear();
  if (!IsMatrixIccProfile(profile.data(), profile.size(), why)) return false;
  static constexpr uint8_t kSignature[] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, sizeof kSignature) != 0)
    return Fail(why, "the file does not start with the JP2 signature box");
  Box header;
  bool found = false;
  // Each box is at least 8 bytes long, so at always advances. The loop ends only at "jp2h" or at a
  // box that cannot be read.
  for (size_t at = sizeof kSignature; !found;) {
    if (!ReadBox(file, at, file.size(), header)) return Fail(why, "the JP2 file has no readable header box");
    found = std::memcmp(header.type, "jp2h", 4) == 0;
    if (!found) at += header.length;
  }
  Box colour;
  size_t colour_boxes = 0;
  // The header's children start after its own 8-byte length and type.
  for (size_t at = header.at + 8; at < header.at + header.length;) {
    Box box;
    if (!ReadBox(file, at, header.at + header.length, box)) return Fail(why, "a box of the JP2 header runs past it");
    if (std::memcmp(box.type, "colr", 4) == 0) {
      colour = box;
      ++colour_boxes;
    }
    at += box.length;
  }
  if (colour_boxes != 1) return Fail(why, "the JP2 header holds " + std::to_string(colour_boxes) + " colour boxes, not one");

  // The new colour box: method 2, precedence 0, approximation 0, then the profile.
  const size_t colour_length = 8 + 3 + profile.size();
  // For example, a 45-byte header holding a 15-byte colour box, with a 500-byte profile, gives
  // colour_length 511 and header_length 45 - 15 + 511 = 541.
  const size_t header_length = header.length - colour.length + colour_length;
  // The colour box lies inside the header, so if the header's length fits in 32 bits, so does
  // colour_length.
  if (header_length > UINT32_MAX) return Fail(why, "the colour profile is too large for a JP2 box");
  out.reserve(file.size() - colour.length + colour_length);
  Append(out, file.first(header.at));
  AppendBig32(out, static_cast<uint32_t>(header_length));
  // This copies the header's type and its children before the colour box. The old colour box is
  // skipped, and everything after it is copied by the last append.
  Append(out, file.subspan(header.at + 4, colour.at - header.at - 4));
  AppendBig32(out, static_cast<uint32_t>(colour_length));
  static constexpr uint8_t kColourType[] = {'c', 'o', 'l', 'r', 2, 0, 0};
  Append(out, kColourType);
  Append(out, profile);
  Append(out, file.subspan(colour.at + colour.length));
  return true;
}

bool EmbedPsdIccProfile(std::span<const uint8_t> file, std::span<const uint8_t> profile, std::vector<uint8_t>& out,
                        std::string* why) {
  out.clear();
  if (!CheckRgbProfile(profile, why)) return false;
  constexpr size_t kHeader = 26;
  // The 26-byte header must start with "8BPS" and version 1. Four more bytes must follow to hold
  // the colour mode data length.
  if (file.size() < kHeader + 4 || std::memcmp(file.data(), "8BPS", 4) != 0 || LoadBig16(file.data() + 4) != 1)
    return Fail(why, "the file does not start with a PSD header");
  if (LoadBig16(file.data() + 24) != 3) return Fail(why, "the PSD file is not an RGB one");
  const size_t mode_data = LoadBig32(file.data() + kHeader);
  // The bounds are tested by subtraction, so a huge stored length cannot wrap around. At least
  // four bytes must remain for the image resources length.
  if (mode_data > file.size() - kHeader - 4 || file.size() - kHeader - 4 - mode_data < 4)
    return Fail(why, "the PSD file's colour mode data runs past it");
  const size_t resources_at = kHeader + 4 + mode_data;
  const size_t resources = LoadBig32(file.data() + resources_at);
  if (resources > file.size() - resources_at - 4) return Fail(why, "the PSD file's image resources run past it");

  // The resource: signature, id, an empty name padded to an even length, the size, the
  // data padded to an even length.
  const size_t padding = profile.size() % 2;
  // For example, a 501-byte profile gives padding 1 and added = 4 + 2 + 2 + 4 + 501 + 1 = 514.
  const size_t added = 4 + 2 + 2 + 4 + profile.size() + padding;
  if (resources + added > UINT32_MAX) return Fail(why, "the colour profile is too large for a PSD resource");
  const size_t end = resources_at + 4 + resources;
  out.reserve(file.size() + added);
  Append(out, file.first(resources_at));
  AppendBig32(out, static_cast<uint32_t>(resources + added));
  Append(out, file.subspan(resources_at + 4, resources));
  // The id bytes 0x04 0x0F make 1039. They are followed by an empty name and its pad byte.
  static constexpr uint8_t kResource[] = {'8', 'B', 'I', 'M', 0x04, 0x0F, 0, 0};
  Append(out, kResource);
  AppendBig32(out, static_cast<uint32_t>(profile.size()));
  Append(out, profile);
  if (padding != 0) out.push_back(0);
  // Whatever follows the old resources section is copied unchanged.
  Append(out, file.subspan(end));
  return true;
}

}  // namespace pictavon
