// The extensions the program writes and the input formats it reads, in catalogue order.
// The format catalogue and the settings file writer both walk these lists.
#pragma once

#include <string>
#include <vector>

namespace pictavon {

/// The 23 output extensions, lower case, in catalogue order ("bmp" first).
const std::vector<std::string>& OutputExtensions();

/// The input format keys; a single entry, "jpg".
const std::vector<std::string>& InputFormats();

}  // namespace pictavon
