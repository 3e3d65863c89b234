#include "engine/jpeg_header.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

FileBuffer::~FileBuffer() { Release(); }

void FileBuffer::Release() {
  if (mapped_ != 0) munmap(data_, mapped_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

bool FileBuffer::Allocate(size_t size) {
  Release();
  if (size == 0) return true;
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(block);
  size_ = size;
  mapped_ = size;
  return true;
}

bool ReadJpegBytes(const std::string& path, FileBuffer& bytes, std::string* why) {
  bytes.Allocate(0);
  // Non-blocking, so that a FIFO in place of a file never waits for a writer.
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return Fail(why, std::string("cannot open the file: ") + std::strerror(errno));
  struct stat st {};
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail(why, "not a regular file");
  if (st.st_size >= 0xFFFFFFFF) return Fail(why, "the file is 4 GiB or larger");
  if (!bytes.Allocate(static_cast<size_t>(st.st_size))) return Fail(why, "no memory to read the file");
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = read(file.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(why, std::string("cannot read the file: ") + std::strerror(errno));
    if (got == 0) break;  // the file became shorter meanwhile
    done += static_cast<size_t>(got);
  }
  bytes.Shorten(done);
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
