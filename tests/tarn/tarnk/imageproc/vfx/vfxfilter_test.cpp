// Filter records and the filter stream byte for byte, the reader's refusals
// of malformed records, and keyframe evaluation: neighbours, curves, the
// time limit, the frame grid and the time-independent flag.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/memory.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imageproc/vfx/vfxfilter.h"
#include "tests/fixtures/vfxkit/vfxkit_params.h"
#include "tests/fixtures/vfxkit/vfxkit_shapes.h"

namespace {

// Checks how effect records are written, read back and evaluated over time, using two fake
// plug-ins registered as class objects and a third CLSID that stays unregistered. Records are
// initialised with a class, given keyframes through a helper, persisted to memory streams and
// inspected at byte offsets or loaded again into a list. The evaluation tests read the blended
// float from a stream or from the fake's public fields. Streams have to be rewound between writing
// and reading, which the stream helpers do.
constexpr CLSID kParams = {0x7E571001, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr CLSID kPlain = {0x7E571002, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr CLSID kMissing = {0x7E571003, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
// Times count 100-nanosecond units, so a frame at 25 fps lasts 400,000 of them.
constexpr int64_t kSecond = 10000000;

// Keeps the registration cookies so that TearDown can revoke the classes while COM is still
// initialised.
class VfxFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    Register(kParams, PlatCreateObject<vfxtest::FakeParams>);
    Register(kPlain, PlatCreateObject<vfxtest::FakeTransform<vfxtest::Shape::kFilter>>);
  }
  void TearDown() override {
    for (DWORD c : cookies_) CoRevokeClassObject(c);
    CoUninitialize();
  }
  // Makes creator reachable through CoCreateInstance under clsid for the length of one test.
  void Register(const CLSID& clsid, PlatClassFactory::Creator create) {
    auto* f = new PlatClassFactory(create);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(clsid, f, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    // COM holds its own reference after registration, so the one from new is given up here;
    // revoking the class then frees the factory.
    f->Release();
    cookies_.push_back(cookie);
  }
  // TRUE lets the stream free its memory block on the last release.
  static PlatComPtr<IStream> NewStream() {
    PlatComPtr<IStream> s;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
    return s;
  }
  // Returns the whole content, whatever the current position, and leaves the stream at its start
  // so that the same stream can be loaded afterwards.
  static std::vector<BYTE> Bytes(IStream* s) {
    STATSTG stat{};
    s->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> out(size_t(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    if (!out.empty()) s->Read(out.data(), ULONG(out.size()), &got);
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    return out;
  }
  // The counterpart of Bytes: a stream holding these bytes, positioned at 0 ready for a reader.
  static PlatComPtr<IStream> StreamOf(const std::vector<BYTE>& bytes) {
    PlatComPtr<IStream> s = NewStream();
    ULONG n = 0;
    if (!bytes.empty()) s->Write(bytes.data(), ULONG(bytes.size()), &n);
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    return s;
  }
  // An unchecked cast, valid only for records initialised with kParams; a kPlain record holds a
  // different class.
  static vfxtest::FakeParams* Fake(tKVVIDEOFILTERCACHE& r) { return static_cast<vfxtest::FakeParams*>(r.transform); }
  // Inserts a keyframe whose data is the four bytes FakeParams saves. The final FALSE adds it next
  // to keyframes at the same time instead of replacing one.
  static void Key(tKVVIDEOFILTERCACHE& r, int64_t time, DWORD curve, float value, DWORD flags = 0) {
    LONG index = -1;
    ASSERT_EQ(KvVideoKeyframe_Insert(&r, time, curve, flags, nullptr, &value, sizeof value, &index, FALSE), S_OK);
  }
  std::vector<DWORD> cookies_;
};

// Reads a little-endian DWORD, so the bytes 34 00 00 00 in hex give 52. The caller must make sure
// that four bytes exist from at onwards.
DWORD U32(const std::vector<BYTE>& b, size_t at) {
  return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

// Checks the layout first for a bare record and then for one with state and keyframes, loads the
// second again and finishes with cookies and removal from the list.
TEST_F(VfxFilter, StreamsByteForByteAndBack) {
  tKVVIDEOFILTERCACHE plain{};
  ASSERT_EQ(KvVideoFilterCache_Init(&plain, &kPlain, 2, nullptr, 0, 0), S_OK);
  EXPECT_EQ(plain.mode, 1u);  // 0 is kept as 1
  auto s = NewStream();
  ASSERT_EQ(plain.Persist(s.get(), 0), S_OK);
  const auto bytes = Bytes(s.get());
  // A plug-in without state or keyframes is written as the 52-byte header alone: its length at 0,
  // the CLSID from 4, the state size at 20, the keyframe count at 24 and the kind at 40.
  ASSERT_EQ(bytes.size(), 52u);
  EXPECT_EQ(U32(bytes, 0), 52u);
  EXPECT_EQ(U32(bytes, 4), kPlain.Data1);
  EXPECT_EQ(U32(bytes, 20), 0u);
  EXPECT_EQ(U32(bytes, 24), 0u);
  EXPECT_EQ(U32(bytes, 40), 2u);
  KvVideoFilterCache_UnInit(&plain);

  // State, keyframes with transient flags, reserved word and current time.
  tKVVIDEOFILTERCACHE r{};
  ASSERT_EQ(KvVideoFilterCache_Init(&r, &kParams, 2, nullptr, 0x1, 3), S_OK);
  EXPECT_EQ(r.flags, 0x7u);  // no information record: 0x2 and 0x4 added
  Fake(r)->value = 0.75f;
  Key(r, 0, 4, 0.0f, 0x6 | 0x100);
  Key(r, 10 * kSecond, 0, 1.0f);
  auto* items = static_cast<tKVVIDEOKEYFRAME*>(r.keyframes->items);
  // Set directly in the array, because the insert call takes no such argument.
  items[0].reservedWord = 0xABCD;
  r.reservedWord = 99;
  r.currentTime = 1234;
  auto full = NewStream();
  ASSERT_EQ(r.Persist(full.get(), 0), S_OK);
  const auto written = Bytes(full.get());
  // The header, four bytes of state, then two keyframes of a 28-byte header and a four-byte float:
  // 52 + 4 + 64 = 120. The first keyframe thus starts at 56.
  ASSERT_EQ(written.size(), 52u + 4 + 2 * (28 + 4));
  EXPECT_EQ(U32(written, 20), 4u);
  EXPECT_EQ(U32(written, 24), 2u);
  EXPECT_EQ(U32(written, 28), 99u);
  EXPECT_EQ(U32(written, 56 + 20), 0x100u);  // flags 2 and 4 dropped
  EXPECT_EQ(U32(written, 56 + 16), 0xABCDu);
  KvVideoFilterCache_UnInit(&r);

  tKVLIST* list = nullptr;
  CLSID read{};
  // Bytes has rewound the stream, so this reads the record from its start. A null list is replaced
  // by a new one.
  ASSERT_EQ(tKVVIDEOFILTERCACHE::Create(full.get(), 0, &list, nullptr, 0, &read), S_OK);
  EXPECT_EQ(read, kParams);
  ASSERT_EQ(list->count, 1);
  tKVVIDEOFILTERCACHE* back = static_cast<tKVVIDEOFILTERCACHE**>(list->items)[0];
  EXPECT_EQ(back->cookie, 17);
  EXPECT_EQ(back->mode, 3u);
  // The mode survives the round trip, but the record's reserved word comes back as 0 although 99
  // was written, and so does the current time. The keyframe's reserved word is kept.
  EXPECT_EQ(back->reservedWord, 0u);
  EXPECT_EQ(back->currentTime, 0);
  EXPECT_EQ(Fake(*back)->value, 0.75f);
  ASSERT_EQ(back->keyframes->count, 2);
  const auto* keys = static_cast<tKVVIDEOKEYFRAME*>(back->keyframes->items);
  EXPECT_EQ(keys[0].flags, 0x100u);
  EXPECT_EQ(keys[0].reservedWord, 0xABCDu);
  EXPECT_EQ(keys[0].curve, 4u);
  EXPECT_EQ(keys[1].time, 10 * kSecond);
  // Cookies: one more than the largest, at least 17.
  back->cookie = 40;
  EXPECT_EQ(KvVideoFilterCache_CreateNewCookie(list), 41);
  EXPECT_EQ(KvVideoFilterCache_CreateNewCookie(nullptr), 17);
  // A class that is not in the list gives S_FALSE and removes nothing.
  EXPECT_EQ(KvVideoPlugin_DestroyCacheElem(list, &kPlain), S_FALSE);
  // Destroys the record that back points to, so back must not be used after this.
  EXPECT_EQ(KvVideoPlugin_DestroyCacheElem(list, &kParams), S_OK);
  EXPECT_EQ(list->count, 0);
  KvVideoPlugin_DestroyCacheList(list);
}

// Loads a stream of two records, the first naming an unregistered class, without a translation
// table, with a chain and with a cycle.
TEST_F(VfxFilter, AnUninstalledPluginIsSkippedAndTranslationsChain) {
  tKVVIDEOFILTERCACHE r{};
  ASSERT_EQ(KvVideoFilterCache_Init(&r, &kParams, 2, nullptr, 0, 0), S_OK);
  Key(r, 0, 0, 0.5f);
  auto first = NewStream();
  ASSERT_EQ(r.Persist(first.get(), 0), S_OK);
  KvVideoFilterCache_UnInit(&r);
  auto bytes = Bytes(first.get());
  // The first filter names a class nobody installed; the second is plain.
  std::vector<BYTE> two = bytes;
  // The CLSID starts at offset 4, and these two differ only in Data1, so four bytes are enough to
  // turn kParams into kMissing.
  std::memcpy(two.data() + 4, &kMissing.Data1, 4);
  tKVVIDEOFILTERCACHE plain{};
  ASSERT_EQ(KvVideoFilterCache_Init(&plain, &kPlain, 2, nullptr, 0, 0), S_OK);
  auto second = NewStream();
  plain.Persist(second.get(), 0);
  KvVideoFilterCache_UnInit(&plain);
  const auto plainBytes = Bytes(second.get());
  two.insert(two.end(), plainBytes.begin(), plainBytes.end());

  auto s = StreamOf(two);
  tKVLIST* list = nullptr;
  CLSID read{};
  // The failing call still consumes its whole record and reports its class, so the next call on
  // the same stream finds the plain one.
  EXPECT_EQ(tKVVIDEOFILTERCACHE::Create(s.get(), 0, &list, nullptr, 0, &read), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(read, kMissing);
  ASSERT_EQ(tKVVIDEOFILTERCACHE::Create(s.get(), 0, &list, nullptr, 0, &read), S_OK);
  EXPECT_EQ(read, kPlain);
  EXPECT_EQ(list->count, 1);

  // Missing -> Params through a chain; a cycle ends after its scans.
  const tKVGUIDTRANSLATIONTABLE chain[] = {{kMissing, kPlain}, {kPlain, kParams}};
  auto again = StreamOf(two);
  // The list is passed in again and grows to two entries. kMissing becomes kPlain and then
  // kParams, so the first record now loads.
  ASSERT_EQ(tKVVIDEOFILTERCACHE::Create(again.get(), 0, &list, chain, 2, &read), S_OK);
  EXPECT_EQ(read, kParams);
  const tKVGUIDTRANSLATIONTABLE cycle[] = {{kMissing, kPlain}, {kPlain, kMissing}};
  auto looped = StreamOf(two);
  EXPECT_EQ(tKVVIDEOFILTERCACHE::Create(looped.get(), 0, &list, cycle, 2, &read), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(read, kMissing);  // 100 scans: an even number of swaps
  // One entry from the plain record and one from the chain; the failed load added nothing.
  EXPECT_EQ(list->count, 2);
  KvVideoPlugin_DestroyCacheList(list);
}

// Damages a copy of one good record in a single place per case and expects the same read error
// each time, with no entry left in the list.
TEST_F(VfxFilter, MalformedRecordsAreRefusedBeforeAllocating) {
  tKVVIDEOFILTERCACHE r{};
  ASSERT_EQ(KvVideoFilterCache_Init(&r, &kParams, 2, nullptr, 0, 0), S_OK);
  Key(r, 0, 0, 0.5f);
  auto good = NewStream();
  ASSERT_EQ(r.Persist(good.get(), 0), S_OK);
  KvVideoFilterCache_UnInit(&r);
  const auto bytes = Bytes(good.get());
  // Writes value over the four bytes at offset at, then shortens the copy to cut bytes.
  struct Case {
    const char* what;
    size_t at;
    DWORD value;
    size_t cut;  // keep this many bytes (0: all)
  };
  // The good record has 88 bytes: the header to 52, the state to 56, a keyframe header to 84 and
  // its float. Lengths 53 and 29 are one above the known header sizes. The two cut cases write the
  // 52 that is already there, so only the shortening counts; 70 falls inside the keyframe header.
  const Case cases[] = {
      {"header length 3", 0, 3, 0},
      {"header length 53", 0, 53, 0},
      {"state beyond the stream", 20, 0x7FFFFFFF, 0},
      {"keyframe header length 29", 56, 29, 0},
      {"keyframe header length 2", 56, 2, 0},
      {"keyframe data beyond the stream", 56 + 24, 0xFFFFFFF0, 0},
      {"cut inside the header", 0, 52, 30},
      {"cut inside the keyframe", 0, 52, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> bad = bytes;
    std::memcpy(bad.data() + c.at, &c.value, 4);
    if (c.cut) bad.resize(c.cut);
    auto s = StreamOf(bad);
    tKVLIST* list = nullptr;
    EXPECT_EQ(tKVVIDEOFILTERCACHE::Create(s.get(), 0, &list, nullptr, 0, nullptr), KVERR_FILEREAD);
    EXPECT_TRUE(!list || list->count == 0);
    KvVideoPlugin_DestroyCacheList(list);
  }
}

// Starts without keyframes, goes on to one and then two, and changes the first one's curve in
// place to compare the results at known times.
TEST_F(VfxFilter, KeyframeEvaluation) {
  tKVVIDEOFILTERCACHE r{};
  ASSERT_EQ(KvVideoFilterCache_Init(&r, &kParams, 2, nullptr, 0, 0), S_OK);
  // Evaluates into a fresh stream and rewinds it; without the rewind ReadFloat would start past
  // the data and return -1.
  auto value = [&](int64_t time, int64_t limit) {
    auto s = NewStream();
    EXPECT_EQ(KvVideoKeyframe_GetValueAt(&r, s.get(), time, limit), S_OK);
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    return vfxtest::ReadFloat(s.get());
  };
  // No keyframes: the plug-in's own parameters; one keyframe: it everywhere.
  EXPECT_EQ(value(0, KVVFX_NO_LIMIT), 0.25f);
  Key(r, 2 * kSecond, 0, 0.5f);
  // Before, at and after the keyframe.
  for (int64_t t : {int64_t(0), 2 * kSecond, 9 * kSecond}) EXPECT_EQ(value(t, KVVFX_NO_LIMIT), 0.5f);
  KvVideoKeyframe_DestroyList(r.keyframes);
  // Cleared so that the next insertion starts a new list instead of using the destroyed one.
  r.keyframes = nullptr;

  Key(r, 0, 4, 0.0f);
  Key(r, 10 * kSecond, 0, 1.0f);
  // 2.5 s of 10 s is x = 0.25, and curve 4 turns it into 3x^2 - 2x^3 = 0.1875 - 0.03125 = 0.15625.
  // With values 0 and 1 the result equals the progress.
  EXPECT_NEAR(value(kSecond * 5 / 2, KVVFX_NO_LIMIT), 0.15625f, 1e-6f);
  EXPECT_DOUBLE_EQ(Fake(r)->lastProgress, 0.15625);
  static_cast<tKVVIDEOKEYFRAME*>(r.keyframes->items)[0].curve = 0;
  // Curve 0 is linear. The limit of 5 s takes the place of the second keyframe's 10 s, so 4 s
  // gives 4 / 5 = 0.8; without a limit it is 4 / 10.
  EXPECT_NEAR(value(4 * kSecond, 5 * kSecond), 0.8f, 1e-6f);
  EXPECT_NEAR(value(4 * kSecond, KVVFX_NO_LIMIT), 0.4f, 1e-6f);
  static_cast<tKVVIDEOKEYFRAME*>(r.keyframes->items)[0].curve = 1;  // hold
  EXPECT_EQ(value(9 * kSecond, KVVFX_NO_LIMIT), 0.0f);
  // The plug-in is still asked to interpolate under the hold curve, but with progress 0.
  EXPECT_EQ(Fake(r)->lastProgress, 0.0);
  EXPECT_EQ(value(10 * kSecond, KVVFX_NO_LIMIT), 1.0f);

  // Rendering hands both states and the progress to the plug-in.
  EXPECT_EQ(KvVideoKeyframe_ApplyAt(r.params, &r, 7 * kSecond, 2 * kSecond, KVVFX_NO_LIMIT), S_OK);
  EXPECT_TRUE(Fake(r)->automation);
  // The plug-in receives the untouched keyframe values, not a blend; the progress arrives
  // separately.
  EXPECT_EQ(Fake(r)->stateA, 0.0f);
  EXPECT_EQ(Fake(r)->stateB, 1.0f);
  EXPECT_EQ(Fake(r)->automationProgress, 0.0);  // hold curve
  // A time before the first keyframe, where progress is 1 even though the curve is hold.
  EXPECT_EQ(KvVideoKeyframe_ApplyAt(r.params, &r, -kSecond, 0, KVVFX_NO_LIMIT), S_OK);
  EXPECT_EQ(Fake(r)->automationProgress, 1.0);

  // Time-independent parameters load time 0 whatever is asked.
  r.flags |= KVVFX_FLAG_TIMELESS;
  // At 10 s the value would be 1.0, so the 0.0 below shows that time 0 was loaded.
  EXPECT_EQ(KvVideoKeyframe_SetTransformParam(&r, 10 * kSecond, KVVFX_NO_LIMIT), S_OK);
  EXPECT_EQ(r.currentTime, 0);
  EXPECT_EQ(Fake(r)->value, 0.0f);
  KvVideoFilterCache_UnInit(&r);
}

// Covers the order of keyframes at equal times, how a curve type is inherited and replaced, and
// how times snap to frames.
TEST_F(VfxFilter, InsertionOrderTypesAndTheFrameGrid) {
  tKVVIDEOFILTERCACHE r{};
  ASSERT_EQ(KvVideoFilterCache_Init(&r, &kParams, 2, nullptr, 0, 0), S_OK);
  // Takes no record, so the setting is shared; it is set here to make the first inherited type
  // predictable.
  KvVideoKeyframe_SetDefaultKeyframeType(0);
  Key(r, kSecond, KVVFX_CURVE_INHERIT, 1.0f);
  Key(r, kSecond, 3, 2.0f);
  LONG index = -1;
  const float three = 3.0f;
  ASSERT_EQ(KvVideoKeyframe_Insert(&r, kSecond, KVVFX_CURVE_INHERIT, 0, nullptr, &three, 4, &index, FALSE), S_OK);
  EXPECT_EQ(index, 2);  // after both at the same time
  auto* k = static_cast<tKVVIDEOKEYFRAME*>(r.keyframes->items);
  EXPECT_EQ(k[0].curve, 0u);  // the first took the default type
  EXPECT_EQ(k[2].curve, 3u);  // inherited from the one before it
  // TRUE replaces instead of adding, so the count stays at 3.
  ASSERT_EQ(KvVideoKeyframe_Insert(&r, kSecond, 5, 0, nullptr, &three, 4, &index, TRUE), S_OK);
  // Fetched again, since a pointer into the array should not be relied on across an insertion.
  k = static_cast<tKVVIDEOKEYFRAME*>(r.keyframes->items);
  ASSERT_EQ(r.keyframes->count, 3);
  // The keyframe found at the time, the last of the equal ones, gave way.
  float values[3] = {};
  for (int i = 0; i < 3; ++i) std::memcpy(&values[i], k[i].data, 4);
  EXPECT_EQ(values[0], 1.0f);
  EXPECT_EQ(values[1], 2.0f);
  EXPECT_EQ(k[2].curve, 5u);
  LONG before = 0, after = 0;
  // Time 0 lies before all three keyframes, so there is no earlier neighbour, shown as -1, and the
  // later one is index 0.
  KvVideoKeyframe_FindNeighbors(&r, &before, &after, 0);
  EXPECT_EQ(before, -1);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(KvVideoKeyframe_InsertSmart(&r, kSecond, KVVFX_NO_LIMIT), -1);  // one is there
  KvVideoFilterCache_UnInit(&r);

  // The 25-fps grid: 5,200,001 sits on frame 13, 5,000,000 on frame 12.
  ASSERT_EQ(KvVideoFilterCache_Init(&r, &kParams, 2, nullptr, 0, 0), S_OK);
  // 5,000,000 / 400,000 is 12.5, which falls on frame 12 at 4,800,000. The next keyframe falls on
  // frame 13 at 5,200,000.
  Key(r, 5000000, 0, 0.0f);
  Key(r, 5200001, 0, 1.0f);
  BYTE *a = nullptr, *b = nullptr;
  DWORD la = 0, lb = 0;
  double progress = -1;
  ASSERT_EQ(KvVideoPlugin_GetAutomationParamsAt(&a, &la, &b, &lb, &progress, &r, 5100000, 0, KVVFX_NO_LIMIT, 25.0),
            S_OK);
  // Measured from the snapped positions: 300,000 / 400,000 = 0.75. The unsnapped times would give
  // about 0.5.
  EXPECT_NEAR(progress, (5100000.0 - 4800000.0) / 400000.0, 1e-12);
  ASSERT_EQ(la, 4u);
  float fa = -1, fb = -1;
  std::memcpy(&fa, a, 4);
  std::memcpy(&fb, b, 4);
  EXPECT_EQ(fa, 0.0f);
  EXPECT_EQ(fb, 1.0f);
  // The caller owns both buffers. They are locked global memory, so the handle is looked up from
  // the pointer, unlocked and freed.
  for (BYTE* p : {a, b}) {
    HGLOBAL h = GlobalHandle(p);
    GlobalUnlock(h);
    GlobalFree(h);
  }
  // One unit before the second keyframe's own time but exactly on its frame, so that keyframe
  // already counts as reached and supplies the first state.
  ASSERT_EQ(KvVideoPlugin_GetAutomationParamsAt(&a, &la, &b, &lb, &progress, &r, 5200000, 0, KVVFX_NO_LIMIT, 25.0),
            S_OK);
  EXPECT_EQ(progress, 0.0);
  std::memcpy(&fa, a, 4);
  EXPECT_EQ(fa, 1.0f);
  // The second call returned new buffers, which need freeing as well.
  for (BYTE* p : {a, b}) {
    HGLOBAL h = GlobalHandle(p);
    GlobalUnlock(h);
    GlobalFree(h);
  }
  KvVideoFilterCache_UnInit(&r);
}

}  // namespace
