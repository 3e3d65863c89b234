#include "engine/jpeg/dc_check.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

// The decoder's inverse DCT is replaced by a reader of the blocks' coefficients.
#include <jpegint.h>

#include "engine/jpeg/markers.h"

namespace pictavon {

namespace {

// A step smaller than this, in sample levels, is not looked for: it hides among the
// differences of neighbouring blocks of a photo.
constexpr int kStepLevels = 12;
// The share of a run's MCUs that must differ from their neighbours above by the step,
// and the share of the other MCUs of the same rows that may.
constexpr double kRunShare = 0.7;
constexpr double kRestShare = 0.3;

// How one component's DC coefficients were first coded.
struct ComponentScan {
  int id = -1;
  bool interleaved = false;    // with other components, in MCUs of its sampling factors
  unsigned restart = 0;        // MCUs between restart markers, 0 for none
};

struct Layout {
  std::vector<ComponentScan> scans;  // one for each component with a DC scan
  size_t dc_end = 0;                 // where the data is cut (0: not cut)
};

// Walks the markers: which scan first codes each component's DC coefficients, with
// which restart interval, and (in a progressive file) where the first scan of AC
// coefficients starts, so that only the DC scans are decoded.
Layout ReadLayout(const uint8_t* data, size_t size) {
  Layout layout;
  unsigned restart = 0;
  bool progressive = false;
  uint64_t first_bits[256] = {};  // for each component id, the coefficients coded so far
  size_t pos = 2;
  while (true) {
    const std::optional<JpegMarker> marker = FindJpegMarker(data, size, pos);
    if (!marker || marker->code == kJpegEndOfImage) break;
    pos = marker->after;
    if (!IsJpegSegmentMarker(marker->code)) continue;
    const std::optional<size_t> length = JpegSegmentLength(data, size, *marker);
    if (!length || *length < 2 || marker->after + *length > size) break;
    const uint8_t* body = data + marker->after + 2;
    const size_t body_size = *length - 2;
    pos = marker->after + *length;
    if (IsJpegFrameMarker(marker->code)) progressive = progressive || IsJpegProgressiveFrameMarker(marker->code);
    if (marker->code == 0xDD && body_size >= 2) restart = (unsigned{body[0]} << 8) | body[1];
    if (marker->code != kJpegStartOfScan || body_size < 1) continue;
    const size_t count = body[0];
    if (body_size < 1 + 2 * count + 3) break;
    const int ss = body[1 + 2 * count];
    const int se = body[1 + 2 * count + 1];
    const int ah = body[1 + 2 * count + 2] >> 4;
    if (progressive) {
      // A progressive file is read up to the first scan that refines AC coefficients
      // or codes again what an earlier scan coded first: what comes before holds the
      // first bits of every coefficient, which draw the blocks well enough, and a file
      // of many scans is not decoded twice.
      bool again = ah != 0 && ss != 0;
      for (size_t i = 0; i < count && !again && ah == 0; ++i) {
        uint64_t& seen = first_bits[body[1 + 2 * i]];
        for (int k = ss; k <= std::min(se, 63); ++k) {
          again = again || (seen >> k & 1) != 0;
          seen |= uint64_t{1} << k;
        }
      }
      if (again) {
        layout.dc_end = marker->start;
        break;
      }
    }
    if (ss != 0 || ah != 0) continue;
    for (size_t i = 0; i < count; ++i) {
      const int id = body[1 + 2 * i];
      if (std::none_of(layout.scans.begin(), layout.scans.end(), [&](const ComponentScan& s) { return s.id == id; }))
        layout.scans.push_back(ComponentScan{id, count > 1, restart});
    }
  }
  return layout;
}

// One component's blocks: the mean level along each block's top and bottom rows of
// pixels, in its grid of blocks. Comparing a block's top row with the bottom row of
// the block above tells a step at the border of the blocks (a shift) from an edge
// that runs through them, which their other coefficients draw.
struct ComponentDc {
  int id = 0;
  int h = 1, v = 1;  // sampling factors
  size_t width = 0, height = 0;
  std::vector<int32_t> top, bottom;  // times 8, as a DC coefficient times its quantiser
};

struct Coefficients {
  std::vector<ComponentDc> components;
  size_t mcus_per_row = 0, mcu_rows = 0;  // of an interleaved scan
  bool read = false;
  bool stopped = false;
};

struct CheckErrors {
  jpeg_error_mgr pub;
  std::jmp_buf fail;
  Coefficients* out;
  RunningFlag running;
};

void OnFatal(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<CheckErrors*>(cinfo->err)->fail, 1); }
void OnMessage(j_common_ptr, int) {}

struct StopMonitor {
  jpeg_progress_mgr pub;
  CheckErrors* errors;
};

void OnProgress(j_common_ptr cinfo) {
  const auto* monitor = reinterpret_cast<const StopMonitor*>(cinfo->progress);
  if (!StopRequested(monitor->errors->running)) return;
  monitor->errors->out->stopped = true;
  std::longjmp(monitor->errors->fail, 1);
}

// Reserves room for a component's levels; out of the C-style frame below.
void Room(Coefficients& out, size_t index, size_t width, size_t height) {
  ComponentDc& dc = out.components[index];
  dc.width = width;
  dc.height = height;
  dc.top.assign(width * height, 0);
  dc.bottom.assign(width * height, 0);
}

void Prepare(Coefficients& out, size_t count) { out.components.resize(count); }

// Weights of the coefficients of the first column (vertical frequencies 0 to 7) for
// the mean of a block's first and last rows of pixels, in the units of its DC term.
struct RowWeights {
  double first[DCTSIZE] = {}, last[DCTSIZE] = {};
  RowWeights() {
    for (int v = 0; v < DCTSIZE; ++v) {
      const double scale = v == 0 ? 1.0 : std::sqrt(2.0);
      first[v] = scale * std::cos(M_PI * v / 16.0);
      last[v] = scale * std::cos(M_PI * 15.0 * v / 16.0);
    }
  }
};

// What the block reader needs: where the rows handed to the decoder start, and which
// row of MCUs is being read.
struct BlockReader {
  Coefficients* out;
  JSAMPARRAY planes[MAX_COMPONENTS];
  JDIMENSION mcu_row;
  double first[MAX_COMPONENTS][DCTSIZE], last[MAX_COMPONENTS][DCTSIZE];
};

// Takes the place of the inverse DCT at 1/4 scale: the decoder hands over every
// block's coefficients, and the block's first and last rows are noted instead of its
// pixels. The samples written are the block's mean.
void NoteBlock(j_decompress_ptr cinfo, jpeg_component_info* component, JCOEFPTR block, JSAMPARRAY output,
               JDIMENSION column) {
  auto* reader = static_cast<BlockReader*>(cinfo->client_data);
  const int c = component->component_index;
  ComponentDc& dc = reader->out->components[static_cast<size_t>(c)];
  // Each block is 2 x 2 samples, or more in a component of lower resolution.
  const auto scaled = static_cast<size_t>(component->DCT_scaled_size);
  const size_t y = size_t{reader->mcu_row} * static_cast<size_t>(component->v_samp_factor) +
                   static_cast<size_t>(output - reader->planes[c]) / scaled;
  const size_t x = column / scaled;
  double t = 0, b = 0;
  for (int v = 0; v < DCTSIZE; ++v) {
    t += reader->first[c][v] * block[v * DCTSIZE];
    b += reader->last[c][v] * block[v * DCTSIZE];
  }
  if (y < dc.height && x < dc.width) {
    dc.top[y * dc.width + x] = static_cast<int32_t>(std::lround(t));
    dc.bottom[y * dc.width + x] = static_cast<int32_t>(std::lround(b));
  }
  const int quantiser = component->quant_table != nullptr ? component->quant_table->quantval[0] : 1;
  const auto mean = static_cast<JSAMPLE>(std::clamp((block[0] * quantiser + 4) / 8 + 128, 0, 255));
  for (size_t row = 0; row < scaled; ++row)
    for (size_t k = 0; k < scaled; ++k) output[row][column + k] = mean;
}

// Plain C-style decode: nothing with a destructor lives in this frame, so the jump
// out of the error handler skips no clean-up. The data is decoded at 1/4 scale into
// the components' own planes, without colour conversion or upsampling.
void ReadCoefficients(const uint8_t* data, size_t size, RunningFlag running, Coefficients& out) {
  static const RowWeights weights;
  jpeg_decompress_struct cinfo{};
  CheckErrors errors{};
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = OnFatal;
  errors.pub.emit_message = OnMessage;
  errors.out = &out;
  errors.running = running;
  StopMonitor monitor{};
  monitor.pub.progress_monitor = OnProgress;
  monitor.errors = &errors;
  BlockReader reader{};
  reader.out = &out;
  if (setjmp(errors.fail) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  jpeg_create_decompress(&cinfo);
  if (running != nullptr) cinfo.progress = &monitor.pub;
  cinfo.client_data = &reader;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.num_components > MAX_COMPONENTS) {
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  cinfo.raw_data_out = TRUE;
  cinfo.scale_num = 1;
  // At 1/8 the decoder keeps only the DC coefficients; at 1/4 it keeps them all.
  cinfo.scale_denom = 4;
  cinfo.do_block_smoothing = FALSE;
  jpeg_start_decompress(&cinfo);
  Prepare(out, static_cast<size_t>(cinfo.num_components));
  // Of an interleaved scan: after the last scan of a progressive file, the decoder's
  // own count is that of the last scan.
  const auto mcu_width = static_cast<JDIMENSION>(cinfo.max_h_samp_factor * DCTSIZE);
  out.mcus_per_row = (cinfo.image_width + mcu_width - 1) / mcu_width;
  out.mcu_rows = cinfo.total_iMCU_rows;
  for (int c = 0; c < cinfo.num_components; ++c) {
    jpeg_component_info& component = cinfo.comp_info[c];
    out.components[static_cast<size_t>(c)].id = component.component_id;
    out.components[static_cast<size_t>(c)].h = component.h_samp_factor;
    out.components[static_cast<size_t>(c)].v = component.v_samp_factor;
    // The decoder writes whole MCUs: rounded up to the sampling factors.
    const auto h = static_cast<JDIMENSION>(component.h_samp_factor);
    const JDIMENSION width = (component.width_in_blocks + h - 1) / h * h;
    Room(out, static_cast<size_t>(c), width, component.height_in_blocks);
    const auto scaled = static_cast<JDIMENSION>(component.DCT_scaled_size);
    reader.planes[c] = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                  (width + 1) * scaled,
                                                  static_cast<JDIMENSION>(component.v_samp_factor) * scaled);
    for (int v = 0; v < DCTSIZE; ++v) {
      const int q = component.quant_table != nullptr ? component.quant_table->quantval[v * DCTSIZE] : 1;
      reader.first[c][v] = weights.first[v] * q;
      reader.last[c][v] = weights.last[v] * q;
    }
    cinfo.idct->inverse_DCT[c] = NoteBlock;
  }
  const auto rows = static_cast<JDIMENSION>(cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size);
  while (cinfo.output_scanline < cinfo.output_height) {
    reader.mcu_row = cinfo.output_scanline / rows;
    if (jpeg_read_raw_data(&cinfo, reader.planes, rows) == 0) break;
  }
  jpeg_finish_decompress(&cinfo);
  out.read = true;
  jpeg_destroy_decompress(&cinfo);
}

// The differences of each MCU from the one above, and how many of them are more than
// the smallest step one way or the other, summed along the coding order.
struct Steps {
  std::vector<int32_t> steps;
  std::vector<int32_t> up, down;  // prefix sums
  int32_t Up(size_t from, size_t to) const { return up[to] - up[from]; }
  int32_t Down(size_t from, size_t to) const { return down[to] - down[from]; }
};

// A stretch of MCUs in coding order, within one row, whose steps are expected to be
// the shift times way (1, -1; 0 for none).
struct Stretch {
  size_t from = 0, to = 0;
  int way = 0;
};

// Splits [from, to) at the ends of rows.
void AddStretches(size_t from, size_t to, int way, size_t per_row, std::vector<Stretch>& out) {
  while (from < to) {
    const size_t row_end = std::min(to, (from / per_row + 1) * per_row);
    out.push_back(Stretch{from, row_end, way});
    from = row_end;
  }
}

// Whether the MCUs from start to end (the end of the restart interval or the scan),
// shifted by one amount one way (sign), explain the steps: every stretch of the run
// steps by that amount, and the rest of the rows it touches shows no such step.
bool ShiftExplains(const Steps& steps, size_t start, size_t end, size_t per_row, int sign, size_t least) {
  const size_t count = steps.steps.size();
  constexpr int32_t smallest = kStepLevels * 8;
  // The MCUs whose neighbour above is not shifted, and those below the shifted MCUs
  // that are not shifted themselves.
  const size_t a_end = std::min(start + per_row, end);
  const size_t b_start = std::max(start + per_row, end), b_end = std::min(end + per_row, count);
  std::vector<Stretch> run;
  AddStretches(start, a_end, 1, per_row, run);
  AddStretches(b_start, b_end, -1, per_row, run);
  size_t length = 0;
  int64_t agree = 0;
  for (const Stretch& s : run) {
    length += s.to - s.from;
    agree += s.way * sign > 0 ? steps.Up(s.from, s.to) : steps.Down(s.from, s.to);
  }
  if (length < least || static_cast<double>(agree) < kRunShare * static_cast<double>(length)) return false;
  // Too short a stretch cannot be told from an object in the picture.
  for (const Stretch& s : run)
    if (s.to - s.from < 4) return false;
  // The amount: the middle of the run's steps.
  std::vector<int32_t> values;
  for (const Stretch& s : run)
    for (size_t m = s.from; m < s.to; ++m) values.push_back(s.way * sign * steps.steps[m]);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  const int32_t shift = values[values.size() / 2];
  if (shift < smallest) return false;
  const int32_t half = std::max(smallest, shift / 2);
  for (const Stretch& s : run) {
    size_t strong = 0;
    for (size_t m = s.from; m < s.to; ++m) strong += s.way * sign * steps.steps[m] > half ? 1 : 0;
    if (static_cast<double>(strong) < kRunShare * static_cast<double>(s.to - s.from)) return false;
  }
  // The rest of the rows the run touches.
  const size_t rows_from = start / per_row * per_row;
  const size_t rows_to = std::min(count, ((std::max(a_end, b_end) - 1) / per_row + 1) * per_row);
  size_t rest = 0, rest_strong = 0;
  for (size_t m = std::max(rows_from, per_row); m < rows_to; ++m) {
    if ((m >= start && m < a_end) || (m >= b_start && m < b_end)) continue;
    ++rest;
    rest_strong += std::abs(steps.steps[m]) > half ? 1 : 0;
  }
  return rest >= least && static_cast<double>(rest_strong) <= kRestShare * static_cast<double>(rest);
}

// Looks for the step in one component whose MCUs are coded row by row, per_row in a
// row; top and bottom hold each MCU's mean level along its top and bottom rows of
// blocks. True when found, with the MCU where the shift starts in *where.
bool FindStep(const std::vector<int32_t>& top, const std::vector<int32_t>& bottom, size_t per_row, unsigned restart,
              size_t* where) {
  const size_t count = top.size();
  if (per_row < 8 || count < 3 * per_row) return false;
  constexpr int32_t smallest = kStepLevels * 8;
  Steps steps;
  steps.steps.assign(count, 0);
  steps.up.assign(count + 1, 0);
  steps.down.assign(count + 1, 0);
  for (size_t m = 0; m < count; ++m) {
    const int32_t step = m >= per_row ? top[m] - bottom[m - per_row] : 0;
    steps.steps[m] = step;
    steps.up[m + 1] = steps.up[m] + (step > smallest ? 1 : 0);
    steps.down[m + 1] = steps.down[m] + (step < -smallest ? 1 : 0);
  }
  const size_t least = std::max<size_t>(16, per_row / 4);
  for (size_t start = per_row; start < count; ++start) {
    const size_t end = restart != 0 ? std::min(count, (start / restart + 1) * restart) : count;
    for (const int sign : {1, -1}) {
      if (ShiftExplains(steps, start, end, per_row, sign, least)) {
        *where = start;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool JpegDcIsSteady(const uint8_t* data, size_t size, std::string* why, RunningFlag running, bool* stopped) {
  if (stopped != nullptr) *stopped = false;
  const Layout layout = ReadLayout(data, size);
  std::vector<uint8_t> cut;
  if (layout.dc_end > 0) {
    cut.assign(data, data + layout.dc_end);
    cut.push_back(0xFF);
    cut.push_back(kJpegEndOfImage);
    data = cut.data();
    size = cut.size();
  }
  Coefficients coefficients;
  ReadCoefficients(data, size, running, coefficients);
  if (coefficients.stopped) {
    if (stopped != nullptr) *stopped = true;
    if (why != nullptr) *why = "the run was stopped";
    return false;
  }
  if (!coefficients.read) return true;
  for (const ComponentDc& component : coefficients.components) {
    const auto scan = std::find_if(layout.scans.begin(), layout.scans.end(),
                                   [&](const ComponentScan& s) { return s.id == component.id; });
    if (scan == layout.scans.end()) continue;
    // The MCUs of the scan in coding order: h x v blocks when interleaved, else one.
    const size_t mcu_w = scan->interleaved ? static_cast<size_t>(component.h) : 1;
    const size_t mcu_h = scan->interleaved ? static_cast<size_t>(component.v) : 1;
    const size_t per_row = scan->interleaved ? coefficients.mcus_per_row : component.width;
    const size_t rows = scan->interleaved ? coefficients.mcu_rows : component.height;
    if (per_row == 0 || per_row * mcu_w > component.width) continue;
    std::vector<int32_t> top(per_row * rows), bottom(per_row * rows);
    for (size_t r = 0; r < rows; ++r) {
      const size_t y_top = std::min(r * mcu_h, component.height - 1);
      const size_t y_bottom = std::min(r * mcu_h + mcu_h - 1, component.height - 1);
      for (size_t c = 0; c < per_row; ++c) {
        int32_t t = 0, b = 0;
        for (size_t k = 0; k < mcu_w; ++k) {
          t += component.top[y_top * component.width + c * mcu_w + k];
          b += component.bottom[y_bottom * component.width + c * mcu_w + k];
        }
        top[r * per_row + c] = t / static_cast<int32_t>(mcu_w);
        bottom[r * per_row + c] = b / static_cast<int32_t>(mcu_w);
      }
    }
    size_t where = 0;
    if (FindStep(top, bottom, per_row, scan->restart, &where)) {
      if (why != nullptr) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the DC coefficients of component %d change by one step from MCU %zu of row %zu on",
                      component.id, where % per_row, where / per_row);
        *why = text;
      }
      return false;
    }
  }
  return true;
}

}  // namespace pictavon
