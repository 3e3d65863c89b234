#include "settings/options.h"

#include "platform/ini.h"
#include "platform/utf.h"
#include "settings/keywords.h"

#include <cfloat>
#include <climits>
#include <type_traits>

namespace pictavon {

namespace {

using S = Settings;
constexpr OptionKind NUM = OptionKind::kNum;
constexpr OptionKind REAL = OptionKind::kReal;
constexpr OptionKind KEYWORD = OptionKind::kKeyword;
constexpr OptionKind TEXT = OptionKind::kText;
constexpr OptionKind FLAG = OptionKind::kFlag;
constexpr OptionKind FLAG_OFF = OptionKind::kFlagOff;
constexpr int kNoTable = -1;
constexpr int8_t S::* kNoSwitch = nullptr;

// One row per option: name, kind, keyword table, field, stage switch and its value.
const std::vector<OptionDef>& Table() {
  static const std::vector<OptionDef> table = {
      // Input
      {"--DDS-LOAD-AS", KEYWORD, kDdsLoadAsKeywords, &S::dds_load_as, kNoSwitch, 0},
      {"--GIF-FRAME-LOADING", KEYWORD, kFrameLoadingKeywords, &S::gif_frame_loading, kNoSwitch, 0},
      {"--ICO-FRAME-LOADING", KEYWORD, kFrameLoadingKeywords, &S::ico_frame_loading, kNoSwitch, 0},
      {"--TIFF-FRAME-LOADING", KEYWORD, kFrameLoadingKeywords, &S::tiff_frame_loading, kNoSwitch, 0},
      {"--RAW-LOAD-AS", KEYWORD, kRawLoadAsKeywords, &S::raw_load_as, kNoSwitch, 0},
      {"--RAW-HEADER-SIZE", NUM, kNoTable, &S::raw_header_size, kNoSwitch, 0},
      {"--RAW-WIDTH", NUM, kNoTable, &S::raw_image_width, kNoSwitch, 0},
      {"--RAW-HEIGHT", NUM, kNoTable, &S::raw_image_height, kNoSwitch, 0},
      {"--RAW-TONE-MAPPING", KEYWORD, kToneMappingKeywords, &S::raw_tone_mapping, kNoSwitch, 0},
      // Output
      {"--BMP-BPP", NUM, kNoTable, &S::bmp_bpp, kNoSwitch, 0},
      {"--BMP-COMPRESSION", KEYWORD, kCompressionKeywords, &S::bmp_compression, kNoSwitch, 0},
      {"--BMP-COLOR-TABLE", KEYWORD, kColorTableKeywords, &S::bmp_color_table, kNoSwitch, 0},
      {"--DDS-BPP", NUM, kNoTable, &S::dds_bpp, kNoSwitch, 0},
      {"--EXR-BPP", NUM, kNoTable, &S::exr_bpp, kNoSwitch, 0},
      {"--EXR-COMPRESSION", KEYWORD, kCompressionKeywords, &S::exr_compression, kNoSwitch, 0},
      {"--GIF-BPP", NUM, kNoTable, &S::gif_bpp, kNoSwitch, 0},
      {"--HDR-BPP", NUM, kNoTable, &S::hdr_bpp, kNoSwitch, 0},
      {"--ICO-BPP", NUM, kNoTable, &S::ico_bpp, kNoSwitch, 0},
      {"--J2K-BPP", NUM, kNoTable, &S::j2k_bpp, kNoSwitch, 0},
      {"--JNG-BPP", NUM, kNoTable, &S::jng_bpp, kNoSwitch, 0},
      {"--JP2-BPP", NUM, kNoTable, &S::jp2_bpp, kNoSwitch, 0},
      {"--JPG-BPP", NUM, kNoTable, &S::jpg_bpp, kNoSwitch, 0},
      {"--JPG-QUALITY", NUM, kNoTable, &S::jpg_quality, kNoSwitch, 0},
      {"--JPG-CHROMA", KEYWORD, kChromaKeywords, &S::jpg_chroma, kNoSwitch, 0},
      {"--JPG-SAVE-AS", KEYWORD, kJpegSaveAsKeywords, &S::jpg_save_as, kNoSwitch, 0},
      {"--JXR-BPP", NUM, kNoTable, &S::jxr_bpp, kNoSwitch, 0},
      {"--PBM-BPP", NUM, kNoTable, &S::pbm_bpp, kNoSwitch, 0},
      {"--PCX-BPP", NUM, kNoTable, &S::pcx_bpp, kNoSwitch, 0},
      {"--PFM-BPP", NUM, kNoTable, &S::pfm_bpp, kNoSwitch, 0},
      {"--PGM-BPP", NUM, kNoTable, &S::pgm_bpp, kNoSwitch, 0},
      {"--PNG-BPP", NUM, kNoTable, &S::png_bpp, kNoSwitch, 0},
      {"--PNG-COMPRESSION", KEYWORD, kCompressionKeywords, &S::png_compression, kNoSwitch, 0},
      {"--PNG-INTERLACED", FLAG, kNoTable, &S::png_interlaced, kNoSwitch, 0},
      {"--PPM-BPP", NUM, kNoTable, &S::ppm_bpp, kNoSwitch, 0},
      {"--PSD-BPP", NUM, kNoTable, &S::psd_bpp, kNoSwitch, 0},
      {"--TGA-BPP", NUM, kNoTable, &S::tga_bpp, kNoSwitch, 0},
      {"--TGA-COMPRESSION", KEYWORD, kCompressionKeywords, &S::tga_compression, kNoSwitch, 0},
      {"--TIFF-BPP", NUM, kNoTable, &S::tiff_bpp, kNoSwitch, 0},
      {"--TIFF-COMPRESSION", KEYWORD, kCompressionKeywords, &S::tiff_compression, kNoSwitch, 0},
      {"--TIFF-COLOR-MODEL", KEYWORD, kColorModelKeywords, &S::tiff_color_model, kNoSwitch, 0},
      {"--WBMP-BPP", NUM, kNoTable, &S::wbmp_bpp, kNoSwitch, 0},
      {"--WEBP-BPP", NUM, kNoTable, &S::webp_bpp, kNoSwitch, 0},
      {"--XPM-BPP", NUM, kNoTable, &S::xpm_bpp, kNoSwitch, 0},
      // Transform
      {"--ROTATION-TYPE", KEYWORD, kRotationTypeKeywords, &S::image_rotation_type, kNoSwitch, 0},
      {"--ROTATION", NUM, kNoTable, &S::transform_image_rotation, &S::do_image_rotation, 1},
      {"--ROTATION-BACK-COLOR", TEXT, kNoTable, &S::image_rotation_back_color, kNoSwitch, 0},
      {"--WIDTH", NUM, kNoTable, &S::image_width, &S::do_image_resize, 1},
      {"--WIDTH-UNIT", KEYWORD, kSizeUnitKeywords, &S::image_width_unit, kNoSwitch, 0},
      {"--HEIGHT", NUM, kNoTable, &S::image_height, &S::do_image_resize, 1},
      {"--HEIGHT-UNIT", KEYWORD, kSizeUnitKeywords, &S::image_height_unit, kNoSwitch, 0},
      {"--KEEP-ASPECT-RATIO", FLAG, kNoTable, &S::keep_aspect_ratio, kNoSwitch, 0},
      {"--RESIZE-TYPE", KEYWORD, kResizeTypeKeywords, &S::image_resize_type, kNoSwitch, 0},
      {"--RESIZE-ALGORITHM", KEYWORD, kResizeAlgorithmKeywords, &S::image_resize_algorithm, kNoSwitch, 0},
      {"--FLIP-HORIZONTAL", FLAG, kNoTable, &S::do_image_flip_horizontal, kNoSwitch, 0},
      {"--FLIP-VERTICAL", FLAG, kNoTable, &S::do_image_flip_vertical, kNoSwitch, 0},
      // Adjustment
      {"--BRIGHTNESS", NUM, kNoTable, &S::image_brightness, &S::do_image_color_correction, 1},
      {"--CONTRAST", NUM, kNoTable, &S::image_contrast, &S::do_image_color_correction, 1},
      {"--GAMMA", REAL, kNoTable, &S::image_gamma, &S::do_image_color_correction, 1},
      {"--INVERT", FLAG, kNoTable, &S::image_invert, &S::do_image_color_correction, 1},
      {"--GREYSCALE", FLAG, kNoTable, &S::do_image_greyscale, kNoSwitch, 0},
      {"--THRESHOLD", NUM, kNoTable, &S::image_threshold, &S::do_image_threshold, 1},
      // Frame
      {"--FR-SOLID-LEFT", NUM, kNoTable, &S::solid_left, &S::do_frame, 1},
      {"--FR-SOLID-RIGHT", NUM, kNoTable, &S::solid_right, &S::do_frame, 1},
      {"--FR-SOLID-TOP", NUM, kNoTable, &S::solid_top, &S::do_frame, 1},
      {"--FR-SOLID-BOTTOM", NUM, kNoTable, &S::solid_bottom, &S::do_frame, 1},
      {"--FR-SOLID-LEFT-COLOR", TEXT, kNoTable, &S::solid_left_color, kNoSwitch, 0},
      {"--FR-SOLID-RIGHT-COLOR", TEXT, kNoTable, &S::solid_right_color, kNoSwitch, 0},
      {"--FR-SOLID-TOP-COLOR", TEXT, kNoTable, &S::solid_top_color, kNoSwitch, 0},
      {"--FR-SOLID-BOTTOM-COLOR", TEXT, kNoTable, &S::solid_bottom_color, kNoSwitch, 0},
      {"--FR-SOLID-OPACITY", NUM, kNoTable, &S::solid_opacity, kNoSwitch, 0},
      // Watermark
      {"--WM-TEXT", TEXT, kNoTable, &S::text, &S::do_watermark, 1},
      {"--WM-FONT", TEXT, kNoTable, &S::font, kNoSwitch, 0},
      {"--WM-FONT-SIZE", NUM, kNoTable, &S::font_size, kNoSwitch, 0},
      {"--WM-FONT-LEADING", NUM, kNoTable, &S::font_leading, kNoSwitch, 0},
      {"--WM-FONT-COLOR", TEXT, kNoTable, &S::font_color, kNoSwitch, 0},
      {"--WM-FONT-STYLE", KEYWORD, kFontStyleKeywords, &S::font_style, kNoSwitch, 0},
      {"--WM-FONT-EFFECT", KEYWORD, kFontEffectKeywords, &S::font_effect, kNoSwitch, 0},
      {"--WM-TEXT-ANTIALIASING", FLAG, kNoTable, &S::text_antialiasing, kNoSwitch, 0},
      {"--WM-TEXT-ALIGNMENT", KEYWORD, kTextAlignmentKeywords, &S::text_alignment, kNoSwitch, 0},
      {"--WM-TEXT-PADDING", NUM, kNoTable, &S::text_padding, kNoSwitch, 0},
      {"--WM-TEXT-OPACITY", NUM, kNoTable, &S::text_opacity, kNoSwitch, 0},
      {"--WM-BACK-COLOR", TEXT, kNoTable, &S::back_color, kNoSwitch, 0},
      {"--WM-BACK-OPACITY", NUM, kNoTable, &S::back_opacity, kNoSwitch, 0},
      {"--WM-TEXT-BOUNDARY", KEYWORD, kBoundaryKeywords, &S::text_boundary, kNoSwitch, 0},
      {"--WM-TEXT-POSITION", KEYWORD, kPositionKeywords, &S::text_position, kNoSwitch, 0},
      {"--WM-TEXT-X-OFFSET", NUM, kNoTable, &S::text_x_offset, kNoSwitch, 0},
      {"--WM-TEXT-Y-OFFSET", NUM, kNoTable, &S::text_y_offset, kNoSwitch, 0},
      {"--WM-TEXT-ROTATION", NUM, kNoTable, &S::text_rotation, kNoSwitch, 0},
      {"--WM-TEXT-SIZE", KEYWORD, kSizeModeKeywords, &S::text_size, kNoSwitch, 0},
      {"--WM-IMAGE", TEXT, kNoTable, &S::image, &S::do_watermark, 2},
      {"--WM-IMAGE-GREYSCALE", FLAG, kNoTable, &S::image_greyscale, kNoSwitch, 0},
      {"--WM-IMAGE-OPACITY", NUM, kNoTable, &S::image_opacity, kNoSwitch, 0},
      {"--WM-IMAGE-BOUNDARY", KEYWORD, kBoundaryKeywords, &S::image_boundary, kNoSwitch, 0},
      {"--WM-IMAGE-POSITION", KEYWORD, kPositionKeywords, &S::image_position, kNoSwitch, 0},
      {"--WM-IMAGE-X-OFFSET", NUM, kNoTable, &S::image_x_offset, kNoSwitch, 0},
      {"--WM-IMAGE-Y-OFFSET", NUM, kNoTable, &S::image_y_offset, kNoSwitch, 0},
      {"--WM-IMAGE-ROTATION", NUM, kNoTable, &S::watermark_image_rotation, kNoSwitch, 0},
      {"--WM-IMAGE-SIZE", KEYWORD, kSizeModeKeywords, &S::image_size, kNoSwitch, 0},
      // Advanced
      {"--FILENAME-MASK", TEXT, kNoTable, &S::filename_mask, kNoSwitch, 0},
      {"--FILE-TIMESTAMP", KEYWORD, kTimestampKeywords, &S::file_timestamp, kNoSwitch, 0},
      {"--FILE-TIMESTAMP-CUSTOM", NUM, kNoTable, &S::custom_timestamp, kNoSwitch, 0},
      {"--NO-SUBFOLDERS", FLAG_OFF, kNoTable, &S::keep_subfolders, kNoSwitch, 0},
      {"--PIXEL-LIMIT", NUM, kNoTable, &S::pixel_limit, kNoSwitch, 0},
      {"--JOBS", NUM, kNoTable, &S::jobs, kNoSwitch, 0},
  };
  return table;
}

// Stores a number with the field's width: the low 8 or 32 bits of the number
// (well defined since C++20), or all of it for a date.
struct StoreNumber {
  Settings& s;
  int64_t value;
  void operator()(int8_t S::* f) const { s.*f = static_cast<int8_t>(value); }
  void operator()(int32_t S::* f) const { s.*f = static_cast<int32_t>(value); }
  void operator()(int64_t S::* f) const { s.*f = value; }
  void operator()(float S::* f) const { s.*f = static_cast<float>(value); }
  void operator()(std::string S::* f) const { s.*f = std::to_string(value); }
};

struct StoreReal {
  Settings& s;
  double value;
  template <typename Field>
  void operator()(Field f) const {
    if constexpr (std::is_same_v<Field, float S::*>) {
      // A value beyond the float range would make the conversion undefined.
      double clamped = value;
      if (clamped > FLT_MAX) clamped = FLT_MAX;
      if (clamped < -FLT_MAX) clamped = -FLT_MAX;
      s.*f = static_cast<float>(clamped);
    } else {
      // Whole-number fields take the value truncated, within the 64-bit range.
      double clamped = value;
      if (!(clamped > -9.2e18)) clamped = -9.2e18;
      if (clamped > 9.2e18) clamped = 9.2e18;
      StoreNumber{s, static_cast<int64_t>(clamped)}(f);
    }
  }
};

struct StoreText {
  Settings& s;
  std::string_view value;
  void operator()(std::string S::* f) const { s.*f = std::string(value); }
  template <typename Field>
  void operator()(Field f) const {
    StoreNumber{s, ReadNum64(value)}(f);
  }
};

std::string_view StripQuotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

}  // namespace

const std::vector<OptionDef>& SettingOptions() { return Table(); }

const OptionDef* FindOption(std::string_view upperName) {
  const std::string upper = AsciiUpper(upperName);
  for (const OptionDef& option : Table())
    if (option.name == upper) return &option;
  return nullptr;
}

int64_t ReadNum64(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i < text.size() && text[i] == '%') {
    base = 2;
    ++i;
  }
  // The magnitude saturates at 2^63; the sign is applied afterwards.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    if (digit >= base) break;
    const uint64_t b = static_cast<uint64_t>(base);
    const uint64_t d = static_cast<uint64_t>(digit);
    magnitude = magnitude > (kLimit - d) / b ? kLimit : magnitude * b + d;
  }
  if (negative) return magnitude >= kLimit ? INT64_MIN : -static_cast<int64_t>(magnitude);
  return magnitude >= kLimit ? INT64_MAX : static_cast<int64_t>(magnitude);
}

int32_t ReadNum(std::string_view text) { return static_cast<int32_t>(ReadNum64(text)); }

double ReadReal(std::string_view text) { return ParseLeadingDecimal(text); }

bool ApplyOption(Settings& s, std::string_view upperName, std::string_view value) {
  const OptionDef* option = FindOption(upperName);
  if (option == nullptr) return false;

  switch (option->kind) {
    case OptionKind::kNum:
      std::visit(StoreNumber{s, ReadNum64(value)}, option->field);
      break;
    case OptionKind::kReal:
      std::visit(StoreReal{s, ReadReal(value)}, option->field);
      break;
    case OptionKind::kKeyword:
      std::visit(StoreNumber{s, KeywordToValue(option->keyword_table, TrimBlanks(value))},
                 option->field);
      break;
    case OptionKind::kText:
      // The file name mask may arrive quoted from a profile.
      std::visit(StoreText{s, option->name == "--FILENAME-MASK" ? StripQuotes(value) : value},
                 option->field);
      break;
    case OptionKind::kFlag:
      std::visit(StoreNumber{s, 1}, option->field);
      break;
    case OptionKind::kFlagOff:
      std::visit(StoreNumber{s, 0}, option->field);
      break;
  }
  if (option->switch_field != nullptr) s.*(option->switch_field) = option->switch_value;
  return true;
}

}  // namespace pictavon
