#include "settings/settings_file.h"

#include "platform/ini.h"
#include "platform/utf.h"
#include "settings/format_lists.h"
#include "settings/options.h"

#include <cerrno>
#include <cfloat>
#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pictavon {

namespace {

using S = Settings;

struct KeyDef {
  std::string_view key;
  SettingField field;
};

struct GroupDef {
  std::string_view name;
  std::vector<KeyDef> keys;
};

struct FormatKeys {
  std::string_view format;
  std::vector<KeyDef> keys;
};

// Keys of the input formats that load with options, in the order they are written.
const std::vector<FormatKeys>& InputFormatKeys() {
  static const std::vector<FormatKeys> list = {
      {"dds", {{"DDS Load As", &S::dds_load_as}}},
      {"gif", {{"GIF Frame Loading", &S::gif_frame_loading}}},
      {"ico", {{"ICO Frame Loading", &S::ico_frame_loading}}},
      {"raw",
       {{"RAW Load As", &S::raw_load_as},
        {"RAW Header Size", &S::raw_header_size},
        {"RAW Image Width", &S::raw_image_width},
        {"RAW Image Height", &S::raw_image_height},
        {"RAW Tone Mapping", &S::raw_tone_mapping}}},
      {"tiff", {{"TIFF Frame Loading", &S::tiff_frame_loading}}},
  };
  return list;
}

// Keys of each output format, in the order they are written.
const std::vector<FormatKeys>& OutputFormatKeys() {
  static const std::vector<FormatKeys> list = {
      {"bmp",
       {{"BMP BPP", &S::bmp_bpp},
        {"BMP Compression", &S::bmp_compression},
        {"BMP Color Table", &S::bmp_color_table}}},
      {"dds", {{"DDS BPP", &S::dds_bpp}}},
      {"exr", {{"EXR BPP", &S::exr_bpp}, {"EXR Compression", &S::exr_compression}}},
      {"gif", {{"GIF BPP", &S::gif_bpp}}},
      {"hdr", {{"HDR BPP", &S::hdr_bpp}}},
      {"ico", {{"ICO BPP", &S::ico_bpp}}},
      {"j2k", {{"J2K BPP", &S::j2k_bpp}}},
      {"jng", {{"JNG BPP", &S::jng_bpp}}},
      {"jp2", {{"JP2 BPP", &S::jp2_bpp}}},
      {"jpg",
       {{"JPG BPP", &S::jpg_bpp},
        {"JPG Quality", &S::jpg_quality},
        {"JPG Chroma", &S::jpg_chroma},
        {"JPG Save As", &S::jpg_save_as}}},
      {"jxr", {{"JXR BPP", &S::jxr_bpp}}},
      {"pbm", {{"PBM BPP", &S::pbm_bpp}}},
      {"pcx", {{"PCX BPP", &S::pcx_bpp}}},
      {"pfm", {{"PFM BPP", &S::pfm_bpp}}},
      {"pgm", {{"PGM BPP", &S::pgm_bpp}}},
      {"png",
       {{"PNG BPP", &S::png_bpp},
        {"PNG Compression", &S::png_compression},
        {"PNG Interlaced", &S::png_interlaced}}},
      {"ppm", {{"PPM BPP", &S::ppm_bpp}}},
      {"psd", {{"PSD BPP", &S::psd_bpp}}},
      {"tga", {{"TGA BPP", &S::tga_bpp}, {"TGA Compression", &S::tga_compression}}},
      {"tiff",
       {{"TIFF BPP", &S::tiff_bpp},
        {"TIFF Compression", &S::tiff_compression},
        {"TIFF Color Model", &S::tiff_color_model}}},
      {"wbmp", {{"WBMP BPP", &S::wbmp_bpp}}},
      {"webp", {{"WEBP BPP", &S::webp_bpp}}},
      {"xpm", {{"XPM BPP", &S::xpm_bpp}}},
  };
  return list;
}

const std::vector<KeyDef>* KeysOf(const std::vector<FormatKeys>& list, std::string_view format) {
  for (const FormatKeys& entry : list)
    if (entry.format == format) return &entry.keys;
  return nullptr;
}

// General without CFG, and Window.
const GroupDef& GeneralGroup() {
  static const GroupDef group = {"General",
                                 {{"Language", &S::language},
                                  {"Update Range", &S::update_range},
                                  {"Update Date", &S::update_date},
                                  {"Save Window Position", &S::save_window_position}}};
  return group;
}

const GroupDef& WindowGroup() {
  static const GroupDef group = {"Window",
                                 {{"IsMaximized", &S::is_maximized},
                                  {"Width", &S::width},
                                  {"Height", &S::height},
                                  {"X", &S::x},
                                  {"Y", &S::y}}};
  return group;
}

const GroupDef& InterfaceGroup() {
  static const GroupDef group = {"Interface",
                                 {{"UI Theme", &S::ui_theme}, {"UI Size", &S::ui_size}}};
  return group;
}

// The groups after Output, in the order they are written.
const std::vector<GroupDef>& LaterGroups() {
  static const std::vector<GroupDef> groups = {
      {"Transform",
       {{"Do Image Rotation", &S::do_image_rotation},
        {"Image Rotation Type", &S::image_rotation_type},
        {"Image Rotation", &S::transform_image_rotation},
        {"Image Rotation Back Color", &S::image_rotation_back_color},
        {"Do Image Resize", &S::do_image_resize},
        {"Image Width", &S::image_width},
        {"Image Width Unit", &S::image_width_unit},
        {"Image Height", &S::image_height},
        {"Image Height Unit", &S::image_height_unit},
        {"Keep Aspect Ratio", &S::keep_aspect_ratio},
        {"Image Resize Type", &S::image_resize_type},
        {"Image Resize Algorithm", &S::image_resize_algorithm},
        {"Do Image Flip Horizontal", &S::do_image_flip_horizontal},
        {"Do Image Flip Vertical", &S::do_image_flip_vertical}}},
      {"Adjustment",
       {{"Do Image Color Correction", &S::do_image_color_correction},
        {"Image Brightness", &S::image_brightness},
        {"Image Contrast", &S::image_contrast},
        {"Image Gamma", &S::image_gamma},
        {"Image Invert", &S::image_invert},
        {"Do Image Greyscale", &S::do_image_greyscale},
        {"Do Image Threshold", &S::do_image_threshold},
        {"Image Threshold", &S::image_threshold}}},
      {"Frame",
       {{"Do Frame", &S::do_frame},
        {"Solid Left", &S::solid_left},
        {"Solid Right", &S::solid_right},
        {"Solid Top", &S::solid_top},
        {"Solid Bottom", &S::solid_bottom},
        {"Solid Left Color", &S::solid_left_color},
        {"Solid Right Color", &S::solid_right_color},
        {"Solid Top Color", &S::solid_top_color},
        {"Solid Bottom Color", &S::solid_bottom_color},
        {"Solid Opacity", &S::solid_opacity}}},
      {"Watermark",
       {{"Do Watermark", &S::do_watermark},
        {"Text", &S::text},
        {"Fonts", &S::fonts},
        {"Font", &S::font},
        {"Font Size", &S::font_size},
        {"Font Leading", &S::font_leading},
        {"Font Colors", &S::font_colors},
        {"Font Color", &S::font_color},
        {"Font Style", &S::font_style},
        {"Font Effect", &S::font_effect},
        {"Text Antialiasing", &S::text_antialiasing},
        {"Text Alignment", &S::text_alignment},
        {"Text Padding", &S::text_padding},
        {"Text Opacity", &S::text_opacity},
        {"Back Colors", &S::back_colors},
        {"Back Color", &S::back_color},
        {"Back Opacity", &S::back_opacity},
        {"Text Boundary", &S::text_boundary},
        {"Text Position", &S::text_position},
        {"Text X Offset", &S::text_x_offset},
        {"Text Y Offset", &S::text_y_offset},
        {"Text Rotation", &S::text_rotation},
        {"Text Size", &S::text_size},
        {"Text Scale", &S::text_scale},
        {"Image", &S::image},
        {"Image Greyscale", &S::image_greyscale},
        {"Image Opacity", &S::image_opacity},
        {"Image Boundary", &S::image_boundary},
        {"Image Position", &S::image_position},
        {"Image X Offset", &S::image_x_offset},
        {"Image Y Offset", &S::image_y_offset},
        {"Image Rotation", &S::watermark_image_rotation},
        {"Image Size", &S::image_size},
        {"Image Scale", &S::image_scale}}},
      {"Advanced",
       {{"Filename Mask", &S::filename_mask},
        {"File Timestamp", &S::file_timestamp},
        {"Custom Timestamp", &S::custom_timestamp},
        {"Out Folders History", &S::out_folders_history},
        {"Out Folders Number", &S::out_folders_number},
        {"Keep Subfolders", &S::keep_subfolders},
        {"Pixel Limit", &S::pixel_limit},
        {"Jobs", &S::jobs}}},
      {"File", {{"Recent Out Folders", &S::recent_out_folders}, {"Recent Files", &S::recent_files}}},
      {"Privacy", {{"Clean Recent Files", &S::clean_recent_files}}},
  };
  return groups;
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

void ReadKeys(IniReader& ini, std::string_view group, const std::vector<KeyDef>& keys,
              const Settings& defaults, Settings& s) {
  IniSelectGroup(ini, group);
  for (const KeyDef& def : keys) std::visit(ReadField{ini, def.key, defaults, s}, def.field);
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

void WriteKeys(IniWriter& ini, const std::vector<KeyDef>& keys, const Settings& s) {
  for (const KeyDef& def : keys) std::visit(WriteField{ini, def.key, s}, def.field);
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
  ReadKeys(ini, "General", GeneralGroup().keys, defaults, s);
  ReadKeys(ini, "Window", WindowGroup().keys, defaults, s);
  ReadKeys(ini, "Interface", InterfaceGroup().keys, defaults, s);

  std::vector<KeyDef> input = {{"Format", &S::input_format}};
  for (const FormatKeys& format : InputFormatKeys())
    input.insert(input.end(), format.keys.begin(), format.keys.end());
  ReadKeys(ini, "Input", input, defaults, s);

  std::vector<KeyDef> output = {{"Format", &S::output_format}};
  for (const FormatKeys& format : OutputFormatKeys())
    output.insert(output.end(), format.keys.begin(), format.keys.end());
  ReadKeys(ini, "Output", output, defaults, s);

  for (const GroupDef& group : LaterGroups()) ReadKeys(ini, group.name, group.keys, defaults, s);

  UpgradeOldLayouts(s);
}

bool SaveSettings(const Settings& s) {
  IniWriter ini;
  if (!IniCreate(ini, s.config_path)) return false;

  IniWriteGroup(ini, "General");
  IniWriteInt(ini, "CFG", kSettingsLayoutVersion);
  WriteKeys(ini, GeneralGroup().keys, s);
  EndGroup(ini);

  IniWriteGroup(ini, "Window");
  if (s.save_window_position != 0) WriteKeys(ini, WindowGroup().keys, s);
  EndGroup(ini);

  IniWriteGroup(ini, "Interface");
  WriteKeys(ini, InterfaceGroup().keys, s);
  EndGroup(ini);

  IniWriteGroup(ini, "Input");
  IniWriteString(ini, "Format", s.input_format);
  for (const std::string& format : InputFormats())
    if (const std::vector<KeyDef>* keys = KeysOf(InputFormatKeys(), format)) WriteKeys(ini, *keys, s);
  EndGroup(ini);

  IniWriteGroup(ini, "Output");
  IniWriteString(ini, "Format", s.output_format);
  for (const std::string& format : OutputExtensions())
    if (const std::vector<KeyDef>* keys = KeysOf(OutputFormatKeys(), format)) WriteKeys(ini, *keys, s);
  EndGroup(ini);

  for (const GroupDef& group : LaterGroups()) {
    IniWriteGroup(ini, group.name);
    WriteKeys(ini, group.keys, s);
    EndGroup(ini);
  }
  return IniClose(ini);
}

bool ApplyProfile(Settings& s, const std::string& path) {
  IniReader ini;
  if (path.empty() || !IniOpen(ini, path)) return false;
  if (!IniSelectGroup(ini, "CLI")) return true;
  for (const IniEntry& entry : IniGroupEntries(ini))
    ApplyOption(s, entry.upper_key, entry.value);  // keys that are no setting option are skipped
  return true;
}

}  // namespace pictavon
