// The binding to the engine library: which library it loads, which it
// refuses, how loads are counted, and the engine's codes as HRESULTs.
#include "softsynths/rewire/rwbinding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/unicode.h"
#include "support/test_env.h"

namespace {

// Drives the binding with library files under the build directory, one that opens normally and
// several fakes, then checks its plain helpers. The load state, the count and the library path sit
// behind free functions and outlast a test, so each RwBinding test sets a path before it opens or
// loads, and the fixture checks for a clean start and undoes what is left. The RwBindingCodes
// tests load nothing and need no fixture.
std::u16string RwBindingTest_Path(const std::string& relative) {
  return Plat_FromUtf8(tarn_test::BuildDir() + "/" + relative);
}

// Every test starts and ends with nothing loaded, in a scope of its own.
class RwBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time in different scopes.
    setenv("TARN_REWIRE_SCOPE", ("bi" + std::to_string(getpid())).c_str(), 1);
    ASSERT_FALSE(ReWireLib_IsLoaded());
  }
  void TearDown() override {
    // The mixer closes before the loop because closing gives back the load that opening took. The
    // loop then drains loads left by a test that stopped at a failed assertion.
    if (ReWireMixer_IsBound()) ReWireMixer_Close();
    while (ReWireLib_IsLoaded()) ReWireLib_Unload();
    ReWireLib_SetLibraryPath(nullptr);
  }
  // The outer record and the audio block inside it each start with their own size.
  static RwOpenBlock Block() { return RwOpenBlock{sizeof(RwOpenBlock), {sizeof(RwAudioBlock), 44100, 2048}}; }
};

TEST_F(RwBinding, OpenRefusesLibrariesItCannotUseAndLeavesNothingLoaded) {
  struct Case {
    const char* library;
    int32_t code;
  } cases[] = {
      // The configured library is the one loaded, the debug one included.
      {"tests/fixtures/rewirefakes/debug/ReWireDebug.dll", RW_MIXER_RUNNING},
      {"tests/fixtures/rewirefakes/v2/ReWire.dll", RW_BAD_LIBRARY},
      {"tests/fixtures/rewirefakes/noentry/ReWire.dll", RW_NO_ENTRY},
      {"tests/fixtures/rewirefakes/none/ReWire.dll", RW_BAD_LIBRARY},
  };
  RwOpenBlock block = Block();
  for (const Case& c : cases) {
    ReWireLib_SetLibraryPath(RwBindingTest_Path(c.library).c_str());
    // The second attempt shows that a refusal leaves nothing behind that would change the next
    // answer.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(ReWireMixer_Open(&block), c.code) << c.library << " attempt " << attempt;
      EXPECT_FALSE(ReWireLib_IsLoaded()) << c.library;
      EXPECT_FALSE(ReWireMixer_IsBound()) << c.library;
    }
  }
  // A bare name would be looked up somewhere; it is never loaded.
  ReWireLib_SetLibraryPath(u"ReWire.dll");
  EXPECT_EQ(ReWireMixer_Open(&block), RW_NOT_FOUND);
}

TEST_F(RwBinding, OpenWhileOpenGivesSixAndCloseUnloads) {
  ReWireLib_SetLibraryPath(RwBindingTest_Path("bin/ReWire.dll").c_str());
  RwOpenBlock block = Block();
  ASSERT_EQ(ReWireMixer_Open(&block), RW_OK);
  EXPECT_EQ(ReWireLib_LoadCount(), 1u);
  EXPECT_EQ(ReWireMixer_Open(&block), RW_ALREADY_OPEN);
  // The refused second open must not add a load, or the single close below would leave the library
  // in memory.
  EXPECT_EQ(ReWireLib_LoadCount(), 1u);
  uint8_t mayClose = 0;
  EXPECT_EQ(ReWireMixer_IsCloseOK(&mayClose), RW_OK);
  EXPECT_EQ(mayClose, 1);
  EXPECT_EQ(ReWireMixer_Close(), RW_OK);
  EXPECT_FALSE(ReWireLib_IsLoaded());
  // With the library gone, a mixer call reports a missing entry.
  EXPECT_EQ(ReWireMixer_Idle(), RW_NO_ENTRY);
}

TEST_F(RwBinding, TwoLoadsNeedTwoUnloads) {
  ReWireLib_SetLibraryPath(RwBindingTest_Path("bin/ReWire.dll").c_str());
  ASSERT_EQ(ReWireLib_Load(), RW_OK);
  ASSERT_EQ(ReWireLib_Load(), RW_OK);
  // Takes the count from 2 to 1, so entries can still be looked up.
  EXPECT_EQ(ReWireLib_Unload(), RW_OK);
  EXPECT_TRUE(ReWireLib_IsLoaded());
  EXPECT_NE(ReWireLib_GetProc("RWM2OpenImp"), nullptr);
  EXPECT_EQ(ReWireLib_Unload(), RW_OK);
  EXPECT_FALSE(ReWireLib_IsLoaded());
  // Zeroed first, so the 2 checked below must come from the call. The version is read from the
  // file by path while nothing is loaded.
  WORD v[4] = {};
  ASSERT_TRUE(ReWireLib_GetFileVersion(RwBindingTest_Path("tests/fixtures/rewirefakes/v2/ReWire.dll").c_str(), &v[0],
                                       &v[1], &v[2], &v[3]));
  EXPECT_EQ(v[0], 2);
}

// The uncounted pair takes a library of any version and frees it at once.
TEST_F(RwBinding, LoadAnySkipsTheVersionAndFreeIgnoresTheCount) {
  ReWireLib_SetLibraryPath(RwBindingTest_Path("tests/fixtures/rewirefakes/v2/ReWire.dll").c_str());
  ASSERT_EQ(ReWireLib_LoadAny(), RW_OK);
  EXPECT_TRUE(ReWireLib_IsLoaded());
  // An uncounted load shows as loaded while the count stays 0, so the count alone does not tell
  // whether a library is present.
  EXPECT_EQ(ReWireLib_LoadCount(), 0u);
  ReWireLib_Free();
  EXPECT_FALSE(ReWireLib_IsLoaded());
  ReWireLib_SetLibraryPath(RwBindingTest_Path("bin/ReWire.dll").c_str());
  ASSERT_EQ(ReWireLib_Load(), RW_OK);
  ASSERT_EQ(ReWireLib_Load(), RW_OK);
  // One call drops both counted loads and resets the count, where Unload would need two calls.
  ReWireLib_Free();
  EXPECT_FALSE(ReWireLib_IsLoaded());
  EXPECT_EQ(ReWireLib_LoadCount(), 0u);
  ReWireLib_SetLibraryPath(u"ReWire.dll");
  EXPECT_EQ(ReWireLib_LoadAny(), RW_NOT_FOUND);
}

TEST(RwBindingCodes, EngineCodesBecomeHResults) {
  struct Case {
    int32_t code;
    HRESULT hr;
  } cases[] = {
      {1, S_OK},           {114, S_FALSE},      {2, E_OUTOFMEMORY},  {8, E_OUTOFMEMORY},
      {4, static_cast<HRESULT>(0x80040964)},    {6, static_cast<HRESULT>(0x80040964)},
      {7, static_cast<HRESULT>(0x80040964)},    {5, E_FAIL},         {9, E_FAIL},
      {101, E_FAIL},       {105, E_FAIL},       {113, E_FAIL},       {202, E_FAIL},
      {0, E_UNEXPECTED},   {3, E_UNEXPECTED},   {100, E_UNEXPECTED}, {104, E_UNEXPECTED},
      {115, E_UNEXPECTED}, {201, E_UNEXPECTED}, {203, E_UNEXPECTED}, {-1, E_UNEXPECTED},
  };
  // The E_UNEXPECTED rows include direct neighbours of known codes, such as 104 beside 105 and 201
  // and 203 beside 202, so a mapping by broad ranges would fail here.
  for (const Case& c : cases) EXPECT_EQ(ReWireError_ToHResult(c.code), c.hr) << c.code;
}

TEST(RwBindingCodes, BitFieldsAndRecordSetUp) {
  uint32_t bits[8];
  // All ones, so that a cleared word stands out from an untouched one.
  std::memset(bits, 0xFF, sizeof bits);
  // 33 bits round up to two words, so bits 33 to 63 are cleared as well.
  KvBitmap_Clear(bits, 33);  // whole words: two
  EXPECT_EQ(bits[0], 0u);
  EXPECT_EQ(bits[1], 0u);
  EXPECT_EQ(bits[2], 0xFFFFFFFFu);
  // Bits 30 to 33 cross a word boundary: two land at the top of word 0 and two at the bottom of
  // word 1.
  KvBitmap_SetRange(bits, 30, 4);
  EXPECT_EQ(bits[0], 0xC0000000u);
  EXPECT_EQ(bits[1], 0x3u);
  // Bit 31 is the last of word 0; bit 32, the first of word 1, must stay set.
  KvBitmap_ClearBit(bits, 31);
  EXPECT_FALSE(KvBitmap_TestBit(bits, 31));
  EXPECT_TRUE(KvBitmap_TestBit(bits, 32));

  RwEvent events[4];
  // Filled with a non-zero pattern, so the zero type read from the last event proves that the
  // set-up reached the end of the array.
  std::memset(events, 0xAB, sizeof events);
  RwDriveInBlock in;
  ReWire_InitDriveIn(&in, events, 4);
  EXPECT_EQ(in.size, sizeof in);
  EXPECT_EQ(in.events.eventSize, 24u);
  EXPECT_EQ(in.events.capacity, 4u);
  EXPECT_EQ(events[3].type, 0);
  RwMidiEvent m;
  ReWire_InitMidiEvent(&m, 1, 9);
  EXPECT_EQ(m.type, RW_EVENT_MIDI);
  EXPECT_EQ(m.bus, 1);
  EXPECT_EQ(m.channel, 9);
}

}  // namespace
