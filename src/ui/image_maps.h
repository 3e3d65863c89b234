// Command name to theme image number, for the large buttons, the menu and the toolbar.
#pragma once

#include <cstdint>

#include "platform/ordered_map.h"

namespace pictavon {

using ImageMap = OrderedMap<int32_t>;

ImageMap& ButtonImages();
ImageMap& MenuImages();
ImageMap& ToolbarImages();

// Fills the three maps with their fixed numbers.
void FillImageMaps();

}  // namespace pictavon
