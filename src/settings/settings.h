// The one process-wide settings record and its defaults.
//
// Every option of the program lives here: output encoding, transform, colour
// adjustment, frame, watermark, output naming, and the desktop state that persists
// between runs. Field names are the keys of the settings file in snake_case; the two
// keys that occur in two groups carry their group in the name (input_format /
// output_format, transform_image_rotation / watermark_image_rotation).
//
// Widths follow the settings file: "byte" and on/off settings are int8_t and keep only
// the low 8 bits of what is stored into them (read as signed, so 200 becomes -56);
// numbers are int32_t; dates are local seconds (see platform/clock.h) in 64 bits.
// Enumerated settings hold the numbers of settings/keywords.h.
//
// The member initialisers below are the catalogue defaults; ResetSettings adds the
// parts that depend on the moment and the desktop (dates, window centring) and on the
// face (Keep Aspect Ratio).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace pictavon {

/// Version number of the settings layout written by this program.
inline constexpr int32_t kSettingsLayoutVersion = 17;

/// The most pixels a picture may claim before it is refused, unless raised:
/// 16384 x 16384. A few kilobytes of JPEG can claim far more than memory holds.
inline constexpr int64_t kDefaultPixelLimit = int64_t{1} << 28;

/// The most files a run converts at once.
inline constexpr int32_t kMaxJobs = 256;

struct Settings {
  // Not settings: where the settings file lives (empty in a command-line run), and the
  // layout version found in it (ResetSettings sets kSettingsLayoutVersion).
  std::string config_path;
  int32_t cfg = kSettingsLayoutVersion;

  // [General]
  std::string language = "en";
  int32_t update_range = 2;       // 0 day, 1 week, 2 month, 3 quarter, 4 half year, 5 never
  int64_t update_date = 0;        // local seconds; ResetSettings sets now
  int8_t save_window_position = 1;

  // [Window] geometry of the main window
  int8_t is_maximized = 0;
  int32_t width = 510;            // client area
  int32_t height = 330;
  int32_t x = 100;                // ResetSettings centres the window
  int32_t y = 100;

  // [Interface]
  std::string ui_theme = "handdrawn";
  int32_t ui_size = 2;

  // [Input]
  std::string input_format = "jpg";
  int32_t dds_load_as = 0;
  int32_t gif_frame_loading = 0;
  int32_t ico_frame_loading = 0;
  int32_t tiff_frame_loading = 0;
  int32_t raw_load_as = 0;
  int32_t raw_header_size = 0;
  int32_t raw_image_width = 0;
  int32_t raw_image_height = 0;
  int32_t raw_tone_mapping = 2;

  // [Output] a bit depth of 0 means automatic
  std::string output_format = "bmp";
  int32_t bmp_bpp = 0;
  int32_t bmp_compression = 0;
  int32_t bmp_color_table = 0;
  int32_t dds_bpp = 0;
  int32_t exr_bpp = 0;
  int32_t exr_compression = 0;
  int32_t gif_bpp = 0;
  int32_t hdr_bpp = 0;
  int32_t ico_bpp = 0;
  int32_t j2k_bpp = 0;
  int32_t jng_bpp = 0;
  int32_t jp2_bpp = 0;
  int32_t jpg_bpp = 0;
  int32_t jpg_quality = 95;
  int32_t jpg_chroma = 0;
  int32_t jpg_save_as = 0;
  int32_t jxr_bpp = 0;
  int32_t pbm_bpp = 0;
  int32_t pcx_bpp = 0;
  int32_t pfm_bpp = 0;
  int32_t pgm_bpp = 0;
  int32_t png_bpp = 0;
  int32_t png_compression = 0;
  int8_t png_interlaced = 0;
  int32_t ppm_bpp = 0;
  int32_t psd_bpp = 0;
  int32_t tga_bpp = 0;
  int32_t tga_compression = 0;
  int32_t tiff_bpp = 0;
  int32_t tiff_compression = 0;
  int32_t tiff_color_model = 0;
  int32_t wbmp_bpp = 0;
  int32_t webp_bpp = 0;
  int32_t xpm_bpp = 0;

  // [Transform]
  int8_t do_image_rotation = 0;
  int8_t image_rotation_type = 0;
  int32_t transform_image_rotation = 0;       // degrees
  std::string image_rotation_back_color = "000000";
  int8_t do_image_resize = 0;
  int32_t image_width = 0;
  int8_t image_width_unit = 0;
  int32_t image_height = 0;
  int8_t image_height_unit = 0;
  int8_t keep_aspect_ratio = 1;                // ResetSettings: 0 for the command line
  int8_t image_resize_type = 0;
  int8_t image_resize_algorithm = 3;           // BICUBIC
  int8_t do_image_flip_horizontal = 0;
  int8_t do_image_flip_vertical = 0;

  // [Adjustment]
  int8_t do_image_color_correction = 0;
  int32_t image_brightness = 0;
  int32_t image_contrast = 0;
  float image_gamma = 1.0f;
  int8_t image_invert = 0;
  int8_t do_image_greyscale = 0;
  int8_t do_image_threshold = 0;
  int32_t image_threshold = 0;

  // [Frame]
  int8_t do_frame = 0;                         // 0 none, 1 solid
  int32_t solid_left = 0;
  int32_t solid_right = 0;
  int32_t solid_top = 0;
  int32_t solid_bottom = 0;
  std::string solid_left_color = "000000";
  std::string solid_right_color = "000000";
  std::string solid_top_color = "000000";
  std::string solid_bottom_color = "000000";
  int32_t solid_opacity = 255;

  // [Watermark]
  int8_t do_watermark = 0;                     // 0 none, 1 text, 2 image
  std::string text = "\u00A9 2008-2026 Brenvale";
  std::string fonts = "Arial,Tahoma,Verdana";
  std::string font = "Arial";
  int32_t font_size = 14;
  int32_t font_leading = 0;
  std::string font_colors = "000000,FFFFFF,FF0000,FF8000,FFFF00,008000,00FFFF,0000FF,8000FF";
  std::string font_color = "FFFFFF";
  int8_t font_style = 0;
  int8_t font_effect = 0;
  int8_t text_antialiasing = 0;
  int8_t text_alignment = 0;
  int32_t text_padding = 0;
  int32_t text_opacity = 255;
  std::string back_colors = "000000,FFFFFF,FF0000,FF8000,FFFF00,008000,00FFFF,0000FF,8000FF";
  std::string back_color = "000000";
  int32_t back_opacity = 1;
  int8_t text_boundary = 0;
  int8_t text_position = 8;                    // BOTTOMRIGHT
  int32_t text_x_offset = 10;
  int32_t text_y_offset = 10;
  int32_t text_rotation = 0;
  int8_t text_size = 0;
  int32_t text_scale = 10;
  std::string image;                           // path of the watermark picture
  int8_t image_greyscale = 0;
  int32_t image_opacity = 255;
  int8_t image_boundary = 0;
  int8_t image_position = 8;                   // BOTTOMRIGHT
  int32_t image_x_offset = 10;
  int32_t image_y_offset = 10;
  int32_t watermark_image_rotation = 0;        // degrees
  int8_t image_size = 0;
  int32_t image_scale = 10;

  // [Advanced]
  std::string filename_mask = "%filename%.%ext%";
  int8_t file_timestamp = 0;                   // 0 current, 1 original, 2 custom
  int64_t custom_timestamp = 0;                // local seconds; ResetSettings sets now
  int8_t out_folders_history = 1;
  int8_t out_folders_number = 5;
  int8_t keep_subfolders = 1;
  int64_t pixel_limit = kDefaultPixelLimit;    // pictures with more pixels are refused
  int32_t jobs = 0;                            // files converted at once; 0 = one per processor
  int8_t strip_metadata = 0;                   // 1: outputs carry no EXIF, XMP, IPTC or comments
  int8_t fast_resize = 0;                      // 1: a picture reduced to half or less is decoded reduced

  // [File]
  std::string recent_out_folders;              // tab-separated, most recent first
  std::string recent_files;

  // [Privacy]
  int32_t clean_recent_files = 0;

  /// Field by field, config_path and cfg included.
  bool operator==(const Settings&) const = default;
};

/// Sets cfg and every setting to its default; config_path is kept. The two flavours
/// differ only in keep_aspect_ratio (0 for the command line, 1 for the desktop).
/// Dates take LocalNow(); the window is centred on the desktop the provider reports.
void ResetSettings(Settings& s, bool forCommandLine);

/// Source of the primary desktop's width and height in pixels, used to centre the main
/// window. The default reports 0 x 0 (no desktop), which places the window at 100, 100.
/// An empty function restores the default.
void SetDesktopSizeProvider(std::function<std::pair<int, int>()> provider);

/// The process-wide settings record.
Settings& TheSettings();

}  // namespace pictavon
