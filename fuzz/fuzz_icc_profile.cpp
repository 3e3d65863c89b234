// Fuzz target: arbitrary bytes as a colour profile.
//
// For each input, as it is and with its size field set to its length:
//   1. the profile check (IsSoundIccProfile) and the colour space of the header;
//   2. the bytes cut into APP2 "ICC_PROFILE" chunks of 1000 bytes in a JPEG stream and
//      collected again by the JPEG reader: a sound profile must come back byte for
//      byte, any other must not come back at all;
//   3. a sound profile on a small picture (grey levels for a grey profile, colour
//      otherwise) through the preparation of an output's metadata and the PNG writer:
//      the file must be written whatever libpng makes of the profile.
// A broken property aborts, which the fuzzer reports as a finding.
//
// Built with -fsanitize=fuzzer this is a libFuzzer target. Built without it (any
// compiler) the same file gives a program that runs the target once over every file
// of the folders or files named on its command line, which is how its seed corpus,
// fuzz/corpus-icc/, is replayed as a test.
#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/bitmap.h"
#include "engine/icc_profile.h"
#include "engine/library_messages.h"
#include "engine/output_metadata.h"
#include "engine/png_writer.h"
#include "platform/byte_order.h"
#include "platform/files.h"

namespace pictavon {
namespace {

constexpr size_t kChunkBytes = 1000;
constexpr size_t kMaxChunks = 255;  // a JPEG numbers its profile chunks with one byte

// A JPEG stream that holds only the start marker, the profile's APP2 chunks and the end
// marker: all the reader looks at.
std::vector<uint8_t> JpegWithProfile(const uint8_t* data, size_t size) {
  const size_t count = (size + kChunkBytes - 1) / kChunkBytes;
  std::vector<uint8_t> jpeg = {0xFF, 0xD8};
  for (size_t i = 0; i < count; ++i) {
    const size_t at = i * kChunkBytes;
    const size_t length = std::min(kChunkBytes, size - at);
    const size_t segment = 2 + 12 + 2 + length;
    jpeg.insert(jpeg.end(), {0xFF, 0xE2, static_cast<uint8_t>(segment >> 8), static_cast<uint8_t>(segment & 0xFF)});
    const char marker[12] = "ICC_PROFILE";
    jpeg.insert(jpeg.end(), marker, marker + 12);
    jpeg.push_back(static_cast<uint8_t>(i + 1));
    jpeg.push_back(static_cast<uint8_t>(count));
    jpeg.insert(jpeg.end(), data + at, data + at + length);
  }
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "fuzz_icc_profile: %s\n", what);
  std::abort();
}

void CheckProfile(const uint8_t* data, size_t size) {
  std::string why;
  const bool sound = IsSoundIccProfile(data, size, &why);
  if (!sound && why.empty()) Finding("a profile was refused without a reason");
  const std::string space = IccColourSpace(data, size);

  const std::vector<uint8_t> jpeg = JpegWithProfile(data, size);
  std::vector<uint8_t> collected;
  const bool read = ReadJpegIccProfile(jpeg.data(), jpeg.size(), collected, &why);
  if (read != sound) Finding("the JPEG reader and the profile check disagree");
  if (read && (collected.size() != size || !std::equal(collected.begin(), collected.end(), data)))
    Finding("the JPEG reader changed a sound profile");
  if (!sound) return;

  Bitmap picture(space == "GRAY" ? FreeImage_Allocate(5, 3, 8) : FreeImage_Allocate(5, 3, 24));
  if (!picture) return;
  if (space == "GRAY") {
    RGBQUAD* palette = FreeImage_GetPalette(picture.get());
    for (int i = 0; i < 256; ++i) palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  }
  FreeImage_CreateICCProfile(picture.get(), const_cast<uint8_t*>(data), static_cast<long>(size));
  PrepareOutputMetadata(picture.get(), false);
  std::vector<uint8_t> png;
  if (!EncodePng(picture.get(), PNG_DEFAULT, png, &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    Finding("the PNG writer failed on a sound profile");
  }
}

}  // namespace
}  // namespace pictavon

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // libtiff and FreeImage would print on standard error; their lines are not needed.
  pictavon::InstallLibraryMessageHandlers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pictavon;
  if (size == 0 || size > kChunkBytes * kMaxChunks) return 0;
  CheckProfile(data, size);
  // The same bytes with the size field saying their length, as a writer declares it:
  // mutations then reach the tag table far more often than past a random size field.
  if (size >= 4) {
    std::vector<uint8_t> declared(data, data + size);
    StoreBig32(declared.data(), static_cast<uint32_t>(size));
    CheckProfile(declared.data(), size);
  }
  return 0;
}

#ifndef PICTAVON_LIBFUZZER
namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  uint8_t chunk[65536];
  for (size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(f);
  return bytes;
}

}  // namespace

// Runs the target over every regular file directly inside each folder argument and over
// every file argument. Exits 1 when no input was run.
int main(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);
  int run = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::string> files;
    const std::string arg = argv[i];
    if (pictavon::IsFolder(arg)) {
      const std::string folder = arg.back() == '/' ? arg : arg + "/";
      for (const pictavon::DirEntry& e : pictavon::ListFolder(folder))
        if (!pictavon::IsFolder(folder + e.name)) files.push_back(folder + e.name);
    } else {
      files.push_back(arg);
    }
    for (const std::string& path : files) {
      std::printf("%s\n", path.c_str());
      std::fflush(stdout);
      const std::vector<uint8_t> bytes = ReadAll(path);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++run;
    }
  }
  std::printf("%d inputs run\n", run);
  return run > 0 ? 0 : 1;
}
#endif
