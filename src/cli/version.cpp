/*
 * Formats the version number as dotted text and puts the product name before it: 261 gives
 * "2.6.1", and 260 gives "2.6".
 */
#include "cli/version.h"

namespace pictavon {

std::string VersionText(int32_t number) {
  std::string text = std::to_string(number);
  if (text.size() >= 2) text.insert(1, ".");
  if (text.size() >= 4) text.insert(3, ".");
  if (!text.empty() && text.back() == '0') text = text.substr(0, 3);
  return text;
}

std::string ProductTitle() { return std::string(kProductName) + " " + VersionText(kVersionNumber); }

}  // namespace pictavon
