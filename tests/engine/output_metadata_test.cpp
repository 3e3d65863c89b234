// The XMP packet made true for an upright output of 768 x 1024 pixels: orientation 1 and
// the output's dimensions, in the forms editors and cameras write, nothing else touched.
#include <gtest/gtest.h>

#include <string>

#include "engine/output_metadata.h"

namespace pictavon {
namespace {

// The rows cover attribute and element forms, single or double quotes, and spaces around "=". They
// also cover another prefix bound to the same namespace, names that only begin alike, and empty or
// nested elements. The last rows are already-true values, truncated packets and packets with no
// properties.
TEST(OutputMetadata, XmpPacketGetsOrientationOneAndTheOutputSize) {
  // Binds the usual prefixes to the namespaces whose properties the fitting rewrites.
  const std::string tiff_ns = "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"";
  const struct {
    const char* name;
    std::string packet;
    std::string fitted;  // "" when nothing changes
  } cases[] = {
      {"attributes",
       "<rdf:Description " + tiff_ns +
           " tiff:Orientation=\"6\" tiff:ImageWidth=\"2048\"\n   tiff:ImageLength=\"1536\""
           " exif:PixelXDimension='2048' exif:PixelYDimension = \"1536\"/>",
       "<rdf:Description " + tiff_ns +
           " tiff:Orientation=\"1\" tiff:ImageWidth=\"768\"\n   tiff:ImageLength=\"1024\""
           " exif:PixelXDimension='768' exif:PixelYDimension = \"1024\"/>"},
      {"elements",
       "<rdf:Description " + tiff_ns +
           "><tiff:Orientation>6</tiff:Orientation><exif:PixelXDimension> 2048 </exif:PixelXDimension>"
           "<exif:PixelYDimension>1536</exif:PixelYDimension></rdf:Description>",
       "<rdf:Description " + tiff_ns +
           "><tiff:Orientation>1</tiff:Orientation><exif:PixelXDimension>768</exif:PixelXDimension>"
           "<exif:PixelYDimension>1024</exif:PixelYDimension></rdf:Description>"},
      {"a prefix of the packet's own",
       "<rdf:Description xmlns:t='http://ns.adobe.com/tiff/1.0/' t:Orientation='8' t:ImageLength='9'/>",
       "<rdf:Description xmlns:t='http://ns.adobe.com/tiff/1.0/' t:Orientation='1' t:ImageLength='1024'/>"},
      {"names that only begin alike, an empty element and one with markup",
       "<x " + tiff_ns +
           " tiff:OrientationNote=\"6\" mytiff:Orientation=\"6\"><tiff:Orientation/>"
           "<tiff:Orientation><rdf:Seq><rdf:li>6</rdf:li></rdf:Seq></tiff:Orientation></x>",
       ""},
      {"already true", "<x " + tiff_ns + " tiff:Orientation=\"1\" exif:PixelXDimension=\"768\"/>", ""},
      {"cut short after a name", "<x " + tiff_ns + " tiff:Orientation=\"6", ""},
      {"cut short in an element", "<x><tiff:Orientation>6", ""},
      {"no XMP properties", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>", ""},
  };
  for (const auto& c : cases) {
    std::string packet = c.packet;
    // Fits the packet to a width of 768 and a height of 1024; in the prefix row the length 9
    // becomes 1024 and no width is added.
    const bool changed = FitXmpPacketToPicture(packet, 768, 1024);
    // A change is reported only for rows with an expected result.
    EXPECT_EQ(changed, !c.fitted.empty()) << c.name;
    // A packet reported unchanged must equal the input byte for byte; in the elements row the
    // spaces around 2048 go with the old value.
    EXPECT_EQ(packet, c.fitted.empty() ? c.packet : c.fitted) << c.name;
  }
}

}  // namespace
}  // namespace pictavon
