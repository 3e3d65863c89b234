// The top-left part of a PNG picture as a PNG file of its own, read without decoding
// the rest of the picture where the file allows it.
//
// A watermark is only ever drawn from its top-left corner, and on most photos only a
// part of a large picture is drawn. The part is written with the picture's own colour
// type, bit depth and chunks (palette, transparency, gamma and the rest), so that a
// PNG reader turns it into exactly the pixels the whole picture has there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pictavon {

struct PngHeader {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bit_depth = 0;
  int32_t colour_type = 0;
  bool interlaced = false;
};

// The header fields of a PNG file; false when the bytes do not start with a PNG
// signature and header chunk.
bool ReadPngHeader(const std::vector<uint8_t>& png, PngHeader& header);

// Writes to `part` a PNG file of the top-left `columns` x `rows` pixels of the PNG
// file `png` (each from 1 to the picture's side). Rows below the part are not
// decoded, except in an interlaced file, whose passes spread every row over the whole
// file. A 16-bit grey picture, which readers scale by its lowest and highest sample,
// gets one more column (and a second row when the part has one) holding the whole
// picture's lowest and highest sample, so that the part is scaled as the whole picture
// is. False, with a reason, when the file cannot be decoded that far.
bool ExtractPngPart(const std::vector<uint8_t>& png, int32_t columns, int32_t rows, std::vector<uint8_t>& part,
                    std::string* why);

}  // namespace pictavon
