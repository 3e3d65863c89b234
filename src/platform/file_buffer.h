// A whole file's bytes in memory of their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictavon {

// A whole file's bytes in a mapping of their own, returned to the system when the
// buffer goes. Held in the heap, a few megabytes that live while the decoder makes a
// picture would leave a hole among the heap's picture-sized blocks for every file
// and make it grow by a picture's size.
class FileBuffer {
 public:
  FileBuffer() = default;
  ~FileBuffer();
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;

  // Makes room for size bytes (any earlier content is given up). False when the
  // system has no memory for them.
  bool Allocate(size_t size);
  // Keeps only the first size bytes.
  void Shorten(size_t size) { size_ = size < size_ ? size : size_; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void Release();
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;
};

}  // namespace pictavon
