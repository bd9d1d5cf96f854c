#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "midi4/midireset.h"
#include "midi4/miditrack.h"
#include "tracks/track.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/synthport.h"
#include "tests/tarn/midi4/midi_fixture.h"
#include "tests/tarn/midi4/midi_track_fixture.h"

using namespace miditest;

namespace {

// An output that records what it is sent.
class RecordingPort final : public PlatComObject<IKvSynthPort> {
 public:
  struct Sent {
    int64_t time;
    DWORD message;
    bool operator==(const Sent&) const = default;
  };
  std::vector<Sent> sent;

  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLabel(LPWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetLabel(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(DWORD* out) override {
    *out = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetActive(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsInactive() override { return S_FALSE; }
  LONG STDMETHODCALLTYPE GetPortId() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetPortIndex(LONG) override { return S_OK; }
  LONG STDMETHODCALLTYPE GetPortIndex() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetDeviceId(GUID* out) override {
    *out = GUID{};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetUserPair(void*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserPair(void** block, DWORD* word) override {
    *block = nullptr;
    *word = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceName(LPWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetOwner(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendShortMessage(int64_t time, DWORD message) override {
    sent.push_back({time, message});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SendLongMessage(int64_t, const BYTE*, DWORD) override { return S_OK; }
};

TEST(MidiTrackOutput, KeyFollowingAndTranspositionMoveNotesWithinRange) {
  struct Case {
    LONG transpose;  // on every channel but the drums
    LONG trackKey;
    LONG projectKey;
    BYTE status;
    BYTE note;
    BYTE expected;
  };
  const Case cases[] = {
      {0, 127, 69, 0x90, 64, 64},   // neither: unchanged
      {5, 127, 69, 0x91, 60, 65},   // transpose only
      {0, 60, 69, 0x90, 64, 61},    // C track in an A project: +9 folds to -3
      {0, 60, 66, 0x90, 64, 58},    // +6 folds to -6
      {0, 60, 65, 0x90, 64, 69},    // +5 stays
      {0, 62, 60, 0x90, 64, 62},    // D track in a C project: -2
      {2, 60, 69, 0xA0, 64, 63},    // polyphonic pressure follows too: +2 - 3
      {0, 60, 127, 0x90, 64, 64},   // project without a key: no difference
      {12, 127, 127, 0x90, 120, 127},  // clamped at the top
      {-12, 127, 127, 0x90, 5, 0},     // and at the bottom
      {5, 60, 69, 0x99, 40, 40},    // the drum channel never moves
      {5, 127, 127, 0xB0, 64, 64},  // controllers are left alone
  };
  for (const Case& c : cases) {
    Track t;
    t->SetTranspose(-1, c.transpose);
    t->SetKey(c.trackKey);
    Ev e = Short(0, c.status, c.note, 100);
    e.rec()->message |= 0x55u << 24;  // the release velocity rides along
    t.obj()->ApplyKeyAndTranspose(e.rec(), c.projectKey);
    EXPECT_EQ(e.rec()->message, Msg(c.status, c.expected, 100) | 0x55u << 24)
        << "transpose " << c.transpose << " key " << c.trackKey << " project " << c.projectKey;
  }
}

TEST(MidiTrackOutput, OutgoingEventsTakeTrimsBlockChannelsAndMutes) {
  Track t;
  // Block 0 has no channel of its own; block 1 plays on channel 0.
  CKvMidiStream* s = t.Attach([](Stream& st) { st.Insert(1, Short(0, 0x90, 60, 100, 10)); });
  ASSERT_NE(s, nullptr);
  tKVTRACK record{};
  t->SetTrack(&record);

  // Volume trims: 0.5 makes 100 into 163, sent as 127; -1.0 makes it 0.
  struct Trim {
    float volume;
    float pan;
    BYTE expectVolume;
    BYTE expectPan;
  };
  // Out of range or not a number (a damaged project file) counts as the range's end or 0.
  for (const Trim& c : {Trim{0.5f, 0.0f, 127, 40}, Trim{-1.0f, -0.25f, 0, 9}, Trim{0.1f, 0.5f, 112, 103},
                        Trim{-1e30f, std::numeric_limits<float>::quiet_NaN(), 0, 40}, Trim{-3.0f, 1e30f, 0, 127}}) {
    t->SetVolumeTrim(c.volume, -1);
    t->SetPanTrim(c.pan, -1);
    Ev vol = Short(0, 0xB3, 7, 100);
    ASSERT_EQ(t->ProcessOutputEvent(vol.rec(), FALSE), S_OK);
    EXPECT_EQ(vol.rec()->message, Msg(0xB3, 7, c.expectVolume));
    Ev pan = Short(0, 0xB3, 10, 40);
    ASSERT_EQ(t->ProcessOutputEvent(pan.rec(), FALSE), S_OK);
    EXPECT_EQ(pan.rec()->message, Msg(0xB3, 10, c.expectPan));
    EXPECT_EQ(t.obj()->LastVolume(3), 100);  // the value as recorded, before the trim
    EXPECT_EQ(t.obj()->LastPan(3), 40);
  }

  // A block with a channel sends on it; the byte above the data is cleared.
  Ev remapped = Short(0, 0x92, 60, 90);
  remapped.rec()->message |= 0x7Fu << 24;
  remapped.rec()->block = 1;
  ASSERT_EQ(t->ProcessOutputEvent(remapped.rec(), FALSE), S_OK);
  EXPECT_EQ(remapped.rec()->message, Msg(0x90, 60, 90));

  // A muted block drops its note-ons but not its controllers.
  tKVMIDIBLOCK* b = nullptr;
  ASSERT_EQ(s->GetBlock(1, &b), S_OK);
  b->flags |= KVMIDIBLOCK_MUTEDINEFFECT;
  Ev note = Short(0, 0x90, 60, 90);
  note.rec()->block = 1;
  EXPECT_EQ(t->ProcessOutputEvent(note.rec(), FALSE), S_FALSE);
  Ev cc = Short(0, 0xB0, 1, 90);
  cc.rec()->block = 1;
  EXPECT_EQ(t->ProcessOutputEvent(cc.rec(), FALSE), S_OK);
  b->flags &= ~KVMIDIBLOCK_MUTEDINEFFECT;

  // The track's hold flag drops note-ons unless forced; a disabled track drops everything but long messages pass.
  record.flags = 0x20000;
  EXPECT_EQ(t->ProcessOutputEvent(note.rec(), FALSE), S_FALSE);
  EXPECT_EQ(t->ProcessOutputEvent(note.rec(), TRUE), S_OK);
  record.flags = 0x100000;
  EXPECT_EQ(t->ProcessOutputEvent(cc.rec(), TRUE), S_FALSE);
  record.flags = 0;
  Ev sysex = Long(0, {0xF0, 0x7E, 0xF7});
  EXPECT_EQ(t->ProcessOutputEvent(sysex.rec(), FALSE), S_OK);
  EXPECT_EQ(sysex.rec()->message, KVMIDIMSG_LONG | 3u);
  t->SetTrack(nullptr);
}

TEST(MidiTrackOutput, VolumeAndPanAreSentOnceAfterATrimChange) {
  Track t;
  RecordingPort port;
  port.AddRef();
  EXPECT_EQ(t->SendVolumePan(&port, 0), KVS_NOTHINGTOPLAY);  // nothing changed yet
  t->SetVolumeTrim(0.5f, -1);
  t->SetVolumeTrim(-0.25f, 2);
  t->SetPanTrim(0.25f, -1);
  t->SetPanTrim(-1.0f, 2);
  ASSERT_EQ(t->SendVolumePan(&port, 4400), S_OK);
  ASSERT_EQ(port.sent.size(), 32u);
  // Channel 0: 63 + 100 clamped; 0 + 64 + 31.
  EXPECT_EQ(port.sent[0], (RecordingPort::Sent{4400, Msg(0xB0, 7, 127)}));
  EXPECT_EQ(port.sent[1], (RecordingPort::Sent{4400, Msg(0xB0, 10, 95)}));
  // Channel 2: 63 + 100 - 31; -127 + 64 + 31 clamped.
  EXPECT_EQ(port.sent[4], (RecordingPort::Sent{4400, Msg(0xB2, 7, 127)}));
  EXPECT_EQ(port.sent[5], (RecordingPort::Sent{4400, Msg(0xB2, 10, 0)}));
  EXPECT_EQ(port.sent[31].message, Msg(0xBF, 10, 95));
  EXPECT_EQ(t->SendVolumePan(&port, 0), KVS_NOTHINGTOPLAY);
  EXPECT_EQ(port.sent.size(), 32u);
}

TEST(MidiTrackOutput, ResetRecorderPutsBackPitchBendsThenHeldControllers) {
  KvMidiResetRecorder r;
  for (const Ev& e : {Short(0, 0xB1, 64, 127), Short(0, 0xE3, 0, 90), Short(0, 0xB1, 7, 90), Short(0, 0xB0, 1, 20),
                      Short(0, 0xE0, 5, 5), Short(0, 0xB0, 91, 3), Short(0, 0xE3, 0, 10), Long(0, {0xF0, 0xF7})})
    r.Record(*e.get());
  r.resetValues[91] = 40;
  std::vector<DWORD> out;
  tKVMIDIEVENT e{};
  while (r.Next(&e) == S_OK) out.push_back(e.message);
  EXPECT_EQ(out, (std::vector<DWORD>{Msg(0xE0, 0, 0x40), Msg(0xE3, 0, 0x40), Msg(0xB0, 1, 0), Msg(0xB1, 64, 0),
                                     Msg(0xB0, 91, 40)}));
  EXPECT_EQ(r.Next(&e), S_FALSE);
}

TEST(MidiTrackOutput, StopPlayWithoutAnOutputDropsTheResetRecord) {
  Track t;
  t->StartPlay();
  t.obj()->ResetRecorder().Record(*Short(0, 0xE0, 0, 0).get());
  ASSERT_EQ(t->StopPlay(), S_OK);
  tKVMIDIEVENT e{};
  EXPECT_EQ(t.obj()->ResetRecorder().Next(&e), S_FALSE);
}

TEST(MidiTrackOutput, SilencedMaskIsSetDirectly) {
  Track t;
  t.obj()->SetSilenced(4, TRUE);
  EXPECT_FALSE(t.obj()->IsNotSilenced(4));
  EXPECT_TRUE(t.obj()->IsNotSilenced(5));
  EXPECT_FALSE(t.obj()->IsNotSilenced(-1));
  EXPECT_TRUE(t.obj()->IsNotSilenced(16));
  DWORD mask = 0;
  EXPECT_EQ(t->GetOutputMask(&mask, nullptr), S_OK);  // pending
  t.obj()->SetSilenced(-1, TRUE);
  EXPECT_EQ(t.obj()->SilencedMask(), 0xFFFF);
  t.obj()->SetSilenced(-1, FALSE);
  EXPECT_TRUE(t.obj()->IsNotSilenced(-1));
}

}  // namespace

namespace {

TEST(MidiTrackOutput, ChangingTheOutputWhilePlayingTellsThePlayerWhereItWas) {
  Track t;
  const GUID first = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const GUID second = {12, 13, 14, {15, 16, 17, 18, 19, 20, 21, 22}};
  ASSERT_EQ(t->SetOutputPort(&first), S_OK);  // stopped: nothing for the player
  DWORD mask = 0;
  GUID value{};
  EXPECT_EQ(t->GetOutputMask(&mask, &value), S_FALSE);
  t->StartPlay();
  ASSERT_EQ(t->SetOutputPort(&second), S_OK);
  EXPECT_EQ(t->GetOutputMask(&mask, &value), S_OK);
  EXPECT_EQ(mask, KVMIDIOUTMASK_MOVED | KVMIDIOUTMASK_SINKS);
  EXPECT_EQ(value, first);
  // Naming the same port again announces the move once more until the player has taken it.
  t->SetOutputMask(0xFFFFFFFF, FALSE, nullptr);
  ASSERT_EQ(t->SetOutputPort(&second), S_OK);
  EXPECT_EQ(t->GetOutputMask(&mask, &value), S_OK);
  EXPECT_EQ(value, first);
  EXPECT_EQ(t->SetOutputPort(nullptr), E_POINTER);
  t->StopPlay();
}

}  // namespace
