/*
 * Checks the format tables: the suite builds the format table, the input-extension table and the
 * accepted-input list once, and each test then reads counts, lookups by extension, writer ids,
 * exact output-extension matches and per-format bit-depth rules. Building the tables a second time
 * must give the same sizes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/formats.h"

namespace pictavon {
namespace {

class Formats : public ::testing::Test {
 protected:
  // The three builders run once for the whole suite, before its first test. Only the rebuild test
  // below calls them again.
  static void SetUpTestSuite() {
    BuildFormatTable();
    BuildInputExtensionTable();
    BuildInputExtensionList();
  }
};

TEST_F(Formats, AcceptedInputsAreTheJpegExtensionsInMapOrder) {
  EXPECT_EQ(AcceptedInputExtensions(), (std::vector<std::string>{"jpeg", "jpe", "jpg", "jif"}));
  EXPECT_EQ(InputExtensionTable().Size(), 79u);
  ASSERT_NE(InputExtensionTable().Find("cr2"), nullptr);
  EXPECT_EQ(InputExtensionTable().Find("cr2")->description, "Canon Camera RAW Image");
  EXPECT_EQ(InputExtensionTable().Find("apm")->format, "wmf");
}

// A second build must not add duplicates: the sizes stay at 23 formats, 79 input extensions and 4
// accepted extensions.
TEST_F(Formats, BuildingTwiceGivesTheSameTables) {
  BuildFormatTable();
  BuildInputExtensionTable();
  BuildInputExtensionList();
  EXPECT_EQ(FormatTable().Size(), 23u);
  EXPECT_EQ(InputExtensionTable().Size(), 79u);
  EXPECT_EQ(AcceptedInputExtensions().size(), 4u);
}

TEST_F(Formats, WriterIdsAreThoseOfTheLibraries) {
  struct Case {
    const char* ext;
    int32_t id;
  };
  const Case cases[] = {{"bmp", 0},   {"dds", 0x437}, {"ico", 1},   {"jpg", 2},  {"pbm", 7},
                        {"pcx", 0x428}, {"pgm", 11},  {"psd", 0x439}, {"tga", 17}, {"jxr", 36},
                        {"webp", 35}};
  for (const Case& c : cases) {
    ASSERT_NE(FindFormat(c.ext), nullptr) << c.ext;
    EXPECT_EQ(FindFormat(c.ext)->writer_id, c.id) << c.ext;
  }
}

// Matching takes the exact text. There are no aliases and no case or space folding, so "tif",
// "jpeg", "PNG" and "png " are refused while "tiff" and "png" pass.
TEST_F(Formats, OutputExtensionsMatchExactly) {
  EXPECT_TRUE(IsOutputExtension("png"));
  EXPECT_TRUE(IsOutputExtension("tiff"));
  for (const char* no : {"tif", "jpeg", "Png", "PNG", "", "png "}) EXPECT_FALSE(IsOutputExtension(no)) << no;
}

TEST_F(Formats, BitDepthLists) {
  struct Case {
    const char* ext;
    int32_t bpp;
    bool allowed;
  };
  // Depth 0 is accepted for gif. An extension with no entry, such as "nope", is refused at any
  // depth, and a negative depth is refused for png.
  const Case cases[] = {{"png", 16, false}, {"bmp", 16, true},  {"gif", 0, true},  {"psd", 24, false},
                        {"psd", 32, true},  {"tiff", 96, true}, {"jpg", 32, false}, {"nope", 24, false},
                        {"png", 4, true},   {"png", 48, true},  {"png", 1, true},   {"png", -1, false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsAllowedBitDepth(c.ext, c.bpp), c.allowed) << c.ext << " " << c.bpp;
}

}  // namespace
}  // namespace pictavon
