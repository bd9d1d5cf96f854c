// The port configuration a project keeps for a ReWire device: its bytes,
// and a reader that refuses or bounds whatever a damaged file holds.
#include "softsynths/rewire/rwportstream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace {

// A configuration of three ports is written to a memory stream, and its bytes are checked field by
// field, read back, and then damaged on purpose. RwOutputState_Write wraps the port configuration
// in an outer 8-byte header, whereas RwPorts_Write produces the configuration alone, so the same
// field lies 8 bytes earlier in the second test. Bus, channel, notes and id vary between the
// ports, which lets the read-back show records that were mixed up.
RwPortConfig RwPortStreamTest_Three() {
  RwPortConfig c;
  c.currentPort = 2;
  const char16_t* names[3] = {u"Sine Rack: Lead", u"Drums: Kit", u"Drums: Chan 10"};
  for (uint32_t i = 0; i < 3; ++i) {
    RwSavedPort p;
    p.position = i;
    std::u16string n = names[i];
    std::copy(n.begin(), n.end(), p.name);
    p.bus = static_cast<uint16_t>(i == 0 ? 0 : 1);
    p.channel = static_cast<uint16_t>(i == 2 ? 9 : 0);
    p.info.size = 68;
    p.info.notesInUse[1] = 0xFFFF0u << i;
    std::strcpy(p.info.name, i == 1 ? "Kit" : "");
    p.id = GUID{0x11223344u + i, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, static_cast<unsigned char>(i)}};
    c.ports.push_back(p);
  }
  return c;
}

// The stream owns its memory and frees it on the last Release, which is up to the caller. Writing
// moves the position to the end, so it is set back to the start for the reader.
IStream* RwPortStreamTest_Stream(const std::vector<uint8_t>& bytes) {
  IStream* s = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ULONG n = 0;
  if (!bytes.empty()) s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
  LARGE_INTEGER zero{};
  s->Seek(zero, 0, nullptr);
  return s;
}

// The bytes are copied out while the stream is alive, because the memory handle still belongs to
// it. Call this before Release.
std::vector<uint8_t> RwPortStreamTest_Bytes(IStream* s) {
  HGLOBAL h = nullptr;
  EXPECT_EQ(GetHGlobalFromStream(s, &h), S_OK);
  auto* p = static_cast<const uint8_t*>(GlobalLock(h));
  std::vector<uint8_t> bytes(p, p + GlobalSize(h));
  GlobalUnlock(h);
  return bytes;
}

// Little-endian. The top byte is widened to unsigned before its shift, since a value of 128 or
// more would not fit a signed int.
uint32_t RwPortStreamTest_U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(RwPortStream, ThreePortsWrite516BytesInA520ByteState) {
  RwPortConfig config = RwPortStreamTest_Three();
  IStream* s = RwPortStreamTest_Stream({});
  ASSERT_EQ(RwOutputState_Write(s, &config), S_OK);
  std::vector<uint8_t> b = RwPortStreamTest_Bytes(s);
  s->Release();
  ASSERT_EQ(b.size(), 8u + 516u);
  EXPECT_EQ(RwPortStreamTest_U32(b, 0), 2u);
  // Like the inner length, this one counts from its own field: 524 bytes in all, less the 4 of the
  // version before it.
  EXPECT_EQ(RwPortStreamTest_U32(b, 4), 520u);
  EXPECT_EQ(RwPortStreamTest_U32(b, 8), 2u);
  EXPECT_EQ(RwPortStreamTest_U32(b, 12), 512u);  // 20 + 3 x 164, from its own field
  EXPECT_EQ(RwPortStreamTest_U32(b, 16), 12u);
  EXPECT_EQ(RwPortStreamTest_U32(b, 20), 12u);
  EXPECT_EQ(RwPortStreamTest_U32(b, 24), 3u);
  EXPECT_EQ(RwPortStreamTest_U32(b, 28), 2u);
  // The records start at 32, after 8 bytes of outer header and 24 of configuration header. Each
  // takes 164 bytes: a 4-byte length, then 160 bytes of record.
  const size_t second = 32 + 164;  // second record's size field
  EXPECT_EQ(RwPortStreamTest_U32(b, second), 160u);
  EXPECT_EQ(RwPortStreamTest_U32(b, second + 4), 160u);
  EXPECT_EQ(RwPortStreamTest_U32(b, second + 8), 1u);  // position
  EXPECT_EQ(b[second + 12], 'D');
  EXPECT_EQ(b[second + 13], 0);
  // Offsets inside the record follow from its fields: the name starts at 8 and takes 64 bytes, so
  // the bus is at 72. The 68-byte channel info runs from 76 to 144, and the 16-byte id ends the
  // record at 160.
  EXPECT_EQ(b[second + 4 + 72], 1);          // bus
  EXPECT_EQ(RwPortStreamTest_U32(b, second + 4 + 76), 68u);
  EXPECT_EQ(RwPortStreamTest_U32(b, second + 4 + 144), 0x11223345u);

  // Read back whole; an output other than the first skips the ports.
  for (bool first : {true, false}) {
    IStream* in = RwPortStreamTest_Stream(b);
    RwPortConfig got;
    bool found = false;
    ASSERT_EQ(RwOutputState_Read(in, first, &got, &found), S_OK);
    in->Release();
    EXPECT_EQ(found, first);
    if (!first) continue;
    ASSERT_EQ(got.ports.size(), 3u);
    EXPECT_EQ(got.currentPort, 2u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(std::u16string(got.ports[i].name), std::u16string(config.ports[i].name));
      EXPECT_EQ(got.ports[i].channel, config.ports[i].channel);
      EXPECT_EQ(got.ports[i].id, config.ports[i].id);
      EXPECT_EQ(std::memcmp(&got.ports[i].info, &config.ports[i].info, 68), 0);
    }
  }
}

// A record may be longer than 160 bytes (the rest is skipped); shorter, or
// longer than what is left, refuses the stream; so do counts the length
// cannot hold and headers of another size; unknown versions leave the
// stream where it was.
TEST(RwPortStream, ReaderRefusesRecordsAndCountsItCannotHold) {
  // With a single port the stream is 188 bytes: the length at 4, the header size at 8, the record
  // count at 16, the record's length at 24 and the record itself from 28.
  RwPortConfig one;
  one.ports.resize(1);
  IStream* s = RwPortStreamTest_Stream({});
  ASSERT_EQ(RwPorts_Write(s, one, nullptr), S_OK);
  std::vector<uint8_t> good = RwPortStreamTest_Bytes(s);
  s->Release();
  auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    uint8_t le[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                     static_cast<uint8_t>(v >> 24)};
    if (at + 4 <= b.size()) std::copy(le, le + 4, b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
    size_t ports;
  };
  std::vector<Case> cases;
  {
    auto longer = good;
    put(longer, 24, 200);
    longer.resize(longer.size() + 40, 0xEE);
    // The total length has to grow by the same 40 bytes as the record, or the longer record would
    // not fit in it.
    put(longer, 4, RwPortStreamTest_U32(longer, 4) + 40);
    longer.push_back(0x5A);  // what follows the configuration
    cases.push_back({"a 200-byte record", longer, true, 1});
  }
  {
    auto shorter = good;
    put(shorter, 24, 159);
    cases.push_back({"a 159-byte record", shorter, false, 0});
  }
  {
    auto past = good;
    // One byte more than the 160 that are left.
    put(past, 24, 161);
    cases.push_back({"a record past the stream", past, false, 0});
  }
  {
    auto many = good;
    put(many, 16, 2);
    cases.push_back({"more records than the length holds", many, false, 0});
  }
  {
    auto huge = good;
    put(huge, 16, 0xFFFFFFFFu);
    // The length is raised along with the count, so this count cannot be refused just for
    // exceeding the stated length.
    put(huge, 4, 0xFFFFFFFFu);
    cases.push_back({"a count past any device", huge, false, 0});
  }
  {
    auto header = good;
    put(header, 8, 16);
    cases.push_back({"a 16-byte header", header, false, 0});
  }
  {
    auto cut = good;
    cut.resize(100);
    cases.push_back({"a cut record", cut, false, 0});
  }
  for (const Case& c : cases) {
    IStream* in = RwPortStreamTest_Stream(c.bytes);
    RwPortConfig got;
    bool found = false;
    HRESULT hr = RwPorts_Read(in, &got, &found);
    EXPECT_EQ(SUCCEEDED(hr), c.ok) << c.what;
    EXPECT_EQ(got.ports.size(), c.ports) << c.what;
    if (c.ok) {
      uint8_t next = 0;
      ULONG n = 0;
      in->Read(&next, 1, &n);
      EXPECT_EQ(next, 0x5A) << c.what << ": the reader stops at the configuration's end";
    }
    in->Release();
  }

  auto other = good;
  put(other, 0, 3);
  IStream* in = RwPortStreamTest_Stream(other);
  RwPortConfig got;
  // Starts as true, so the check below proves that the reader clears it.
  bool found = true;
  EXPECT_EQ(RwPorts_Read(in, &got, &found), S_OK);
  EXPECT_FALSE(found);
  ULARGE_INTEGER at{};
  LARGE_INTEGER zero{};
  // Origin 1 is the current position, so a move of zero only reports where the stream stands.
  in->Seek(zero, 1, &at);
  EXPECT_EQ(at.QuadPart, 0u) << "an unknown version is left where it was";
  in->Release();
}

// Seeded damage anywhere in a saved state: the reader answers, keeps its
// ports within what the bytes hold, and every name stays terminated (the
// sanitizers watch the reads).
TEST(RwPortStream, SeededDamageNeverReadsPastTheState) {
  RwPortConfig config = RwPortStreamTest_Three();
  IStream* s = RwPortStreamTest_Stream({});
  ASSERT_EQ(RwOutputState_Write(s, &config), S_OK);
  std::vector<uint8_t> good = RwPortStreamTest_Bytes(s);
  s->Release();
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    // A generator per seed lets a failing case be repeated from the seed in its message.
    std::mt19937 rng(seed);
    std::vector<uint8_t> b = good;
    for (int hit = 0; hit < 4; ++hit) {
      // Three hits in four land in the first 40 bytes, where the versions, lengths and count are;
      // the others may fall anywhere.
      size_t at = rng() % 4 == 0 ? rng() % b.size() : rng() % 40;
      b[at] = static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
    }
    if (rng() % 3 == 0) b.resize(rng() % b.size());
    IStream* in = RwPortStreamTest_Stream(b);
    RwPortConfig got;
    bool found = false;
    RwOutputState_Read(in, true, &got, &found);
    in->Release();
    // A port needs 164 bytes, so a state cut to 300 bytes can give one port at most. The read's
    // own result is not checked, as damage may or may not make it fail.
    ASSERT_LE(got.ports.size(), b.size() / 164) << seed;
    for (const RwSavedPort& p : got.ports) {
      ASSERT_EQ(p.name[kRwPortNameChars - 1], 0) << seed;
      ASSERT_EQ(p.info.name[RW_NAME_CHARS - 1], 0) << seed;
    }
  }
}

}  // namespace
