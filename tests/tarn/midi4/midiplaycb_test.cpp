// The MIDI play callback's dispatcher on a fake port: players live from
// open to close, a locate clears and positions them, each render packs the
// buffer's events into the soft synth's event buffer, stop ends the owed
// notes and resets controllers, and soft synths get their musical time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "midi4/midimetronome.h"
#include "midi4/midiplaycb.h"
#include "tarnk/engine/isoftsynth.h"
#include "tarnk/engine/synthport.h"
#include "midi4/midiengine.h"
#include "tests/tarn/midi4/midi_track_fixture.h"
#include "tracks/tempomap.h"

namespace playcbtest {

// Tempo as microseconds per quarter note, the MIDI convention: 60,000,000 / 500,000 = 120 beats a
// minute.
constexpr DWORD kBpm120 = 500000;
// Ticks in one quarter. Together with kQuarterTime below, this is the one pair of numbers behind
// the conversions here: at 120 BPM a quarter is 24,576 ticks or 5,000,000 units of 100 ns, which
// is half a second.
constexpr LONGLONG kQuarter = 24576;
constexpr LONGLONG kQuarterTime = 5'000'000;
constexpr GUID kPortId = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

// One recorded event. Both fakes store long messages with message 0 and drop their bytes, so a
// test can see that a long message came and when, but not what it held.
struct Packed {
  LONGLONG time;
  DWORD message;
};

// Stands in for a synth port and records what is sent to it directly, as opposed to what is packed
// into a buffer. The reference count is fixed at 1 and nothing deletes the object, so the fixture
// that holds it as a member decides its lifetime.
class FakePort final : public IKvSynthPort {
 public:
  GUID id = kPortId;
  std::vector<Packed> sent;
  // The port owns the block last handed to SetUserPair and gives it back with free, so that block
  // must come from the malloc family.
  ~FakePort() { std::free(block_); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void**) override { return E_NOINTERFACE; }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLabel(LPWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetLabel(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetActive(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsInactive() override { return S_FALSE; }
  LONG STDMETHODCALLTYPE GetPortId() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetPortIndex(LONG) override { return S_OK; }
  LONG STDMETHODCALLTYPE GetPortIndex() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetDeviceId(GUID* out) override {
    *out = id;
    return S_OK;
  }
  // Takes ownership of the new block and frees the one it replaces. The comparison matters when
  // the same pointer is set again: without it the block would be freed and then kept. The second
  // value is dropped, and GetUserPair reports 0 for it.
  HRESULT STDMETHODCALLTYPE SetUserPair(void* block, DWORD) override {
    if (block != block_) std::free(block_);
    block_ = block;
    return S_OK;
  }
  // Lends the block without giving up ownership. Either out pointer may be null when the caller
  // wants just the other value.
  HRESULT STDMETHODCALLTYPE GetUserPair(void** block, DWORD* word) override {
    if (block) *block = block_;
    if (word) *word = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceName(LPWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetOwner(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendShortMessage(int64_t time, DWORD message) override {
    sent.push_back({time, message});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SendLongMessage(int64_t time, const BYTE*, DWORD) override {
    sent.push_back({time, 0});
    return S_OK;
  }

 private:
  void* block_ = nullptr;
};

// Stands in for the soft synth's event buffer. The packed list is not emptied between renders, so
// tests count events over several windows, or clear the list themselves.
class FakeBuffer final : public IKvMIDIEventBuffer {
 public:
  LONGLONG start = 0;
  std::vector<Packed> packed;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Does nothing, so the start time changes only through SetStartTime or when a test writes the
  // field.
  HRESULT STDMETHODCALLTYPE Advance(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PackShortMessage(int64_t time, DWORD message, DWORD) override {
    packed.push_back({time, message});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PackLongMessage(int64_t time, DWORD, const BYTE*, DWORD) override {
    packed.push_back({time, 0});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLastEventOffset(int64_t* out) override {
    *out = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetStartTime(int64_t time) override {
    start = time;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStartTime(int64_t* out) override {
    *out = start;
    return S_OK;
  }
};

// A note-on with velocity 100 as one word: status and channel in the low byte, then note, then
// velocity. NoteOn(1, 60) gives 0x643C91.
DWORD NoteOn(BYTE ch, BYTE note) { return 0x90u | ch | note << 8 | 100u << 16; }
// The matching note-off has velocity 0: NoteOff(1, 60) gives 0x3C81. Tests compare whole words, so
// a release velocity other than 0 would not match.
DWORD NoteOff(BYTE ch, BYTE note) { return 0x80u | ch | note << 8; }

// Drives MidiEngineDispatch with one context and one player record, the way each test needs it. A
// test normally opens the player, locates, queues events on the player and then renders window by
// window.
class MidiPlayDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 3/4 meter and the absent key are read back by the musical time test, so a change here
    // changes the answers expected there.
    ASSERT_EQ(TempoMapInit(&map, kBpm120, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(3, 4)), S_OK);
    context.map = &map;
    record.port = &port;
  }
  void TearDown() override {
    // Close is sent after every test, including those that have closed already. It comes before
    // the tempo map is freed, because the context still points to that map.
    Send(kMidiPlayClose);
    TempoMapFreeEvents(&map);
  }
  HRESULT Send(DWORD message, DWORD_PTR value1 = 0, DWORD_PTR value2 = 0) {
    return MidiEngineDispatch(context, &record, message, value1, value2);
  }
  // Renders one window given in quarters: Render(1, 1) starts at 5,000,000 and spans 5,000,000.
  // The span is a local passed by address, which is enough because it is needed just for the
  // length of the call.
  HRESULT Render(double startQuarter, double quarters) {
    buffer.start = static_cast<LONGLONG>(startQuarter * kQuarterTime);
    int64_t span = static_cast<int64_t>(quarters * kQuarterTime);
    // The buffer is cast to its interface first and to an integer second, so the number carried in
    // the message is the interface pointer and not the address of the concrete class.
    return Send(kMidiPlayRender, reinterpret_cast<DWORD_PTR>(static_cast<IKvMIDIEventBuffer*>(&buffer)),
                reinterpret_cast<DWORD_PTR>(&span));
  }
  // Puts an event straight into the player's queue, with time and duration in ticks. The player
  // must be open, because the result of MidiPlay_FindPlayer is used without a check. A failing
  // ASSERT leaves this helper only; the test that called it goes on.
  void Queue(DWORD time, DWORD message, DWORD duration = 0) {
    miditest::Ev e = miditest::Short(time, 0);
    e.rec()->message = message;
    e.rec()->duration = duration;
    ASSERT_EQ(MidiPlay_FindPlayer(&port)->QueueEvent(*e.get(), 0, 0x7FFFFFFF, 0, nullptr, FALSE), S_OK);
  }

  KvTarn_TempoMap map{};
  KvMidiPlayContext context;
  FakePort port;
  FakeBuffer buffer;
  kvengine::KvMidiPlayerRecord record{};
};

TEST_F(MidiPlayDispatch, APlayerLivesFromOpenToClose) {
  // Rendering a port that was not opened is no error; it answers that there is nothing to play.
  EXPECT_EQ(Render(0, 1), KVS_NOTHINGTOPLAY);
  ASSERT_EQ(Send(kMidiPlayOpen), S_OK);
  CKvMidiPortPlayer* player = MidiPlay_FindPlayer(&port);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->portId, kPortId);
  EXPECT_EQ(player->kind, kKvMidiPortPlayerKind);
  EXPECT_EQ(Send(kMidiPlayClose), S_OK);
  EXPECT_EQ(MidiPlay_FindPlayer(&port), nullptr);
  // A preview on a port no track plays on opens a player of its own, which
  // goes with the preview's sources (nothing else would free it).
  EXPECT_EQ(Send(kMidiPlayPreviewOn), S_OK);
  ASSERT_NE(MidiPlay_FindPlayer(&port), nullptr);
  EXPECT_TRUE(MidiPlay_FindPlayer(&port)->preview);
  EXPECT_EQ(Send(kMidiPlayPreviewOff), S_OK);
  EXPECT_EQ(MidiPlay_FindPlayer(&port), nullptr);
  // On the tracks' port the player stays theirs after the preview.
  ASSERT_EQ(Send(kMidiPlayOpen), S_OK);
  EXPECT_EQ(Send(kMidiPlayPreviewOn), S_OK);
  EXPECT_EQ(Send(kMidiPlayPreviewOff), S_OK);
  ASSERT_NE(MidiPlay_FindPlayer(&port), nullptr);
  EXPECT_FALSE(MidiPlay_FindPlayer(&port)->preview);
}

// The raw message numbers that need no more than a fixed reply. The value 1 is S_FALSE, and the
// failing message number is printed so a broken row can be found.
TEST_F(MidiPlayDispatch, FixedAnswers) {
  ASSERT_EQ(Send(kMidiPlayOpen), S_OK);
  struct Case {
    DWORD message;
    DWORD_PTR value1;
    HRESULT expected;
  } cases[] = {{2, 0, 1},          {3, 0, 1},          {4, 0, S_OK},  {5, 7, S_OK},  {6, 0, S_OK},
               {11, 0, S_OK},      {16, 0, E_NOTIMPL}, {17, 0, E_NOTIMPL}, {28, 0, E_NOTIMPL},
               {29, 0, E_NOTIMPL}, {32, 0, 1},         {40, 0, 1},    {52, 0, 1},    {68, 0, 1}};
  for (const Case& c : cases) EXPECT_EQ(Send(c.message, c.value1), c.expected) << c.message;
}

TEST_F(MidiPlayDispatch, LocateClearsAndEachRenderPacksItsWindow) {
  ASSERT_EQ(Send(kMidiPlayOpen), S_OK);
  // Queued before the locate so that the empty queue below proves the locate cleared it.
  Queue(0, 0xC0);
  // The locate takes a time and the player keeps both forms: 5,000,000 becomes startTicks 24,576,
  // while locateTime stays as given.
  ASSERT_EQ(Send(kMidiPlayLocate, static_cast<DWORD_PTR>(kQuarterTime)), S_OK);
  CKvMidiPortPlayer* player = MidiPlay_FindPlayer(&port);
  EXPECT_TRUE(player->OutQueue().empty());
  EXPECT_EQ(player->startTicks, kQuarter);
  EXPECT_EQ(player->locateTime, kQuarterTime);

  // Starts at tick 24,576 and lasts 12,288, so its note-off falls at tick 36,864, which is
  // 7,500,000 and inside the first window.
  Queue(static_cast<DWORD>(kQuarter), NoteOn(1, 60), static_cast<DWORD>(kQuarter / 2));
  // Starts at tick 49,152 and lasts 36,864, so it ends at 3.5 quarters: the window from 2 to 3
  // gets the note-on and the window from 3 to 4 the note-off.
  Queue(static_cast<DWORD>(2 * kQuarter), NoteOn(1, 62), static_cast<DWORD>(3 * kQuarter / 2));
  EXPECT_EQ(Render(1, 1), KVS_MORETOPLAY);
  ASSERT_EQ(buffer.packed.size(), 2u);
  EXPECT_EQ(buffer.packed[0].message, NoteOn(1, 60));
  EXPECT_EQ(buffer.packed[0].time, kQuarterTime);
  EXPECT_EQ(buffer.packed[1].message, NoteOff(1, 60));
  EXPECT_EQ(buffer.packed[1].time, kQuarterTime + kQuarterTime / 2);
  EXPECT_EQ(Render(2, 1), KVS_MORETOPLAY);  // its note-off lies after the window
  EXPECT_EQ(Render(3, 1), S_OK);
  // The list has grown over three renders: two events from the first window and one from each of
  // the next two.
  EXPECT_EQ(buffer.packed.size(), 4u);
  EXPECT_EQ(buffer.packed.back().message, NoteOff(1, 62));
  EXPECT_EQ(Render(4, 1), KVS_NOTHINGTOPLAY);
  // Playback goes through the buffer alone; nothing may be sent to the port directly while
  // rendering.
  EXPECT_TRUE(port.sent.empty());
}

TEST_F(MidiPlayDispatch, StopEndsOwedNotesAndResetsControllersOfPlayingPorts) {
  ASSERT_EQ(Send(kMidiPlayOpen), S_OK);
  ASSERT_EQ(Send(kMidiPlayLocate, 0), S_OK);
  // Four quarters long, so after a render of one quarter its note-off is still owed.
  Queue(0, NoteOn(0, 60), static_cast<DWORD>(4 * kQuarter));
  EXPECT_EQ(Render(0, 1), KVS_MORETOPLAY);
  // No track plays on the port: the note ends, no controller resets, and the
  // note-off stays owed until the next locate.
  EXPECT_EQ(Send(kMidiPlayStop), S_OK);
  ASSERT_EQ(port.sent.size(), 1u);
  EXPECT_EQ(port.sent[0].message, NoteOff(0, 60));
  EXPECT_EQ(port.sent[0].time, 0);
  EXPECT_EQ(MidiPlay_FindPlayer(&port)->NoteOffs().size(), 1u);

  port.sent.clear();
  // Set by hand to make the port count as one that tracks play on, which is what lets a stop reset
  // the controllers.
  MidiPlay_FindPlayer(&port)->preparedTracks = 1;
  EXPECT_EQ(Send(kMidiPlayStop), S_OK);
  // One note-off, sent again because the first stop left it owed, followed by one message for each
  // of the 16 channels.
  ASSERT_EQ(port.sent.size(), 17u);
  // Controller 121 is Reset All Controllers. The index starts at 1 because the note-off comes
  // before the resets.
  for (DWORD ch = 0; ch < 16; ++ch) EXPECT_EQ(port.sent[1 + ch].message, 0xB0u | ch | 121u << 8) << ch;

  // A reset always sends them.
  port.sent.clear();
  MidiPlay_FindPlayer(&port)->preparedTracks = 0;
  EXPECT_EQ(Send(kMidiPlayReset), S_OK);
  EXPECT_EQ(port.sent.size(), 17u);
}

TEST_F(MidiPlayDispatch, AChangedLoopWaitsForTheNextRender) {
  ASSERT_EQ(Send(kMidiPlayOpen), S_OK);
  tKVMIDITRANSPORT loop{};
  loop.startTime = 0;
  loop.lengthTime = 4 * kQuarterTime;
  loop.looping = 1;
  // The new loop is only stored as pending here. The render below commits it, which also turns its
  // length of 20,000,000 into 98,304 ticks.
  ASSERT_EQ(Send(kMidiPlayTransport, reinterpret_cast<DWORD_PTR>(&loop)), S_OK);
  CKvMidiPortPlayer* player = MidiPlay_FindPlayer(&port);
  EXPECT_TRUE(player->changePending);
  EXPECT_FALSE(player->LoopOn());
  Render(0, 1);
  EXPECT_TRUE(player->LoopOn());
  EXPECT_EQ(player->active.lengthFrames, 4 * kQuarter);
}

TEST_F(MidiPlayDispatch, ARecordWithItsOwnTempoClicksTheMetronomeAtThatTempo) {
  KvMidiMetronomeState metronome{};
  metronome.enabled = 1;
  metronome.nextClick = -1;
  metronome.channel = 9;
  metronome.note = 77;
  context.metronome = &metronome;
  record.flags = kvengine::kMidiPlayerTempoValid;
  record.tempo = 60.0;  // a beat a second, whatever the map's 120
  // Four blocks of half a second cover two seconds. At 60 beats a minute the clicks fall at 0 and
  // 10,000,000; at the map's tempo there would be four of them.
  for (int i = 0; i < 4; ++i) {
    buffer.start = i * 5'000'000LL;
    int64_t span = 5'000'000;
    EXPECT_EQ(Send(kMidiMetronomeBlock, reinterpret_cast<DWORD_PTR>(static_cast<IKvMIDIEventBuffer*>(&buffer)),
                   reinterpret_cast<DWORD_PTR>(&span)),
              KVS_MORETOPLAY);
  }
  std::vector<LONGLONG> clicks;
  // Keeps note-ons alone, so other messages the metronome packs do not disturb the count.
  for (const Packed& p : buffer.packed)
    if ((p.message & 0xF0) == 0x90) clicks.push_back(p.time);
  EXPECT_EQ(clicks, (std::vector<LONGLONG>{0, 10'000'000}));
  // The metronome is a local of this test, and TearDown dispatches once more with the same
  // context, so the pointer must be cleared first.
  context.metronome = nullptr;
  record.flags = 0;
}

// A mixer that answers only its loop, in times (its frame fields count samples).
class LoopMixer final : public PlatComObject<IKVMixer> {
 public:
  tKVMIDITRANSPORT loop{};
  HRESULT STDMETHODCALLTYPE GetLoop(_tag_looppoint* out) override {
    *out = loop;
    return S_OK;
  }
};

TEST_F(MidiPlayDispatch, ALocateWithoutTheRecordsBlockTakesTheMixersLoop) {
  LoopMixer mixer;
  // The mixer is a local object, so the test takes a reference that it does not release.
  mixer.AddRef();
  mixer.loop.startTime = kQuarterTime;
  mixer.loop.startFrames = 44100;  // samples, not ticks
  mixer.loop.lengthTime = 2 * kQuarterTime;
  mixer.loop.lengthFrames = 88200;
  mixer.loop.looping = 1;
  mixer.loop.kind = 2;
  record.mixer = &mixer;
  ASSERT_EQ(Send(kMidiPlayOpen), S_OK);
  ASSERT_EQ(Send(kMidiPlayLocate, 0), S_OK);
  CKvMidiPortPlayer* player = MidiPlay_FindPlayer(&port);
  EXPECT_TRUE(player->LoopOn());
  // The value comes from startTime, 5,000,000 to 24,576 ticks. Had the mixer's frame field been
  // used, 44,100 would stand here.
  EXPECT_EQ(player->active.startFrames, kQuarter);
  EXPECT_EQ(player->active.lengthFrames, 2 * kQuarter);
  // The record's own block wins when it carries one.
  record.flags = kvengine::kMidiPlayerLoopValid;
  // The record's loop fields are in ticks already and are used as they are, unlike the mixer's
  // times.
  record.loopStart = 0;
  record.loopLength = 4 * kQuarter;
  record.infoTickLoopOn = 1;
  ASSERT_EQ(Send(kMidiPlayLocate, 0), S_OK);
  EXPECT_EQ(player->active.startFrames, 0);
  EXPECT_EQ(player->active.lengthFrames, 4 * kQuarter);
  // The player is closed while the mixer still exists. After that the record can drop its pointer
  // before the local goes out of scope.
  Send(kMidiPlayClose);
  record.mixer = nullptr;
}

TEST_F(MidiPlayDispatch, MusicalTimeAnswersInTicksWithTheLoopFolded) {
  ASSERT_EQ(Send(kMidiPlayOpen), S_OK);
  BYTE answer[kMidiPlayMusicalTimeBytes];
  tKVMIDITRANSPORT loop{};
  loop.startTime = kQuarterTime;
  loop.lengthTime = 2 * kQuarterTime;
  loop.looping = 1;
  ASSERT_EQ(Send(kMidiPlayTransport, reinterpret_cast<DWORD_PTR>(&loop)), S_OK);
  // Commits the pending loop without a render, because the answer below is taken from the active
  // loop.
  MidiPlay_FindPlayer(&port)->CommitLoop();
  // Half a quarter past the loop end folds back to 1.5 quarters.
  ASSERT_EQ(Send(kMidiPlayMusicalTime, reinterpret_cast<DWORD_PTR>(answer),
                 static_cast<DWORD_PTR>(3 * kQuarterTime + kQuarterTime / 2)),
            S_OK);
  double bpm = 0;
  // The answer is a plain byte array, so its fields are copied out with memcpy instead of being
  // read through a cast pointer.
  std::memcpy(&bpm, answer, 8);
  EXPECT_EQ(bpm, 120.0);
  auto word = [&](size_t at) {
    DWORD v;
    std::memcpy(&v, answer + at, 4);
    return v;
  };
  // Builds a 64-bit field from two 32-bit words, the low word first.
  auto wide = [&](size_t at) { return static_cast<LONGLONG>(word(at) | static_cast<ULONGLONG>(word(at + 4)) << 32); };
  EXPECT_EQ(wide(8), kQuarter + kQuarter / 2);
  EXPECT_EQ(word(16), 24576u);
  EXPECT_EQ(word(20), 1u);
  // From offset 24 on come the loop's start as time and ticks, then its end in the same two forms.
  // The end is stored, not the length: 3 quarters for a loop that starts at 1 and lasts 2.
  EXPECT_EQ(wide(24), kQuarterTime);
  EXPECT_EQ(wide(32), kQuarter);
  EXPECT_EQ(wide(40), 3 * kQuarterTime);
  EXPECT_EQ(wide(48), 3 * kQuarter);
  EXPECT_EQ(word(56), 3u);
  EXPECT_EQ(word(60), 4u);
  EXPECT_EQ(word(64), 0xFFFFFFFFu);
  // Without a player the question is not handled.
  Send(kMidiPlayClose);
  // The 1 is S_FALSE, a reply distinct from an error.
  EXPECT_EQ(Send(kMidiPlayMusicalTime, reinterpret_cast<DWORD_PTR>(answer), 0), 1);
}

// A track's plug-in preview played through the port that carries the
// preview: the engine names the track, the port's messages 20, 26, 27 and
// 22 start, seek, render and stop it.
class MidiPreviewDispatch : public MidiPlayDispatch {
 protected:
  void SetUp() override {
    MidiPlayDispatch::SetUp();
    IKVMidiEngine* made = nullptr;
    ASSERT_EQ(MidiEngineCreate(&made), S_OK);
    engine = CKvMidiEngine::From(made);
    context.engine = engine;
    // Volume 50 and a short note at tick 0, a note at quarter 2, and one at quarter 3 that lasts
    // two quarters. The last one is still sounding when the tests stop, loop or seek.
    track.Attach([](miditest::Stream& s) {
      s.Insert(1, miditest::Short(0, 0xB0, 7, 50));
      s.Insert(1, miditest::Short(0, 0x90, 48, 90, static_cast<DWORD>(kQuarter / 2)));
      s.Insert(1, miditest::Short(static_cast<DWORD>(2 * kQuarter), 0x90, 60, 100, static_cast<DWORD>(kQuarter / 2)));
      s.Insert(1, miditest::Short(static_cast<DWORD>(3 * kQuarter), 0x90, 62, 100, static_cast<DWORD>(2 * kQuarter)));
    });
  }
  void TearDown() override {
    // The preview ends while the context still has its engine. The base then closes the player,
    // and only after that is the engine taken out of the context and the reference from
    // MidiEngineCreate released.
    Send(kMidiPlayPreviewOff);
    MidiPlayDispatch::TearDown();
    context.engine = nullptr;
    engine->Release();
  }
  HRESULT Preview(double startQuarter, double quarters) {
    buffer.start = static_cast<LONGLONG>(startQuarter * kQuarterTime);
    int64_t span = static_cast<int64_t>(quarters * kQuarterTime);
    return Send(kMidiPlayPreviewRender, reinterpret_cast<DWORD_PTR>(static_cast<IKvMIDIEventBuffer*>(&buffer)),
                reinterpret_cast<DWORD_PTR>(&span));
  }
  // Note-ons and controllers packed, as (quarters, message).
  std::vector<std::pair<double, DWORD>> Played() const {
    std::vector<std::pair<double, DWORD>> v;
    for (const Packed& p : buffer.packed) v.emplace_back(static_cast<double>(p.time) / kQuarterTime, p.message);
    return v;
  }

  CKvMidiEngine* engine = nullptr;
  miditest::Track track;
};

TEST_F(MidiPreviewDispatch, AStartInsideTheStreamChasesThenPlaysTheNextNoteOnTimeAndAStopEndsIt) {
  // The position is one quarter and the loop length is 0, so this preview does not repeat. The
  // engine has to know the track before the port's messages switch the preview on and start it.
  ASSERT_EQ(engine->BeginPreview(track.get(), kQuarter, 0, 0), S_OK);
  EXPECT_EQ(engine->PreviewingTrack(), track.get());
  ASSERT_EQ(Send(kMidiPlayPreviewOn), S_OK);
  ASSERT_EQ(Send(kMidiPlayPreviewStart, static_cast<DWORD_PTR>(kQuarterTime)), S_OK);
  // Controllers are reset on every channel when the preview starts.
  ASSERT_EQ(port.sent.size(), 16u);
  EXPECT_EQ(port.sent[0].message, 0xB0u | 121u << 8);

  // The buffer at the start position brings the volume, not the note
  // before it; the next note sounds at its own time.
  port.sent.clear();
  EXPECT_EQ(Preview(1, 1), S_OK);
  Preview(2, 1);
  // This window stops at 3.5 while the last note runs to 5, which leaves a note held for the stop
  // below.
  Preview(3, 0.5);
  const std::vector<std::pair<double, DWORD>> expected = {
      {1.0, miditest::Msg(0xB0, 7, 50)},
      {2.0, NoteOn(0, 60)},
      {2.5, NoteOff(0, 60)},
      {3.0, NoteOn(0, 62)},
  };
  EXPECT_EQ(Played(), expected);

  // Stop: the held note ends at once, and the player goes back to the tracks.
  ASSERT_EQ(Send(kMidiPlayPreviewStop), S_OK);
  // One message in all: the held note ends, and unlike the start, this stop sends no controller
  // resets.
  ASSERT_EQ(port.sent.size(), 1u);
  EXPECT_EQ(port.sent[0].message, NoteOff(0, 62));
  EXPECT_FALSE(MidiPlay_FindPlayer(&port)->preview);
  EXPECT_EQ(engine->previewStream, nullptr);
  EXPECT_EQ(Preview(3.5, 1), KVS_NOTHINGTOPLAY);
  EXPECT_EQ(engine->PreviewingTrack(), nullptr) << "a stop that is not the owner's seek lets the owner go";
}

TEST_F(MidiPreviewDispatch, ALoopedRangeRepeatsWithoutGapAndASeekRestartsWithChase) {
  ASSERT_EQ(engine->BeginPreview(track.get(), 0, 2 * kQuarter, 2 * kQuarter), S_OK);
  ASSERT_EQ(Send(kMidiPlayPreviewOn), S_OK);
  ASSERT_EQ(Send(kMidiPlayPreviewStart, 0), S_OK);
  // Buffers of three quarters of a quarter over two passes of the loop.
  for (int i = 0; i < 8; ++i) Preview(i * 0.75, 0.75);
  std::vector<std::pair<double, DWORD>> ons;
  for (const auto& p : Played())
    if ((p.second & 0xF0) == 0x90) ons.push_back(p);
  const std::vector<std::pair<double, DWORD>> expected = {
      {0.0, miditest::Msg(0x90, 48, 90)}, {2.0, NoteOn(0, 60)}, {3.0, NoteOn(0, 62)}, {4.0, NoteOn(0, 60)}, {5.0, NoteOn(0, 62)}};
  EXPECT_EQ(ons, expected);
  // The note crossing the loop's end is cut there.
  bool cut = false;
  // The note from quarter 3 would run to 5. It has to end at 4.0, where the loop jumps back.
  for (const auto& p : Played()) cut |= p == std::pair<double, DWORD>{4.0, NoteOff(0, 62)};
  EXPECT_TRUE(cut);

  // The transport's seek to a new loop restarts at the next buffer, chased.
  buffer.packed.clear();
  tKVMIDITRANSPORT loop{};
  loop.startTime = 0;
  loop.lengthTime = kQuarterTime;
  loop.looping = 1;
  // The new loop covers quarter 0 to 1. The note that began at 5.0 in the second pass is still
  // owed its end, so the next buffer has to open with that note-off.
  ASSERT_EQ(Send(kMidiPlayPreviewSeek, reinterpret_cast<DWORD_PTR>(&loop)), S_OK);
  Preview(6, 0.5);
  ASSERT_FALSE(buffer.packed.empty());
  EXPECT_EQ(buffer.packed.front().message, NoteOff(0, 62)) << "what sounded ends first";
  std::vector<DWORD> messages;
  for (const Packed& p : buffer.packed) messages.push_back(p.message);
  EXPECT_NE(std::find(messages.begin(), messages.end(), miditest::Msg(0xB0, 7, 50)), messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), miditest::Msg(0x90, 48, 90)), messages.end());
}

}  // namespace playcbtest
