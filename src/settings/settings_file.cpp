#include "settings/settings_file.h"

#include "platform/ini.h"
#include "platform/utf.h"
#include "settings/format_lists.h"
#include "settings/options.h"
#include "settings/setting_table.h"

#include <cerrno>
#include <cfloat>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pictavon {

namespace {

using S = Settings;

// The rows of one group of the settings file, in table order.
struct GroupRows {
  std::string_view name;
  std::vector<const SettingDef*> rows;
};

// The groups in the order they are written; the table keeps each group's rows together.
const std::vector<GroupRows>& Groups() {
  static const std::vector<GroupRows> groups = [] {
    std::vector<GroupRows> list;
    for (const SettingDef& def : SettingTable()) {
      if (list.empty() || list.back().name != def.group) list.push_back({def.group, {}});
      list.back().rows.push_back(&def);
    }
    return list;
  }();
  return groups;
}

// The format list whose order the per-format keys of a group follow; nullptr for the
// groups without per-format keys.
const std::vector<std::string>* FormatListOf(std::string_view group) {
  if (group == "Input") return &InputFormats();
  if (group == "Output") return &OutputExtensions();
  return nullptr;
}

// ---- reading ---------------------------------------------------------------------

// Reads one key of the selected group into its field, with the field's width; a
// missing key takes the field's value in `defaults`.
struct ReadField {
  const IniReader& ini;
  std::string_view key;
  const Settings& defaults;
  Settings& s;

  void operator()(int8_t S::* f) const {
    s.*f = static_cast<int8_t>(IniReadInt(ini, key, defaults.*f));
  }
  void operator()(int32_t S::* f) const {
    s.*f = static_cast<int32_t>(IniReadInt(ini, key, defaults.*f));
  }
  void operator()(int64_t S::* f) const { s.*f = IniReadInt(ini, key, defaults.*f); }
  void operator()(float S::* f) const {
    double value = IniReadFloat(ini, key, defaults.*f);
    // Beyond the float range the conversion would be undefined.
    if (value > FLT_MAX) value = FLT_MAX;
    if (value < -FLT_MAX) value = -FLT_MAX;
    s.*f = static_cast<float>(value);
  }
  void operator()(std::string S::* f) const { s.*f = IniReadString(ini, key, defaults.*f); }
};

void ReadGroup(IniReader& ini, const GroupRows& group, const Settings& defaults, Settings& s) {
  IniSelectGroup(ini, group.name);
  for (const SettingDef* def : group.rows) std::visit(ReadField{ini, def->key, defaults, s}, def->field);
}

// A count key read like the command line's count options: nothing when the key is
// missing or its value is not a whole number in decimal digits within the range.
std::optional<int64_t> ReadCountKey(IniReader& ini, SettingField field) {
  const SettingDef* def = FindSetting(field);
  const CountOption* count = def != nullptr ? FindCountOption(def->option) : nullptr;
  if (count == nullptr || !IniSelectGroup(ini, def->group)) return std::nullopt;
  return ReadCount(IniReadString(ini, def->key, ""), count->most);
}

// A hand-edited count that is no count ("four", "12abc", "1e9") takes the default
// instead of the number its first digits make. The default Jobs is 0, one per
// processor, which is also what a Jobs of 0 reads as.
void ReadCounts(IniReader& ini, const Settings& defaults, Settings& s) {
  const std::optional<int64_t> jobs = ReadCountKey(ini, &S::jobs);
  s.jobs = jobs ? static_cast<int32_t>(*jobs) : defaults.jobs;
  const std::optional<int64_t> pixels = ReadCountKey(ini, &S::pixel_limit);
  s.pixel_limit = pixels ? *pixels : defaults.pixel_limit;
}

// Older layouts: the file name mask gained its extension placeholder in layout 11,
// and the RAW loading numbers moved up by two in layout 14.
void UpgradeOldLayouts(Settings& s) {
  if (s.cfg < 11 && s.filename_mask.find("%ext%") == std::string::npos)
    s.filename_mask += ".%ext%";
  if (s.cfg < 14 && s.raw_load_as != 0) s.raw_load_as += 2;
}

// ---- writing ---------------------------------------------------------------------

struct WriteField {
  IniWriter& ini;
  std::string_view key;
  const Settings& s;

  void operator()(int8_t S::* f) const { IniWriteInt(ini, key, s.*f); }
  void operator()(int32_t S::* f) const { IniWriteInt(ini, key, s.*f); }
  void operator()(int64_t S::* f) const { IniWriteInt(ini, key, s.*f); }
  void operator()(float S::* f) const { IniWriteFloat(ini, key, static_cast<double>(s.*f)); }
  void operator()(std::string S::* f) const { IniWriteString(ini, key, s.*f); }
};

void WriteRow(IniWriter& ini, const SettingDef& def, const Settings& s) {
  std::visit(WriteField{ini, def.key, s}, def.field);
}

// The keys of a group that belong to no format, then those of each format of the
// group's format list, in the order of that list; formats outside the list are left out.
void WriteGroupKeys(IniWriter& ini, const GroupRows& group, const Settings& s) {
  for (const SettingDef* def : group.rows)
    if (def->format.empty()) WriteRow(ini, *def, s);
  const std::vector<std::string>* formats = FormatListOf(group.name);
  if (formats == nullptr) return;
  for (const std::string& format : *formats)
    for (const SettingDef* def : group.rows)
      if (def->format == format) WriteRow(ini, *def, s);
}

void EndGroup(IniWriter& ini) { IniWriteComment(ini, ""); }

// ---- location --------------------------------------------------------------------

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  struct passwd entry{};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr)
    return found->pw_dir;
  return "/tmp";
}

// Creates every missing folder of path, quietly.
void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty()) ::mkdir(part.c_str(), 0700);
    if (slash == std::string::npos) break;
  }
}

}  // namespace

std::string DefaultConfigPath() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) base = TrimBlanks(xdg);
  // Relative values are invalid for the variable and are ignored.
  if (base.empty() || base.front() != '/') base = TrimBlanks(HomeFolder()) + "/.config";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string folder = base + "/Brenvale/quillmer";
  MakeFolders(folder);
  return folder + "/config.ini";
}

void LoadSettings(Settings& s) {
  IniReader ini;
  if (s.config_path.empty() || !IniOpen(ini, s.config_path)) {
    ResetSettings(s, false);
    return;
  }

  Settings defaults;
  defaults.config_path = s.config_path;
  ResetSettings(defaults, false);
  defaults.cfg = 0;
  defaults.x = 100;
  defaults.y = 100;

  IniSelectGroup(ini, "General");
  s.cfg = static_cast<int32_t>(IniReadInt(ini, "CFG", defaults.cfg));
  // Every key is read, also the window keys of a file that did not save them and the
  // per-format keys of formats the writer leaves out.
  for (const GroupRows& group : Groups()) ReadGroup(ini, group, defaults, s);
  ReadCounts(ini, defaults, s);

  UpgradeOldLayouts(s);
}

bool SaveSettings(const Settings& s) {
  IniWriter ini;
  if (!IniCreate(ini, s.config_path)) return false;

  for (const GroupRows& group : Groups()) {
    IniWriteGroup(ini, group.name);
    if (group.name == "General") IniWriteInt(ini, "CFG", kSettingsLayoutVersion);
    // The window keys only when the position is to be kept; the group line stays.
    if (group.name != "Window" || s.save_window_position != 0) WriteGroupKeys(ini, group, s);
    EndGroup(ini);
  }
  return IniClose(ini);
}

bool ApplyProfile(Settings& s, const std::string& path, std::string* error) {
  IniReader ini;
  if (path.empty() || !IniOpen(ini, path)) return false;
  if (!IniSelectGroup(ini, "CLI")) return true;
  for (const IniEntry& entry : IniGroupEntries(ini)) {
    if (const std::string_view invalid = CountValueError(entry.upper_key, entry.value); !invalid.empty()) {
      if (error != nullptr) *error = invalid;
      return false;
    }
    ApplyOption(s, entry.upper_key, entry.value);  // keys that are no setting option are skipped
  }
  return true;
}

}  // namespace pictavon
