// The reader of stored mixer properties, against byte fixtures.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/com/stream.h"
#include "tarnk/engine/mixerprops.h"

namespace {

// Feeds hand-built byte records to the mixer property reader and checks which fields change.
// PropsWords lays out little-endian words, PropsStream puts them behind garbage bytes, and
// FilledProps supplies a destination with a known pattern, so both the values read and the fields
// left alone can be verified. A record is either tagged with 0x1000 and ten words long, or
// untagged and eight words long. Further tests cover Persist and the check that turns stored
// values into usable ones.
std::vector<BYTE> PropsWords(std::initializer_list<DWORD> words) {
  std::vector<BYTE> bytes;
  for (DWORD w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(w >> (8 * i)));
  return bytes;
}

// A stream holding `prefix` garbage bytes and then `bytes`, positioned
// after the prefix (the record is read from where the file layer left it).
PlatComPtr<IStream> PropsStream(const std::vector<BYTE>& bytes, size_t prefix = 3) {
  PlatComPtr<IStream> s;
  CreateStreamOnHGlobal(nullptr, TRUE, s.put());
  std::vector<BYTE> all(prefix, 0xEE);
  all.insert(all.end(), bytes.begin(), bytes.end());
  s->Write(all.data(), static_cast<ULONG>(all.size()), nullptr);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(prefix);
  // Write leaves the position at the end, so the stream has to be moved back to the record. With
  // the default prefix it starts at offset 3, and a reader that rewound to the start of the stream
  // would pick up 0xEE bytes.
  s->Seek(at, STREAM_SEEK_SET, nullptr);
  return s;
}

_tmixerprops FilledProps() {
  _tmixerprops p;
  // A nonzero pattern in every byte tells a field the reader skipped from one it set to zero.
  std::memset(&p, 0xA5, sizeof p);
  return p;
}

// After the tag the words go, in order, to the type, the two driver models, the flags, the first
// bus count, and then port slots 27, 29, 30 and 31. Slot 28 is passed over.
TEST(MixerProps, TaggedFormFillsNineFieldsAndNothingElse) {
  auto s = PropsStream(PropsWords({0x1000, 2, 4, 3, 0x77, 5, 10, 11, 12, 13}));
  _tmixerprops p = FilledProps();
  const _tmixerprops before = p;
  ASSERT_EQ(_tmixerprops::Create(s.get(), 0, &p), S_OK);
  EXPECT_EQ(p.mixerType, 2u);
  EXPECT_EQ(p.driverModel, 4u);
  EXPECT_EQ(p.midiDriverModel, 3u);
  EXPECT_EQ(p.flags, 0x77u);
  EXPECT_EQ(p.busCounts[0], 5u);
  EXPECT_EQ(p.busPorts[27], 10);
  EXPECT_EQ(p.busPorts[29], 11);
  EXPECT_EQ(p.busPorts[30], 12);
  EXPECT_EQ(p.busPorts[31], 13);
  // Untouched: the channel count, the name, the other counts and slots.
  EXPECT_EQ(p.channelCount, before.channelCount);
  EXPECT_EQ(std::memcmp(p.driverModelName, before.driverModelName, sizeof p.driverModelName), 0);
  EXPECT_EQ(p.busCounts[1], before.busCounts[1]);
  EXPECT_EQ(p.busPorts[28], before.busPorts[28]);
  EXPECT_EQ(p.busPorts[0], before.busPorts[0]);
}

TEST(MixerProps, UntaggedFormRewindsAndClearsTheFlagWord) {
  auto s = PropsStream(PropsWords({1, 6, 1, 2, 20, 21, 22, 23}));
  _tmixerprops p = FilledProps();
  ASSERT_EQ(_tmixerprops::Create(s.get(), 0, &p), S_OK);
  EXPECT_EQ(p.mixerType, 1u);  // the first word, read again after the rewind
  EXPECT_EQ(p.driverModel, 6u);
  EXPECT_EQ(p.midiDriverModel, 1u);
  EXPECT_EQ(p.flags, 0u);
  EXPECT_EQ(p.busCounts[0], 2u);
  EXPECT_EQ(p.busPorts[27], 20);
  EXPECT_EQ(p.busPorts[31], 23);
  ULARGE_INTEGER at{};
  // A zero move from the current position just reports it. The three prefix bytes plus eight words
  // of four bytes give 35, so the first word was reread and not counted twice.
  s->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &at);
  EXPECT_EQ(at.QuadPart, 3u + 32u);
}

TEST(MixerProps, ShortRecordsFailAndLeaveTheDestination) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"tag and 20 bytes", PropsWords({0x1000, 1, 2, 3, 4, 5})},
      {"untagged 28 bytes", PropsWords({1, 2, 3, 4, 5, 6, 7})},
      {"two bytes", {1, 0}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    auto s = PropsStream(c.bytes);
    _tmixerprops p = FilledProps();
    // The whole struct is compared afterwards, so a reader that stored fields one by one and then
    // ran out of data would fail. The tagged case holds 24 of its 40 bytes.
    const _tmixerprops before = p;
    EXPECT_EQ(_tmixerprops::Create(s.get(), 0, &p), KVERR_FILEREAD) << c.what;
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0) << c.what;
  }
}

TEST(MixerProps, PersistWritesNothing) {
  // With no prefix, any byte written would show in the stream's size.
  auto s = PropsStream({}, 0);
  _tmixerprops p = FilledProps();
  EXPECT_EQ(p.Persist(s.get(), 0), S_OK);
  STATSTG st{};
  s->Stat(&st, STATFLAG_NONAME);
  EXPECT_EQ(st.cbSize.QuadPart, 0u);
}

// Mutated and truncated records never read past what they hold: the reader
// either fills the record or fails with it untouched.
TEST(MixerProps, SeededMutationsReadCleanly) {
  // The fixed seed makes each run repeat the same mutations, so a failing round can be reproduced.
  std::mt19937 rng(2404);
  const std::vector<BYTE> seeds[] = {PropsWords({0x1000, 2, 4, 3, 0x77, 5, 10, 11, 12, 13}),
                                     PropsWords({1, 6, 1, 2, 20, 21, 22, 23})};
  for (int round = 0; round < 400; ++round) {
    std::vector<BYTE> bytes = seeds[round % 2];
    const int flips = static_cast<int>(rng() % 4);
    // Bits are flipped before the record is cut; a cut can leave it empty, and the modulus by its
    // size would then divide by zero.
    for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] ^= static_cast<BYTE>(1u << (rng() % 8));
    if (rng() % 2) bytes.resize(rng() % (bytes.size() + 1));
    auto s = PropsStream(bytes);
    _tmixerprops p = FilledProps();
    const _tmixerprops before = p;
    const HRESULT hr = _tmixerprops::Create(s.get(), 0, &p);
    // The form is worked out from the mutated bytes, since a flip can change it. One flipped tag
    // bit turns the ten-word record into an untagged one, which needs only 32 of its 40 bytes.
    const bool tagged = bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0x10 && bytes[2] == 0 && bytes[3] == 0;
    const size_t needed = tagged ? 40 : 32;
    if (bytes.size() < needed) {
      EXPECT_EQ(hr, KVERR_FILEREAD);
      EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
    } else {
      EXPECT_EQ(hr, S_OK);
    }
  }
}

// Types 1 and 2 pass and others are refused. The bus count is capped at 64, so 65 becomes 64, and
// it is answered even when the type is refused.
TEST(MixerProps, UsableValuesTakeOnlyStereoOrSurroundAndHoldTheBusCount) {
  struct Case {
    DWORD type, buses;
    HRESULT hr;
    DWORD usableBuses;
  } cases[] = {{1, 3, S_OK, 3}, {2, 64, S_OK, 64}, {2, 65, S_OK, 64}, {1, 0xFFFFFFFF, S_OK, 64},
               {3, 1, E_INVALIDARG, 1}, {0, 1, E_INVALIDARG, 1}, {0x1000, 1, E_INVALIDARG, 1}};
  for (const Case& c : cases) {
    _tmixerprops p{};
    p.mixerType = c.type;
    p.busCounts[0] = c.buses;
    EMIXERTYPE type = 0;
    DWORD buses = 0;
    EXPECT_EQ(KvMixerProps_UsableValues(&p, &type, &buses), c.hr) << c.type;
    EXPECT_EQ(buses, c.usableBuses);
    if (c.hr == S_OK) {
      EXPECT_EQ(type, c.type);
    }
  }
}

}  // namespace
