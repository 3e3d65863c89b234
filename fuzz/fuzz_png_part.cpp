// libFuzzer target for the top-left part of a PNG watermark picture (overlay/png_part):
// arbitrary bytes are read as a PNG file and parts of several sizes are written; every
// part written must read back as a PNG of the size it claims. Needs only libpng and
// zlib; from the repository's folder:
//
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -Isrc \
//       fuzz/fuzz_png_part.cpp src/overlay/png_part.cpp -lpng -lz -o /tmp/fuzz_png_part
//   /tmp/fuzz_png_part -max_total_time=600 -max_len=65536 CORPUS_FOLDER
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "overlay/png_part.h"

namespace {

// Parts of at most this many pixels, so that one input costs a few megabytes.
constexpr int64_t kMaxPartPixels = int64_t{1} << 20;

void CheckPart(const std::vector<uint8_t>& png, int32_t columns, int32_t rows) {
  std::vector<uint8_t> part;
  std::string why;
  if (!pictavon::ExtractPngPart(png, columns, rows, part, &why)) {
    if (why.empty()) std::abort();  // a refusal always has a reason
    return;
  }
  pictavon::PngHeader header;
  if (!pictavon::ReadPngHeader(part, header) || header.width < columns || header.height < rows ||
      header.width > columns + 1 || header.height > std::max(rows, 2) || header.interlaced)
    std::abort();
  // The part reads back whole.
  std::vector<uint8_t> again;
  if (!pictavon::ExtractPngPart(part, header.width, header.height, again, &why)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> png(data, data + size);
  pictavon::PngHeader header;
  if (!pictavon::ReadPngHeader(png, header) || header.width < 1 || header.height < 1 || header.width > 65535 ||
      header.height > 65535)
    return 0;
  CheckPart(png, 1, 1);
  const int32_t columns = std::min(header.width, 37);
  const int32_t rows = std::min(header.height, 29);
  CheckPart(png, columns, rows);
  if (int64_t{header.width} * header.height <= kMaxPartPixels) CheckPart(png, header.width, header.height);
  return 0;
}
