/*
 * Keeps a table of rows, each naming one field of Settings by member pointer, together with the
 * group and key it is filed under, its format, the command-line option that sets it, how that
 * option's value is read, its keyword table, the stage the option switches on, its range and its
 * label. The rows are built once and exposed through SettingTable; the option code filters them,
 * and FindSetting finds a row by its field. SettingInRange and SettingListingText read a field
 * through its row's pointer, visiting the field variant so that whole-number, float and text
 * fields each get their own handling.
 */
#include "settings/setting_table.h"

#include "settings/keywords.h"

#include <cstdio>
#include <limits>
#include <type_traits>

namespace pictavon {

namespace {

using S = Settings;
// Short names for the option kinds keep each row compact. A row that names no kind keeps the
// default kind of SettingDef.
constexpr OptionKind NUM = OptionKind::kNum;
constexpr OptionKind REAL = OptionKind::kReal;
constexpr OptionKind KEYWORD = OptionKind::kKeyword;
constexpr OptionKind TEXT = OptionKind::kText;
constexpr OptionKind FLAG = OptionKind::kFlag;
constexpr OptionKind FLAG_OFF = OptionKind::kFlagOff;

// Group names shared by the rows. Keys repeat across groups: "Format" is both the Input and the
// Output format, and "Image Rotation" is both a Transform row and a Watermark row, so a key alone
// does not pick out a row.
constexpr std::string_view kGeneral = "General";
constexpr std::string_view kWindow = "Window";
constexpr std::string_view kInterface = "Interface";
constexpr std::string_view kInput = "Input";
constexpr std::string_view kOutput = "Output";
constexpr std::string_view kTransform = "Transform";
constexpr std::string_view kAdjustment = "Adjustment";
constexpr std::string_view kFrame = "Frame";
constexpr std::string_view kWatermark = "Watermark";
constexpr std::string_view kAdvanced = "Advanced";
constexpr std::string_view kFile = "File";
constexpr std::string_view kPrivacy = "Privacy";

// Builds a range whose stored minimum equals its minimum, so for JPG Quality Range(1, 100) is {1,
// 100, 1}. Only the Jobs row builds its range directly, with stored_min 0. A stored Jobs value of
// 0 therefore passes the stored check, while the option check, with minimum 1, refuses it.
constexpr SettingRange Range(double min, double max) { return {min, max, min}; }

// A function-local static, built on first call and kept for the program's lifetime, so the
// references and pointers handed out by SettingTable and FindSetting stay valid. The row order
// here is the order that SettingOptions and every walker of SettingTable see.
const std::vector<SettingDef>& Rows() {
  // Members a row does not name keep the defaults of SettingDef. A row with a switch_field stores
  // its switch value into a stage field after the option's own value: --WIDTH and --HEIGHT set
  // do_image_resize to 1, the four solid sizes set do_frame to 1 (SOLID in FrameTypeKeywords),
  // --WM-TEXT sets do_watermark to 1 (TEXT) and --WM-IMAGE sets it to 2 (IMAGE). --NO-SUBFOLDERS
  // is a FLAG_OFF row, so it stores 0 into keep_subfolders. The five compression rows share
  // CompressionKeywords, so each of them accepts every format's words.
  static const std::vector<SettingDef> rows = {
      // General
      {.field = &S::language, .group = kGeneral, .key = "Language", .kind = TEXT},
      {.field = &S::update_range, .group = kGeneral, .key = "Update Range"},
      {.field = &S::update_date, .group = kGeneral, .key = "Update Date"},
      {.field = &S::save_window_position, .group = kGeneral, .key = "Save Window Position", .kind = FLAG},
      // Window
      {.field = &S::is_maximized, .group = kWindow, .key = "IsMaximized", .kind = FLAG},
      {.field = &S::width, .group = kWindow, .key = "Width"},
      {.field = &S::height, .group = kWindow, .key = "Height"},
      {.field = &S::x, .group = kWindow, .key = "X"},
      {.field = &S::y, .group = kWindow, .key = "Y"},
      // Interface
      {.field = &S::ui_theme, .group = kInterface, .key = "UI Theme", .kind = TEXT},
      {.field = &S::ui_size, .group = kInterface, .key = "UI Size"},
      // Input
      {.field = &S::input_format, .group = kInput, .key = "Format", .kind = TEXT},
      {.field = &S::dds_load_as, .group = kInput, .key = "DDS Load As", .format = "dds",
       .option = "--DDS-LOAD-AS", .kind = KEYWORD, .keyword_table = kDdsLoadAsKeywords},
      {.field = &S::gif_frame_loading, .group = kInput, .key = "GIF Frame Loading", .format = "gif",
       .option = "--GIF-FRAME-LOADING", .kind = KEYWORD, .keyword_table = kFrameLoadingKeywords},
      {.field = &S::ico_frame_loading, .group = kInput, .key = "ICO Frame Loading", .format = "ico",
       .option = "--ICO-FRAME-LOADING", .kind = KEYWORD, .keyword_table = kFrameLoadingKeywords},
      {.field = &S::tiff_frame_loading, .group = kInput, .key = "TIFF Frame Loading", .format = "tiff",
       .option = "--TIFF-FRAME-LOADING", .kind = KEYWORD, .keyword_table = kFrameLoadingKeywords},
      {.field = &S::raw_load_as, .group = kInput, .key = "RAW Load As", .format = "raw",
       .option = "--RAW-LOAD-AS", .kind = KEYWORD, .keyword_table = kRawLoadAsKeywords},
      {.field = &S::raw_header_size, .group = kInput, .key = "RAW Header Size", .format = "raw",
       .option = "--RAW-HEADER-SIZE"},
      {.field = &S::raw_image_width, .group = kInput, .key = "RAW Image Width", .format = "raw",
       .option = "--RAW-WIDTH"},
      {.field = &S::raw_image_height, .group = kInput, .key = "RAW Image Height", .format = "raw",
       .option = "--RAW-HEIGHT"},
      {.field = &S::raw_tone_mapping, .group = kInput, .key = "RAW Tone Mapping", .format = "raw",
       .option = "--RAW-TONE-MAPPING", .kind = KEYWORD, .keyword_table = kToneMappingKeywords},
      // Output; the bit depths are checked against each format's list, not a range.
      {.field = &S::output_format, .group = kOutput, .key = "Format", .kind = TEXT},
      {.field = &S::bmp_bpp, .group = kOutput, .key = "BMP BPP", .format = "bmp", .option = "--BMP-BPP",
       .label = "BMP BPP"},
      {.field = &S::bmp_compression, .group = kOutput, .key = "BMP Compression", .format = "bmp",
       .option = "--BMP-COMPRESSION", .kind = KEYWORD, .keyword_table = kCompressionKeywords,
       .label = "BMP Compression"},
      {.field = &S::bmp_color_table, .group = kOutput, .key = "BMP Color Table", .format = "bmp",
       .option = "--BMP-COLOR-TABLE", .kind = KEYWORD, .keyword_table = kColorTableKeywords,
       .label = "BMP Color Table"},
      {.field = &S::dds_bpp, .group = kOutput, .key = "DDS BPP", .format = "dds", .option = "--DDS-BPP",
       .label = "DDS BPP"},
      {.field = &S::exr_bpp, .group = kOutput, .key = "EXR BPP", .format = "exr", .option = "--EXR-BPP",
       .label = "EXR BPP"},
      {.field = &S::exr_compression, .group = kOutput, .key = "EXR Compression", .format = "exr",
       .option = "--EXR-COMPRESSION", .kind = KEYWORD, .keyword_table = kCompressionKeywords,
       .label = "EXR Compression"},
      {.field = &S::gif_bpp, .group = kOutput, .key = "GIF BPP", .format = "gif", .option = "--GIF-BPP",
       .label = "GIF BPP"},
      {.field = &S::hdr_bpp, .group = kOutput, .key = "HDR BPP", .format = "hdr", .option = "--HDR-BPP",
       .label = "HDR BPP"},
      {.field = &S::ico_bpp, .group = kOutput, .key = "ICO BPP", .format = "ico", .option = "--ICO-BPP",
       .label = "ICO BPP"},
      {.field = &S::j2k_bpp, .group = kOutput, .key = "J2K BPP", .format = "j2k", .option = "--J2K-BPP",
       .label = "J2K BPP"},
      {.field = &S::jng_bpp, .group = kOutput, .key = "JNG BPP", .format = "jng", .option = "--JNG-BPP",
       .label = "JNG BPP"},
      {.field = &S::jp2_bpp, .group = kOutput, .key = "JP2 BPP", .format = "jp2", .option = "--JP2-BPP",
       .label = "JP2 BPP"},
      {.field = &S::jpg_bpp, .group = kOutput, .key = "JPG BPP", .format = "jpg", .option = "--JPG-BPP",
       .label = "JPG BPP"},
      {.field = &S::jpg_quality, .group = kOutput, .key = "JPG Quality", .format = "jpg",
       .option = "--JPG-QUALITY", .range = Range(1, 100), .label = "JPG Quality"},
      {.field = &S::jpg_chroma, .group = kOutput, .key = "JPG Chroma", .format = "jpg",
       .option = "--JPG-CHROMA", .kind = KEYWORD, .keyword_table = kChromaKeywords,
       .label = "JPG Chroma Subsampling"},
      {.field = &S::jpg_save_as, .group = kOutput, .key = "JPG Save As", .format = "jpg",
       .option = "--JPG-SAVE-AS", .kind = KEYWORD, .keyword_table = kJpegSaveAsKeywords,
       .label = "JPG Save As"},
      {.field = &S::jxr_bpp, .group = kOutput, .key = "JXR BPP", .format = "jxr", .option = "--JXR-BPP",
       .label = "JXR BPP"},
      {.field = &S::pbm_bpp, .group = kOutput, .key = "PBM BPP", .format = "pbm", .option = "--PBM-BPP",
       .label = "PBM BPP"},
      {.field = &S::pcx_bpp, .group = kOutput, .key = "PCX BPP", .format = "pcx", .option = "--PCX-BPP",
       .label = "PCX BPP"},
      {.field = &S::pfm_bpp, .group = kOutput, .key = "PFM BPP", .format = "pfm", .option = "--PFM-BPP",
       .label = "PFM BPP"},
      {.field = &S::pgm_bpp, .group = kOutput, .key = "PGM BPP", .format = "pgm", .option = "--PGM-BPP",
       .label = "PGM BPP"},
      {.field = &S::png_bpp, .group = kOutput, .key = "PNG BPP", .format = "png", .option = "--PNG-BPP",
       .label = "PNG BPP"},
      {.field = &S::png_compression, .group = kOutput, .key = "PNG Compression", .format = "png",
       .option = "--PNG-COMPRESSION", .kind = KEYWORD, .keyword_table = kCompressionKeywords,
       .label = "PNG Compression"},
      {.field = &S::png_interlaced, .group = kOutput, .key = "PNG Interlaced", .format = "png",
       .option = "--PNG-INTERLACED", .kind = FLAG, .label = "PNG Interlaced"},
      {.field = &S::ppm_bpp, .group = kOutput, .key = "PPM BPP", .format = "ppm", .option = "--PPM-BPP",
       .label = "PPM BPP"},
      {.field = &S::psd_bpp, .group = kOutput, .key = "PSD BPP", .format = "psd", .option = "--PSD-BPP",
       .label = "PSD BPP"},
      {.field = &S::tga_bpp, .group = kOutput, .key = "TGA BPP", .format = "tga", .option = "--TGA-BPP",
       .label = "TGA BPP"},
      {.field = &S::tga_compression, .group = kOutput, .key = "TGA Compression", .format = "tga",
       .option = "--TGA-COMPRESSION", .kind = KEYWORD, .keyword_table = kCompressionKeywords,
       .label = "TGA Compression"},
      {.field = &S::tiff_bpp, .group = kOutput, .key = "TIFF BPP", .format = "tiff", .option = "--TIFF-BPP",
       .label = "TIFF BPP"},
      {.field = &S::tiff_compression, .group = kOutput, .key = "TIFF Compression", .format = "tiff",
       .option = "--TIFF-COMPRESSION", .kind = KEYWORD, .keyword_table = kCompressionKeywords,
       .label = "TIFF Compression"},
      {.field = &S::tiff_color_model, .group = kOutput, .key = "TIFF Color Model", .format = "tiff",
       .option = "--TIFF-COLOR-MODEL", .kind = KEYWORD, .keyword_table = kColorModelKeywords,
       .label = "TIFF Color Model"},
      {.field = &S::wbmp_bpp, .group = kOutput, .key = "WBMP BPP", .format = "wbmp", .option = "--WBMP-BPP",
       .label = "WBMP BPP"},
      {.field = &S::webp_bpp, .group = kOutput, .key = "WEBP BPP", .format = "webp", .option = "--WEBP-BPP",
       .label = "WEBP BPP"},
      {.field = &S::xpm_bpp, .group = kOutput, .key = "XPM BPP", .format = "xpm", .option = "--XPM-BPP",
       .label = "XPM BPP"},
      // Transform. The listing shows each unit on the line of its width or height.
      {.field = &S::do_image_rotation, .group = kTransform, .key = "Do Image Rotation", .kind = FLAG},
      {.field = &S::image_rotation_type, .group = kTransform, .key = "Image Rotation Type",
       .option = "--ROTATION-TYPE", .kind = KEYWORD, .keyword_table = kRotationTypeKeywords,
       .label = "Image Rotation Type"},
      {.field = &S::transform_image_rotation, .group = kTransform, .key = "Image Rotation",
       .option = "--ROTATION", .switch_field = &S::do_image_rotation, .switch_value = 1,
       .label = "Image Rotation"},
      {.field = &S::image_rotation_back_color, .group = kTransform, .key = "Image Rotation Back Color",
       .option = "--ROTATION-BACK-COLOR", .kind = TEXT, .label = "Image Rotation Back Color"},
      {.field = &S::do_image_resize, .group = kTransform, .key = "Do Image Resize", .kind = FLAG},
      {.field = &S::image_width, .group = kTransform, .key = "Image Width", .option = "--WIDTH",
       .switch_field = &S::do_image_resize, .switch_value = 1, .label = "Width"},
      {.field = &S::image_width_unit, .group = kTransform, .key = "Image Width Unit",
       .option = "--WIDTH-UNIT", .kind = KEYWORD, .keyword_table = kSizeUnitKeywords},
      {.field = &S::image_height, .group = kTransform, .key = "Image Height", .option = "--HEIGHT",
       .switch_field = &S::do_image_resize, .switch_value = 1, .label = "Height"},
      {.field = &S::image_height_unit, .group = kTransform, .key = "Image Height Unit",
       .option = "--HEIGHT-UNIT", .kind = KEYWORD, .keyword_table = kSizeUnitKeywords},
      {.field = &S::keep_aspect_ratio, .group = kTransform, .key = "Keep Aspect Ratio",
       .option = "--KEEP-ASPECT-RATIO", .kind = FLAG, .label = "Keep Aspect Ratio"},
      {.field = &S::image_resize_type, .group = kTransform, .key = "Image Resize Type",
       .option = "--RESIZE-TYPE", .kind = KEYWORD, .keyword_table = kResizeTypeKeywords,
       .label = "Image Resize Type"},
      {.field = &S::image_resize_algorithm, .group = kTransform, .key = "Image Resize Algorithm",
       .option = "--RESIZE-ALGORITHM", .kind = KEYWORD, .keyword_table = kResizeAlgorithmKeywords,
       .label = "Image Resize Algorithm"},
      {.field = &S::do_image_flip_horizontal, .group = kTransform, .key = "Do Image Flip Horizontal",
       .option = "--FLIP-HORIZONTAL", .kind = FLAG, .label = "Flip Horizontal"},
      {.field = &S::do_image_flip_vertical, .group = kTransform, .key = "Do Image Flip Vertical",
       .option = "--FLIP-VERTICAL", .kind = FLAG, .label = "Flip Vertical"},
      // Adjustment
      {.field = &S::do_image_color_correction, .group = kAdjustment, .key = "Do Image Color Correction",
       .kind = FLAG},
      {.field = &S::image_brightness, .group = kAdjustment, .key = "Image Brightness",
       .option = "--BRIGHTNESS", .switch_field = &S::do_image_color_correction, .switch_value = 1,
       .range = Range(-100, 100), .label = "Brightness"},
      {.field = &S::image_contrast, .group = kAdjustment, .key = "Image Contrast", .option = "--CONTRAST",
       .switch_field = &S::do_image_color_correction, .switch_value = 1, .range = Range(-100, 100),
       .label = "Contrast"},
      {.field = &S::image_gamma, .group = kAdjustment, .key = "Image Gamma", .option = "--GAMMA",
       .kind = REAL, .switch_field = &S::do_image_color_correction, .switch_value = 1,
       .range = Range(0.01, 9.99), .label = "Gamma"},
      {.field = &S::image_invert, .group = kAdjustment, .key = "Image Invert", .option = "--INVERT",
       .kind = FLAG, .switch_field = &S::do_image_color_correction, .switch_value = 1, .label = "Invert"},
      {.field = &S::do_image_greyscale, .group = kAdjustment, .key = "Do Image Greyscale",
       .option = "--GREYSCALE", .kind = FLAG, .label = "Greyscale"},
      {.field = &S::do_image_threshold, .group = kAdjustment, .key = "Do Image Threshold", .kind = FLAG},
      {.field = &S::image_threshold, .group = kAdjustment, .key = "Image Threshold",
       .option = "--THRESHOLD", .switch_field = &S::do_image_threshold, .switch_value = 1,
       .label = "Image Threshold"},
      // Frame
      {.field = &S::do_frame, .group = kFrame, .key = "Do Frame", .kind = KEYWORD,
       .keyword_table = kFrameTypeKeywords, .label = "Frame"},
      {.field = &S::solid_left, .group = kFrame, .key = "Solid Left", .option = "--FR-SOLID-LEFT",
       .switch_field = &S::do_frame, .switch_value = 1, .label = "Frame left"},
      {.field = &S::solid_right, .group = kFrame, .key = "Solid Right", .option = "--FR-SOLID-RIGHT",
       .switch_field = &S::do_frame, .switch_value = 1, .label = "Frame right"},
      {.field = &S::solid_top, .group = kFrame, .key = "Solid Top", .option = "--FR-SOLID-TOP",
       .switch_field = &S::do_frame, .switch_value = 1, .label = "Frame top"},
      {.field = &S::solid_bottom, .group = kFrame, .key = "Solid Bottom", .option = "--FR-SOLID-BOTTOM",
       .switch_field = &S::do_frame, .switch_value = 1, .label = "Frame bottom"},
      {.field = &S::solid_left_color, .group = kFrame, .key = "Solid Left Color",
       .option = "--FR-SOLID-LEFT-COLOR", .kind = TEXT, .label = "Frame left color"},
      {.field = &S::solid_right_color, .group = kFrame, .key = "Solid Right Color",
       .option = "--FR-SOLID-RIGHT-COLOR", .kind = TEXT, .label = "Frame right color"},
      {.field = &S::solid_top_color, .group = kFrame, .key = "Solid Top Color",
       .option = "--FR-SOLID-TOP-COLOR", .kind = TEXT, .label = "Frame top color"},
      {.field = &S::solid_bottom_color, .group = kFrame, .key = "Solid Bottom Color",
       .option = "--FR-SOLID-BOTTOM-COLOR", .kind = TEXT, .label = "Frame bottom color"},
      {.field = &S::solid_opacity, .group = kFrame, .key = "Solid Opacity", .option = "--FR-SOLID-OPACITY",
       .label = "Frame opacity"},
      // Watermark. The listing shows each y offset on the line of its x offset.
      {.field = &S::do_watermark, .group = kWatermark, .key = "Do Watermark", .kind = KEYWORD,
       .keyword_table = kWatermarkTypeKeywords, .label = "Watermark"},
      {.field = &S::text, .group = kWatermark, .key = "Text", .option = "--WM-TEXT", .kind = TEXT,
       .switch_field = &S::do_watermark, .switch_value = 1, .label = "Watermark text"},
      {.field = &S::fonts, .group = kWatermark, .key = "Fonts", .kind = TEXT},
      {.field = &S::font, .group = kWatermark, .key = "Font", .option = "--WM-FONT", .kind = TEXT,
       .label = "Watermark font"},
      {.field = &S::font_size, .group = kWatermark, .key = "Font Size", .option = "--WM-FONT-SIZE",
       .label = "Watermark font size"},
      {.field = &S::font_leading, .group = kWatermark, .key = "Font Leading", .option = "--WM-FONT-LEADING",
       .label = "Watermark font leading"},
      {.field = &S::font_colors, .group = kWatermark, .key = "Font Colors", .kind = TEXT},
      {.field = &S::font_color, .group = kWatermark, .key = "Font Color", .option = "--WM-FONT-COLOR",
       .kind = TEXT, .label = "Watermark font color"},
      {.field = &S::font_style, .group = kWatermark, .key = "Font Style", .option = "--WM-FONT-STYLE",
       .kind = KEYWORD, .keyword_table = kFontStyleKeywords, .label = "Watermark font style"},
      {.field = &S::font_effect, .group = kWatermark, .key = "Font Effect", .option = "--WM-FONT-EFFECT",
       .kind = KEYWORD, .keyword_table = kFontEffectKeywords, .label = "Watermark font effect"},
      {.field = &S::text_antialiasing, .group = kWatermark, .key = "Text Antialiasing",
       .option = "--WM-TEXT-ANTIALIASING", .kind = FLAG, .label = "Watermark text antialiasing"},
      {.field = &S::text_alignment, .group = kWatermark, .key = "Text Alignment",
       .option = "--WM-TEXT-ALIGNMENT", .kind = KEYWORD, .keyword_table = kTextAlignmentKeywords,
       .label = "Watermark text alignment"},
      {.field = &S::text_padding, .group = kWatermark, .key = "Text Padding", .option = "--WM-TEXT-PADDING",
       .label = "Watermark text padding"},
      {.field = &S::text_opacity, .group = kWatermark, .key = "Text Opacity", .option = "--WM-TEXT-OPACITY",
       .label = "Watermark text opacity"},
      {.field = &S::back_colors, .group = kWatermark, .key = "Back Colors", .kind = TEXT},
      {.field = &S::back_color, .group = kWatermark, .key = "Back Color", .option = "--WM-BACK-COLOR",
       .kind = TEXT, .label = "Watermark background color"},
      {.field = &S::back_opacity, .group = kWatermark, .key = "Back Opacity", .option = "--WM-BACK-OPACITY",
       .label = "Watermark background opacity"},
      {.field = &S::text_boundary, .group = kWatermark, .key = "Text Boundary",
       .option = "--WM-TEXT-BOUNDARY", .kind = KEYWORD, .keyword_table = kBoundaryKeywords,
       .label = "Watermark boundary"},
      {.field = &S::text_position, .group = kWatermark, .key = "Text Position",
       .option = "--WM-TEXT-POSITION", .kind = KEYWORD, .keyword_table = kPositionKeywords,
       .label = "Watermark position"},
      {.field = &S::text_x_offset, .group = kWatermark, .key = "Text X Offset",
       .option = "--WM-TEXT-X-OFFSET", .label = "Watermark offset (x/y)"},
      {.field = &S::text_y_offset, .group = kWatermark, .key = "Text Y Offset",
       .option = "--WM-TEXT-Y-OFFSET"},
      {.field = &S::text_rotation, .group = kWatermark, .key = "Text Rotation",
       .option = "--WM-TEXT-ROTATION", .label = "Watermark rotation"},
      {.field = &S::text_size, .group = kWatermark, .key = "Text Size", .option = "--WM-TEXT-SIZE",
       .kind = KEYWORD, .keyword_table = kSizeModeKeywords, .label = "Watermark size/mode"},
      {.field = &S::text_scale, .group = kWatermark, .key = "Text Scale"},
      {.field = &S::image, .group = kWatermark, .key = "Image", .option = "--WM-IMAGE", .kind = TEXT,
       .switch_field = &S::do_watermark, .switch_value = 2, .label = "Watermark image"},
      {.field = &S::image_greyscale, .group = kWatermark, .key = "Image Greyscale",
       .option = "--WM-IMAGE-GREYSCALE", .kind = FLAG, .label = "Watermark greyscale"},
      {.field = &S::image_opacity, .group = kWatermark, .key = "Image Opacity",
       .option = "--WM-IMAGE-OPACITY", .label = "Watermark opacity"},
      {.field = &S::image_boundary, .group = kWatermark, .key = "Image Boundary",
       .option = "--WM-IMAGE-BOUNDARY", .kind = KEYWORD, .keyword_table = kBoundaryKeywords,
       .label = "Watermark boundary"},
      {.field = &S::image_position, .group = kWatermark, .key = "Image Position",
       .option = "--WM-IMAGE-POSITION", .kind = KEYWORD, .keyword_table = kPositionKeywords,
       .label = "Watermark position"},
      {.field = &S::image_x_offset, .group = kWatermark, .key = "Image X Offset",
       .option = "--WM-IMAGE-X-OFFSET", .label = "Watermark offset (x/y)"},
      {.field = &S::image_y_offset, .group = kWatermark, .key = "Image Y Offset",
       .option = "--WM-IMAGE-Y-OFFSET"},
      {.field = &S::watermark_image_rotation, .group = kWatermark, .key = "Image Rotation",
       .option = "--WM-IMAGE-ROTATION", .label = "Watermark rotation"},
      {.field = &S::image_size, .group = kWatermark, .key = "Image Size", .option = "--WM-IMAGE-SIZE",
       .kind = KEYWORD, .keyword_table = kSizeModeKeywords, .label = "Watermark size/mode"},
      {.field = &S::image_scale, .group = kWatermark, .key = "Image Scale"},
      // Advanced
      {.field = &S::filename_mask, .group = kAdvanced, .key = "Filename Mask", .option = "--FILENAME-MASK",
       .kind = TEXT, .label = "Filename Mask"},
      {.field = &S::file_timestamp, .group = kAdvanced, .key = "File Timestamp",
       .option = "--FILE-TIMESTAMP", .kind = KEYWORD, .keyword_table = kTimestampKeywords,
       .label = "File Timestamp"},
      {.field = &S::custom_timestamp, .group = kAdvanced, .key = "Custom Timestamp",
       .option = "--FILE-TIMESTAMP-CUSTOM", .label = "Custom Timestamp"},
      {.field = &S::out_folders_history, .group = kAdvanced, .key = "Out Folders History", .kind = FLAG},
      {.field = &S::out_folders_number, .group = kAdvanced, .key = "Out Folders Number"},
      {.field = &S::keep_subfolders, .group = kAdvanced, .key = "Keep Subfolders",
       .option = "--NO-SUBFOLDERS", .kind = FLAG_OFF, .label = "Keep Subfolders"},
      {.field = &S::pixel_limit, .group = kAdvanced, .key = "Pixel Limit", .option = "--PIXEL-LIMIT",
       .range = Range(1, static_cast<double>(std::numeric_limits<int64_t>::max()))},
      {.field = &S::jobs, .group = kAdvanced, .key = "Jobs", .option = "--JOBS",
       .range = SettingRange{.min = 1, .max = kMaxJobs, .stored_min = 0}},
      {.field = &S::strip_metadata, .group = kAdvanced, .key = "Strip Metadata", .option = "--STRIP-METADATA",
       .kind = FLAG, .label = "Strip Metadata"},
      {.field = &S::fast_resize, .group = kAdvanced, .key = "Fast Resize", .option = "--FAST-RESIZE", .kind = FLAG,
       .label = "Fast Resize"},
      // File
      {.field = &S::recent_out_folders, .group = kFile, .key = "Recent Out Folders", .kind = TEXT},
      {.field = &S::recent_files, .group = kFile, .key = "Recent Files", .kind = TEXT},
      // Privacy
      {.field = &S::clean_recent_files, .group = kPrivacy, .key = "Clean Recent Files"},
  };
  // Rows with no option, such as the Window rows, Do Image Resize or Fonts, are skipped by the
  // option list. Rows with no label, such as the units and the y offsets, give SettingLabel an
  // empty view, and both x offset rows carry the shared "(x/y)" label.
  return rows;
}

// The value of a whole-number field; text and the float give 0 (callers sort those out
// first).
struct IntegerOf {
  const Settings& s;
  template <typename Field>
  int64_t operator()(Field f) const {
    // s is const, so s.*f is a const lvalue. remove_reference_t leaves const T, and is_integral_v
    // still holds for const int8_t, int32_t and int64_t, while float and std::string fields fall
    // to the else branch at compile time.
    if constexpr (std::is_integral_v<std::remove_reference_t<decltype(s.*f)>>) {
      // The value is widened to int64_t with its sign kept, so an int8_t of -56 returns -56.
      return s.*f;
    } else {
      return 0;
    }
  }
};

}  // namespace

// Returns the same static rows; the option list in options.cpp is built from this reference.
const std::vector<SettingDef>& SettingTable() { return Rows(); }

const SettingDef* FindSetting(SettingField field) {
  // A linear search comparing variants. Two SettingField values are equal only when they hold the
  // same alternative and the same member pointer, so the first row naming the field is returned.
  for (const SettingDef& def : Rows())
    if (def.field == field) return &def;
  // nullptr when no row names the field; SettingLabel then returns an empty view.
  return nullptr;
}

bool SettingInRange(const Settings& s, const SettingDef& def, RangeUse use) {
  // Rows without a range always pass.
  if (!def.range) return true;
  // kStored uses stored_min. With Jobs at {1, kMaxJobs, 0}, a value of 0 passes under kStored and
  // fails under any other use; for every other row the two minimums are equal. Both uses share the
  // maximum.
  const double min = use == RangeUse::kStored ? def.range->stored_min : def.range->min;
  const double max = def.range->max;
  // Text fields pass whatever range their row gives.
  if (std::holds_alternative<std::string S::*>(def.field)) return true;
  if (const auto* f = std::get_if<float S::*>(&def.field)) {
    // Compared as floats, so that a bound holds for the value typed as it: 0.01 read
    // into the float is 0.01f, which lies below the double 0.01.
    const float value = s.**f;
    // Gamma, with range 0.01 to 9.99, accepts 0.01f and 9.99f themselves but refuses 10.0f.
    return value >= static_cast<float>(min) && value <= static_cast<float>(max);
  }
  // Beyond 2^53 a value rounds, but never across a bound of the table; the largest
  // 64-bit number becomes 2^63, the Pixel Limit maximum.
  const double value = static_cast<double>(std::visit(IntegerOf{s}, def.field));
  // A Pixel Limit of 0 fails against its minimum of 1, and a JPG Quality of 101 fails against 100
  // while 100 itself passes.
  return value >= min && value <= max;
}

std::string_view SettingLabel(SettingField field) {
  // Empty when no row names the field or the row has no label, as for Image Width Unit or Text Y
  // Offset.
  const SettingDef* def = FindSetting(field);
  return def != nullptr ? def->label : std::string_view{};
}

std::string SettingListingText(const Settings& s, const SettingDef& def) {
  // Text fields are listed exactly as stored.
  if (const auto* f = std::get_if<std::string S::*>(&def.field)) return s.**f;
  if (const auto* f = std::get_if<float S::*>(&def.field)) {
    char text[64];
    // Prints two decimals, so a gamma of 1 lists as "1.00". FLT_MAX prints as 39 digits plus
    // ".00", so even with a sign and the terminator the text fits in the 64 bytes.
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(s.**f));
    return text;
  }
  // Any whole-number field is widened to 64 bits, and the row's kind then decides the text.
  const int64_t value = std::visit(IntegerOf{s}, def.field);
  switch (def.kind) {
    case OptionKind::kFlag:
    case OptionKind::kFlagOff:
      // Any nonzero flag lists as "1", so a keep_subfolders of 5 prints "1". FLAG_OFF rows print
      // the stored value the same way, not inverted.
      return value != 0 ? "1" : "0";
    case OptionKind::kKeyword:
      // Gives the first word with that number, in lower case: a do_frame of 1 lists as "solid", a
      // compression of 1 lists as "rle" for every format, and a number without a word gives an
      // empty string.
      return ValueToKeyword(def.keyword_table, static_cast<int>(value));
    default:
      // Plain decimal, so an int8_t of -5 lists as "-5".
      return std::to_string(value);
  }
}

}  // namespace pictavon
