// A photo's IPTC block (caption, keywords, credit) in TIFF outputs, whole: read back by
// Pillow and ImageMagick as the photo holds it, with and without camera tags beside it,
// and a value over the bound left out with a debug line.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "encoding_test_support.h"
#include "engine/encoding.h"
#include "engine/library_messages.h"
#include "engine/pipeline.h"
#include "engine/tiff_exif.h"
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

std::string Dataset(uint8_t number, const std::string& value) {
  std::string bytes = {'\x1C', '\x02', static_cast<char>(number), static_cast<char>(value.size() >> 8),
                       static_cast<char>(value.size() & 0xFF)};
  return bytes + value;
}

// JPEG data with an APP13 segment holding the IPTC datasets, put after the start marker.
std::string WithIptc(const std::string& jpeg, const std::string& datasets) {
  std::string resource = "8BIM\x04\x04";
  resource += std::string(2, '\0');  // empty name
  const size_t size = datasets.size();
  resource += {static_cast<char>(size >> 24), static_cast<char>((size >> 16) & 0xFF),
               static_cast<char>((size >> 8) & 0xFF), static_cast<char>(size & 0xFF)};
  resource += datasets;
  if (size % 2 != 0) resource += '\0';
  const std::string body = std::string("Photoshop 3.0\0", 14) + resource;
  std::string segment = "\xFF\xED";
  segment += static_cast<char>((body.size() + 2) >> 8);
  segment += static_cast<char>((body.size() + 2) & 0xFF);
  return jpeg.substr(0, 2) + segment + body + jpeg.substr(2);
}

TEST(TiffIptc, TheWholeBlockGoesIntoTiffOutputs) {
  test::InitImageLibraries();
  test::TempDir dir;
  const std::string tiny = test::ReadFile(PICTAVON_FIXTURES "/jpeg/tiny-1x1.jpg");
  // A camera photo: its camera tags are added to the TIFF file after FreeImage wrote it.
  const std::string camera = test::ReadFile(PICTAVON_FIXTURES "/jpeg/camera-rotated-exif.jpg");
  const std::string credits = Dataset(0, std::string("\x00\x04", 2)) +
                              Dataset(120, "A goshawk over the bay, seen from the deck of the carrier") +
                              Dataset(25, "bird") + Dataset(25, "navy") + Dataset(80, "Ivancic") + Dataset(10, "5");
  const std::string at_bound(kMaxIptcValueBytes, 'c');
  const std::string over_bound(kMaxIptcValueBytes + 1, 'h');

  const std::string version = Dataset(0, std::string("\x00\x04", 2));
  const struct {
    const char* name;
    std::string photo;
    std::string datasets;
    std::string kept;    // "" for all of them
    bool left_out_line;  // a value over the bound is left out, with a debug line
  } cases[] = {
      {"caption, keywords and credit", tiny, credits, "", false},
      {"the same beside camera tags", camera, credits, "", false},
      {"a caption at the bound", tiny, version + Dataset(120, at_bound), "", false},
      // A length of 32768 and more has the bit of the extended form: other readers
      // take the dataset for one of that form, and refuse the block.
      {"a headline over the bound", tiny, version + Dataset(80, "Ivancic") + Dataset(105, over_bound),
       version + Dataset(80, "Ivancic"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = dir.path() + "input.jpg";
    test::WriteFile(input, WithIptc(c.photo, c.datasets));
    // The datasets that should come out, as Pillow reads them from a photo.
    const std::string reference = dir.path() + "reference.jpg";
    test::WriteFile(reference, WithIptc(c.photo, c.kept.empty() ? c.datasets : c.kept));
    const std::string expected = CommandOutput(PICTAVON_TOOLS "/iptc_datasets.py '" + reference + "'");
    ASSERT_NE(expected.find("2:0 2 "), std::string::npos) << expected;

    std::vector<std::string> messages;
    SetLibraryMessageSink([&messages](std::string_view line) { messages.emplace_back(line); });
    struct SinkReset {
      ~SinkReset() { SetLibraryMessageSink(nullptr); }
    } reset;
    Bitmap photo = LoadJpeg(input, kDefaultPixelLimit);
    ASSERT_TRUE(photo);
    ConversionState state = test::StateFor("tiff", dir.path(), 24);
    SaveError err;
    ASSERT_TRUE(SaveOutputImage(std::move(photo), Settings(), state, &err)) << err.message;

    EXPECT_EQ(CommandOutput(PICTAVON_TOOLS "/iptc_datasets.py '" + state.output_path + "'"), expected);
    bool line = false;
    for (const std::string& message : messages) line = line || message.rfind("IPTC value Headline left out: 32768 bytes", 0) == 0;
    EXPECT_EQ(line, c.left_out_line);
    // ImageMagick finds the same block, caption and keywords.
    const std::string magick = CommandOutput("identify -verbose '" + state.output_path + "' 2>&1");
    if (c.datasets == credits) {
      EXPECT_NE(magick.find("Caption[2,120]: A goshawk over the bay, seen from the deck of the carrier"), std::string::npos)
          << magick;
      EXPECT_NE(magick.find("Keyword[2,25]: navy"), std::string::npos) << magick;
    }
    EXPECT_EQ(magick.find("arning"), std::string::npos) << magick;
  }
}

}  // namespace
}  // namespace pictavon
