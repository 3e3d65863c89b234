#include "engine/jpeg_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace pictavon {

namespace {

bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

bool IsFrameMarker(int marker) {
  // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsProgressiveMarker(int marker) { return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE; }


}  // namespace

bool IsJpegSegmentMarker(int marker) {
  return (marker >= 0xC0 && marker <= 0xCF) || (marker >= 0xDA && marker <= 0xDD) ||
         (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

int64_t MaxJpegFileBytes(int64_t pixels) { return pixels * kMaxJpegBytesPerPixel + kJpegMetadataAllowance; }

namespace {

// Walks a JPEG's markers over data that arrives in pieces, the way the decoder reads
// them, and stops at the end-of-image marker that ends its reading.
class MarkerWalk {
 public:
  // Goes on over data[0, available); false, with a reason, when the data breaks a bound.
  bool Advance(const uint8_t* data, size_t available, std::string* why) {
    while (!done_) {
      if (in_scan_) {
        // Scan data: a 0xFF followed by 0x00 (a stuffed byte), a restart marker or more
        // 0xFF fill stays inside it; any other marker ends it.
        const void* ff = pos_ < available ? std::memchr(data + pos_, 0xFF, available - pos_) : nullptr;
        if (ff == nullptr) {
          pos_ = available;
          return true;
        }
        size_t at = static_cast<size_t>(static_cast<const uint8_t*>(ff) - data);
        size_t next = at + 1;
        while (next < available && data[next] == 0xFF) ++next;
        if (next >= available) {
          pos_ = at;  // wait for the byte after the 0xFF run
          return true;
        }
        const uint8_t marker = data[next];
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
          pos_ = next + 1;
          continue;
        }
        in_scan_ = false;
        pos_ = next - 1;  // the last 0xFF before the marker
        continue;
      }
      // Between segments: bytes up to a 0xFF are skipped, as the decoder skips them.
      const void* ff = pos_ < available ? std::memchr(data + pos_, 0xFF, available - pos_) : nullptr;
      if (ff == nullptr) {
        pos_ = available;
        return true;
      }
      size_t at = static_cast<size_t>(static_cast<const uint8_t*>(ff) - data);
      size_t next = at + 1;
      while (next < available && data[next] == 0xFF) ++next;
      if (next >= available) {
        pos_ = at;
        return true;
      }
      const int marker = data[next];
      if (marker == 0xD9) {
        end_ = next + 1;
        done_ = true;
        return true;
      }
      if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
        pos_ = next + 1;  // no length
        continue;
      }
      if (!IsJpegSegmentMarker(marker)) {
        // The decoder's reading after a marker it does not know is not followed here;
        // the rest of the file is read, within the size bounds.
        done_ = true;
        unknown_ = true;
        return true;
      }
      if (next + 2 >= available) {
        pos_ = at;
        return true;
      }
      const size_t length = (size_t{data[next + 1]} << 8) | data[next + 2];
      if (length < 2) {
        done_ = true;  // the decoder fails on it; nothing more is needed
        unknown_ = true;
        return true;
      }
      if (IsFrameMarker(marker) && !frame_seen_) {
        if (next + 1 + 7 >= available) {
          pos_ = at;
          return true;
        }
        frame_seen_ = true;
        const uint8_t* sof = data + next + 1 + 2;
        claimed_pixels_ = int64_t{(sof[1] << 8) | sof[2]} * ((sof[3] << 8) | sof[4]);
      }
      if (marker == 0xDA) {
        if (++scans_ > kMaxJpegScans) {
          if (why != nullptr) *why = "more than " + std::to_string(kMaxJpegScans) + " scans";
          return false;
        }
        in_scan_ = true;
      }
      pos_ = next + 1 + length;
      if (pos_ > available) {
        // The segment's body has not arrived yet; the walk goes on after it.
        skip_to_ = pos_;
        return true;
      }
    }
    return true;
  }

  // Where the walk must start again once at least this much data is there.
  size_t resume_at() const { return skip_to_; }
  bool done() const { return done_; }
  bool found_end() const { return done_ && !unknown_; }
  size_t end() const { return end_; }
  bool frame_seen() const { return frame_seen_; }
  int64_t claimed_pixels() const { return claimed_pixels_; }

 private:
  size_t pos_ = 2;  // after SOI
  size_t skip_to_ = 0;
  size_t end_ = 0;
  bool in_scan_ = false;
  bool done_ = false;
  bool unknown_ = false;
  bool frame_seen_ = false;
  int64_t claimed_pixels_ = 0;
  int scans_ = 0;
};

}  // namespace

bool ReadJpegBytes(const std::string& path, FileBuffer& bytes, std::string* why, int64_t pixel_limit) {
  bytes.Allocate(0);
  std::string reason;
  const FileDescriptor file = OpenRegularFile(path, &reason);
  if (!file.valid()) return Fail(why, reason);
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return Fail(why, std::string("cannot read the file: ") + std::strerror(errno));
  if (st.st_size >= 0xFFFFFFFF) return Fail(why, "the file is 4 GiB or larger");
  const auto too_large = [&](int64_t pixels) {
    return Fail(why, "the file has " + std::to_string(st.st_size) + " bytes, more than a picture of " +
                         std::to_string(pixels) + " pixels can take");
  };
  if (pixel_limit > 0 && st.st_size > MaxJpegFileBytes(pixel_limit)) return too_large(pixel_limit);
  // The mapping only reserves addresses; pages are taken as the bytes are read.
  if (!bytes.Allocate(static_cast<size_t>(st.st_size))) return Fail(why, "no memory to read the file");
  MarkerWalk walk;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = read(file.get(), bytes.data() + done, std::min<size_t>(bytes.size() - done, size_t{1} << 20));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(why, std::string("cannot read the file: ") + std::strerror(errno));
    if (got == 0) break;  // the file became shorter meanwhile
    done += static_cast<size_t>(got);
    // Anything but a JPEG is refused from its first bytes; they are all the checks need.
    if (done >= 2 && (bytes.data()[0] != 0xFF || bytes.data()[1] != 0xD8)) break;
    if (walk.found_end()) break;
    if (!walk.done() && done >= walk.resume_at() && !walk.Advance(bytes.data(), done, why)) return false;
    if (walk.found_end()) break;
    // Without an end marker in sight, no more is read than a picture of the claimed
    // size can take.
    if (walk.frame_seen() && static_cast<int64_t>(done) > MaxJpegFileBytes(walk.claimed_pixels()))
      return too_large(walk.claimed_pixels());
  }
  bytes.Shorten(walk.found_end() ? walk.end() : done);
  return true;
}

bool ReadJpegHeader(const uint8_t* data, size_t size, JpegHeader& header, std::string* why) {
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return Fail(why, "not a JPEG file");
  size_t pos = 2;
  // Each pass moves pos forward, so the walk ends for any input.
  while (true) {
    // The next marker: bytes other than 0xFF are skipped, fill bytes too, and a
    // stuffed 0xFF 0x00 is skipped like other stray bytes.
    int marker = 0;
    while (marker == 0) {
      const void* ff = pos < size ? std::memchr(data + pos, 0xFF, size - pos) : nullptr;
      if (ff == nullptr) return Fail(why, "the file ends before its frame header");
      pos = static_cast<size_t>(static_cast<const uint8_t*>(ff) - data);
      while (pos < size && data[pos] == 0xFF) ++pos;
      if (pos >= size) return Fail(why, "the file ends before its frame header");
      marker = data[pos++];
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return Fail(why, "no frame header before the scan data");
    if (!IsJpegSegmentMarker(marker)) return Fail(why, "an unknown marker before the frame header");

    if (size - pos < 2) return Fail(why, "the file ends inside a segment");
    const size_t length = (size_t{data[pos]} << 8) | data[pos + 1];
    if (length < 2) return Fail(why, "a segment with an impossible length");
    if (IsFrameMarker(marker)) {
      if (length < 8 || size - pos < 8) return Fail(why, "a damaged frame header");
      const uint8_t* sof = data + pos + 2;
      header.height = (uint32_t{sof[1]} << 8) | sof[2];
      header.width = (uint32_t{sof[3]} << 8) | sof[4];
      header.components = sof[5];
      header.progressive = IsProgressiveMarker(marker);
      return true;
    }
    if (size - pos < length) return Fail(why, "the file ends inside a segment");
    pos += length;
  }
}

bool CheckJpegSize(const uint8_t* data, size_t size, int64_t pixel_limit, std::string* why) {
  JpegHeader header;
  if (!ReadJpegHeader(data, size, header, why)) return false;
  if (header.width == 0 || header.height == 0) return Fail(why, "the picture claims a side of 0 pixels");
  const int64_t pixels = int64_t{header.width} * header.height;
  if (pixels > pixel_limit) {
    return Fail(why, "the picture claims " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                         " pixels, more than the limit of " + std::to_string(pixel_limit));
  }
  return true;
}

}  // namespace pictavon
