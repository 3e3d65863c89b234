// Version and title texts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/product_links.h"

namespace pictavon {

constexpr int32_t kVersionNumber = 260;
constexpr const char* kProductName = "Pictavon";
constexpr const char* kCopyrightNotice = "Copyright \u00A9 2008-2026 Brenvale";

// 260 gives "2.6": dots before the second and the fourth digit, and a trailing
// ".0" dropped.
std::string VersionText(int32_t number);
// "Pictavon 2.6": the console title and the name of the single-instance lock.
std::string ProductTitle();

}  // namespace pictavon
