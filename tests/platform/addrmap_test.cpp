#include "platform/addrmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>

namespace {

// Adds, replaces and removes keys in a mixed order, through growth and
// through runs of neighbouring slots, checking every key against a
// reference map after each step: a removal that breaks a run would lose a
// key further on.
TEST(AddrMap, AgreesWithAReferenceMapThroughAddsAndRemovals) {
  struct Case {
    uintptr_t stride;  // addresses `stride` apart
    uintptr_t keys;    // drawn from this many
  } cases[] = {{16, 64}, {16, 3000}, {4096, 700}, {8, 50}};
  for (const Case& c : cases) {
    AddrMap<int> map;
    std::unordered_map<uintptr_t, int> expected;
    uint32_t seed = 12345;
    for (int step = 0; step < 20000; ++step) {
      seed = seed * 1664525u + 1013904223u;
      const uintptr_t key = 0x10000 + (seed >> 8) % c.keys * c.stride;
      if ((seed & 3u) == 0) {
        map.Erase(key);
        expected.erase(key);
      } else {
        ASSERT_TRUE(map.Set(key, step));
        expected[key] = step;
      }
      if (step % 97 != 0) continue;
      ASSERT_EQ(map.size(), expected.size()) << c.stride;
      for (uintptr_t k = 0; k < c.keys; ++k) {
        const uintptr_t at = 0x10000 + k * c.stride;
        const auto it = expected.find(at);
        const int* found = map.Find(at);
        ASSERT_EQ(found != nullptr, it != expected.end()) << c.stride << " key " << k << " step " << step;
        if (found) {
          EXPECT_EQ(*found, it->second);
        }
      }
    }
  }
}

TEST(AddrMap, AddressZeroIsNeverAKey) {
  AddrMap<int> map;
  EXPECT_EQ(map.Find(0), nullptr);
  EXPECT_FALSE(map.Set(0, 1));
  map.Erase(0);
  EXPECT_EQ(map.size(), 0u);
  ASSERT_TRUE(map.Set(32, 1));
  EXPECT_EQ(map.Find(0), nullptr);
  EXPECT_EQ(map.Find(48), nullptr);
  map.Erase(48);
  EXPECT_EQ(map.size(), 1u);
}

}  // namespace
