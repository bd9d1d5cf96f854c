// Bus-state records: their bytes, reading with the version and count
// checks, capture from a live bus and application back onto the mixer,
// soft synths that no longer load, and envelopes following their plug-ins.
#include "playback/mixerstate.h"

#include <bit>
#include <random>

#include "project/payload_io.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/engine/midiinport.h"
#include "tests/tarn/playback/busmodel_fixture.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"
#include "tracks/envelope.h"

namespace {

using busfix::BusModelTest;
using busfix::FakeBus;
using busfix::FakeMixer;

// The record's layout spelled out field by field.
struct StateBytes {
  std::vector<BYTE> v;
  // Appends the low byte first, whatever the byte order of the machine, and returns the object so
  // that fields can be chained in record order.
  StateBytes& U32(DWORD x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<BYTE>(x >> (8 * i)));
    return *this;
  }
  StateBytes& U64(ULONGLONG x) {
    for (int i = 0; i < 8; ++i) v.push_back(static_cast<BYTE>(x >> (8 * i)));
    return *this;
  }
  // Writes the double's own 64 bits: 0.5 is 0x3FE0000000000000, so the bytes are six zeros, then
  // 0xE0 and 0x3F.
  StateBytes& F64(double d) { return U64(std::bit_cast<ULONGLONG>(d)); }
  // Writes each UTF-16 unit low byte first and ends with a two-byte zero: "Out 2" takes 5 * 2 + 2
  // = 12 bytes.
  StateBytes& Text(const std::u16string& s) {
    for (char16_t c : s) v.push_back(static_cast<BYTE>(c)), v.push_back(static_cast<BYTE>(c >> 8));
    v.push_back(0);
    v.push_back(0);
    return *this;
  }
  StateBytes& Raw(const std::vector<BYTE>& b) {
    v.insert(v.end(), b.begin(), b.end());
    return *this;
  }
};

// The caller owns the one reference. With bytes the stream is rewound, ready to read; without, it
// is empty and ready to be written.
IStream* StateTest_Stream(const std::vector<BYTE>& bytes = {}) {
  IStream* s = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  if (!bytes.empty()) {
    EXPECT_EQ(Stream_WriteAll(s, bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    BusState_Rewind(s);
  }
  return s;
}

// Reads the whole stream from its start whatever the position was, and leaves it at the end. That
// is why the tests rewind again before handing the stream to a reader.
std::vector<BYTE> StateTest_Bytes(IStream* s) {
  const ULONGLONG n = BusState_StreamSize(s);
  std::vector<BYTE> out(static_cast<size_t>(n));
  BusState_Rewind(s);
  if (n) {
    EXPECT_EQ(Stream_ReadAll(s, out.data(), static_cast<DWORD>(n)), S_OK);
  }
  return out;
}

// Copies up to and including the zero, with no length given, so the target must have room for
// both.
void StateTest_Copy(WCHAR* to, const char16_t* from) {
  while ((*to++ = *from++)) {
  }
}

// An audio bus record: names, gains, settings, one node, no chain.
tKVBUSSTATE* StateTest_AudioRecord() {
  // Starts from a new record, whose other gains are 1.0 in the expected bytes, and changes a few
  // fields to values that can be told apart. The caller deletes the record.
  tKVBUSSTATE* st = ProjectMixerState_New();
  st->busType = KVBUS_AUDIO;
  st->routing = 1;
  st->ownIndex = 2;
  StateTest_Copy(st->outputName, u"Out 2");
  StateTest_Copy(st->name, u"Bus B");
  st->frontGain[0] = 0.5;
  st->faderGain[1] = 0.25;
  st->mute = 1;
  for (int i = 0; i < 7; ++i) st->settings[i] = 0x100u + static_cast<DWORD>(i);
  IStream* node = StateTest_Stream({3, 0, 0, 0, 0xAA, 0xBB});
  KvList_CreateExZ(&st->nodeStreams, sizeof(void*), -1, -1, 0x40000000, 0, 0, 0);
  // The node's only reference goes into the record's list; nothing here releases it afterwards.
  KvList_InsertPtr(st->nodeStreams, -1, node);
  return st;
}

// Builds the bytes the audio record must give. The variable part is made first because its length
// has to be written in front of it.
std::vector<BYTE> StateTest_AudioGolden(bool withSends) {
  StateBytes body;
  body.Text(u"Out 2").Text(u"Bus B");
  // A node is stored as a 64-bit length, here 6, followed by its bytes.
  body.U64(6).Raw({3, 0, 0, 0, 0xAA, 0xBB});
  body.U32(0).U64(0);  // no plug-ins, no chain
  // The track sends take the same form. The record has none, so four bytes holding a count of zero
  // are expected.
  if (withSends) body.U64(4).U32(0);
  StateBytes b;
  // The fixed header is 140 bytes including this version word: five words, eight doubles, three
  // words, seven settings and four more words, 20 + 64 + 12 + 28 + 16.
  b.U32(0x40000002).U32(140).U32(3).U32(1).U32(2);
  b.F64(0.5).F64(1.0).F64(1.0).F64(1.0).F64(1.0).F64(1.0).F64(1.0).F64(0.25);
  b.U32(0).U32(1).U32(0);
  for (DWORD i = 0; i < 7; ++i) b.U32(0x100 + i);
  // The first two are the byte lengths of the two names with their zeros, and the last is the
  // number of nodes, at offset 136.
  b.U32(12).U32(12).U32(0).U32(1);
  b.U32(static_cast<DWORD>(body.v.size())).Raw(body.v);
  return b.v;
}

TEST(MixerStateBytes, RecordsRoundTripToGoldenBytes) {
  for (bool withSends : {false, true}) {
    tKVBUSSTATE* st = StateTest_AudioRecord();
    IStream* s = StateTest_Stream();
    ASSERT_EQ(ProjectMixerState_Write(st, s, withSends, FALSE), S_OK);
    const std::vector<BYTE> bytes = StateTest_Bytes(s);
    EXPECT_EQ(bytes, StateTest_AudioGolden(withSends)) << "with sends " << withSends;

    tKVBUSSTATE* back = ProjectMixerState_New();
    BusState_Rewind(s);
    ASSERT_EQ(ProjectMixerState_Read(s, withSends, back), S_OK);
    // The record stored 2 as the bus's own index, counted from 1 for audio buses, so the reader
    // derives 1.
    EXPECT_EQ(back->busIndex, 1) << "audio buses index from 0 in the record";
    EXPECT_EQ(std::u16string(back->name), u"Bus B");
    EXPECT_EQ(back->faderGain[1], 0.25);
    // Follows from the chain length of zero in the stored bytes.
    EXPECT_EQ(back->noChainStored, 1);
    ASSERT_NE(back->nodeStreams, nullptr);
    EXPECT_EQ(StateTest_Bytes(static_cast<IStream**>(back->nodeStreams->items)[0]),
              (std::vector<BYTE>{3, 0, 0, 0, 0xAA, 0xBB}));
    // Writing the record that was read must give the same bytes, which also covers the fields not
    // compared one by one.
    IStream* again = StateTest_Stream();
    ASSERT_EQ(ProjectMixerState_Write(back, again, withSends, FALSE), S_OK);
    EXPECT_EQ(StateTest_Bytes(again), bytes);
    again->Release();
    s->Release();
    ProjectMixerState_Delete(back, 1);
    ProjectMixerState_Delete(st, 1);
  }
}

TEST(MixerStateBytes, AbbreviatedRecordsKeepNamesAndLevelsOnly) {
  tKVBUSSTATE* st = StateTest_AudioRecord();
  // A plug-in count without a chain: the short form must leave it out, so it reads back as 0.
  st->fxCount = 2;
  IStream* s = StateTest_Stream();
  ASSERT_EQ(ProjectMixerState_Write(st, s, TRUE, TRUE), S_OK);
  const std::vector<BYTE> bytes = StateTest_Bytes(s);
  // The full form's version word 0x40000002 with bit 31 set as well, which marks the abbreviated
  // form.
  EXPECT_EQ(Payload_Get32(bytes.data(), 0), 0xC0000002u);
  EXPECT_EQ(Payload_Get32(bytes.data(), 136), 0u) << "no nodes";
  // The header, the 4-byte body length and the two 12-byte names, 168 bytes in all. Node, chain
  // and track sends are missing, although sends were asked for.
  EXPECT_EQ(bytes.size(), 140u + 4 + 12 + 12);
  tKVBUSSTATE* back = ProjectMixerState_New();
  BusState_Rewind(s);
  ASSERT_EQ(ProjectMixerState_Read(s, TRUE, back), S_OK);
  EXPECT_EQ(back->abbreviated, 1);
  EXPECT_EQ(back->nodeStreams, nullptr);
  EXPECT_EQ(back->fxCount, 0);
  EXPECT_EQ(back->fxChainStream, nullptr);
  EXPECT_EQ(back->mute, 1);
  s->Release();
  ProjectMixerState_Delete(back, 1);
  ProjectMixerState_Delete(st, 1);
}

TEST(MixerStateBytes, ReadingChecksVersionsAndCounts) {
  const std::vector<BYTE> good = StateTest_AudioGolden(false);
  // Changes one word in a fresh copy of the valid record, so each patched case has a single cause.
  auto patched = [&](size_t at, DWORD value) {
    std::vector<BYTE> b = good;
    Payload_Put32(b.data(), at, value);
    return b;
  };
  // The body follows 140 header bytes and its 4-byte length. After two 12-byte names the node's
  // length is at 144 + 24 = 168, and past its 8 bytes and the 6 of the node comes the plug-in
  // count at 182.
  const size_t bodyAt = 144;
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    HRESULT expected;
  } cases[] = {
      {"version 3", patched(0, 0x40000003), KVERR_UNSUPPORTEDVERSION},
      {"version with bit 29", patched(0, 0x20000002), KVERR_UNSUPPORTEDVERSION},
      {"older form without bit 30", patched(0, 2), S_OK},
      {"header size", patched(4, 139), KVERR_FILEREAD},
      {"node count beyond the bytes", patched(136, 5000), KVERR_FILEREAD},
      {"node length beyond the record", patched(bodyAt + 24, 0x7FFFFFFF), KVERR_FILEREAD},
      {"fx count below -2", patched(bodyAt + 24 + 8 + 6, static_cast<DWORD>(-3)), KVERR_FILEREAD},
      {"record longer than the stream", patched(140, 0x7FFFFFF0), KVERR_FILEREAD},
      {"truncated header", std::vector<BYTE>(good.begin(), good.begin() + 100), KVERR_FILEREAD},
  };
  for (const Case& c : cases) {
    IStream* s = StateTest_Stream(c.bytes);
    tKVBUSSTATE* st = ProjectMixerState_New();
    EXPECT_EQ(ProjectMixerState_Read(s, FALSE, st), c.expected) << c.what;
    ProjectMixerState_Delete(st, 1);
    s->Release();
  }
  // An older record (version 1) is left where it stands.
  IStream* s = StateTest_Stream(patched(0, 0x80000001));
  tKVBUSSTATE* st = ProjectMixerState_New();
  EXPECT_EQ(ProjectMixerState_Read(s, FALSE, st), S_OK);
  // Starts at 1 so that the 0 must come from the call: the read reports S_OK without having moved
  // the stream.
  ULONGLONG at = 1;
  Stream_GetPosition(s, &at);
  EXPECT_EQ(at, 0u);
  ProjectMixerState_Delete(st, 1);
  s->Release();
}

// Random damage to valid records and configuration payloads: every read
// ends in a result, never in a fault (the ASan build checks the memory).
TEST(MixerStateBytes, SeededMutationsReadCleanly) {
  tKVBUSSTATE* synth = ProjectMixerState_New();
  synth->busType = KVBUS_SYNTH;
  // Bits 1 and 2 are set, matching the two strings filled in below; a string and its bit belong
  // together.
  synth->synthInfo.mask = 0x6;
  for (int k : {1, 2}) {
    // Eight bytes hold the three UTF-16 characters and their zero.
    synth->synthInfo.strings[k] = static_cast<LPWSTR>(CoTaskMemAlloc(8));
    std::memcpy(synth->synthInfo.strings[k], u"abc", 8);
  }
  synth->synthStateStream = StateTest_Stream({1, 2, 3, 4});
  // This value stands in the place of a plug-in count, and the chain itself is given as bytes in
  // fxChainStream.
  synth->fxCount = KVBUSSTATE_CHAINIMAGE;
  synth->fxChainStream = StateTest_Stream({2, 0, 0, 0, 9, 9});
  synth->trackSendsStream = StateTest_Stream({0, 0, 0, 0});
  std::vector<std::vector<BYTE>> seeds;
  // One audio and one synth record, so that the damage reaches both the plain fields and the
  // synth's strings, state and chain.
  for (tKVBUSSTATE* st : {StateTest_AudioRecord(), synth}) {
    IStream* s = StateTest_Stream();
    ASSERT_EQ(ProjectMixerState_Write(st, s, TRUE, FALSE), S_OK);
    seeds.push_back(StateTest_Bytes(s));
    s->Release();
    ProjectMixerState_Delete(st, 1);
  }
  // The fixed seed gives the same damaged records in each run, so a failing round can be repeated.
  std::mt19937 rng(36);
  for (int round = 0; round < 3000; ++round) {
    std::vector<BYTE> b = seeds[round % seeds.size()];
    // One to four edits, applied one after another, so that several kinds of damage can meet in
    // one record.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = rng() % b.size();
      switch (rng() % 4) {
        case 0: b[at] = static_cast<BYTE>(rng()); break;
        case 1: b[at] ^= static_cast<BYTE>(1u << (rng() % 8)); break;
        // Cuts the record after the chosen byte. At least one byte is left, so the remainder by
        // b.size() stays defined for the next edit.
        case 2: b.resize(at + 1); break;
        default:
          // The offset is held back so that the whole word fits: in 10 bytes, position 9 becomes
          // 6. Records cut below 4 bytes are left alone.
          if (b.size() >= 4) Payload_Put32(b.data(), std::min(at, b.size() - 4), static_cast<DWORD>(rng()));
          break;
      }
    }
    IStream* s = StateTest_Stream(b);
    tKVBUSSTATE* st = ProjectMixerState_New();
    const HRESULT hr = ProjectMixerState_Read(s, TRUE, st);
    // A damaged record may still be readable. What the reader accepts must then also be writable,
    // in the same full or abbreviated form.
    if (SUCCEEDED(hr)) {
      IStream* out = StateTest_Stream();
      EXPECT_EQ(ProjectMixerState_Write(st, out, TRUE, st->abbreviated), S_OK);
      out->Release();
    }
    ProjectMixerState_Delete(st, 1);
    s->Release();
  }
}

class MixerStateApplyTest : public BusModelTest {};

TEST_F(MixerStateApplyTest, RoutingsAreClampedToTheDevice) {
  // Two outputs, ports 0 and 1: a main bus routed to 9 ends on 1, and one routed to -4 on 0.
  FakeMixer small(2);
  BusModel_SetMixerForTests(&small);
  // The routing the audio bus starts with. A stored routing of 5 falls back to this same value and
  // not to the nearest port, while a stored 1 is kept.
  small.AddBus(static_cast<LONG>(0x80000000u), nullptr);
  small.AddFXBus(0, nullptr);
  struct Case {
    LONG type, ownIndex, routing;
    LONG expected;
  } cases[] = {
      {KVBUS_MAIN, 0, 9, 1},
      {KVBUS_MAIN, 0, -4, 0},
      {KVBUS_AUDIO, 1, 5, static_cast<LONG>(0x80000000u)},
      {KVBUS_AUDIO, 1, 1, 1},
      {KVBUS_EFFECT, 0, -1, 0},
      {KVBUS_EFFECT, 0, 1, 1},
  };
  for (const Case& c : cases) {
    tKVBUSSTATE* st = ProjectMixerState_New();
    st->busType = c.type;
    st->ownIndex = c.ownIndex;
    st->routing = c.routing;
    IStream* s = StateTest_Stream();
    ASSERT_EQ(ProjectMixerState_Write(st, s, FALSE, FALSE), S_OK);
    // With 0 the contents are freed but the record's storage is kept, so Init makes it ready to be
    // read into; the 1 further down frees the storage too.
    ProjectMixerState_Delete(st, 0);
    ProjectMixerState_Init(st);
    BusState_Rewind(s);
    ASSERT_EQ(ProjectMixerState_Read(s, FALSE, st), S_OK);
    ASSERT_EQ(ProjectMixerState_Apply(st, 0), S_OK);
    // An audio bus's own index counts from 1, so it is lowered by one to find the bus; the other
    // types count from 0.
    FakeBus* bus = small.Bus(static_cast<EBUSTYPE>(c.type), c.type == KVBUS_AUDIO ? c.ownIndex - 1 : c.ownIndex);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->Output(3), c.expected) << c.type << " " << c.routing;
    ProjectMixerState_Delete(st, 1);
    s->Release();
  }
  // `small` ends with this function, so the fixture's mixer is set again first.
  BusModel_SetMixerForTests(mixer.get());
}

TEST_F(MixerStateApplyTest, CaptureAndApplyKeepTheBusWholeIncludingTheMainBus) {
  ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
  FakeBus* main = mixer->Bus(KVBUS_MAIN, 0);
  FakeBus* audio = mixer->Bus(KVBUS_AUDIO, 0);
  // The same values go onto the main bus and the audio bus, so any difference afterwards comes
  // from the way their type is captured or applied.
  for (FakeBus* b : {main, audio}) {
    b->gains[3] = {0.5, 0.75};
    b->gains[48] = {0.1, 0.2};
    b->fader[0] = 0.3;
    b->mute = TRUE;
    b->label = u"drums";
    for (int i = 0; i < 7; ++i) b->settings[i] = 0xA0u + static_cast<DWORD>(i);
  }
  std::vector<std::vector<BYTE>> saved;
  for (FakeBus* b : {main, audio}) {
    // Each bus is captured to bytes and then cleared. Both are cleared before either is applied,
    // so the values checked at the end can only come from the saved bytes.
    tKVBUSSTATE* st = ProjectMixerState_New();
    ASSERT_EQ(ProjectMixerState_CaptureBus(st, project, b, FALSE), S_OK);
    IStream* s = StateTest_Stream();
    ASSERT_EQ(ProjectMixerState_Write(st, s, FALSE, FALSE), S_OK);
    saved.push_back(StateTest_Bytes(s));
    s->Release();
    ProjectMixerState_Delete(st, 1);
    // The bus forgets everything.
    b->gains.clear();
    b->fader[0] = 1.0;
    b->mute = FALSE;
    b->label.clear();
    std::fill(b->settings, b->settings + 7, 0u);
  }
  for (const auto& bytes : saved) {
    IStream* s = StateTest_Stream(bytes);
    tKVBUSSTATE* st = ProjectMixerState_New();
    ASSERT_EQ(ProjectMixerState_Read(s, FALSE, st), S_OK);
    ASSERT_EQ(ProjectMixerState_Apply(st, 0), S_OK);
    ProjectMixerState_Delete(st, 1);
    s->Release();
  }
  for (FakeBus* b : {main, audio}) {
    EXPECT_EQ(b->gains[3][1], 0.75);
    EXPECT_EQ(b->fader[0], 0.3);
    EXPECT_TRUE(b->mute);
    EXPECT_EQ(b->label, u"drums");
    // The settings were 0xA0 + i, so the seventh is 0xA6.
    EXPECT_EQ(b->settings[6], 0xA6u) << "the main bus keeps its seven settings too";
  }
  EXPECT_EQ(main->gains[48][0], 0.1) << "the main bus keeps its rear pair";
}

TEST_F(MixerStateApplyTest, AMissingSynthIsReplacedByTheDefaultAndNamed) {
  auto* synth = new busfix::FakeSynth(404, 0);
  // The state holds what is needed to find this synth again: its identity 404 and this driver
  // name.
  synth->driver = u"gone.dll";
  synth->state = 77;
  ASSERT_EQ(ProjectAddSoftSynth(project, nullptr, synth, FALSE), S_OK);
  synth->Release();
  tKVBUSSTATE* st = ProjectMixerState_New();
  ASSERT_EQ(ProjectMixerState_CaptureBus(st, project, Project_GetSoftSynthBus(project, 0), FALSE), S_OK);
  IStream* s = StateTest_Stream();
  ASSERT_EQ(ProjectMixerState_Write(st, s, FALSE, FALSE), S_OK);
  ProjectMixerState_Delete(st, 1);
  // Takes the live synth away, so that Apply has to make one from the record.
  mixer->RemoveBuses(KVBUS_SYNTH);
  // Clears the error details, so that the error checked further down was raised by Apply.
  KvErrorHandler_DetailsInit();

  st = ProjectMixerState_New();
  BusState_Rewind(s);
  ASSERT_EQ(ProjectMixerState_Read(s, FALSE, st), S_OK);
  EXPECT_EQ(st->synthInfo.identity[0], 404u);
  // A synth that cannot be loaded does not fail the call: S_OK comes back, synthMissing is set and
  // the bus still gets a synth.
  ASSERT_EQ(ProjectMixerState_Apply(st, 0), S_OK);
  EXPECT_EQ(st->synthMissing, 1);
  FakeBus* bus = mixer->Bus(KVBUS_SYNTH, 0);
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(static_cast<busfix::FakeSynth*>(bus->synth)->identity, 0u) << "the default synth";
  EXPECT_EQ(static_cast<busfix::FakeSynth*>(bus->synth)->state, 0u) << "another synth's state is not loaded";
  EXPECT_EQ(KvErrorHandler_GetLastError(), KVERR_PLUGINSNOTINSTALLED) << "the error details name the missing synth";
  // Cleared once more so that the error does not reach a later test.
  KvErrorHandler_DetailsInit();
  ProjectMixerState_Delete(st, 1);
  s->Release();
}

TEST_F(MixerStateApplyTest, ASynthStateTravelsWithItsBus) {
  auto* synth = new busfix::FakeSynth(9, 0);
  synth->state = 1234;
  ASSERT_EQ(ProjectAddSoftSynth(project, nullptr, synth, FALSE), S_OK);
  synth->Release();
  tKVBUSSTATE* st = ProjectMixerState_New();
  ASSERT_EQ(ProjectMixerState_CaptureBus(st, project, Project_GetSoftSynthBus(project, 0), FALSE), S_OK);
  IStream* s = StateTest_Stream();
  ASSERT_EQ(ProjectMixerState_Write(st, s, FALSE, FALSE), S_OK);
  ProjectMixerState_Delete(st, 1);
  // The synth must be created anew from its record, so a state of 1234 below can only have
  // travelled in the stored bytes.
  mixer->RemoveBuses(KVBUS_SYNTH);
  st = ProjectMixerState_New();
  BusState_Rewind(s);
  ASSERT_EQ(ProjectMixerState_Read(s, FALSE, st), S_OK);
  // The third string holds the driver's file name, here the one FakeSynth gives when the test sets
  // none.
  EXPECT_EQ(std::u16string(st->synthInfo.strings[2]), u"fakesynth.dll");
  ASSERT_EQ(ProjectMixerState_Apply(st, 0), S_OK);
  EXPECT_EQ(st->synthMissing, 0);
  FakeBus* bus = mixer->Bus(KVBUS_SYNTH, 0);
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(static_cast<busfix::FakeSynth*>(bus->synth)->identity, 9u);
  EXPECT_EQ(static_cast<busfix::FakeSynth*>(bus->synth)->state, 1234u);
  ProjectMixerState_Delete(st, 1);
  s->Release();
}

// A MIDI input device answering its GUID through its record.
class StateTestInput final : public PlatComObject<IKvMIDIInput> {
 public:
  explicit StateTestInput(DWORD id) : id_(id) {}
  // Writes four words, 16 bytes, so the buffer must hold that many. The ports differ only in the
  // first word, which is enough for Apply to tell one input from another.
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD* record) override {
    const DWORD words[4] = {id_, 0x1111, 0x2222, 0x3333};
    std::memcpy(record, words, sizeof words);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetInfo(const DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProperty(DWORD, const DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperty(DWORD, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override {
    if (buffer && length) buffer[0] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsRealDevice(DWORD* out) override {
    *out = 1;
    return S_OK;
  }
  // The test looks inputs up but plays nothing through them, so the methods that would run the
  // device just report success.
  HRESULT STDMETHODCALLTYPE Open(BYTE**, DWORD*, DWORD*, KVMIDIINCALLBACK, DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close(BYTE**) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Start() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueueBuffer(BYTE*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddBuffer(BYTE*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddListener(IKvMIDIOutPort*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveListener(IKvMIDIOutPort*) override { return S_OK; }

 private:
  DWORD id_;
};

// A soft synth keeps the MIDI input feeding it and its two switches across a
// capture and apply, the input found again by its GUID among the mixer's
// inputs; a synth stored without an input is not tied to one.
TEST_F(MixerStateApplyTest, ASynthKeepsItsMidiInputAndSwitches) {
  // Both lists hold their references to the end of the test, so the pointers handed to the mixer
  // and to the synths stay valid.
  std::vector<PlatComPtr<kvengine::CKvMIDIInputPort>> ports;
  std::vector<PlatComPtr<StateTestInput>> inputs;
  // Input 0 takes the place of the saved link in between; 21 and 22 are the ones to be found
  // again.
  for (DWORD id : {0u, 21u, 22u}) {
    inputs.push_back(PlatComPtr<StateTestInput>::Adopt(new StateTestInput(id)));
    ports.push_back(PlatComPtr<kvengine::CKvMIDIInputPort>::Adopt(
        new kvengine::CKvMIDIInputPort(nullptr, inputs.back().get(), 0)));
    mixer->midiInputs.push_back(static_cast<IKVMixerMIDIOut*>(ports.back().get()));
  }
  // One case for each value of the two switches with a linked input, and one with no input at all.
  struct Case {
    StateTestInput* input;
    BOOL switchOn, inputMuted;
  } const cases[] = {
      {inputs[2].get(), TRUE, FALSE},
      {inputs[1].get(), FALSE, TRUE},
      {nullptr, FALSE, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input ? 1 : 0);
    auto* synth = new busfix::FakeSynth(9, 0);
    synth->SetSink(c.input);
    synth->optionA = c.switchOn;
    synth->optionC = c.inputMuted;
    ASSERT_EQ(ProjectAddSoftSynth(project, nullptr, synth, FALSE), S_OK);
    synth->Release();
    tKVBUSSTATE* st = ProjectMixerState_New();
    ASSERT_EQ(ProjectMixerState_CaptureBus(st, project, Project_GetSoftSynthBus(project, 0), FALSE), S_OK);
    IStream* s = StateTest_Stream();
    ASSERT_EQ(ProjectMixerState_Write(st, s, FALSE, FALSE), S_OK);
    ProjectMixerState_Delete(st, 1);
    // The synth comes back on its own bus, the link gone meanwhile.
    auto* bus = mixer->Bus(KVBUS_SYNTH, 0);
    auto* live = static_cast<busfix::FakeSynth*>(bus->synth);
    // Another input and both switches reversed: each value has to be changed by Apply for the
    // checks to pass.
    live->SetSink(inputs[0].get());
    live->optionA = !c.switchOn;
    live->optionC = !c.inputMuted;
    st = ProjectMixerState_New();
    BusState_Rewind(s);
    ASSERT_EQ(ProjectMixerState_Read(s, FALSE, st), S_OK);
    ASSERT_EQ(ProjectMixerState_Apply(st, 0), S_OK);
    // Fetched again, since Apply may have put another synth object on the bus.
    live = static_cast<busfix::FakeSynth*>(mixer->Bus(KVBUS_SYNTH, 0)->synth);
    // With no input in the record, Apply leaves the link as it finds it, so the synth is still
    // tied to inputs[0].
    EXPECT_EQ(live->sink, c.input ? static_cast<IKvMIDIInput*>(c.input) : inputs[0].get());
    EXPECT_EQ(live->optionA, c.switchOn);
    EXPECT_EQ(live->optionC, c.inputMuted);
    ProjectMixerState_Delete(st, 1);
    s->Release();
    // Removed so that the next case's synth is again the first synth bus.
    mixer->RemoveBuses(KVBUS_SYNTH);
  }
  // Emptied while `ports` still holds the input ports.
  mixer->midiInputs.clear();
}

// An extra output comes back from the synth its record names by GUID, not
// from whatever synth stands before it.
TEST_F(MixerStateApplyTest, AnExtraOutputFollowsTheOwnerItsGuidNames) {
  // The first synth takes one bus and the second three, its own and two extra outputs, which makes
  // the four counted below: 7 on bus 0, 9 on bus 1, its extra outputs on buses 2 and 3.
  for (auto* synth : {new busfix::FakeSynth(7, 0), new busfix::FakeSynth(9, 2)}) {
    ASSERT_EQ(ProjectAddSoftSynth(project, nullptr, synth, FALSE), S_OK);
    synth->Release();
  }
  ASSERT_EQ(mixer->GetPortCount(KVBUS_SYNTH), 4);
  tKVBUSSTATE* st = ProjectMixerState_New();
  ASSERT_EQ(ProjectMixerState_CaptureBus(st, project, Project_GetSoftSynthBus(project, 3), FALSE), S_OK);
  IStream* s = StateTest_Stream();
  ASSERT_EQ(ProjectMixerState_Write(st, s, FALSE, FALSE), S_OK);
  ProjectMixerState_Delete(st, 1);

  FakeBus* bus = mixer->Bus(KVBUS_SYNTH, 3);
  // Takes the synth off the bus but leaves the bus in place, so Apply has to find the owner again.
  bus->SetSoftSynth(nullptr, 0);
  st = ProjectMixerState_New();
  BusState_Rewind(s);
  ASSERT_EQ(ProjectMixerState_Read(s, FALSE, st), S_OK);
  EXPECT_EQ(st->synthInfo.isExtraOutput, 1u);
  // The record counts extra outputs from 0, while FakeSynth's extraOf counts them from 1: the same
  // output is 1 here and 2 there.
  EXPECT_EQ(st->synthInfo.outputNumber, 1u);
  ASSERT_EQ(ProjectMixerState_Apply(st, 0), S_OK);
  EXPECT_EQ(st->synthMissing, 0);
  ASSERT_NE(bus->synth, nullptr);
  EXPECT_EQ(static_cast<busfix::FakeSynth*>(bus->synth)->identity, 9u);
  EXPECT_EQ(static_cast<busfix::FakeSynth*>(bus->synth)->extraOf, 2u) << "the second extra output";

  // An owner no synth answers to leaves the bus as it is.
  st->synthInfo.owner.Data1 = 11;
  bus->SetSoftSynth(nullptr, 0);
  // The same record is applied again with owner 11, which matches neither 7 nor 9. The call still
  // succeeds, synthMissing changes from 0 to 1, and no default synth is put in its place.
  ASSERT_EQ(ProjectMixerState_Apply(st, 0), S_OK);
  EXPECT_EQ(st->synthMissing, 1);
  EXPECT_EQ(bus->synth, nullptr);
  ProjectMixerState_Delete(st, 1);
  s->Release();
}

TEST_F(MixerStateApplyTest, NoMixerNoCaptureNorApply) {
  BusModel_SetMixerForTests(nullptr);
  tKVBUSSTATE* st = ProjectMixerState_New();
  EXPECT_EQ(ProjectMixerState_Capture(st, KVBUS_AUDIO, 1, 0, FALSE, nullptr), E_UNEXPECTED);
  EXPECT_EQ(ProjectMixerState_Apply(st, 0), E_UNEXPECTED);
  EXPECT_EQ(ProjectMixerState_Capture(st, KVBUS_MAIN, 0, 0, FALSE, nullptr), E_UNEXPECTED) << "main goes through CaptureMain";
  ProjectMixerState_Delete(st, 1);
  // The fixture's mixer is set again before TearDown runs.
  BusModel_SetMixerForTests(mixer.get());
}

// The bus's envelope node as the track list would keep it.
struct StateTestEnvNode {
  // Must stay the first member: the bus is given &node->base, and the functions below cast that
  // pointer back to the whole node.
  tKVBUSATTACHMENT base;
  tKVENVELOPESET set;
};

// Frees the envelopes in the set before the node that contains it. It is reached through
// kStateTestEnvOps, so the test does not delete the node after attaching it.
void StateTest_DestroyEnvNode(tKVBUSATTACHMENT* node) {
  auto* n = reinterpret_cast<StateTestEnvNode*>(node);
  EnvEdit_FreeEnvelopes(&n->set);
  delete n;
}
const tKVBUSATTACHMENTOPS kStateTestEnvOps = {nullptr, nullptr, StateTest_DestroyEnvNode};
tKVENVELOPESET* StateTest_Envelopes(tKVBUSATTACHMENT* node) { return &reinterpret_cast<StateTestEnvNode*>(node)->set; }
// Only the entry that finds a node's envelope set is filled in; that is how BusEnvelopes_Rebind
// gets at this node's envelopes.
const tKVBUSNODEKIND kStateTestEnvKind = {nullptr, nullptr, StateTest_Envelopes, nullptr};

TEST_F(MixerStateApplyTest, EnvelopesFollowTheirPlugInsAndGoWithThem) {
  fxtest::ComScope com;
  fxtest::RegisterKit();
  // Registered before the node is attached and taken back at the end of the test, since the kind
  // table outlasts the test.
  BusNode_SetKind(KVBUSNODE_ENVELOPES, &kStateTestEnvKind);
  ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
  IKVMixerIn* bus = Project_GetAudioBus(project, 0);
  auto* node = new StateTestEnvNode{};
  node->base = {&kStateTestEnvOps, KVBUSNODE_ENVELOPES, nullptr};
  node->set.tag = KVENVSET_TAG;
  // The slots 0, 1 and 2 describe the old chain of gain, latency and tail. Envelope 1 has slot -1
  // and an empty class id, so it belongs to no plug-in.
  struct Env {
    DWORD id;
    LONG slot;
    CLSID clsid;
  } envs[] = {{128, 0, CLSID_FxKitGain}, {129, 1, CLSID_FxKitLatency}, {130, 2, CLSID_FxKitTail}, {1, -1, CLSID{}}};
  for (const Env& e : envs) {
    tKVENVELOPE* env = nullptr;
    ASSERT_EQ(Envelope_Create(&env, 0.0f, 1.0f, 0.5f, e.id, 0, nullptr), S_OK);
    env->fxIndex = e.slot;
    env->fxClsid = e.clsid;
    ASSERT_EQ(EnvEdit_AddEnvelope(&node->set, env, -1), S_OK);
  }
  ASSERT_EQ(Bus_AddAttachment(bus, &node->base), S_OK);
  // The chain now holds the latency plug-in first, then the gain; the tail
  // plug-in is gone.
  fxtest::Receiver out;
  auto graph = fxtest::MakeGraph(&out, fxtest::FloatStereo());
  fxtest::Add(graph.get(), CLSID_FxKitLatency);
  fxtest::Add(graph.get(), CLSID_FxKitGain);
  ASSERT_EQ(bus->SetEffectChain(graph.get()), S_OK);
  // Matches envelopes to the present chain by class id and not by the old slot: gain moves from 0
  // to 1 and latency from 1 to 0. Envelope 130 is removed because no tail plug-in is left.
  BusEnvelopes_Rebind(bus);
  EXPECT_EQ(EnvEdit_FindEnvelope(&node->set, 128)->fxIndex, 1);
  EXPECT_EQ(EnvEdit_FindEnvelope(&node->set, 129)->fxIndex, 0);
  EXPECT_EQ(EnvEdit_FindEnvelope(&node->set, 130), nullptr);
  EXPECT_NE(EnvEdit_FindEnvelope(&node->set, 1), nullptr) << "envelopes of no plug-in stay";
  // The chain as an item of its own (presence word, chain) comes back whole.
  IStream* s = StateTest_Stream();
  ASSERT_EQ(MixerRecords_Persist(kMixerCodeBusExtra, bus, project, s, FALSE), S_OK);
  // The low byte of the presence word, which says that a chain follows.
  EXPECT_EQ(StateTest_Bytes(s)[0], 1);
  // The chain is taken off the bus, so the two plug-ins counted below must come from the stream.
  ASSERT_EQ(bus->SetEffectChain(nullptr), S_OK);
  BusState_Rewind(s);
  ASSERT_EQ(MixerRecords_Create(kMixerCodeBusExtra, bus, project, s, FALSE, 0), S_OK);
  IKVGraphBuilder* back = nullptr;
  ASSERT_EQ(BusState_GetChain(bus, &back), S_OK);
  EXPECT_EQ(BusState_CountPlugIns(back), 2);
  // BusState_GetChain hands out a reference, which the caller releases.
  back->Release();
  s->Release();
  // The restored chain is let go while the COM scope and the registered plug-in classes are still
  // there.
  ASSERT_EQ(bus->SetEffectChain(nullptr), S_OK);
  BusNode_SetKind(KVBUSNODE_ENVELOPES, nullptr);
}

}  // namespace
