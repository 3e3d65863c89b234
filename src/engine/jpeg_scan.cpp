#include "engine/jpeg_scan.h"

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared before it, and jerror.h needs jpeglib.h.
#include <jpeglib.h>

#include <jerror.h>

namespace pictavon {

namespace {

struct Verdict {
  bool lost = false;
  char message[JMSG_LENGTH_MAX] = {};
};

struct CheckingErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf fail;
  Verdict* verdict;
};

// Warnings after which the decoder has filled part of the picture with grey or noise.
bool MeansLostData(int code) {
  switch (code) {
    case JWRN_HIT_MARKER:      // premature end of data segment
    case JWRN_JPEG_EOF:        // premature end of file
    case JWRN_MUST_RESYNC:     // restart marker missing or out of place
    case JWRN_HUFF_BAD_CODE:   // bad Huffman code
    case JWRN_ARITH_BAD_CODE:  // bad arithmetic code
    case JWRN_NOT_SEQUENTIAL:  // scans out of order
      return true;
    default:
      return false;
  }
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
  if (MeansLostData(cinfo->err->msg_code)) RecordOnce(cinfo, *manager->verdict);
}

// Plain C-style decode: nothing with a destructor lives in this frame, so the jump
// out of the error handler skips no clean-up.
void Decode(const uint8_t* data, size_t size, Verdict& verdict) {
  jpeg_decompress_struct cinfo{};
  CheckingErrorManager manager{};
  cinfo.err = jpeg_std_error(&manager.pub);
  manager.pub.error_exit = OnFatal;
  manager.pub.emit_message = OnMessage;
  manager.verdict = &verdict;
  if (setjmp(manager.fail) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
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

bool JpegDataIsWhole(const uint8_t* data, size_t size, std::string* why) {
  Verdict verdict;
  Decode(data, size, verdict);
  if (verdict.lost && why != nullptr) *why = verdict.message;
  return !verdict.lost;
}

}  // namespace pictavon
