// The table of every text the program shows, addressed by a group name and a key.
//
// The texts are compiled in and turned into a sorted, indexed form by
// LoadTextCatalogue once at start-up. A lookup never fails: a group or key the table
// does not hold yields kNoStringError, which then appears wherever the text was
// wanted. Lookups remember the last group found, so they belong on the main thread.
#pragma once

#include <string>
#include <string_view>

namespace pictavon {

inline constexpr std::string_view kNoStringError = "%NO_STRING_ERROR%";

// Builds the indexed catalogue from the built-in texts. Always succeeds.
bool LoadTextCatalogue();

// The text stored under group and key, both matched without regard to letter case;
// kNoStringError when either is missing, when the key is empty, or before
// LoadTextCatalogue has run.
std::string CatalogueText(std::string_view group, std::string_view key);

}  // namespace pictavon
