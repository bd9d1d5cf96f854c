// The message channels inside one process: whole messages in order across
// the rings' wrap, full rings, bad arguments, and a reader that survives a
// peer writing nonsense into the shared block.
#include "platform/rewire/rwchannel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Where the first ring's positions lie: after the link's 96-byte header.
constexpr uint32_t kRwChannelTestFirstRing = 96;

// Each test process has a scope of its own, so parallel runs never share a
// link.
class RwChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TARN_REWIRE_SCOPE", ("ch" + std::to_string(getpid())).c_str(), 1);
    RwChannelRecord records[2] = {{12, RW_MAX_MESSAGE, RW_MAX_MESSAGE}, {12, 100, 300}};
    ASSERT_EQ(RwLink_Create("CHAN", 2, records, &device_), RW_OK);
    ASSERT_EQ(RwLink_Connect("CHAN", &panel_), RW_OK);
  }
  void TearDown() override {
    RwLink_Close(panel_);
    RwLink_Close(device_);
  }
  RwLink* device_ = nullptr;
  RwLink* panel_ = nullptr;
};

std::vector<uint8_t> RwChannelTest_Message(uint32_t index, uint32_t size) {
  std::vector<uint8_t> m(size);
  for (uint32_t i = 0; i < size; ++i) m[i] = static_cast<uint8_t>(index * 31 + i * 7);
  return m;
}

TEST_F(RwChannel, MessagesArriveWholeAndInOrderAcrossTheWrap) {
  std::vector<uint8_t> got(RW_MAX_MESSAGE);
  // Sizes that leave the ring's end at every kind of place, both ways.
  const uint32_t sizes[] = {1, 8192, 3, 5000, 4091, 8188, 2, 7777, 8192, 1};
  for (int round = 0; round < 3; ++round) {
    for (uint32_t i = 0; i < std::size(sizes); ++i) {
      auto m = RwChannelTest_Message(i + round, sizes[i]);
      ASSERT_EQ(RwLink_Send(device_, 0, sizes[i], m.data()), RW_OK);
      ASSERT_EQ(RwLink_Send(panel_, 0, sizes[i], m.data()), RW_OK);
      for (RwLink* reader : {panel_, device_}) {
        uint16_t size = 0;
        ASSERT_EQ(RwLink_Read(reader, 0, &size, got.data()), RW_OK);
        ASSERT_EQ(size, sizes[i]);
        EXPECT_TRUE(std::equal(m.begin(), m.end(), got.begin())) << "message " << i;
      }
    }
  }
  uint16_t size = 7;
  EXPECT_EQ(RwLink_Read(panel_, 0, &size, got.data()), RW_OK);
  EXPECT_EQ(size, 0);
}

TEST_F(RwChannel, AFullRingRefusesUntilRead) {
  // Channel 1 takes messages of 100 bytes toward the program: a ring of 128.
  std::vector<uint8_t> m(100, 9), got(RW_MAX_MESSAGE);
  ASSERT_EQ(RwLink_Send(device_, 1, 100, m.data()), RW_OK);
  EXPECT_EQ(RwLink_Fits(device_, 1, 100), RW_NO_ROOM);
  EXPECT_EQ(RwLink_Send(device_, 1, 100, m.data()), RW_NO_ROOM);
  uint32_t available = 0;
  EXPECT_EQ(RwLink_BytesAvailable(panel_, 1, &available), RW_OK);
  EXPECT_EQ(available, 104u);
  uint16_t size = 0;
  ASSERT_EQ(RwLink_Read(panel_, 1, &size, got.data()), RW_OK);
  EXPECT_EQ(size, 100);
  EXPECT_EQ(RwLink_Send(device_, 1, 100, m.data()), RW_OK);
}

TEST_F(RwChannel, BadArgumentsAreRefused) {
  uint8_t b[8] = {};
  uint16_t size = 0;
  struct Case {
    const char* what;
    int32_t code;
  } cases[] = {
      {"channel past the link", RwLink_Send(device_, 2, 1, b)},
      {"empty message", RwLink_Send(device_, 0, 0, b)},
      {"message past the size", RwLink_Send(device_, 1, 101, b)},
      {"message past the other way's size", RwLink_Send(panel_, 1, 301, b)},
      {"no buffer", RwLink_Read(panel_, 0, &size, nullptr)},
      {"read past the link", RwLink_Read(panel_, 9, &size, b)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, RW_INVALID_ARGUMENT) << c.what;
  RwLink* other = nullptr;
  RwChannelRecord records[1] = {{12, 10, 10}};
  EXPECT_EQ(RwLink_Create("CHAN", 1, records, &other), RW_ALREADY_OPEN);
  for (const char* sig : {"", "NINECHARS", "sp ace", "tab\t"})
    EXPECT_EQ(RwLink_Create(sig, 1, records, &other), RW_INVALID_ARGUMENT) << sig;
  RwChannelRecord tooBig[1] = {{12, 70000, 10}};
  EXPECT_EQ(RwLink_Create("BIG", 1, tooBig, &other), RW_INVALID_ARGUMENT);
  EXPECT_EQ(RwLink_Connect("NONE", &other), RW_NOT_FOUND);
}

// A peer may write anything into the shared block. Seeded runs damage ring
// positions, lengths and data; every read must stay inside its ring and
// buffer (the sanitizers judge), answer RW_OK or RW_DAMAGED, and leave a
// channel that carries the next message whole.
TEST_F(RwChannel, ReaderSurvivesADamagedBlock) {
  uint32_t bytes = 0;
  auto* block = static_cast<uint8_t*>(RwLink_SharedBlock(device_, &bytes));
  ASSERT_NE(block, nullptr);
  std::vector<uint8_t> got(RW_MAX_MESSAGE);
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < 4; ++i) {
      auto m = RwChannelTest_Message(i, 1 + rng() % 3000);
      RwLink_Send(device_, 0, static_cast<uint32_t>(m.size()), m.data());
      auto back = RwChannelTest_Message(i, 1 + rng() % 300);
      RwLink_Send(panel_, 1, static_cast<uint32_t>(back.size()), back.data());
    }
    for (int hit = 0; hit < 6; ++hit) {
      // Mostly the positions and lengths, sometimes anywhere.
      uint32_t at = (rng() % 4 == 0) ? rng() % bytes : kRwChannelTestFirstRing + rng() % 24;
      block[at] = static_cast<uint8_t>(rng());
    }
    for (RwLink* reader : {panel_, device_}) {
      for (uint32_t channel = 0; channel < 2; ++channel) {
        for (int n = 0; n < 8; ++n) {
          uint16_t size = 0;
          int32_t code = RwLink_Read(reader, channel, &size, got.data());
          ASSERT_TRUE(code == RW_OK || code == RW_DAMAGED) << "seed " << seed;
          if (code == RW_OK && size == 0) break;
          uint32_t limit = channel == 0 ? RW_MAX_MESSAGE : (reader == panel_ ? 100u : 300u);
          ASSERT_LE(size, limit) << "seed " << seed;
        }
      }
    }
    // Drop whatever is left, then one message must pass whole.
    for (RwLink* reader : {panel_, device_}) {
      uint16_t size = 0;
      while (RwLink_Read(reader, 0, &size, got.data()) == RW_OK && size > 0) {
      }
    }
    // Damage costs at most the messages in flight while the two sides
    // find each other again (the reader's next read republishes its
    // position); within three tries one message passes whole.
    bool whole = false;
    for (int attempt = 0; attempt < 3 && !whole; ++attempt) {
      auto m = RwChannelTest_Message(seed + attempt, 50);
      int32_t sent = RwLink_Send(device_, 0, 50, m.data());
      uint16_t size = 0;
      int32_t code = RwLink_Read(panel_, 0, &size, got.data());
      whole = sent == RW_OK && code == RW_OK && size == 50 && std::equal(m.begin(), m.end(), got.begin());
    }
    EXPECT_TRUE(whole) << "seed " << seed;
  }
}

}  // namespace

// The stand-in device program's reader of render messages, given seeded
// damaged messages: it keeps every note inside its table and the block.
#include "tests/fixtures/rewirestandin/rwstandin_protocol.h"

namespace {

TEST(RwStandInMessages, RenderReaderRefusesOrBoundsDamagedMessages) {
  std::vector<uint8_t> good(sizeof(StandInRenderHeader) + 3 * sizeof(StandInNote));
  StandInRenderHeader h{kStandInRender, 0, 3, 292, 0x3, 44100};
  std::memcpy(good.data(), &h, sizeof h);
  for (int i = 0; i < 3; ++i) {
    StandInNote n{i * 100, 0x90, static_cast<uint8_t>(60 + i), 100, 0};
    std::memcpy(good.data() + sizeof h + i * sizeof n, &n, sizeof n);
  }
  std::vector<StandInNote> notes(kStandInMaxNotes);
  StandInRenderHeader got{};
  ASSERT_TRUE(StandIn_ParseRender(good.data(), good.size(), 2048, &got, notes.data()));
  EXPECT_EQ(notes[2].frameOffset, 200);
  for (uint32_t seed = 1; seed <= 2000; ++seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> m = good;
    for (int hit = 0; hit < 3; ++hit) m[rng() % m.size()] = static_cast<uint8_t>(rng());
    m.resize(rng() % 4 == 0 ? rng() % (m.size() + 1) : m.size());
    if (!StandIn_ParseRender(m.data(), m.size(), 2048, &got, notes.data())) continue;
    ASSERT_LE(got.frames, 2048u) << seed;
    ASSERT_LE(sizeof got + got.eventCount * sizeof(StandInNote), m.size()) << seed;
    for (uint32_t i = 0; i < got.eventCount; ++i) {
      ASSERT_GE(notes[i].frameOffset, 0) << seed;
      ASSERT_LT(static_cast<uint32_t>(notes[i].frameOffset), got.frames) << seed;
    }
  }
}

}  // namespace
