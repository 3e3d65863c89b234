// The solid frame: four bands along the picture's edges, mitred at the corners, blended
// over the picture with one opacity. The picture keeps its size.
#pragma once

#include <cstdint>
#include <string>

#include "engine/bitmap.h"
#include "overlay/transfer.h"
#include "platform/raster_image.h"
#include "settings/settings.h"

namespace pictavon {

enum class FrameBand { kTop, kRight, kBottom, kLeft };

// The outline of one band of a W x H picture with band widths L, R, T, B as a path
// text: a move to the band's outer corner and relative lines around it.
std::string FrameBandPath(FrameBand band, int32_t width, int32_t height, int32_t left, int32_t right, int32_t top,
                          int32_t bottom);

// The part of the frame of a W x H picture that falls into `area` (x, y, width,
// height in picture pixels), drawn and given the frame's opacity: a transparent image
// of the area's size with the frame on it. Empty when the image cannot be made.
RasterImage DrawFrameArea(const Settings& settings, int32_t width, int32_t height, int32_t area_x, int32_t area_y,
                          int32_t area_width, int32_t area_height);

// The frame stage. With "Do Frame" 0 the picture passes unchanged; otherwise it becomes
// 24-bit, and with "Do Frame" 1 the frame is blended over it. `width` and `height`
// are the picture's size as the pipeline tracks it.
Bitmap FrameStage(Bitmap picture, int32_t width, int32_t height, const Settings& settings,
                  const OverlayRoute& route = {});

}  // namespace pictavon
