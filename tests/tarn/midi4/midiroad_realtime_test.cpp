// The MIDI road on the device thread allocates nothing: 64 dense tracks with
// MIDI plug-ins play buffer after buffer through a loop's wrap and on after
// a locate. (The locate's chase itself still builds its lists.)
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "midi4/midipump.h"
#include "midi4/midisink.h"
#include "midi4/miditrackpump.h"
#include "platform/threads/rtprobe.h"
#include "support/rt_alloc_probe.h"
#include "tests/tarn/midi4/midi_track_fixture.h"
#include "tests/tarn/midi4/transposer_plugin.h"
#include "tracks/tempomap.h"

namespace {

constexpr DWORD kRoadRtBpm120 = 500000;
constexpr LONGLONG kRoadRtQuarter = 24576;
constexpr LONGLONG kRoadRtQuarterTime = 5'000'000;
constexpr int kRoadRtTracks = 64;

struct RoadRtPort : IKvMidiPlayerOutput {
  size_t sent = 0;
  HRESULT SendShort(LONGLONG, DWORD) override {
    ++sent;
    return S_OK;
  }
  HRESULT SendLong(LONGLONG, const BYTE*, DWORD) override {
    ++sent;
    return S_OK;
  }
};

struct RoadRtPortKey : IUnknown {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

class MidiRoadRealTime : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TempoMapInit(&map_, kRoadRtBpm120, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(4, 4)), S_OK);
    ASSERT_EQ(player_.Init(), S_OK);
    ASSERT_EQ(pump_.Reserve(), S_OK);
    player_.port = &key_;
    const _zuvareginfo transposer = MidiTest_TransposerRecord();
    for (int t = 0; t < kRoadRtTracks; ++t) {
      tracks_.push_back(std::make_unique<miditest::Track>());
      miditest::Track& track = *tracks_.back();
      // A sixteenth-note run with a controller each bar. (A system-exclusive
      // message handed to a plug-in is copied into the plug-in event the
      // plug-in interface defines, a block of the task allocator's.)
      track.Attach([&](miditest::Stream& s) {
        for (int i = 0; i < 32; ++i) {
          const DWORD at = static_cast<DWORD>(i * kRoadRtQuarter / 4);
          s.Insert(1, miditest::Short(at, static_cast<BYTE>(0x90 | (t % 16)), static_cast<BYTE>(48 + i % 24), 100,
                                      kRoadRtQuarter / 8));
          if (i % 16 == 0) {
            s.Insert(1, miditest::Short(at, static_cast<BYTE>(0xB0 | (t % 16)), 7, 100));
          }
        }
      });
      ASSERT_EQ(track->AddPlugin(&transposer), S_OK);
      std::vector<KvMidiSegment> segments(2);
      IUnknown* made = nullptr;
      ASSERT_EQ(track->CreateSink(&made), S_OK);
      made->QueryInterface(IID_IKVMidiStreamSink, segments[0].sink.putVoid());
      made->Release();
      segments[1].startTick = 8 * kRoadRtQuarter;
      ASSERT_EQ(pump_.AddTrack(t, track.get(), &key_, std::move(segments)), S_OK);
    }
    tKVMIDITRANSPORT loop{};
    loop.startFrames = 0;
    loop.lengthFrames = 4 * kRoadRtQuarter;
    loop.looping = 1;
    loop.kind = kKvMidiTransportTicks;
    player_.ApplyTransportInfo(&map_, loop);
    player_.CommitLoop();
  }
  void TearDown() override {
    pump_.Clear();
    TempoMapFreeEvents(&map_);
  }
  void Buffers(LONGLONG fromTime, LONGLONG length, int count) {
    for (int i = 0; i < count; ++i) {
      KvMidiWindow w;
      w.startTime = fromTime + i * length;
      w.lengthTime = length;
      MidiPump_ComputeWindow(&player_, &map_, &w);
      pump_.ServiceRequests(&player_, w.startTicks, w.startTime, nullptr);
      MidiPump_PluginPass(&player_, w);
      MidiPump_Emit(&player_, &port_, &map_, w);
    }
  }

  RoadRtPortKey key_;
  KvTarn_TempoMap map_{};
  KvMidiTrackPump pump_;
  CKvMidiPortPlayer player_{&pump_};
  RoadRtPort port_;
  std::vector<std::unique_ptr<miditest::Track>> tracks_;
};

TEST_F(MidiRoadRealTime, DenseTracksWithPlugInsPlayThroughALoopAndOnAfterALocateWithoutAllocating) {
  // 256-frame buffers at 44.1 kHz; the first bar warms the plug-in queues up.
  const LONGLONG buffer = 256 * 10'000'000LL / 44100;
  pump_.Locate(&player_, 0);
  Buffers(0, buffer, 8 * kRoadRtQuarterTime / buffer);
  port_.sent = 0;
  Plat_RtProbeReset();
  {
    PlatRtSpan span;
    // On through the loop's end.
    Buffers(8 * kRoadRtQuarterTime / buffer * buffer, buffer, 6 * kRoadRtQuarterTime / buffer);
  }
  pump_.Locate(&player_, kRoadRtQuarter);
  {
    PlatRtSpan span;
    Buffers(kRoadRtQuarterTime, buffer, 2 * kRoadRtQuarterTime / buffer);
  }
  const PlatRtProbeCounts counts = Plat_RtProbeTotals();
  EXPECT_GT(port_.sent, static_cast<size_t>(kRoadRtTracks) * 8);
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.waits, 0u);
}

}  // namespace
