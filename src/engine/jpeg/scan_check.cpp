#include "engine/jpeg/scan_check.h"

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared before it, and jerror.h needs jpeglib.h.
#include <jpeglib.h>

#include <jerror.h>

namespace pictavon {

namespace {

struct Verdict {
  bool lost = false;
  bool stopped = false;
  char message[JMSG_LENGTH_MAX] = {};
};

struct CheckingErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf fail;
  Verdict* verdict;
  const uint8_t* data;
  size_t size;
  bool in_scans;  // the headers before the first scan have been read
};

// Warnings after which the decoder has filled part of the picture with grey or noise.
bool MeansLostData(int code) {
  switch (code) {
    case JWRN_HIT_MARKER:         // premature end of data segment
    case JWRN_JPEG_EOF:           // premature end of file
    case JWRN_MUST_RESYNC:        // restart marker missing or out of place
    case JWRN_HUFF_BAD_CODE:      // bad Huffman code
    case JWRN_ARITH_BAD_CODE:     // bad arithmetic code
    case JWRN_NOT_SEQUENTIAL:     // scans out of order
    case JWRN_BOGUS_PROGRESSION:  // a scan refines coefficients no earlier scan gave
      return true;
    default:
      return false;
  }
}

// Stray bytes before a marker that ends a scan's data (a restart marker, the end of
// the picture, or the next scan's tables) are data the decoder did not use: after
// every coefficient of an interval or a scan was decoded, bytes remain, so bytes were
// inserted, deleted or changed and the pixels decoded from them are wrong. Only
// padding is harmless: cameras fill the end of the data with runs of 0x00 or 0xFF.
// The decoder reads the stray bytes just before the 0xFF bytes that start the marker,
// and stops there to warn, so they end where it stands.
bool StrayBytesAreData(const CheckingErrorManager& manager, const jpeg_decompress_struct& cinfo) {
  const auto count = static_cast<size_t>(cinfo.err->msg_parm.i[0]);
  const uint8_t* end = cinfo.src->next_input_byte;
  if (end < manager.data || end > manager.data + manager.size) return true;
  const size_t before = static_cast<size_t>(end - manager.data);
  const size_t first = count < before ? before - count : 0;
  for (size_t i = first; i < before; ++i)
    if (manager.data[i] != 0x00 && manager.data[i] != 0xFF) return true;
  return false;
}

void RecordOnce(j_common_ptr cinfo, Verdict& verdict) {
  if (verdict.lost) return;
  verdict.lost = true;
  cinfo->err->format_message(cinfo, verdict.message);
}

void OnFatal(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<CheckingErrorManager*>(cinfo->err);
  RecordOnce(cinfo, *manager->verdict);
  std::longjmp(manager->fail, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* manager = reinterpret_cast<CheckingErrorManager*>(cinfo->err);
  const auto* decompress = reinterpret_cast<const jpeg_decompress_struct*>(cinfo);
  const int code = cinfo->err->msg_code;
  bool lost = MeansLostData(code);
  // An arithmetic decoder reports damage only as warnings of another kind, or not at
  // all: it goes on from wrong states and decodes noise. Any warning of its data counts.
  if (manager->in_scans && decompress->arith_code) lost = true;
  if (code == JWRN_EXTRANEOUS_DATA && manager->in_scans) lost = lost || StrayBytesAreData(*manager, *decompress);
  if (lost) RecordOnce(cinfo, *manager->verdict);
}

// The decoder calls its progress monitor between rows of blocks, while it reads a
// progressive file's scans and while it makes the picture's rows.
struct StopMonitor {
  jpeg_progress_mgr pub;
  RunningFlag running;
};

void OnProgress(j_common_ptr cinfo) {
  const auto* monitor = reinterpret_cast<const StopMonitor*>(cinfo->progress);
  if (!StopRequested(monitor->running)) return;
  auto* manager = reinterpret_cast<CheckingErrorManager*>(cinfo->err);
  manager->verdict->stopped = true;
  std::longjmp(manager->fail, 1);
}

// Plain C-style decode: nothing with a destructor lives in this frame, so the jump
// out of the error handler skips no clean-up.
void Decode(const uint8_t* data, size_t size, RunningFlag running, Verdict& verdict) {
  jpeg_decompress_struct cinfo{};
  CheckingErrorManager manager{};
  cinfo.err = jpeg_std_error(&manager.pub);
  manager.pub.error_exit = OnFatal;
  manager.pub.emit_message = OnMessage;
  manager.verdict = &verdict;
  manager.data = data;
  manager.size = size;
  manager.in_scans = false;
  StopMonitor monitor{};
  monitor.pub.progress_monitor = OnProgress;
  monitor.running = running;
  if (setjmp(manager.fail) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  jpeg_create_decompress(&cinfo);
  if (running != nullptr) cinfo.progress = &monitor.pub;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  manager.in_scans = true;
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.do_block_smoothing = FALSE;
  jpeg_start_decompress(&cinfo);
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components), 1);
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, row, 1);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

}  // namespace

bool JpegDataIsWhole(const uint8_t* data, size_t size, std::string* why, RunningFlag running, bool* stopped) {
  Verdict verdict;
  Decode(data, size, running, verdict);
  if (stopped != nullptr) *stopped = verdict.stopped;
  if (verdict.stopped) {
    if (why != nullptr) *why = "the run was stopped";
    return false;
  }
  if (verdict.lost && why != nullptr) *why = verdict.message;
  return !verdict.lost;
}

}  // namespace pictavon
