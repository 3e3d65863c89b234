// The XMP packet of a camera photo held sideways, in every output that carries XMP: the
// output is upright, and the packet says so (orientation 1) and gives the output's size,
// so that readers which honour XMP leave the picture as it is. Read back by Pillow (its
// exif_transpose, which turns a png output by the packet's orientation) and by
// ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace pictavon {
namespace {

std::string CommandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[4096];
  for (size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, got);
  return out;
}

// What tests/tools/xmp_facts.py prints of a picture, as a map; "unreadable" as a key
// when Pillow cannot open it.
std::map<std::string, std::string> XmpFacts(const std::string& path) {
  std::map<std::string, std::string> facts;
  std::istringstream line(CommandOutput(PICTAVON_TOOLS "/xmp_facts.py '" + path + "'"));
  for (std::string pair; line >> pair;) {
    const size_t equals = pair.find('=');
    facts[pair.substr(0, equals)] = equals == std::string::npos ? "" : pair.substr(equals + 1);
  }
  return facts;
}

// The photo with an APP1 XMP segment holding packet, put after its EXIF segment.
std::string WithXmp(const std::string& jpeg, const std::string& packet) {
  size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    const size_t length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
    const bool exif = static_cast<unsigned char>(jpeg[at + 1]) == 0xE1 && jpeg.compare(at + 4, 4, "Exif") == 0;
    at += 2 + length;
    if (exif) break;
  }
  const std::string body = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet;
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>(((body.size() + 2) >> 8) & 0xFF);
  segment += static_cast<char>((body.size() + 2) & 0xFF);
  return jpeg.substr(0, at) + segment + body + jpeg.substr(at);
}

std::string Packet(const std::string& properties_as_attributes, const std::string& properties_as_elements) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n"
         "  xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n  " +
         properties_as_attributes + ">\n" + properties_as_elements +
         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Goshawk over the bay</rdf:li></rdf:Alt></dc:title>\n"
         "</rdf:Description>\n</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// camera-rotated-exif.jpg is 160 x 120 pixels stored sideways (EXIF orientation 6) with
// the camera's 2788 x 2085 in its EXIF block; the XMP packet says the same. Converted at
// half size, the output is 60 x 80 and upright.
TEST(Xmp, OrientationAndSizeOfTheXmpPacketAreTheOutputs) {
  test::TempDir dir;
  const std::string photo = test::ReadFile(PICTAVON_FIXTURES "/jpeg/camera-rotated-exif.jpg");
  std::filesystem::create_directories(dir.path() + "in");
  test::WriteFile(dir.path() + "in/attributes.jpg",
                  WithXmp(photo, Packet("tiff:Orientation=\"6\" tiff:ImageWidth=\"2788\" tiff:ImageLength=\"2085\"\n"
                                        "  exif:PixelXDimension=\"2788\" exif:PixelYDimension=\"2085\"",
                                        "")));
  test::WriteFile(dir.path() + "in/elements.jpg",
                  WithXmp(photo, Packet("", "<tiff:Orientation>6</tiff:Orientation>\n"
                                            "<tiff:ImageWidth>2788</tiff:ImageWidth><tiff:ImageLength>2085</tiff:ImageLength>\n"
                                            "<exif:PixelXDimension>2788</exif:PixelXDimension>\n"
                                            "<exif:PixelYDimension>2085</exif:PixelYDimension>\n")));
  // The inputs as Pillow sees them: sideways, the XMP packet saying so.
  for (const char* input : {"attributes", "elements"}) {
    const auto facts = XmpFacts(dir.path() + "in/" + input + ".jpg");
    ASSERT_EQ(facts.count("tiff:Orientation") != 0 ? facts.at("tiff:Orientation") : "", "6") << input;
    ASSERT_EQ(facts.at("upright"), "120x160") << input;
  }

  for (const char* format : {"jpg", "tiff", "png", "webp"}) {
    const std::string out = dir.path() + format + "/";
    std::filesystem::create_directories(out);
    const test::RunResult run =
        test::RunQuillmer({"-q", "-i", "in/", "-o", out, "-c", format, "--width=50", "--height=50",
                           "--width-unit=percent", "--height-unit=percent"},
                          dir.path(), dir.path());
    ASSERT_EQ(run.status, 0) << format << ": " << run.out << run.err;
    for (const char* input : {"attributes", "elements"}) {
      const std::string path = out + input + "." + format;
      const std::string where = std::string(input) + " as " + format;
      std::map<std::string, std::string> facts = XmpFacts(path);
      ASSERT_EQ(facts["size"], "60x80") << where;
      EXPECT_EQ(facts["upright"], "60x80") << where;
      EXPECT_NE(facts["xmp"], "0") << where << ": the XMP packet is lost";
      EXPECT_EQ(facts["tiff:Orientation"], "1") << where;
      EXPECT_EQ(facts["tiff:ImageWidth"], "60") << where;
      EXPECT_EQ(facts["tiff:ImageLength"], "80") << where;
      EXPECT_EQ(facts["exif:PixelXDimension"], "60") << where;
      EXPECT_EQ(facts["exif:PixelYDimension"], "80") << where;
      // ImageMagick's reading of the packet: the same values, the rest of it kept.
      // ImageMagick 6 gives out the packet of jpg and tiff files only (none of a png
      // file, and it calls the packet of any webp file corrupt, Pillow's own included).
      if (std::string(format) == "png" || std::string(format) == "webp") continue;
      const std::string packet = CommandOutput("convert '" + path + "' xmp:- 2>/dev/null");
      EXPECT_NE(packet.find("Goshawk over the bay"), std::string::npos) << where << ": " << packet;
      const bool attributes = std::string(input) == "attributes";
      EXPECT_NE(packet.find(attributes ? "tiff:Orientation=\"1\"" : "<tiff:Orientation>1<"), std::string::npos)
          << where << ": " << packet;
      EXPECT_EQ(packet.find("2788"), std::string::npos) << where << ": " << packet;
    }
  }
}

}  // namespace
}  // namespace pictavon
