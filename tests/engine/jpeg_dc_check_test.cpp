#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "engine/jpeg/dc_check.h"
#include "support/run_binary.h"

namespace pictavon {
namespace {

struct Layout {
  const char* name;
  int luma_h, luma_v;  // chroma is 1 x 1
  int restart_rows;    // a restart marker after this many MCU rows, 0 for none
  bool progressive;
};

struct Memory {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ~Memory() { std::free(data); }
  std::string Bytes() const { return std::string(reinterpret_cast<const char*>(data), size); }
};

// A photo of 450 x 300 (the landscape fixture at 1/4), encoded in the layout given.
std::string Encode(const Layout& layout) {
  const std::string source = test::ReadFile(std::string(PICTAVON_FIXTURES) + "/jpeg/orient-1.jpg");
  jpeg_error_mgr errors{};
  jpeg_decompress_struct in{};
  in.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&in);
  jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(source.data()), source.size());
  jpeg_read_header(&in, TRUE);
  in.scale_num = 1;
  in.scale_denom = 4;
  jpeg_start_decompress(&in);
  const size_t stride = size_t{in.output_width} * 3;
  std::vector<unsigned char> pixels(stride * in.output_height);
  while (in.output_scanline < in.output_height) {
    unsigned char* row = pixels.data() + stride * in.output_scanline;
    jpeg_read_scanlines(&in, &row, 1);
  }
  Memory memory;
  jpeg_compress_struct out{};
  out.err = jpeg_std_error(&errors);
  jpeg_create_compress(&out);
  jpeg_mem_dest(&out, &memory.data, &memory.size);
  out.image_width = in.output_width;
  out.image_height = in.output_height;
  out.input_components = 3;
  out.in_color_space = JCS_RGB;
  jpeg_set_defaults(&out);
  jpeg_set_quality(&out, 90, TRUE);
  out.comp_info[0].h_samp_factor = layout.luma_h;
  out.comp_info[0].v_samp_factor = layout.luma_v;
  out.restart_in_rows = layout.restart_rows;
  if (layout.progressive) jpeg_simple_progression(&out);
  jpeg_start_compress(&out, TRUE);
  while (out.next_scanline < out.image_height) {
    unsigned char* row = pixels.data() + stride * out.next_scanline;
    jpeg_write_scanlines(&out, &row, 1);
  }
  jpeg_finish_compress(&out);
  jpeg_destroy_compress(&out);
  jpeg_finish_decompress(&in);
  jpeg_destroy_decompress(&in);
  return memory.Bytes();
}

// The same picture with what a damaged DC difference does: every block of the luma
// component, in coding order, from the MCU at (row, column) to the end of the restart
// interval or the scan, made lighter by levels. The file itself is sound.
std::string ShiftLuma(const std::string& jpeg, const Layout& layout, int row, int column, int levels) {
  jpeg_error_mgr errors{};
  jpeg_decompress_struct in{};
  in.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&in);
  jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&in, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&in);
  const jpeg_component_info& luma = in.comp_info[0];
  const int delta = static_cast<int>(std::lround(levels * 8.0 / luma.quant_table->quantval[0]));
  // Of the frame: after a progressive file's last scan, the decoder's count is that scan's.
  const int mcus_per_row = (static_cast<int>(in.image_width) + 8 * in.max_h_samp_factor - 1) / (8 * in.max_h_samp_factor);
  const int mcu_rows = static_cast<int>(in.total_iMCU_rows);
  const int end_row = layout.restart_rows != 0 ? row + layout.restart_rows : mcu_rows;
  for (int r = row; r < end_row && r < mcu_rows; ++r) {
    for (int v = 0; v < luma.v_samp_factor; ++v) {
      const auto y = static_cast<JDIMENSION>(r * luma.v_samp_factor + v);
      if (y >= luma.height_in_blocks) continue;
      JBLOCKARRAY blocks = (*in.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&in), arrays[0], y, 1, TRUE);
      for (int c = r == row ? column : 0; c < mcus_per_row; ++c)
        for (int h = 0; h < luma.h_samp_factor; ++h) blocks[0][c * luma.h_samp_factor + h][0] += static_cast<JCOEF>(delta);
    }
  }
  Memory memory;
  jpeg_compress_struct out{};
  out.err = jpeg_std_error(&errors);
  jpeg_create_compress(&out);
  jpeg_mem_dest(&out, &memory.data, &memory.size);
  jpeg_copy_critical_parameters(&in, &out);
  out.restart_in_rows = layout.restart_rows;
  if (layout.progressive) jpeg_simple_progression(&out);
  jpeg_write_coefficients(&out, arrays);
  jpeg_finish_compress(&out);
  jpeg_destroy_compress(&out);
  jpeg_finish_decompress(&in);
  jpeg_destroy_decompress(&in);
  return memory.Bytes();
}

bool Steady(const std::string& jpeg, std::string* why = nullptr) {
  return JpegDcIsSteady(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), why);
}

const Layout kLayouts[] = {
    {"4:2:0", 2, 2, 0, false},
    {"4:2:2", 2, 1, 0, false},
    {"4:4:4, restart every MCU row", 1, 1, 1, false},
    {"4:2:0, progressive", 2, 2, 0, true},
};

// A shift of 40 levels from the middle of a row of MCUs on is found in every layout,
// whether it runs to the end of the scan or of the restart interval; the same picture
// without it passes.
TEST(JpegDcCheck, FindsAShiftToTheEndOfTheScanOrInterval) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::string whole = Encode(layout);
    EXPECT_TRUE(Steady(whole));
    for (const int levels : {40, -40}) {
      std::string why;
      EXPECT_FALSE(Steady(ShiftLuma(whole, layout, 6, 9, levels), &why)) << levels;
      EXPECT_NE(why.find("component 1"), std::string::npos) << why;
    }
  }
}

// A shift too small to see, and a file that cannot be decoded at all, are left to the
// other checks.
TEST(JpegDcCheck, LeavesSmallShiftsAndUnreadableDataAlone) {
  const Layout& layout = kLayouts[0];
  const std::string whole = Encode(layout);
  EXPECT_TRUE(Steady(ShiftLuma(whole, layout, 6, 9, 4)));
  EXPECT_TRUE(Steady(whole.substr(0, 300)));
  EXPECT_TRUE(Steady(std::string("not a picture")));
}

TEST(JpegDcCheck, StopsWhenTheRunIsStopped) {
  const std::string whole = Encode(kLayouts[0]);
  const std::atomic<bool> running{false};
  bool stopped = false;
  std::string why;
  EXPECT_FALSE(JpegDcIsSteady(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), &why, &running, &stopped));
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace pictavon
