// The effect entry blob: its bytes, both forms read back, the project file's
// frame, and readers that never run past a damaged blob.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/com/stream.h"
#include "platform/memory.h"
#include "tests/tarn/tracks/fxfake.h"
#include "tests/tarn/tracks/track_fixture.h"
#include "tracks/trackfx.h"

namespace {

// Checks how an effect entry is turned into bytes and back: the exact layout, loading of the
// current and the older form, the frame used in a project stream, and damaged input. The fixture
// registers two fake classes and prepares a plug-in list node for the second, but a test has to
// install that list itself. With the list in place class 2 is held as a track plug-in, while class
// 1 is held through the entry's filter pointer. Entry builds an effect with known state, Save
// copies its blob into a vector, and the tests compare, alter or reload those bytes.
CLSID FxBlobClass(DWORD n) { return CLSID{0x6F3B0000u + n, 0x33, 0x44, {8, 7, 6, 5, 4, 3, 2, 1}}; }

// Reads a little-endian word without a bounds check, so the caller must know that four bytes
// follow. The top byte is widened to DWORD first, because shifting a promoted int by 24 could run
// into its sign bit.
DWORD FxBlobU32(const std::vector<BYTE>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}
void FxBlobPut32(std::vector<BYTE>& b, DWORD v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void FxBlobPutGuid(std::vector<BYTE>& b, const CLSID& g) {
  FxBlobPut32(b, g.Data1);
  // Data2 goes in the low half and Data3 in the high half, so the bytes come out in the order the
  // structure has in little-endian memory.
  FxBlobPut32(b, static_cast<DWORD>(g.Data2) | (static_cast<DWORD>(g.Data3) << 16));
  b.insert(b.end(), g.Data4, g.Data4 + 8);
}

class TrackFxBlob : public tarn_test::TimelineTest {
 protected:
  void SetUp() override {
    // The base comes first, since MakeTrack below needs the project it creates.
    TimelineTest::SetUp();
    for (DWORD n = 1; n <= 2; ++n) fxfake::Register(FxBlobClass(n));
    node.kind = 4;
    node.flags = KVPLUGIN_TRACK;
    node.clsid = FxBlobClass(2);
    std::memcpy(node.name, u"Fake Echo", sizeof(u"Fake Echo"));
    track = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);
  }
  void TearDown() override {
    // The list node is a member of this fixture, so the global pointer is cleared before the node
    // goes away. The fakes are reset last, after the project and the effects it holds are
    // destroyed.
    TrackFx_SetPlugInList(nullptr);
    TimelineTest::TearDown();
    fxfake::ResetAll();
  }
  std::vector<BYTE> Save(tKVFXENTRY* entry) {
    HGLOBAL blob = nullptr;
    DWORD size = 0;
    EXPECT_EQ(FxEntry_SaveToBlob(entry, &blob, &size), S_OK);
    if (!blob) return {};
    const BYTE* b = static_cast<const BYTE*>(GlobalLock(blob));
    // Uses the reported size, as a global block can be larger than what was asked for. The block
    // belongs to the caller and is freed here once copied.
    std::vector<BYTE> bytes(b, b + size);
    GlobalUnlock(blob);
    GlobalFree(blob);
    return bytes;
  }
  // An entry with gain 0.25 and tag 77 in its state.
  tKVFXENTRY* Entry(DWORD n) {
    EXPECT_EQ(Track_AddFxByClsid(project, track, FxBlobClass(n)), S_OK);
    // New effects are appended, so the one just added is the last. The track keeps the entry, and
    // callers must not free it.
    tKVFXENTRY* e = Track_GetFxEntry(track, Track_GetFxCount(track) - 1);
    IUnknown* object = e->plugIn ? static_cast<IUnknown*>(e->plugIn) : e->filter;
    fxfake::Plugin* p = e->plugIn ? static_cast<fxfake::Plugin*>(e->plugIn) : fxfake::AsPlugin(object);
    p->SetGain(0.25f);
    p->tag = 77;
    return e;
  }
  static fxfake::Plugin* Object(const tKVFXENTRY* e) {
    return e->plugIn ? static_cast<fxfake::Plugin*>(e->plugIn) : fxfake::AsPlugin(e->filter);
  }
  tKVPLUGIN_LIST_NODE node{};
  tKVTRACK* track = nullptr;
};

TEST_F(TrackFxBlob, CurrentFormBytes) {
  tKVFXENTRY* e = Entry(1);
  e->flags = KVFXF_BYPASSED | KVFXF_TRANSIENT;
  const std::vector<BYTE> b = Save(e);
  // No plug-in list is installed in this test, so the saved name is this placeholder. Its 14
  // characters make the blob 8 + 4 + 16 + 4 + 30 + 4 + 8 = 74 bytes, and the size word at 4 holds
  // 66.
  const std::u16string name = u"(Unregistered)";
  ASSERT_EQ(b.size(), 8 + 4 + 16 + 4 + (name.size() + 1) * 2 + 4 + 8);
  EXPECT_EQ(FxBlobU32(b, 0), 0u);
  EXPECT_EQ(FxBlobU32(b, 4), b.size() - 8);
  EXPECT_EQ(FxBlobU32(b, 8), KVFXF_BYPASSED);  // the transient bit is never saved
  EXPECT_EQ(FxBlobU32(b, 12), FxBlobClass(1).Data1);
  // The count leaves out the terminator, although the terminator is stored; a reader has to skip
  // count + 1 characters to reach the state, here from 32 to 62.
  EXPECT_EQ(FxBlobU32(b, 28), name.size());
  for (size_t i = 0; i <= name.size(); ++i)
    EXPECT_EQ(b[32 + 2 * i] | (b[33 + 2 * i] << 8), i < name.size() ? name[i] : 0) << i;
  const size_t state = 32 + (name.size() + 1) * 2;
  // What the plug-in wrote, not its GetSizeMax estimate.
  EXPECT_EQ(FxBlobU32(b, state), 8u);
  float gain = 0;
  std::memcpy(&gain, &b[state + 4], 4);
  EXPECT_EQ(gain, 0.25f);
  EXPECT_EQ(FxBlobU32(b, state + 8), 77u);
}

TEST_F(TrackFxBlob, BothFormsLoadBack) {
  TrackFx_SetPlugInList(&node);
  tKVFXENTRY* source = Entry(2);
  source->flags = KVFXF_BYPASSED;
  const std::vector<BYTE> current = Save(source);
  EXPECT_EQ(FxBlobU32(current, 28), 9u);  // "Fake Echo" from the plug-in list

  std::vector<BYTE> older;
  const std::u16string oldName = u"Old Echo";
  FxBlobPut32(older, 0);  // patched below
  // The transient bit is put in on purpose: loading must drop it, and the flags check below
  // expects only the bypass bit.
  FxBlobPut32(older, KVFXF_BYPASSED | KVFXF_TRANSIENT);
  FxBlobPutGuid(older, FxBlobClass(2));
  // The older form stores the name in a field of fixed width, filled up with zeros, instead of a
  // count and a string.
  for (size_t i = 0; i < KVFXBLOB_OLDNAMECHARS; ++i) {
    const WCHAR c = i < oldName.size() ? oldName[i] : 0;
    older.push_back(static_cast<BYTE>(c));
    older.push_back(static_cast<BYTE>(c >> 8));
  }
  FxBlobPut32(older, 0);
  const float gain = 0.125f;
  older.insert(older.end(), reinterpret_cast<const BYTE*>(&gain), reinterpret_cast<const BYTE*>(&gain) + 4);
  FxBlobPut32(older, 5);
  // The older form starts with its size, not counting this word itself, where the current form has
  // 0.
  const DWORD count = static_cast<DWORD>(older.size() - 4);
  std::memcpy(older.data(), &count, 4);

  const struct {
    const char* what;
    const std::vector<BYTE>* blob;
    const char16_t* name;
    float gain;
    DWORD tag;
  } cases[] = {{"current", &current, u"Fake Echo", 0.25f, 77}, {"older", &older, u"Old Echo", 0.125f, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tKVFXENTRY* e = FxEntry_New();
    WCHAR name[5] = {};
    EXPECT_EQ(FxEntry_Load(e, c.blob->data(), name, 5, static_cast<DWORD>(c.blob->size()), FALSE), S_OK);
    EXPECT_EQ(std::u16string(name), std::u16string(c.name).substr(0, 4));  // cut to the buffer
    EXPECT_EQ(e->flags, KVFXF_BYPASSED);
    EXPECT_TRUE(e->clsid == FxBlobClass(2));
    ASSERT_NE(e->plugIn, nullptr);
    EXPECT_EQ(Object(e)->Gain(), c.gain);
    EXPECT_EQ(Object(e)->tag, c.tag);
    FxEntry_Free(e);
  }
  // The older form holds only track plug-ins.
  TrackFx_SetPlugInList(nullptr);
  tKVFXENTRY* e = FxEntry_New();
  // The class is still registered and the bytes are the ones that loaded above, so the missing
  // plug-in list alone causes this failure.
  EXPECT_EQ(FxEntry_Load(e, older.data(), nullptr, 0, static_cast<DWORD>(older.size()), FALSE), E_NOINTERFACE);
  FxEntry_Free(e);
}

TEST_F(TrackFxBlob, ReuseLoadsIntoTheHeldObject) {
  tKVFXENTRY* e = Entry(1);
  const std::vector<BYTE> saved = Save(e);
  fxfake::Plugin* held = Object(e);
  held->SetGain(1.0f);
  // With TRUE the state goes into the object the entry already holds: the pointer stays the same
  // and the gain returns from 1.0 to the saved 0.25.
  EXPECT_EQ(FxEntry_Load(e, saved.data(), nullptr, 0, static_cast<DWORD>(saved.size()), TRUE), S_OK);
  EXPECT_EQ(Object(e), held);
  EXPECT_EQ(held->Gain(), 0.25f);
}

TEST_F(TrackFxBlob, ProjectFrameAndItsErrors) {
  tKVFXENTRY* source = Entry(1);
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(FxEntry_Persist(source, s), S_OK);
  HGLOBAL memory = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(s, &memory), S_OK);
  STATSTG st{};
  // Flag 1 asks for no name, so there is no string to free. The stream's size is needed because
  // the memory block behind it may be larger.
  s->Stat(&st, 1);
  const BYTE* raw = static_cast<const BYTE*>(GlobalLock(memory));
  const std::vector<BYTE> framed(raw, raw + st.cbSize.QuadPart);
  GlobalUnlock(memory);
  // The stream owns its memory and frees it with the last release, so the bytes are copied out
  // before this.
  s->Release();
  EXPECT_EQ(FxBlobU32(framed, 0), KVFXBLOB_FRAMEWORD);
  EXPECT_EQ(FxBlobU32(framed, 4), framed.size() - 8);

  auto read = [](std::vector<BYTE> bytes, tKVFXENTRY* e) {
    IStream* in = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &in), S_OK);
    if (!bytes.empty()) in->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    LARGE_INTEGER zero{};
    // Writing leaves the position at the end, and without going back the reader would find
    // nothing.
    in->Seek(zero, STREAM_SEEK_SET, nullptr);
    const HRESULT hr = FxEntry_CreateFromStream(in, e, nullptr, 0);
    in->Release();
    return hr;
  };
  std::vector<BYTE> longer = framed;
  longer[4] += 1;  // the blob size runs past the stream
  std::vector<BYTE> badClass = framed;
  // Skips the 8 bytes of the frame and the 12 bytes before the class id inside the blob.
  badClass[8 + 12] ^= 0xFF;  // a class nobody serves
  std::vector<BYTE> damaged = framed;
  // The frame still matches the stream, so the read succeeds and the fault only shows while the
  // entry loads. That is why the expected code differs from the short blob's.
  damaged[8 + 4] += 1;  // the blob's own size runs past the blob
  const struct {
    const char* what;
    std::vector<BYTE> bytes;
    HRESULT expected;
    bool failLoad;
  } cases[] = {{"whole", framed, S_OK, false},
               {"short header", std::vector<BYTE>(framed.begin(), framed.begin() + 6), KVERR_FILEREAD, false},
               {"short blob", longer, KVERR_FILEREAD, false},
               {"unknown class", badClass, KVERR_PLUGINSNOTINSTALLED, false},
               {"damaged blob", damaged, KVERR_PLUGINSNOTINSTALLED, false},
               {"state refused", framed, KVS_PRESETSNOTLOADED, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set in every round, because the registration outlives a case and would carry the refusal
    // over to the next one.
    fxfake::Register(FxBlobClass(1)).failLoad = c.failLoad;
    tKVFXENTRY* e = FxEntry_New();
    EXPECT_EQ(read(c.bytes, e), c.expected);
    if (SUCCEEDED(c.expected)) {
      EXPECT_NE(e->filter, nullptr);  // kept even when its state was refused
    }
    FxEntry_Free(e);
  }
}

// Mutated and cut blobs of both forms: every load ends inside the blob (the
// sanitizers watch) with a result a reader knows.
TEST_F(TrackFxBlob, SeededMutationsNeverReadPastTheBlob) {
  TrackFx_SetPlugInList(&node);
  const std::vector<BYTE> current = Save(Entry(2));
  std::vector<BYTE> older;
  FxBlobPut32(older, 4 + 16 + KVFXBLOB_OLDNAMECHARS * 2 + 4 + 8);
  FxBlobPut32(older, 0);
  FxBlobPutGuid(older, FxBlobClass(2));
  // Fills the name field, the word after it and the state with 0x41, so the name has no terminator
  // and a reader must stop at the width of the field.
  older.resize(older.size() + KVFXBLOB_OLDNAMECHARS * 2 + 4 + 8, 0x41);
  // The fixed seed repeats the same mutations on each run, so a failure can be reproduced.
  std::mt19937 random(35);
  const std::vector<BYTE>* seeds[] = {&current, &older};
  for (const std::vector<BYTE>* seed : seeds) {
    for (int round = 0; round < 1500; ++round) {
      std::vector<BYTE> b = *seed;
      const int edits = 1 + static_cast<int>(random() % 4);
      for (int k = 0; k < edits; ++k) {
        const size_t at = random() % b.size();
        switch (random() % 3) {
          case 0: b[at] = static_cast<BYTE>(random()); break;
          // Rounding down to a multiple of 4 hits the low byte of a word. The name count 9 at
          // offset 28, for example, becomes 240 to 255, far beyond the blob.
          case 1: b[at & ~size_t{3}] = static_cast<BYTE>(0xF0 | (random() & 0xF)); break;  // large lengths
          default: b.resize(at); break;
        }
        // A cut at 0 leaves nothing to edit, and the next round would take a remainder by zero.
        if (b.empty()) break;
      }
      // Held in a block of its own size so a read past it is caught.
      std::unique_ptr<BYTE[]> exact(new BYTE[b.size()]);
      if (!b.empty()) std::memcpy(exact.get(), b.data(), b.size());
      tKVFXENTRY* e = FxEntry_New();
      WCHAR name[16];
      const HRESULT hr = FxEntry_Load(e, exact.get(), name, 16, static_cast<DWORD>(b.size()), FALSE);
      // Any failure code is accepted, since a mutation may break any part; what this rejects is a
      // success code other than the two named.
      EXPECT_TRUE(hr == S_OK || hr == KVS_PRESETSNOTLOADED || hr == KVERR_FILEREAD || FAILED(hr)) << hr;
      FxEntry_Free(e);
    }
  }
}

}  // namespace
