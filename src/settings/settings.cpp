/*
 * Resets the settings record and holds the process-wide one. ResetSettings keeps config_path,
 * restores the member defaults, then sets the first input and output formats, the current local
 * time, the face's keep_aspect_ratio, and a window position centred on the desktop size reported
 * by the provider.
 */
#include "settings/settings.h"

#include "platform/clock.h"
#include "settings/format_lists.h"

#include <mutex>

namespace pictavon {

namespace {

constexpr int32_t kDefaultWindowWidth = 510;
constexpr int32_t kDefaultWindowHeight = 330;
constexpr int32_t kUncentredPosition = 100;

// DesktopSize copies the provider under this lock and calls the copy after releasing it, so a
// replaced provider may still finish one call.
std::mutex g_provider_lock;
std::function<std::pair<int, int>()> g_desktop_size;

std::pair<int, int> DesktopSize() {
  std::function<std::pair<int, int>()> provider;
  {
    std::lock_guard<std::mutex> lock(g_provider_lock);
    provider = g_desktop_size;
  }
  return provider ? provider() : std::pair<int, int>{0, 0};
}

// Centres a window extent on a desktop extent; a desktop too small for it gets 100.
int32_t Centred(int desktop, int32_t window) {
  // Example: desktop 1920, window 510 gives (1920 - 510) / 2 = 705; an equal or wider window gives
  // 100.
  return window < desktop ? (desktop - window) / 2 : kUncentredPosition;
}

}  // namespace

void SetDesktopSizeProvider(std::function<std::pair<int, int>()> provider) {
  std::lock_guard<std::mutex> lock(g_provider_lock);
  g_desktop_size = std::move(provider);
}

void ResetSettings(Settings& s, bool forCommandLine) {
  // Moved out before the whole record is reassigned, otherwise the reset would empty it.
  std::string config_path = std::move(s.config_path);
  s = Settings{};
  s.config_path = std::move(config_path);

  s.cfg = kSettingsLayoutVersion;
  s.input_format = InputFormats().front();
  s.output_format = OutputExtensions().front();
  const LocalSeconds now = LocalNow();
  s.update_date = now;
  s.custom_timestamp = now;
  s.keep_aspect_ratio = forCommandLine ? 0 : 1;

  const auto [desktop_width, desktop_height] = DesktopSize();
  s.x = Centred(desktop_width, kDefaultWindowWidth);
  s.y = Centred(desktop_height, kDefaultWindowHeight);
}

Settings& TheSettings() {
  static Settings settings;
  return settings;
}

}  // namespace pictavon
