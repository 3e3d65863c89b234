// The files of the next run, keyed by full path, in the ordered map's fixed order,
// which is the conversion order.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ordered_map.h"

namespace pictavon {

struct InputItem {
  int32_t present = 1;    // an item with 0 counts as absent
  std::string subfolder;  // relative to the input folder, "" or ending with "/"
};

using InputListMap = OrderedMap<InputItem>;

InputListMap& TheInputList();

}  // namespace pictavon
