// The maker's addresses, in one place: the web site (the About window, the converter
// search and the uninstall page build on it) and the support address. The copyright
// notice is beside the version, in cli/version.h.
#pragma once

namespace pictavon {

inline constexpr const char* kMakerSite = "https://pictavon.example";
inline constexpr const char* kSupportAddress = "support@pictavon.example";

}  // namespace pictavon
