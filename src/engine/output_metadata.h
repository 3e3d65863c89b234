// The metadata that goes into an output file, made true for the picture written.
//
// A loaded JPEG keeps its camera's EXIF block, thumbnail included, and its colour
// profile. By the time the picture is written it may have been turned, resized or
// brought to other pixels, so before any writer runs: the thumbnail goes (it shows the
// picture as the camera stored it), the EXIF picture dimensions become the output's,
// a colour profile that does not describe the pixels goes, and with the strip option
// every EXIF, XMP, IPTC block and comment goes while the colour profile stays.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pictavon {

// Makes the metadata of bitmap true for it as it is about to be written (see above);
// the XMP packet is made true as the EXIF block is (see FitXmpPacketToPicture).
// What was dropped, and why, goes to the library message sink (a debug line).
void PrepareOutputMetadata(FIBITMAP* bitmap, bool strip_metadata);

// Patches a raw EXIF block ("Exif\0\0" and a TIFF structure) for a picture of
// width x height: the thumbnail goes (see exif_thumbnail.h), the picture
// dimensions of IFD0 and of the Exif directory are set and IFD0's orientation becomes 1
// (the picture is upright). Returns false, changing
// nothing, when the block is malformed.
bool FitRawExifToPicture(std::vector<uint8_t>& block, uint32_t width, uint32_t height);

// Patches an XMP packet for an upright picture of width x height: tiff:Orientation
// becomes 1, tiff:ImageWidth and exif:PixelXDimension the width, tiff:ImageLength and
// exif:PixelYDimension the height, whether written as attributes (tiff:Orientation="6")
// or as elements with a plain value (<tiff:Orientation>6</tiff:Orientation>), under the
// usual prefixes and under any other prefix the packet binds to the same namespace.
// An element that holds more than a plain value is left as it is. Returns whether
// anything changed. The work is linear in the packet's size for each property.
bool FitXmpPacketToPicture(std::string& packet, uint32_t width, uint32_t height);

}  // namespace pictavon
