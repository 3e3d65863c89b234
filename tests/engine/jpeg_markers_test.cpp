/*
 * Checks the JPEG marker search and the segment-length reader against small hand-made byte
 * strings. Each table row gives the bytes and a start offset. If a marker is found, the row gives
 * its code and where it starts. If not, it gives the offset the caller should search from again.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/jpeg/markers.h"

namespace pictavon {
namespace {

// Reinterprets the string's own storage, so the pointer is only good while text lives and stays
// unchanged.
const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// The one marker search that every JPEG reader uses: what it passes over, where a
// marker starts, and where a search cut off by the end of the data starts again.
TEST(JpegMarkers, FindsTheMarkersTheDecoderActsOn) {
  const struct {
    const char* what;
    std::string bytes;
    // Offset where the search begins; the row "pos at the end" passes the size itself.
    size_t pos;
    bool found;
    int code;
    size_t start;   // when found
    size_t resume;  // when not found
  } cases[] = {
      {"a marker at pos", std::string("\xFF\xDB\x00\x43", 4), 0, true, 0xDB, 0, 0},
      {"stray bytes before it", std::string("ab\0c\xFF\xC4", 6), 0, true, 0xC4, 4, 0},
      {"fill bytes belong to the marker", "x\xFF\xFF\xFF\xE1", 0, true, 0xE1, 1, 0},
      {"stuffed byte, TEM and restarts pass", std::string("\xFF\x00\xFF\x01\xFF\xD0\xFF\xD7\xFF\xD9", 10), 0, true,
       0xD9, 8, 0},
      {"unknown codes are found", "\xFF\x02", 0, true, 0x02, 0, 0},
      {"the search starts at pos", "\xFF\xD8\xFF\xC0", 1, true, 0xC0, 2, 0},
      {"no 0xFF", "abc", 0, false, 0, 0, 3},
      {"a 0xFF run cut off", "ab\xFF\xFF", 0, false, 0, 0, 2},
      {"only markers that carry nothing", std::string("\xFF\x00\xFF\xD3z", 5), 0, false, 0, 0, 5},
      {"pos at the end", "\xFF\xC0", 2, false, 0, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Seeded with a value no row expects, so a miss that leaves resume unwritten fails the check.
    size_t resume = 12345;
    const std::optional<JpegMarker> marker = FindJpegMarker(Bytes(c.bytes), c.bytes.size(), c.pos, &resume);
    ASSERT_EQ(marker.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(marker->code, c.code);
      EXPECT_EQ(marker->start, c.start);
      // after is one past the code byte: for "x\xFF\xFF\xFF\xE1", start 1 and code 0xE1 are found
      // at offset 4, so after is 5.
      EXPECT_EQ(marker->after, c.bytes.find(static_cast<char>(c.code), c.start + 1) + 1);
    } else {
      EXPECT_EQ(resume, c.resume);
    }
  }
}

TEST(JpegMarkers, SegmentLengthOnlyWhenBothBytesAreThere) {
  const std::string data("\xFF\xE1\x01\x02", 4);
  const JpegMarker marker{0xE1, 0, 2};
  // The two bytes after the marker are read big-endian: 0x01 then 0x02 give 0x0102, which is 258.
  EXPECT_EQ(JpegSegmentLength(Bytes(data), 4, marker), std::optional<size_t>(0x0102));
  // With size 3 only the first length byte is inside the data, so no length is returned.
  EXPECT_EQ(JpegSegmentLength(Bytes(data), 3, marker), std::nullopt);
  EXPECT_EQ(JpegSegmentLength(Bytes(data), 2, marker), std::nullopt);
}

}  // namespace
}  // namespace pictavon
