#include "engine/jpeg/decode.h"

#include <algorithm>
#include <cstring>

#include "engine/jpeg/markers.h"

namespace pictavon {

namespace {

// The read position in the data, and whether a read found the run stopped.
struct Source {
  const uint8_t* data;
  size_t size;
  size_t pos;
  RunningFlag running;
  bool stopped;
};

unsigned DLL_CALLCONV ReadProc(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  auto* source = static_cast<Source*>(handle);
  if (size == 0) return 0;
  if (source->stopped || StopRequested(source->running)) {
    // From here on the decoder gets a start-of-image marker at every read. It ends the
    // scan being decoded (the rest of it is taken as missing), and a second start of
    // image is an error the decoder stops at. Were the data to end instead, the
    // decoder would still make every row of the picture from what it had.
    source->stopped = true;
    if (size != 1 || count < 2) return 0;
    static_cast<uint8_t*>(buffer)[0] = 0xFF;
    static_cast<uint8_t*>(buffer)[1] = kJpegStartOfImage;
    return 2;
  }
  const size_t items = std::min<size_t>(count, (source->size - source->pos) / size);
  std::memcpy(buffer, source->data + source->pos, items * size);
  source->pos += items * size;
  return static_cast<unsigned>(items);
}

unsigned DLL_CALLCONV WriteProc(void*, unsigned, unsigned, fi_handle) { return 0; }

int DLL_CALLCONV SeekProc(fi_handle handle, long offset, int origin) {
  auto* source = static_cast<Source*>(handle);
  long base = 0;
  if (origin == SEEK_CUR) base = static_cast<long>(source->pos);
  if (origin == SEEK_END) base = static_cast<long>(source->size);
  const long target = base + offset;
  if (target < 0 || static_cast<size_t>(target) > source->size) return -1;
  source->pos = static_cast<size_t>(target);
  return 0;
}

long DLL_CALLCONV TellProc(fi_handle handle) { return static_cast<long>(static_cast<Source*>(handle)->pos); }

}  // namespace

Bitmap DecodeJpeg(const uint8_t* data, size_t size, int flags, RunningFlag running, bool* stopped) {
  Source source{data, size, 0, running, false};
  FreeImageIO io{ReadProc, WriteProc, SeekProc, TellProc};
  Bitmap bitmap(FreeImage_LoadFromHandle(FIF_JPEG, &io, &source, flags));
  if (stopped != nullptr) *stopped = source.stopped;
  if (source.stopped) bitmap.reset();
  return bitmap;
}

}  // namespace pictavon
