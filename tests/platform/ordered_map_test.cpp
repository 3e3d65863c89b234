#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ordered_map.h"

namespace pictavon {
namespace {

std::vector<std::string> Keys(const OrderedMap<int>& map) {
  std::vector<std::string> keys;
  map.ForEach([&](const std::string& key, int) { keys.push_back(key); });
  return keys;
}

TEST(OrderedMap, HashesUtf16CodeUnits) {
  // Worked out by hand: h = c + h * 65599 over UTF-16 code units, slot = h mod 512.
  EXPECT_EQ(MapHash("a"), 97u);
  EXPECT_EQ(MapHash("ab"), 98u + 97u * 65599u);  // 6363201, slot 65
  EXPECT_EQ(MapSlot("ab"), 65u);
  EXPECT_EQ(MapSlot("ba"), 127u);
  EXPECT_EQ(MapSlot("\xC3\xA9"), 233u);  // é is one code unit, 0xE9
  // A character outside the BMP counts as its two surrogates.
  EXPECT_EQ(MapHash("\xF0\x9F\x98\x80"), 0xDE00u + 0xD83Du * 65599u);
}

TEST(OrderedMap, IteratesBySlotThenNewestFirst) {
  OrderedMap<int> map;
  map.Set("b", 1);         // slot 98
  map.Set("a", 2);         // slot 97
  map.Set("ab", 3);        // slot 65
  map.Set("\xC9\xA1", 4);  // U+0261: 609 mod 512 = 97, the same slot as "a"
  map.Set("ba", 5);        // slot 127
  EXPECT_EQ(Keys(map), (std::vector<std::string>{"ab", "\xC9\xA1", "a", "b", "ba"}));
}

TEST(OrderedMap, SettingAnExistingKeyKeepsItsPlace) {
  OrderedMap<int> map;
  map.Set("a", 1);
  map.Set("\xC9\xA1", 2);
  map.Set("a", 3);
  EXPECT_EQ(map.Size(), 2u);
  EXPECT_EQ(Keys(map), (std::vector<std::string>{"\xC9\xA1", "a"}));
  EXPECT_EQ(*map.Find("a"), 3);
  EXPECT_EQ(map.Find("A"), nullptr);  // keys compare exactly
  EXPECT_TRUE(map.Erase("a"));
  EXPECT_FALSE(map.Erase("a"));
  EXPECT_EQ(Keys(map), (std::vector<std::string>{"\xC9\xA1"}));
}

}  // namespace
}  // namespace pictavon
