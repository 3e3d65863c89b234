/*
 * Returns both format lists as function-local statics, built once on first call and then shared by
 * reference with every caller.
 */
#include "settings/format_lists.h"

namespace pictavon {

const std::vector<std::string>& OutputExtensions() {
  static const std::vector<std::string> list = {
      "bmp", "dds", "exr", "gif", "hdr", "ico", "j2k", "jng", "jp2", "jpg", "jxr", "pbm",
      "pcx", "pfm", "pgm", "png", "ppm", "psd", "tga", "tiff", "wbmp", "webp", "xpm"};
  return list;
}

const std::vector<std::string>& InputFormats() {
  static const std::vector<std::string> list = {"jpg"};
  return list;
}

}  // namespace pictavon
