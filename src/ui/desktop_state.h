// What the desktop face keeps for the whole run, beside the engine's records.
#pragma once

#include <cstdint>

namespace pictavon {

struct DesktopState {
  bool quit = false;             // set by Exit and by closing the main window
  int32_t preferences_page = 0;  // the page the preferences window opens on
  int32_t interface_change = 0;  // 1: theme changed, 2: icon size changed
};

DesktopState& TheDesktopState();

}  // namespace pictavon
