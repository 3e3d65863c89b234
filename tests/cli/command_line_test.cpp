#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/version.h"

namespace pictavon {
namespace {

TEST(CommandLine, ParameterNamesAndValues) {
  const std::vector<std::string> p = {" --jpg-Quality=80 ", "-i", "-iphoto.jpg", "photo.jpg",
                                      "--wm-text=a=b", "--=x", "--flag", "-"};
  struct Case {
    size_t index;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {0, "--JPG-QUALITY", "80"},
      {1, "-I", "-i"},
      {2, "-IPHOTO.JPG", "-iphoto.jpg"},  // a short option takes its value from the next parameter
      {3, "", "photo.jpg"},
      {4, "--WM-TEXT", "a=b"},            // the value starts after the first "="
      {5, "--", "x"},
      {6, "--FLAG", "--flag"},            // no "=": the whole parameter
      {7, "-", "-"},
      {8, "", ""},                        // beyond the last parameter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParameterName(p, c.index), c.name) << c.index;
    EXPECT_EQ(ParameterValue(p, c.index), c.value) << c.index;
  }
}

TEST(CommandLine, FillPlaceholders) {
  EXPECT_EQ(FillPlaceholders("Files converted: %s1% of %s2%", "2", "3"), "Files converted: 2 of 3");
  EXPECT_EQ(FillPlaceholders("%S1%+%s1%", "x"), "x+x");          // any letter case, every occurrence
  EXPECT_EQ(FillPlaceholders("%s1% and %s2%", "", "b"), "%s1% and b");  // empty leaves it in place
  EXPECT_EQ(FillPlaceholders("%s1%", "%s2%", "y"), "y");          // replaced in order, one after another
  EXPECT_EQ(FillPlaceholders("", "x"), "");
  EXPECT_EQ(FillPlaceholders("%s4%%s3%", "", "", "c", "d"), "dc");
}

TEST(CommandLine, VersionText) {
  EXPECT_EQ(VersionText(260), "2.6");
  EXPECT_EQ(VersionText(271), "2.7.1");
  EXPECT_EQ(VersionText(300), "3.0");
  EXPECT_EQ(ProductTitle(), "Pictavon 2.6");
}

}  // namespace
}  // namespace pictavon
