// The instrument device on the fake instruments: loading and what it
// reads of a plug-in, the time record, the road of events into the
// plug-in, rendering with leftover and block queues, faults, stop and the
// live stream.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/softsynths/vstsynths/vsti_support.h"

namespace {

using namespace kvvsti;
using vsti_test::FakeControls;
using vsti_test::FakeEngine;

// 100 ns per millisecond.
constexpr int64_t kVstiDevMs = 10000;

// One row of the load table. `flags` is compared after masking the record with the four named
// bits, so other bits may vary.
struct VstiLoadCase {
  const char* library;  // fake variant, or a path starting with '/'
  HRESULT result;
  uint32_t flags;       // record flags expected among 1, 4, 8, 32
  const char16_t* name;  // the device's name after loading
  size_t extra;          // further outputs
  bool monoFirst;
};

TEST(VstiLoad, RecordAndDeviceFollowWhatThePlugInIs) {
  const VstiLoadCase cases[] = {
      {"badmagic", S_FALSE, kVstiRecNotSynth | kVstiRecNotVst, u"", 0, false},
      {"/lib/x86_64-linux-gnu/libm.so.6", S_FALSE, kVstiRecNotSynth | kVstiRecNotVst, u"", 0, false},
      {"/nowhere/missing.so", S_FALSE, kVstiRecNotSynth | kVstiRecNotVst, u"", 0, false},
      {"effect", S_OK, kVstiRecNotSynth, u"Main L", 0, false},  // two pins: the second is not asked
      {"six", S_OK, 0, u"Main L/Main R", 2, false},
      {"mono", S_OK, 0, u"Mono Out", 2, true},
  };
  for (const VstiLoadCase& c : cases) {
    const std::string path = c.library[0] == '/' ? c.library : vsti_test::FakePath(c.library);
    VstiPlugInRecord record;
    HRESULT loaded = E_FAIL;
    record.flags = kVstiRecEnabled;
    CKvVstiDevice* device = vsti_test::LoadDevice(path, &record, &loaded);
    EXPECT_EQ(loaded, c.result) << c.library;
    EXPECT_EQ(record.flags & (kVstiRecEnabled | kVstiRecNotSynth | kVstiRecNotVst | kVstiRecNoEditor), c.flags)
        << c.library;
    EXPECT_EQ(device->Effect() != nullptr, c.result == S_OK) << c.library;
    EXPECT_EQ(device->EffectName(), c.name) << c.library;
    EXPECT_EQ(device->AdditionalOutputs(), c.extra) << c.library;
    EXPECT_EQ((device->Flags() & kVstiMonoFirst) != 0, c.monoFirst) << c.library;
    if (c.result == S_OK) {
      EXPECT_EQ(record.vendorVersion, 1234u);
      EXPECT_EQ(std::u16string(record.vendor), u"TARN Tests");
      EXPECT_EQ(device->ProductName(), u"Fake Instrument");
      EXPECT_TRUE(device->Flags() & kVstiEffectOpened);
    }
    device->Release();
  }
}

// Further outputs are numbered from 0 behind the main one. The main output of "six" takes pins 0
// and 1, so the others begin at pins 2 and 4; the first output of "mono" has one pin, so the next
// ones begin at 1 and 2.
TEST(VstiLoad, FurtherOutputsTakeTheirPinsAndNames) {
  struct Want {
    const char* variant;
    DWORD pins[2];
    const char16_t* names[2];
  };
  for (const Want& w : {Want{"six", {2, 4}, {u"Aux", u"Bus A/Bus B"}}, Want{"mono", {1, 2}, {u"Mono Out", u"Mono Out"}}}) {
    VstiPlugInRecord record;
    HRESULT loaded;
    CKvVstiDevice* device = vsti_test::LoadDevice(vsti_test::FakePath(w.variant), &record, &loaded);
    ASSERT_EQ(loaded, S_OK);
    for (DWORD i = 0; i < 2; ++i) {
      IKvSoftSynthDevice* out = nullptr;
      ASSERT_EQ(device->GetOutputDevice(i, &out), S_OK);
      auto* pair = static_cast<CKvVstiOutput*>(out);
      EXPECT_EQ(pair->Pin(), w.pins[i]) << w.variant;
      EXPECT_EQ(pair->Name(), w.names[i]) << w.variant;
      tKVSYNTHDEVICEINFO info{};
      info.mask = KVSYNTH_STR_NAME;
      ASSERT_EQ(out->GetDeviceInfo(&info), S_OK);
      EXPECT_EQ(info.isExtraOutput, 1u);
      EXPECT_EQ(info.outputNumber, i);
      KvDeviceInfo_FreeStrings(&info);
      out->Release();
    }
    // The pointer starts as a non-null dummy, so the check below proves that asking past the last
    // pair clears it as well as returning S_FALSE.
    IKvSoftSynthDevice* none = reinterpret_cast<IKvSoftSynthDevice*>(1);
    EXPECT_EQ(device->GetOutputDevice(2, &none), S_FALSE);
    EXPECT_EQ(none, nullptr);
    device->Release();
  }
  // Without the setting no pair is offered.
  VstiHostSettings single;
  single.exposeMultiChannel = false;
  VstiPlugInRecord record;
  HRESULT loaded;
  CKvVstiDevice* device = vsti_test::LoadDevice(vsti_test::FakePath("six"), &record, &loaded, single);
  EXPECT_EQ(device->AdditionalOutputs(), 0u);
  // In VST 2 the host answers 0 for a connected pin and 1 for an unconnected one; the value
  // argument is 1 for outputs and 0 for inputs.
  EXPECT_EQ(device->HostCallback(kVstHostPinConnected, 2, 1, nullptr, 0.0f), 0);  // the cut lies above pin 2
  EXPECT_EQ(device->HostCallback(kVstHostPinConnected, 3, 1, nullptr, 0.0f), 1);
  EXPECT_EQ(device->HostCallback(kVstHostPinConnected, 0, 0, nullptr, 0.0f), 1);  // inputs never
  EXPECT_EQ(device->HostCallback(kVstHostCanDo, 0, 0, const_cast<char*>("sizeWindow"), 0.0f), -1);
  EXPECT_EQ(device->HostCallback(kVstHostCanDo, 0, 0, const_cast<char*>("sendVstEvents"), 0.0f), 1);
  // Names are matched with their case: the capital S makes this an unknown ability, answered 0
  // rather than 1 or the -1 of a refusal.
  EXPECT_EQ(device->HostCallback(kVstHostCanDo, 0, 0, const_cast<char*>("SendVstEvents"), 0.0f), 0);
  device->Release();
}

// A device on a fake, open on the fake engine and prepared at 44.1 kHz.
struct VstiPlaying : ::testing::Test {
  // The controls open the same library path as the device, so both share one loaded copy and its
  // globals, and the controls act on the plug-in under test.
  void Open(const char* variant, VstiHostSettings settings = {}) {
    controls = std::make_unique<FakeControls>(variant);
    ASSERT_NE(controls->handle, nullptr);
    HRESULT loaded;
    device = vsti_test::LoadDevice(vsti_test::FakePath(variant), &record, &loaded, settings);
    ASSERT_EQ(loaded, S_OK);
    ASSERT_EQ(device->Open(0, 0, &FakeEngine::Callback, reinterpret_cast<DWORD_PTR>(&engine), 0), S_OK);
    const WAVEFORMATEX f = vsti_test::FloatStereo();
    ASSERT_EQ(device->PrepareAudio(&f, 4096), S_OK);
    // Clears what loading, opening and preparing left in the fake, so that a test sees the events
    // and calls of its own playback.
    controls->reset();
  }
  // The result of Close is ignored, because a test may have closed the device already.
  void TearDown() override {
    if (device) {
      device->Close();
      device->UnprepareAudio();
      device->Release();
    }
  }
  // Renders `frames` into a fresh buffer; the result in `got`.
  std::vector<float> Render(DWORD frames, LONG* got = nullptr, IKvSoftSynthDevice* from = nullptr) {
    // The buffer is prefilled with 1.0, not zero, so samples the device leaves unwritten show up
    // as a peak of 1, and silence passes only if zeros were written.
    std::vector<float> out(2 * frames, 1.0f);
    const LONG r = (from ? from : device)->Render(out.data(), position, frames, nullptr);
    // The position moves by the frames asked for, whatever the device returns, and is shared
    // between the main and further outputs.
    position += frames;
    if (got) *got = r;
    return out;
  }
  static float Peak(const std::vector<float>& v, int channel) {
    float p = 0.0f;
    for (size_t i = channel; i < v.size(); i += 2) p = std::max(p, std::fabs(v[i]));
    return p;
  }
  std::unique_ptr<FakeControls> controls;
  FakeEngine engine;
  VstiPlugInRecord record{};
  CKvVstiDevice* device = nullptr;
  int64_t position = 0;
};

TEST_F(VstiPlaying, TimeRecordWithoutRequestBitsAndBarStartByTheSignature) {
  Open("six");
  engine.ticks = 7 * 960;  // the eighth quarter: bar 3 of 3/4 starts at quarter 6
  engine.numerator = 3;
  engine.denominator = 4;
  engine.loopOn = 1;
  engine.loopStart = 960;
  engine.loopEnd = 5 * 960;
  device->StartAt(0);
  device->Start(0);
  // Even with no request bits the record carries the transport and loop flags. Loop ticks are
  // divided by the 960 per quarter, so 960 and 4800 become 1.0 and 5.0.
  controls->askTime(0);
  Render(265);
  VstTimeInfo t{};
  ASSERT_TRUE(controls->lastTime(&t));
  EXPECT_EQ(t.flags, kVstTimeChanged | kVstTimePlaying | kVstTimeCycleActive | kVstTimeCycleValid);
  EXPECT_EQ(t.cycleStartPos, 1.0);
  EXPECT_EQ(t.cycleEndPos, 5.0);
  EXPECT_EQ(t.sampleRate, 44100.0);
  controls->askTime(kVstTimePpqValid | kVstTimeTempoValid | kVstTimeBarsValid | kVstTimeSigValid);
  Render(265);
  ASSERT_TRUE(controls->lastTime(&t));
  EXPECT_EQ(t.ppqPos, 7.0);
  EXPECT_EQ(t.barStartPos, 6.0);
  EXPECT_EQ(t.tempo, 120.0);
  EXPECT_EQ(t.timeSigNumerator, 3);
  EXPECT_EQ(t.timeSigDenominator, 4);
  EXPECT_EQ(t.samplePos, 265.0);
  // Unchanged since: no changed bit.
  Render(265);
  ASSERT_TRUE(controls->lastTime(&t));
  EXPECT_FALSE(t.flags & kVstTimeChanged);
  // Tempo at an offset: the engine's tempo times 10000.
  EXPECT_EQ(device->HostCallback(kVstHostTempoAt, 0, 100, nullptr, 0.0f), 1200000);
}

TEST_F(VstiPlaying, EventsReachThePlugInAtTheirFramesInOrder) {
  Open("six");
  // The message for time 0 stands last in the list, yet must arrive first; the two at 2 ms keep
  // their listed order, 0x45 before 0x48.
  engine.messages = {{2 * kVstiDevMs, 0x7F4590},
                     {2 * kVstiDevMs, 0x7F4890},
                     {30 * kVstiDevMs, 0x004580},
                     {0, 0x7F3C90}};
  device->StartAt(0);
  device->Start(0);
  // Eight renders of 265 frames cover 2120 frames, about 48 ms. The message at 30 ms falls on
  // frame 1323, inside the fifth render, so the loop must run at least that far.
  for (int i = 0; i < 8; ++i) Render(265);
  const std::vector<VstMidiEvent> events = controls->Events();
  ASSERT_EQ(events.size(), 4u);
  const int keys[] = {0x3C, 0x45, 0x48, 0x45};
  const double at[] = {0, 2, 2, 30};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].midiData[1], keys[i]) << i;
    // The absolute frame within one frame of the message's time.
    EXPECT_NEAR(events[i].noteLength, at[i] * 44.1, 1.0) << i;
  }
}

TEST_F(VstiPlaying, ShortRendersTakeTheLeftoverBeforeTheNextBlock) {
  Open("six", [] {
    VstiHostSettings s;
    s.exposeMultiChannel = false;
    return s;
  }());
  // 6 ms at 44100 Hz are 264.6 frames, rounded to 265. The counts below rest on this: the first
  // 100 frames leave 165, which the next render uses up without calling the plug-in.
  ASSERT_EQ(device->RenderBlockFrames(), 265);  // 6 ms
  device->StartAt(0);
  device->Start(0);
  LONG got = 0;
  Render(100, &got);
  EXPECT_EQ(got, 100);
  EXPECT_EQ(controls->processCalls(), 1);
  Render(165, &got);
  EXPECT_EQ(controls->processCalls(), 1);
  Render(1, &got);
  EXPECT_EQ(controls->processCalls(), 2);
  // The 264 leftover frames leave 736 to produce; two blocks give 530 and three give 795, so the
  // call count goes from 2 to 5.
  Render(1000, &got);  // 264 left over, then three blocks
  EXPECT_EQ(got, 1000);
  EXPECT_EQ(controls->processCalls(), 5);
}

TEST_F(VstiPlaying, MonoFirstOutputIsHeardOnBothSides) {
  struct Case {
    bool expose;
    float peak;
  };
  // With the further outputs exposed, each side carries 0.1 divided by the square root of 2, about
  // 0.0707; otherwise each side carries the full 0.1.
  for (const Case c : {Case{true, 0.0707f}, Case{false, 0.1f}}) {
    VstiHostSettings s;
    s.exposeMultiChannel = c.expose;
    Open("mono", s);
    engine.messages = {{0, 0x7F4590}};
    device->StartAt(0);
    device->Start(0);
    std::vector<float> out = Render(4096);
    EXPECT_NEAR(Peak(out, 0), c.peak, 0.002) << c.expose;
    EXPECT_NEAR(Peak(out, 1), c.peak, 0.002) << c.expose;
    TearDown();
    // TearDown releases the device but keeps the pointer, so it must be cleared, or the fixture's
    // own TearDown would release it again.
    device = nullptr;
  }
}

TEST_F(VstiPlaying, SixOutputsSoundAtPinsTwoAndFour) {
  Open("six");
  IKvSoftSynthDevice* pairs[2] = {};
  const WAVEFORMATEX f = vsti_test::FloatStereo();
  for (DWORD i = 0; i < 2; ++i) {
    ASSERT_EQ(device->GetOutputDevice(i, &pairs[i]), S_OK);
    ASSERT_EQ(pairs[i]->PrepareAudio(&f, 4096), S_OK);
  }
  engine.messages = {{0, 0x7F4590}};
  device->StartAt(0);
  device->Start(0);
  const float want[] = {0.1f, 0.2f, 0.3f};
  for (int round = 0; round < 2; ++round) {
    const int64_t start = position;
    LONG got = 0;
    std::vector<float> main = Render(1024, &got);
    EXPECT_EQ(got, 1024);
    EXPECT_NEAR(Peak(main, 0), want[0], 0.002);
    for (int i = 0; i < 2; ++i) {
      // Main and pairs must render the same time span, so the position goes back to the start of
      // the round for each pair. After the last one it stands 1024 frames further, ready for the
      // next round.
      position = start;
      std::vector<float> out = Render(1024, &got, pairs[i]);
      EXPECT_EQ(got, 1024) << i;  // the frames it took
      EXPECT_NEAR(Peak(out, 0), want[i + 1], 0.002) << i;
      EXPECT_NEAR(Peak(out, 1), want[i + 1], 0.002) << i;
    }
  }
  for (IKvSoftSynthDevice* p : pairs) p->Release();
}

TEST_F(VstiPlaying, AFaultInProcessSilencesTheDeviceForGood) {
  Open("six");
  engine.messages = {{0, 0x7F4590}};
  device->StartAt(0);
  device->Start(0);
  controls->faultIn(1);
  LONG got = 0;
  std::vector<float> out = Render(512, &got);
  EXPECT_EQ(got, KVSYNTH_RENDER_SILENT);
  EXPECT_EQ(Peak(out, 0), 0.0f);
  EXPECT_TRUE(device->Flags() & kVstiFaulted);
  // The fault setting is taken back, yet the device has to stay silent: once it is marked as
  // faulted, a working plug-in does not bring it back.
  controls->faultIn(0);
  out = Render(512, &got);
  EXPECT_EQ(got, KVSYNTH_RENDER_SILENT);
  EXPECT_EQ(Peak(out, 1), 0.0f);
  // Still closes and answers.
  EXPECT_EQ(device->Close(), S_OK);
  EXPECT_EQ(device->Close(), KVERR_NOTENABLED);
}

TEST_F(VstiPlaying, StopEndsEveryChannelAndEndStreamEveryHeldNote) {
  Open("six");
  device->StartAt(0);
  device->Start(0);
  Render(265);
  controls->reset();
  const int before = controls->processCalls();
  EXPECT_EQ(device->Stop(), S_OK);
  std::vector<VstMidiEvent> events = controls->Events();
  ASSERT_EQ(events.size(), 16u);
  for (int c = 0; c < 16; ++c) {
    // Controller 123 is All Notes Off, sent once on each of the 16 channels. The 16 further
    // process calls checked below match one per message.
    EXPECT_EQ(events[c].midiData[0], 0xB0 + c);
    EXPECT_EQ(events[c].midiData[1], 123);
  }
  EXPECT_EQ(controls->processCalls() - before, 16);

  controls->reset();
  ASSERT_EQ(device->BeginStream(), S_OK);
  device->SendShortMessage(0x7F3C91, 0);  // held
  device->SendShortMessage(0x004093, 0);  // velocity 0 counts as held
  device->SendShortMessage(0x7F4590, 0);
  device->SendShortMessage(0x004580, 0);  // released
  device->SendShortMessage(0x0000F8, 0);  // not packed
  ASSERT_EQ(device->EndStream(), S_OK);
  events = controls->Events();
  std::vector<int> offs;
  for (const VstMidiEvent& e : events)
    if ((e.midiData[0] & 0xF0) == 0x80) offs.push_back(((e.midiData[0] & 0x0F) << 8) | e.midiData[1]);
  // Each entry is channel times 256 plus key. 0x045 is the note off sent above; 0x13C (channel 1,
  // key 0x3C) and 0x340 (channel 3, key 0x40) are the ones EndStream adds for the held notes.
  EXPECT_EQ(offs, (std::vector<int>{0x045, 0x13C, 0x340}));
  // The held notes were ended once: a second stream sends none again.
  controls->reset();
  device->BeginStream();
  device->EndStream();
  EXPECT_TRUE(controls->Events().empty());
}

TEST_F(VstiPlaying, PlayNoteOwesItsNoteOffOnlyForADuration) {
  Open("six");
  device->StartAt(0);
  device->Start(0);
  device->PlayNote(0x7F4590, 0);
  // From the lowest byte up, the message holds status 0x91, key 0x7F, velocity 0x48 and note-off
  // velocity 0x20. Its 3 ms last about 132 frames, so the note off falls within the single render
  // of 265. The first note has duration 0 and gets no note off, which makes three events.
  device->PlayNote(0x20487F91u, 3 * kVstiDevMs);
  Render(265);
  std::vector<VstMidiEvent> events = controls->Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].midiData[0], 0x81);
  EXPECT_EQ(events[2].midiData[1], 0x7F);  // the key of the message
  EXPECT_EQ(events[2].midiData[2], 0x20);  // velocity from its top byte
  EXPECT_NEAR(events[2].noteLength, 3 * 44.1, 1.0);
}

}  // namespace
