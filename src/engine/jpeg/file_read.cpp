#include "engine/jpeg/file_read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "engine/jpeg/markers.h"
#include "platform/byte_order.h"
#include "platform/files.h"

namespace pictavon {

namespace {

bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

// Walks a JPEG's markers over data that arrives in pieces, the way the decoder reads
// them, and stops at the end-of-image marker that ends its reading. Scan data needs
// no state of its own: the marker search passes over it up to the next marker that
// ends the scan.
class MarkerWalk {
 public:
  // Goes on over data[0, available); false, with a reason, when the data breaks a bound.
  bool Advance(const uint8_t* data, size_t available, std::string* why) {
    while (!done_) {
      size_t resume = 0;
      const std::optional<JpegMarker> marker = FindJpegMarker(data, available, pos_, &resume);
      if (!marker) {
        pos_ = resume;  // wait for the next marker
        return true;
      }
      const int code = marker->code;
      if (code == kJpegEndOfImage) {
        end_ = marker->after;
        done_ = true;
        return true;
      }
      if (code == kJpegStartOfImage) {
        pos_ = marker->after;  // no length
        continue;
      }
      if (!IsJpegSegmentMarker(code)) {
        // The decoder reports a marker it does not know, FreeImage lets it go on, and
        // it looks for the next marker from the byte after this one. So does the walk:
        // scans after such a marker are decoded, and counted.
        pos_ = marker->after;
        continue;
      }
      const std::optional<size_t> length = JpegSegmentLength(data, available, *marker);
      if (!length) {
        pos_ = marker->start;  // wait for the length
        return true;
      }
      if (*length < 2) {
        // An APPn, COM or DNL segment with a length below its own two bytes is skipped
        // as empty, and the decoder reads on after the length; on any other segment it
        // fails. Walking on after the length counts every scan it might still decode.
        pos_ = marker->after + 2;
        continue;
      }
      if (IsJpegFrameMarker(code) && !frame_seen_) {
        if (marker->after + 7 >= available) {
          pos_ = marker->start;  // wait for the frame's size
          return true;
        }
        frame_seen_ = true;
        const uint8_t* sof = data + marker->after + 2;
        claimed_pixels_ = int64_t{LoadBig16(sof + 1)} * LoadBig16(sof + 3);
      }
      if (code == kJpegStartOfScan && ++scans_ > kMaxJpegScans) {
        if (why != nullptr) *why = "more than " + std::to_string(kMaxJpegScans) + " scans";
        return false;
      }
      pos_ = marker->after + *length;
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
  bool found_end() const { return done_; }
  size_t end() const { return end_; }
  bool frame_seen() const { return frame_seen_; }
  int64_t claimed_pixels() const { return claimed_pixels_; }

 private:
  size_t pos_ = 2;  // after SOI
  size_t skip_to_ = 0;
  size_t end_ = 0;
  bool done_ = false;
  bool frame_seen_ = false;
  int64_t claimed_pixels_ = 0;
  int scans_ = 0;
};

}  // namespace

int64_t MaxJpegFileBytes(int64_t pixels) {
  // A pixel limit near the top of the 64-bit range allows any size.
  if (pixels > (INT64_MAX - kJpegMetadataAllowance) / kMaxJpegBytesPerPixel) return INT64_MAX;
  return pixels * kMaxJpegBytesPerPixel + kJpegMetadataAllowance;
}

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
    if (done >= walk.resume_at() && !walk.Advance(bytes.data(), done, why)) return false;
    if (walk.found_end()) break;
    // Without an end marker in sight, no more is read than a picture of the claimed
    // size can take.
    if (walk.frame_seen() && static_cast<int64_t>(done) > MaxJpegFileBytes(walk.claimed_pixels()))
      return too_large(walk.claimed_pixels());
  }
  bytes.Shorten(walk.found_end() ? walk.end() : done);
  return true;
}

}  // namespace pictavon
