#include "engine/jpeg_header.h"

#include <cstdio>
#include <memory>

namespace pictavon {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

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

bool ReadJpegHeader(const std::string& path, JpegHeader& header, std::string* why) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return Fail(why, "cannot open the file");
  std::FILE* f = file.get();
  if (std::fgetc(f) != 0xFF || std::fgetc(f) != 0xD8) return Fail(why, "not a JPEG file");

  // Segments are bounded by the file's size, so this loop ends for any input.
  while (true) {
    int c = std::fgetc(f);
    if (c == EOF) return Fail(why, "the file ends before its frame header");
    if (c != 0xFF) return Fail(why, "damaged marker before the frame header");
    int marker = 0;
    do {
      marker = std::fgetc(f);
    } while (marker == 0xFF);  // fill bytes
    if (marker == EOF) return Fail(why, "the file ends before its frame header");
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00)
      return Fail(why, "no frame header before the scan data");

    const int hi = std::fgetc(f);
    const int lo = std::fgetc(f);
    if (hi == EOF || lo == EOF) return Fail(why, "the file ends inside a segment");
    const int length = (hi << 8) | lo;
    if (length < 2) return Fail(why, "a segment with an impossible length");

    if (IsFrameMarker(marker)) {
      unsigned char sof[6];
      if (length < 8 || std::fread(sof, 1, sizeof sof, f) != sizeof sof)
        return Fail(why, "a damaged frame header");
      header.height = (uint32_t{sof[1]} << 8) | sof[2];
      header.width = (uint32_t{sof[3]} << 8) | sof[4];
      header.components = sof[5];
      header.progressive = IsProgressiveMarker(marker);
      return true;
    }
    if (std::fseek(f, length - 2, SEEK_CUR) != 0) return Fail(why, "the file ends inside a segment");
  }
}

bool CheckJpegSize(const std::string& path, int64_t pixel_limit, std::string* why) {
  JpegHeader header;
  if (!ReadJpegHeader(path, header, why)) return false;
  if (header.width == 0 || header.height == 0)
    return Fail(why, "the picture claims a side of 0 pixels");
  const int64_t pixels = int64_t{header.width} * header.height;
  if (pixels > pixel_limit) {
    return Fail(why, "the picture claims " + std::to_string(header.width) + " x " +
                         std::to_string(header.height) + " pixels, more than the limit of " +
                         std::to_string(pixel_limit));
  }
  return true;
}

}  // namespace pictavon
