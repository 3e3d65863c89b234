/*
 * Keeps a file's bytes in an anonymous private mapping that Allocate makes and Release unmaps.
 */
#include "platform/file_buffer.h"

#include <sys/mman.h>

namespace pictavon {

FileBuffer::~FileBuffer() { Release(); }

void FileBuffer::Release() {
  // Unmaps mapped_ bytes, not size_, because Shorten may have lowered size_ below what was mapped.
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

}  // namespace pictavon
