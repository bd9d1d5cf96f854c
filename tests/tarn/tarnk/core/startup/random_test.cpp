/*
 * Checks the random number state that KvRand_Create and KvRand_Seed set up. The state is a ring of
 * 250 words with two indexes 103 places apart, and Draw supplies the stepping here, so the tests
 * see the seeding by itself.
 */
#include <gtest/gtest.h>

#include <set>

#include "tarnk/core/startup/random.h"

namespace {

// Folds the second word into the first, returns the result and moves both indexes one place on.
// The successor table does the wrap from 249 to 0, so no modulo is needed.
DWORD Draw(tKVRAND* s) {
  DWORD& w = s->words[s->first];
  w ^= s->words[s->second];
  s->first = s->successor[s->first];
  s->second = s->successor[s->second];
  return w;
}

TEST(KvRand, SeedSetsIndexesSuccessorsAndDiagonal) {
  for (DWORD seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
    tKVRAND* s = KvRand_Create(seed);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->first, 0u);
    EXPECT_EQ(s->second, 103u);
    EXPECT_EQ(s->successor[0], 1);
    EXPECT_EQ(s->successor[248], 249);
    EXPECT_EQ(s->successor[249], 0);
    // Words 3, 10, 17 up to 220 form a diagonal: word j has bit 31 - j set and the bits above it
    // clear. For j = 2, word 17 has 0x20000000 set and its top two bits zero. This keeps the 32
    // words linearly independent under XOR.
    for (int j = 0; j < 32; ++j) {
      DWORD w = s->words[3 + 7 * j];
      EXPECT_NE(w & (0x80000000u >> j), 0u) << "word " << 3 + 7 * j;
      // For j = 0 there are no higher bits, and a shift by 32 would be undefined.
      if (j > 0) {
        EXPECT_EQ(w >> (32 - j), 0u) << "word " << 3 + 7 * j;
      }
    }
    KvRand_Free(s);
  }
}

TEST(KvRand, SameSeedSameSequenceAndBitsSpread) {
  tKVRAND* a = KvRand_Create(7);
  tKVRAND* b = KvRand_Create(99);
  tKVRAND* c = KvRand_Create(7);
  DWORD orBits = 0;
  std::set<DWORD> seen;
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    DWORD x = Draw(a);
    EXPECT_EQ(x, Draw(c));
    differs |= x != Draw(b);
    orBits |= x;
    seen.insert(x);
  }
  EXPECT_TRUE(differs);
  EXPECT_EQ(orBits, 0xFFFFFFFFu);
  EXPECT_GT(seen.size(), 990u);
  // Both have drawn 1000 numbers from different seeds by now; equal output shows that seeding
  // replaces the whole state.
  KvRand_Seed(a, 99);
  KvRand_Seed(b, 99);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(Draw(a), Draw(b));
  KvRand_Free(a);
  KvRand_Free(b);
  KvRand_Free(c);
  KvRand_Free(nullptr);
}

}  // namespace
