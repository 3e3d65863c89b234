// The maker's addresses that the program shows or opens: the web site and its pages, the
// support mail address and the update information file. Kept in one place so that
// moving the site means changing this file only.
#pragma once

namespace pictavon {

/// The maker's web site; every page below is this address followed by a path.
inline constexpr const char* kMakerWebSite = "https://pictavon.example/";
/// The support mail address (opened as "mailto:" followed by it).
inline constexpr const char* kSupportEmail = "support@pictavon.example";
/// The program's own page, which a newer version offers to open.
inline constexpr const char* kProgramPage = "https://pictavon.example/quillmer/";
/// The page the uninstall window opens.
inline constexpr const char* kUninstallPage = "https://pictavon.example/quillmer/uninstall.html";
/// The converter search: this address, then "From-To/".
inline constexpr const char* kConverterSearchPage = "https://pictavon.example/find/";
/// The update information file: plain HTTP, port 80. Its body starts with the newest
/// version number (270 for 2.7).
inline constexpr const char* kUpdateFileUrl = "http://pictavon.example/files/quillmer.dat";
/// Environment variable that points the update check at another file
/// (a full "http://host:port/path" address).
inline constexpr const char* kUpdateUrlVariable = "PICTAVON_UPDATE_URL";

}  // namespace pictavon
