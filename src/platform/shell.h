// Hands a document, a folder or an address to the desktop's opener.
#pragma once

#include <string>

namespace pictavon {

// Starts `xdg-open target` as a child process, with an argument vector and never through
// a shell, and does not wait for it. Whether the opener is found or succeeds is not
// reported: the caller has nothing to do about it. An empty target opens nothing.
void OpenWithShell(const std::string& target);

}  // namespace pictavon
