// Shared helpers of the encoding tests: a small 24-bit picture, run records for an
// output format, and reading outputs back with FreeImage or DevIL.
#pragma once

#include <FreeImage.h>
#include <IL/il.h>
#include <IL/ilu.h>
#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/bitmap.h"
#include "engine/conversion_state.h"
#include "engine/encoding.h"
#include "engine/formats.h"
#include "engine/library_messages.h"
#include "settings/settings.h"

namespace pictavon::test {

inline void InitImageLibraries() {
  static const bool done = [] {
    BuildFormatTable();
    InstallLibraryMessageHandlers();  // libtiff would print on standard error
    ilInit();
    iluInit();
    return true;
  }();
  (void)done;
}

// subsampling-420.jpg scaled to 64 x 48, 24 bits.
inline Bitmap SmallPicture(unsigned width = 64, unsigned height = 48) {
  Bitmap full(FreeImage_Load(FIF_JPEG, PICTAVON_FIXTURES "/jpeg/subsampling-420.jpg", JPEG_ACCURATE));
  if (!full) return nullptr;
  return Bitmap(FreeImage_Rescale(full.get(), static_cast<int>(width), static_cast<int>(height),
                                  FILTER_BILINEAR));
}

inline Bitmap Clone(FIBITMAP* bitmap) { return Bitmap(FreeImage_Clone(bitmap)); }

// The run record for writing ext into folder as "out.<ext>" at depth bpp (0 = auto).
inline ConversionState StateFor(const std::string& ext, const std::string& folder, int32_t bpp,
                                const Settings& settings = Settings()) {
  ConversionState state;
  state.output_extension = ext;
  state.format_id = FindFormat(ext) != nullptr ? FindFormat(ext)->writer_id : -1;
  state.target_bpp = bpp;
  state.auto_bpp = bpp == 0;
  state.source_bpp = 24;
  state.save_flags = BuildSaveFlags(ext, settings);
  state.output_folder = folder;
  state.output_path = folder + "out." + ext;
  state.temp_output_path = folder + "qwertzuiop." + ext;
  return state;
}

// Names in a folder, sorted.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct ReadBack {
  bool loaded = false;
  unsigned width = 0;
  unsigned height = 0;
  unsigned bpp = 0;
  int mipmaps = 0;
};

// Reads with the format FreeImage recognises in the file, or with fallback for formats
// that carry no signature (wbmp).
inline ReadBack ReadWithFreeImage(const std::string& path, FREE_IMAGE_FORMAT fallback = FIF_UNKNOWN) {
  ReadBack result;
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  if (format == FIF_UNKNOWN) format = fallback;
  Bitmap bitmap(format == FIF_UNKNOWN ? nullptr : FreeImage_Load(format, path.c_str(), 0));
  if (!bitmap) return result;
  result.loaded = true;
  result.width = FreeImage_GetWidth(bitmap.get());
  result.height = FreeImage_GetHeight(bitmap.get());
  result.bpp = FreeImage_GetBPP(bitmap.get());
  return result;
}

inline ReadBack ReadWithDevil(const std::string& path, ILenum type) {
  ReadBack result;
  ILuint name = 0;
  ilGenImages(1, &name);
  ilBindImage(name);
  if (ilLoad(type, path.c_str())) {
    ilBindImage(name);  // the loader may leave a mipmap level bound
    result.loaded = true;
    result.width = static_cast<unsigned>(ilGetInteger(IL_IMAGE_WIDTH));
    result.height = static_cast<unsigned>(ilGetInteger(IL_IMAGE_HEIGHT));
    result.bpp = static_cast<unsigned>(ilGetInteger(IL_IMAGE_BITS_PER_PIXEL));
    result.mipmaps = ilGetInteger(IL_NUM_MIPMAPS);
  }
  ilDeleteImages(1, &name);
  while (ilGetError() != IL_NO_ERROR) {
  }
  return result;
}

}  // namespace pictavon::test
