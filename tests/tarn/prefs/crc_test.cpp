#include <gtest/gtest.h>

#include "prefs/crc.h"

namespace {

TEST(CrcUpdate, KnownValuesAndChaining) {
  EXPECT_EQ(Crc_Update(0, "abc", 3), 0x911614F3u);
  EXPECT_EQ(Crc_Update(0x12345678u, "abc", 0), 0x12345678u);
  // Feeding the bytes in two calls gives the same checksum as one call.
  EXPECT_EQ(Crc_Update(Crc_Update(7, "ab", 2), "c", 1), Crc_Update(7, "abc", 3));
  EXPECT_NE(Crc_Update(0, "abd", 3), Crc_Update(0, "abc", 3));
}

}  // namespace
