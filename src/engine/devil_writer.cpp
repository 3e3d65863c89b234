#include "engine/devil_writer.h"

#include <IL/il.h>
#include <IL/ilu.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include "engine/bitmap.h"
#include "engine/icc_profile_embed.h"
#include "engine/library_messages.h"
#include "platform/files.h"

// Exported by DevIL but missing from its header: the size in bytes that saving the
// bound image as Type gives.
extern "C" ILuint ILAPIENTRY ilDetermineSize(ILenum Type);

namespace pictavon {

namespace {

// One DevIL image name, bound while it lives and deleted with it.
class DevilImage {
 public:
  DevilImage() {
    ilGenImages(1, &name_);
    ilBindImage(name_);
  }
  ~DevilImage() { ilDeleteImages(1, &name_); }
  DevilImage(const DevilImage&) = delete;
  DevilImage& operator=(const DevilImage&) = delete;

  // Binds the image again. DevIL's savers leave the last mipmap level as the current
  // image; binding the name returns to the full-size picture.
  void Rebind() const { ilBindImage(name_); }

 private:
  ILuint name_ = 0;
};

// Empties DevIL's error stack and returns the first error on it, or IL_NO_ERROR.
ILenum DrainErrors() {
  ILenum first = IL_NO_ERROR;
  // The stack is short; the bound keeps a misbehaving library from looping forever.
  for (int i = 0; i < 64; ++i) {
    const ILenum error = ilGetError();
    if (error == IL_NO_ERROR) break;
    if (first == IL_NO_ERROR) first = error;
  }
  return first;
}

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Reads the whole of the file DevIL wrote, which must hold exactly `expected` bytes.
bool ReadSavedFile(const std::string& path, size_t expected, std::vector<uint8_t>& bytes, std::string& why) {
  FileDescriptor fd = OpenRegularFile(path, &why);
  if (!fd.valid()) return false;
  bytes.assign(expected, 0);
  size_t done = 0;
  while (done < expected) {
    const ssize_t got = read(fd.get(), bytes.data() + done, expected - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      why = got < 0 ? std::strerror(errno) : "the file is shorter than DevIL said";
      return false;
    }
    done += static_cast<size_t>(got);
  }
  uint8_t extra = 0;
  if (read(fd.get(), &extra, 1) != 0) {
    why = "the file is longer than DevIL said";
    return false;
  }
  return true;
}

// DevIL's PSD writer leaves the colour profile out: the file it wrote is read back and
// written again with the profile among its image resources. A profile the file cannot
// take leaves the file as DevIL wrote it, with a debug line.
bool AddPsdProfile(FIBITMAP* bitmap, const std::string& temp_path, size_t expected, SaveError* err) {
  const std::span<const uint8_t> profile = IccProfileOf(bitmap);
  std::vector<uint8_t> written;
  std::string why;
  if (!ReadSavedFile(temp_path, expected, written, why)) {
    unlink(temp_path.c_str());
    SetSaveError(err, 0, "Cannot read back the psd file DevIL wrote: " + why);
    return false;
  }
  std::vector<uint8_t> with_profile;
  if (!EmbedPsdIccProfile(written, profile, with_profile, &why)) {
    ReportLibraryMessage("Colour profile left out of the psd output: " + why);
    return FinishTempFile(temp_path, static_cast<int64_t>(expected), err);
  }
  written = {};
  unlink(temp_path.c_str());
  return WriteTempFile(with_profile.data(), with_profile.size(), temp_path, err);
}

}  // namespace

bool WriteWithDevil(FIBITMAP* bitmap, int32_t image_type, const std::string& temp_path, SaveError* err) {
  if (bitmap == nullptr) {
    SetSaveError(err, 0, "No picture to save");
    return false;
  }
  Bitmap converted;
  FIBITMAP* source = bitmap;
  const unsigned source_bpp = FreeImage_GetBPP(bitmap);
  if (source_bpp != 24 && source_bpp != 32) {
    converted.reset(FreeImage_ConvertTo24Bits(bitmap));
    if (!converted) {
      SetSaveError(err, 0, "Cannot bring the picture to 24 bits");
      return false;
    }
    source = converted.get();
  }

  const unsigned bpp = FreeImage_GetBPP(source);
  const unsigned bytes_per_pixel = bpp == 32 ? 4 : 3;
  const ILenum format = bpp == 32 ? IL_BGRA : IL_BGR;
  const unsigned width = FreeImage_GetWidth(source);
  const unsigned height = FreeImage_GetHeight(source);
  const size_t pitch = static_cast<size_t>(width) * bytes_per_pixel;
  const size_t size = pitch * height;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size == 0 ? 1 : size]);
  if (!buffer) {
    SetSaveError(err, ENOMEM, "No memory for the picture");
    return false;
  }
  // Bottom-up rows, bytes blue, green, red (and alpha): the layout DevIL's BGR(A) expects.
  FreeImage_ConvertToRawBits(buffer.get(), source, static_cast<int>(pitch), bpp,
                             FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, FALSE);

  // DevIL works on one process-wide bound image and error state: one save at a time.
  static std::mutex devil_lock;
  const std::lock_guard<std::mutex> guard(devil_lock);
  DrainErrors();
  ilEnable(IL_FILE_OVERWRITE);
  DevilImage image;
  const ILint depth = ilGetInteger(IL_IMAGE_DEPTH);
  if (!ilTexImage(width, height, static_cast<ILuint>(depth), static_cast<ILubyte>(bytes_per_pixel),
                  format, IL_UNSIGNED_BYTE, buffer.get())) {
    SetSaveError(err, 0, "DevIL refused the picture (error " + Hex(DrainErrors()) + ")");
    return false;
  }
  buffer.reset();
  if (image_type == IL_DDS && !iluBuildMipmaps()) {
    SetSaveError(err, 0, "DevIL could not build mipmaps (error " + Hex(DrainErrors()) + ")");
    return false;
  }

  // Claiming the name first keeps DevIL's overwriting save off any file that is not ours.
  if (!ClaimTempFile(temp_path, err)) return false;
  DrainErrors();
  const ILboolean saved = ilSave(static_cast<ILenum>(image_type), temp_path.c_str());
  const ILenum save_error = DrainErrors();
  image.Rebind();
  const ILuint expected = ilDetermineSize(static_cast<ILenum>(image_type));
  const ILenum size_error = DrainErrors();
  if (expected == 0 || size_error != IL_NO_ERROR) {
    unlink(temp_path.c_str());
    SetSaveError(err, 0, "DevIL cannot size the picture (error " + Hex(size_error) + ")");
    return false;
  }
  if (!saved || save_error != IL_NO_ERROR) {
    // DevIL's own error says little about the disk; checking the file against the size
    // it should have gives the system's reason (a full disk, say).
    const int reason = ReasonForShortFile(temp_path, static_cast<int64_t>(expected));
    unlink(temp_path.c_str());
    SetSaveError(err, reason == EIO ? 0 : reason,
                 "DevIL could not save " + temp_path + " (error " + Hex(save_error) + ")");
    return false;
  }
  if (image_type == IL_PSD && !IccProfileOf(bitmap).empty()) return AddPsdProfile(bitmap, temp_path, expected, err);
  return FinishTempFile(temp_path, static_cast<int64_t>(expected), err);
}

bool SaveWithDevil(FIBITMAP* bitmap, int32_t image_type, const std::string& temp_path,
                   const std::string& path, SaveError* err) {
  return WriteWithDevil(bitmap, image_type, temp_path, err) && CommitOutput(temp_path, path, err);
}

}  // namespace pictavon
