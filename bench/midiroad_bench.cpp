// The MIDI road of one port beside its real-time budget (the anchor): one
// device buffer of 64 dense tracks (plug-in pass and emit, refilling from
// the tracks' sinks) at 64, 256 and 1,024 frames of 44.1 kHz, and a locate
// with chase into the middle of the tracks' clips, each reported as the
// share of one buffer's duration it takes (below 1 keeps up).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "midi4/midipump.h"
#include "midi4/midisink.h"
#include "midi4/midistream.h"
#include "midi4/miditrack.h"
#include "midi4/miditrackpump.h"
#include "tracks/tempomap.h"

namespace {

// Builds a looping scene of tracks on one port and times two operations on it. BM_MidiRoadBuffer
// locates to zero once, then plays windows end to end, each starting where the last one stopped;
// BM_MidiRoadLocateWithChase times bare locates with no playback between them. Both add up their
// own clock readings around the measured call, so scene building stays out of the result, and
// RoadBenchReport turns the sum into a share of the budget.
constexpr DWORD kRoadBenchBpm120 = 500000;
constexpr LONGLONG kRoadBenchQuarter = 24576;
constexpr int kRoadBenchTracks = 64;
constexpr double kRoadBenchRate = 44100.0;

// Accepts and drops whatever it is sent, so no device cost enters the timing.
struct RoadBenchPort : IKvMidiPlayerOutput {
  HRESULT SendShort(LONGLONG, DWORD) override { return S_OK; }
  HRESULT SendLong(LONGLONG, const BYTE*, DWORD) override { return S_OK; }
};

// The scene owns this object as a member, so the reference counts are constants and Release never
// deletes it. The player's port and each AddTrack call receive this same address.
struct RoadBenchKey : IUnknown {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// 64 tracks of sixteenth notes with a controller each beat, looping over
// eight bars, on one port.
class RoadBenchScene {
 public:
  RoadBenchScene() {
    TempoMapInit(&map, kRoadBenchBpm120, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(4, 4));
    player.Init();
    pump.Reserve();
    player.port = &key;
    for (int t = 0; t < kRoadBenchTracks; ++t) AddTrack(t);
    tKVMIDITRANSPORT loop{};
    // 32 quarters are 786,432 ticks, exactly the 128 sixteenths of 6,144 ticks that AddTrack
    // writes. The kind set below marks the transport as ticks, despite the field's name.
    loop.lengthFrames = 32 * kRoadBenchQuarter;
    loop.looping = 1;
    loop.kind = kKvMidiTransportTicks;
    player.ApplyTransportInfo(&map, loop);
    player.CommitLoop();
  }
  // The pump is emptied before the tracks it was given are released, and the tempo map goes last.
  ~RoadBenchScene() {
    pump.Clear();
    for (IKVMidiTrack* t : tracks) t->Release();
    TempoMapFreeEvents(&map);
  }
  // Times are in units of 100 ns. The window must be computed first, because the request step
  // reads the startTicks it fills in.
  void Buffer(LONGLONG startTime, LONGLONG lengthTime) {
    KvMidiWindow w;
    w.startTime = startTime;
    w.lengthTime = lengthTime;
    MidiPump_ComputeWindow(&player, &map, &w);
    pump.ServiceRequests(&player, w.startTicks, w.startTime, nullptr);
    MidiPump_PluginPass(&player, w);
    MidiPump_Emit(&player, &port, &map, w);
  }

  RoadBenchKey key;
  KvTarn_TempoMap map{};
  KvMidiTrackPump pump;
  // Takes the pump's address, so the pump must be declared earlier: it is then built before the
  // player and destroyed after it.
  CKvMidiPortPlayer player{&pump};
  RoadBenchPort port;
  std::vector<IKVMidiTrack*> tracks;

 private:
  void AddTrack(int index) {
    IKVMidiTrack* track = nullptr;
    if (FAILED(MidiTrackCreate(&track))) return;
    // Stored before the later steps that can fail, so the destructor releases the track even after
    // an early return.
    tracks.push_back(track);
    CKvMidiStream* stream = nullptr;
    if (FAILED(CKvMidiStream::CreateEmpty(&stream))) return;
    tKVMIDIBLOCK* block = nullptr;
    stream->GetBlock(1, &block);
    for (int i = 0; i < 128; ++i) {
      tKVMIDIEVENT e{};
      e.time = static_cast<DWORD>(i * kRoadBenchQuarter / 4);
      // Four tracks share each of the 16 channels. For index 17 and i 25 this gives status 0x91,
      // note 49 and velocity 100, or 0x643191.
      e.message = (0x90u | static_cast<DWORD>(index % 16)) | static_cast<DWORD>(48 + i % 24) << 8 | 100u << 16;
      // Half a sixteenth, so a note ends before the next begins.
      e.duration = static_cast<DWORD>(kRoadBenchQuarter / 8);
      LONG at = -1;
      stream->InsertEvent(&at, block, &e);
      if (i % 4 == 0) {
        tKVMIDIEVENT c{};
        c.time = e.time;
        c.message = (0xB0u | static_cast<DWORD>(index % 16)) | 1u << 8 | static_cast<DWORD>(i % 128) << 16;
        at = -1;
        stream->InsertEvent(&at, block, &c);
      }
    }
    track->SetStream(stream, TRUE);
    stream->Release();
    std::vector<KvMidiSegment> segments(2);
    IUnknown* made = nullptr;
    if (SUCCEEDED(track->CreateSink(&made)) && made) {
      made->QueryInterface(IID_IKVMidiStreamSink, reinterpret_cast<void**>(&segments[0].sink));
      made->Release();
    }
    // The second segment begins where the clip ends and gets no sink here.
    segments[1].startTick = 32 * kRoadBenchQuarter;
    pump.AddTrack(index, track, &key, std::move(segments));
  }
};

void RoadBenchReport(benchmark::State& state, double seconds, double budgetSeconds) {
  state.counters["budget_share"] = seconds / static_cast<double>(state.iterations()) / budgetSeconds;
  state.counters["budget_us"] = budgetSeconds * 1e6;
}

void BM_MidiRoadBuffer(benchmark::State& state) {
  const LONGLONG frames = state.range(0);
  // Rounded down to whole units: 64 frames become 14,512, while the budget below keeps the exact
  // fraction.
  const LONGLONG length = static_cast<LONGLONG>(static_cast<double>(frames) * 1e7 / kRoadBenchRate);
  RoadBenchScene scene;
  scene.pump.Locate(&scene.player, 0);
  LONGLONG at = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    scene.Buffer(at, length);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    at += length;
  }
  RoadBenchReport(state, seconds, static_cast<double>(frames) / kRoadBenchRate);
}
BENCHMARK(BM_MidiRoadBuffer)->Arg(64)->Arg(256)->Arg(1024)->ArgNames({"frames"});

void BM_MidiRoadLocateWithChase(benchmark::State& state) {
  RoadBenchScene scene;
  // Each step is 173,266 ticks, wrapped at the loop length: the fifth lands on 866,330 - 786,432 =
  // 79,898.
  LONGLONG to = 0;
  double seconds = 0;
  for (auto _ : state) {
    // Into the middle of the clips, at a place that differs every time.
    to = (to + 7 * kRoadBenchQuarter + 1234) % (32 * kRoadBenchQuarter);
    const auto begin = std::chrono::steady_clock::now();
    scene.pump.Locate(&scene.player, to);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  RoadBenchReport(state, seconds, 256.0 / kRoadBenchRate);
}
BENCHMARK(BM_MidiRoadLocateWithChase);

}  // namespace
