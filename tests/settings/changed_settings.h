// A settings record in which every setting differs from its desktop and command-line
// defaults, with values of every kind the file holds: negative numbers, bytes, dates
// beyond 32 bits, a fraction, UTF-8 text with tabs and quotes.
#pragma once

#include "settings/settings.h"

namespace pictavon::testing {

// Returns a fresh record by value, so each caller can change its copy freely.
inline Settings EveryFieldChanged() {
  Settings s;
  s.cfg = kSettingsLayoutVersion;  // the writer always writes this version
  // [General]
  s.language = "de";
  s.update_range = 5;
  // The date is one that a 32-bit signed seconds count cannot hold.
  s.update_date = 4102444800;  // after 2038
  s.save_window_position = 2;  // any value but 0 writes the window keys
  // [Window]
  s.is_maximized = 1;
  s.width = 1234;
  s.height = 777;
  // Negative window coordinates, as on a monitor to the left of or above the main one.
  s.x = -1200;
  s.y = -30;
  // [Interface]
  s.ui_theme = "flat";
  s.ui_size = 4;
  // [Input]
  s.input_format = "png";
  s.dds_load_as = 1;
  s.gif_frame_loading = 2;
  s.ico_frame_loading = 3;
  s.tiff_frame_loading = 4;
  s.raw_load_as = 5;
  s.raw_header_size = 512;
  s.raw_image_width = 4000;
  s.raw_image_height = 3000;
  s.raw_tone_mapping = -1;
  // [Output]
  s.output_format = "tiff";
  s.bmp_bpp = 24;
  s.bmp_compression = 1;
  s.bmp_color_table = 2;
  s.dds_bpp = 32;
  s.exr_bpp = 96;
  s.exr_compression = 3;
  s.gif_bpp = 8;
  s.hdr_bpp = 48;
  s.ico_bpp = 4;
  s.j2k_bpp = 16;
  s.jng_bpp = 1;
  s.jp2_bpp = 64;
  s.jpg_bpp = 12;
  s.jpg_quality = 77;
  s.jpg_chroma = 2;
  s.jpg_save_as = 1;
  s.jxr_bpp = 128;
  s.pbm_bpp = 2;
  s.pcx_bpp = 3;
  s.pfm_bpp = 5;
  s.pgm_bpp = 6;
  s.png_bpp = 7;
  // A negative value in a setting whose other test values are positive.
  s.png_compression = -9;
  s.png_interlaced = 1;
  s.ppm_bpp = 9;
  s.psd_bpp = 10;
  s.tga_bpp = 11;
  s.tga_compression = 13;
  s.tiff_bpp = 14;
  s.tiff_compression = 8;
  s.tiff_color_model = 15;
  s.wbmp_bpp = 17;
  s.webp_bpp = 18;
  s.xpm_bpp = 19;
  // [Transform]
  s.do_image_rotation = 1;
  s.image_rotation_type = -3;
  s.transform_image_rotation = 90;
  s.image_rotation_back_color = "12ab34";
  s.do_image_resize = 1;
  s.image_width = 800;
  s.image_width_unit = 1;
  s.image_height = -600;
  s.image_height_unit = 2;
  s.keep_aspect_ratio = 3;  // differs from both flavours (0 and 1)
  s.image_resize_type = 4;
  // The smallest signed byte; 682 uses the largest, 127.
  s.image_resize_algorithm = -128;
  s.do_image_flip_horizontal = 1;
  s.do_image_flip_vertical = 127;
  // [Adjustment]
  s.do_image_color_correction = 1;
  s.image_brightness = -100;
  s.image_contrast = 100;
  // 2.375 is 2 + 3/8, exact in binary, so writing it with six decimals as "2.375000" and reading
  // it back gives the same float.
  s.image_gamma = 2.375f;
  s.image_invert = 1;
  s.do_image_greyscale = 1;
  s.do_image_threshold = 1;
  s.image_threshold = 200;
  // [Frame]
  s.do_frame = 1;
  s.solid_left = 1;
  s.solid_right = 2;
  s.solid_top = 3;
  // The largest 32-bit signed integer, 2147483647, to test the top of that range.
  s.solid_bottom = 2147483647;
  s.solid_left_color = "FF0000";
  s.solid_right_color = "00ff00";
  s.solid_top_color = "0000FF";
  s.solid_bottom_color = "abc";
  s.solid_opacity = 128;
  // [Watermark]
  s.do_watermark = 2;
  // The tab and quotes sit inside the value, not at its ends, so a reader that trims blanks around
  // a value still keeps them.
  s.text = "\xC2\xA9 %yyyy% \"caf\xC3\xA9\"\tdeux";
  s.fonts = "DejaVu Sans,Liberation Serif";
  s.font = "Liberation Serif";
  s.font_size = 36;
  s.font_leading = -4;
  s.font_colors = "111111,222222";
  s.font_color = "222222";
  s.font_style = 3;
  s.font_effect = 2;
  s.text_antialiasing = 1;
  s.text_alignment = 1;
  s.text_padding = 6;
  s.text_opacity = 200;
  s.back_colors = "333333";
  s.back_color = "333333";
  s.back_opacity = 90;
  s.text_boundary = 1;
  s.text_position = 4;
  s.text_x_offset = -15;
  s.text_y_offset = 25;
  s.text_rotation = 45;
  s.text_size = 2;
  s.text_scale = 50;
  s.image = "/pics/logo mark.png";
  s.image_greyscale = 1;
  s.image_opacity = 60;
  s.image_boundary = 2;
  s.image_position = 0;
  s.image_x_offset = 7;
  s.image_y_offset = -8;
  s.watermark_image_rotation = 270;
  s.image_size = 1;
  s.image_scale = 33;
  // [Advanced]
  s.filename_mask = "%filename%_web.%ext%";
  s.file_timestamp = 2;
  // One day before the epoch: 86400 seconds is 24 * 60 * 60.
  s.custom_timestamp = -86400;
  s.out_folders_history = 0;
  s.out_folders_number = 9;
  s.keep_subfolders = 0;
  // 1 << 34 is 17179869184, a count that does not fit in 32 bits.
  s.pixel_limit = int64_t{1} << 34;
  s.jobs = 3;
  s.strip_metadata = 1;
  s.fast_resize = 1;
  // [File]
  s.recent_out_folders = "/out/a\t/out/b";
  s.recent_files = "/in/one.jpg";
  // [Privacy]
  s.clean_recent_files = 1;
  return s;
}

}  // namespace pictavon::testing
