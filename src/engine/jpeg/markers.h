// Finding the markers of JPEG data the way the JPEG library finds them.
//
// Every reader of JPEG structure here (the file reader that stops at the end marker,
// the frame-header check, the EXIF guard) walks the data with FindJpegMarker, so
// that each sees the same markers the decoder will see. What a reader does with a
// marker (stop, skip its segment, refuse the file) is its own business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pictavon {

inline constexpr int kJpegStartOfImage = 0xD8;
inline constexpr int kJpegEndOfImage = 0xD9;
inline constexpr int kJpegStartOfScan = 0xDA;

// Markers with a length that the JPEG library reads or skips (frame headers, tables,
// restart interval, DNL, APPn, comments; SOS). After any other marker the library
// reports an error that FreeImage ignores, and goes on looking for the next marker
// from the byte after it: its "length" is not skipped.
bool IsJpegSegmentMarker(int code);
// SOF0..SOF15: every code from C0 to CF except DHT (C4), JPG (C8) and DAC (CC).
bool IsJpegFrameMarker(int code);
// The frame headers of progressive pictures (SOF2, SOF6, SOF10, SOF14).
bool IsJpegProgressiveFrameMarker(int code);

// One marker in the data.
struct JpegMarker {
  int code = 0;       // the byte after the 0xFF bytes
  size_t start = 0;   // the first of the 0xFF bytes before the code
  size_t after = 0;   // the byte after the code: a segment's length, or the next data
};

// Finds the first marker at or after pos that the decoder acts on. Bytes other than
// 0xFF are skipped (stray bytes between segments, a scan's entropy-coded data), so are
// 0xFF fill bytes before a code, and so are the codes that carry nothing: 0x00 (a
// stuffed 0xFF inside scan data), TEM (0x01) and the restart markers RST0..RST7.
// Nullopt when the data ends first; *resume (when given) is then where a search must
// start again once more data has arrived: the first 0xFF of a run that the end cut
// off, or size.
std::optional<JpegMarker> FindJpegMarker(const uint8_t* data, size_t size, size_t pos, size_t* resume = nullptr);

// The two-byte length at the start of a segment whose marker is marker (it counts
// itself, not the marker). Nullopt when the data ends before it.
std::optional<size_t> JpegSegmentLength(const uint8_t* data, size_t size, const JpegMarker& marker);

}  // namespace pictavon
