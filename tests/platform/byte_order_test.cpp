#include <gtest/gtest.h>

#include <cstdint>

#include "platform/byte_order.h"

namespace pictavon {
namespace {

// Each order puts the bytes where its readers expect them, and reads back what it wrote.
TEST(ByteOrder, StoresAndLoadsInEitherOrder) {
  const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(LoadBig16(bytes), 0x1234);
  EXPECT_EQ(LoadLittle16(bytes), 0x3412);
  EXPECT_EQ(LoadBig32(bytes), 0x12345678u);
  EXPECT_EQ(LoadLittle32(bytes), 0x78563412u);
  EXPECT_EQ(Load16(bytes, true), 0x3412);
  EXPECT_EQ(Load32(bytes, false), 0x12345678u);

  uint8_t out[4] = {};
  StoreLittle32(out, 0xFEDCBA98u);
  EXPECT_EQ(LoadLittle32(out), 0xFEDCBA98u);
  EXPECT_EQ(out[0], 0x98);
  for (const bool little : {true, false}) {
    Store16(out, 0xA1B2, little);
    EXPECT_EQ(Load16(out, little), 0xA1B2);
    EXPECT_EQ(out[0], little ? 0xB2 : 0xA1);
  }
}

}  // namespace
}  // namespace pictavon
