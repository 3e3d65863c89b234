#include "support/jpeg_builder.h"

#include <vector>

namespace pictavon::test {

std::string Segment(int marker, const std::string& body) {
  const size_t length = body.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         body;
}

namespace {

// Entropy-coded bits, most significant first, with a 0x00 stuffed after every 0xFF.
class BitWriter {
 public:
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = static_cast<uint8_t>((byte_ << 1) | ((value >> i) & 1));
      if (++filled_ == 8) Flush();
    }
  }
  // Pads the last byte with 1 bits, as encoders do.
  std::string Finish() {
    if (filled_ > 0) Put((1u << (8 - filled_)) - 1, 8 - filled_);
    return std::move(out_);
  }

 private:
  void Flush() {
    out_ += static_cast<char>(byte_);
    if (byte_ == 0xFF) out_ += '\0';
    byte_ = 0;
    filled_ = 0;
  }
  std::string out_;
  uint8_t byte_ = 0;
  int filled_ = 0;
};

}  // namespace

std::string EmptyScansJpeg(uint16_t width, uint16_t height, int scans) {
  const uint32_t blocks = ((width + 7u) / 8u) * ((height + 7u) / 8u);
  std::string jpeg = "\xFF\xD8";
  jpeg += Segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
  jpeg += Segment(0xC2, std::string{8, static_cast<char>(height >> 8), static_cast<char>(height & 0xFF),
                                    static_cast<char>(width >> 8), static_cast<char>(width & 0xFF), 1, 1, 0x11, 0});
  // DC table 0: a one-bit code for "no difference". AC table 0: four-bit codes for the
  // end-of-block runs EOB0 to EOB14 (symbols 0x00, 0x10, ..., 0xE0).
  std::string dc_counts(16, '\0');
  dc_counts[0] = 1;
  jpeg += Segment(0xC4, std::string(1, '\x00') + dc_counts + std::string(1, '\0'));
  std::string ac_counts(16, '\0');
  ac_counts[3] = 15;
  std::string ac_symbols;
  for (int r = 0; r < 15; ++r) ac_symbols += static_cast<char>(r << 4);
  jpeg += Segment(0xC4, std::string(1, '\x10') + ac_counts + ac_symbols);

  // The DC scan: one code per block.
  BitWriter dc;
  for (uint32_t i = 0; i < blocks; ++i) dc.Put(0, 1);
  jpeg += Segment(0xDA, std::string("\x01\x01\x00\x00\x00\x00", 6)) + dc.Finish();

  // An AC scan: EOBr codes (code r, then r bits of the run less 2^r) covering every block.
  BitWriter ac;
  for (uint32_t left = blocks; left > 0;) {
    const uint32_t run = left < 32767 ? left : 32767;
    int r = 0;
    while ((run >> (r + 1)) != 0) ++r;
    ac.Put(static_cast<uint32_t>(r), 4);
    ac.Put(run - (1u << r), r);
    left -= run;
  }
  const std::string ac_scan = Segment(0xDA, std::string("\x01\x01\x00\x01\x3F\x00", 6)) + ac.Finish();
  for (int i = 1; i < scans; ++i) jpeg += ac_scan;
  return jpeg + "\xFF\xD9";
}

}  // namespace pictavon::test
