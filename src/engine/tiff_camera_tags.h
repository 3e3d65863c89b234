// A photo's camera tags in TIFF outputs.
//
// FreeImage's TIFF writer leaves out every tag a camera wrote: Make, Model, the dates,
// the exposure, the GPS position. They are taken from the bitmap's EXIF models before
// the save, and added to the encoded file afterwards through libtiff: the camera's text
// tags go into the main directory, the rest into an Exif directory and a GPS directory
// that the main directory points to. The encoded bytes stay as FreeImage wrote them,
// except for the header's link to the first directory: the new directories, and the
// main directory written anew with the added tags, go after the last byte.
//
// Bounds, whatever the input claims: only the main directory's six text tags below and
// the ids libtiff defines for the Exif and GPS directories are written, each at most
// once, and a value longer than kMaxCameraTagBytes is left out. Tags whose size does
// not match their count and type, fractions with a zero denominator and values that
// do not fit the type the tag has in TIFF are left out too.
#pragma once

#include <FreeImage.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pictavon {

// The longest value of one camera tag that an output carries (what one JPEG segment
// can hold, and what libtiff's 16-bit counts allow).
inline constexpr uint32_t kMaxCameraTagBytes = 65535;

// One tag as the camera wrote it.
struct CameraTag {
  uint16_t id = 0;
  uint16_t type = 0;            // TIFF field type: 1 (BYTE) to 12 (DOUBLE)
  uint32_t count = 0;           // values; for ASCII the bytes, the ending NUL included
  std::vector<uint8_t> value;   // count values in the machine's byte order
};

struct CameraTags {
  std::vector<CameraTag> main;  // text tags of the main directory
  std::vector<CameraTag> exif;  // Exif directory
  std::vector<CameraTag> gps;   // GPS directory
  // One line for each tag that is not taken, saying why.
  std::vector<std::string> left_out;

  bool empty() const { return main.empty() && exif.empty() && gps.empty(); }
};

// The camera tags of bitmap's EXIF models that a TIFF output can carry: Make, Model,
// DateTime, Artist, Copyright and ImageDescription of the main model; the Exif model,
// together with the Exif tags some cameras put in their main directory; the GPS model.
// Tags that no longer describe the picture are left out: the maker note (its inner
// offsets belong to the camera's file), the coding of the camera's JPEG data, the
// subject's position in the camera's picture and the link to the interoperability
// directory. The Exif picture dimensions become the bitmap's.
CameraTags CollectCameraTags(FIBITMAP* bitmap);

// What adding the camera tags does to an encoded TIFF file: its first 8 bytes become
// header and tail is appended.
struct TiffAddition {
  std::array<uint8_t, 8> header{};
  std::vector<uint8_t> tail;
  // One line for each tag that libtiff does not take, saying why.
  std::vector<std::string> left_out;
};

// Adds tags to the TIFF file of size bytes at data (read only) through libtiff. False,
// with why, when libtiff cannot open the file or fails to write the directories; the
// encoded file is then to be written as it is.
bool AddCameraTagsToTiff(const uint8_t* data, size_t size, const CameraTags& tags, TiffAddition& out,
                         std::string* why = nullptr);

}  // namespace pictavon
