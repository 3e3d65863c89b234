// 16- and 32-bit numbers stored in a byte order of their own (JPEG segment lengths,
// TIFF directories, PNG and BMP headers), read and written whatever the machine's
// order. The caller makes sure the bytes are there.
#pragma once

#include <cstdint>
#include <vector>

namespace pictavon {

inline uint16_t LoadBig16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadBig32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint16_t LoadLittle16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLittle32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline void StoreBig16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v & 0xFF);
}
inline void StoreLittle16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLittle32(uint8_t* p, uint32_t v) {
  StoreLittle16(p, static_cast<uint16_t>(v & 0xFFFF));
  StoreLittle16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void StoreBig32(uint8_t* p, uint32_t v) {
  StoreBig16(p, static_cast<uint16_t>(v >> 16));
  StoreBig16(p + 2, static_cast<uint16_t>(v & 0xFFFF));
}

// Appended at the end of a growing file in memory.
inline void AppendLittle16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void AppendLittle32(std::vector<uint8_t>& out, uint32_t v) {
  AppendLittle16(out, static_cast<uint16_t>(v & 0xFFFF));
  AppendLittle16(out, static_cast<uint16_t>(v >> 16));
}

// In the order a structure names for itself, as a TIFF header does with "II"
// (little-endian) or "MM" (big-endian).
inline uint16_t Load16(const uint8_t* p, bool little) { return little ? LoadLittle16(p) : LoadBig16(p); }
inline uint32_t Load32(const uint8_t* p, bool little) { return little ? LoadLittle32(p) : LoadBig32(p); }
inline void Store16(uint8_t* p, uint16_t v, bool little) {
  if (little) {
    StoreLittle16(p, v);
  } else {
    StoreBig16(p, v);
  }
}
inline void Store32(uint8_t* p, uint32_t v, bool little) {
  if (little) {
    StoreLittle32(p, v);
  } else {
    StoreBig32(p, v);
  }
}

// Bytes of one value of a classic TIFF (and EXIF) field type; 0 for types it does not have.
inline uint32_t TiffTypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

}  // namespace pictavon
