// The track playback graph rendering and mixing 64 tracks (one-shots,
// sped-up one-shots through a resampler and a stretch, tempo-following
// pieces, stretched pieces keeping their pitch, and 120 BPM loops played at
// 150 BPM by the loop renderer) per 512-frame block at 44.1 kHz, pulled
// through the source messages as the mixer pulls them.
// budget_share = time per block over 512 / 44,100 s (below 1 fits). The
// anchor is libc's memcpy moving the same 64 blocks ("speed_vs_anchor": the
// anchor's time over ours).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "anchor_timing.h"
#include "platform/memory.h"
#include "playback/enginecallbacks.h"
#include "playback/reader.h"
#include "playback/trackgraph.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/engine/rendercontext.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/loop.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/media.h"
#include "tracks/segments.h"

namespace {

constexpr int kTracks = 64;
constexpr LONG kFrames = 512;
constexpr double kBlockSeconds = kFrames / 44100.0;
// 2^20 frames are about 23.8 s at 44.1 kHz. Block() returns to the start at about half of this,
// which leaves room for tracks that read their media faster than the timeline moves.
constexpr LONGLONG kMediaFrames = 1 << 20;

// 16-bit stereo media made up on request: a pattern that tells frames apart.
class BenchAudioRead : public IKvReadAudioStream {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count is a constant because the object is a plain member of GraphBench, which alone ends
  // its life; Release must not delete it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG* frames) override {
    *frames = kMediaFrames;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX*, DWORD, DWORD*, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TestFormat(const WAVEFORMATEX*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormatPointer(DWORD_PTR, const WAVEFORMATEX**, DWORD_PTR) override { return E_NOTIMPL; }
  // Requests are clipped at the end of the media: 1,000 frames asked for at 1,048,000 deliver 576,
  // and a request at the end or beyond delivers none and returns S_FALSE. The buffer takes two
  // 16-bit samples per frame.
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) override {
    *read = 0;
    if (position >= kMediaFrames) return S_FALSE;
    const LONGLONG n = std::min<LONGLONG>(frames, kMediaFrames - position);
    auto* out = static_cast<int16_t*>(buffer);
    for (LONGLONG f = 0; f < n; ++f) {
      // The values depend only on the absolute frame number, so a frame reads the same however the
      // requests are cut. The mask keeps the left channel in 0 to 16,383 and the right in -16,383
      // to 0.
      out[2 * f] = static_cast<int16_t>(((position + f) * 37) & 0x3FFF);
      out[2 * f + 1] = static_cast<int16_t>(-(((position + f) * 53) & 0x3FFF));
    }
    *read = static_cast<DWORD>(n);
    return S_OK;
  }
  // Success with a null handle: no file stands behind this media, so its samples come from
  // ReadFrames alone.
  HRESULT STDMETHODCALLTYPE GetFileSpan(LONGLONG* offset, LONGLONG* length, HANDLE* file) override {
    *offset = 0;
    *length = 0;
    *file = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CloseFileHandle(HANDLE) override { return S_OK; }
};

// Two bars of 4/4 at 120 BPM, 16-bit stereo: a decaying tone on each beat.
struct BenchLoop {
  // Eight beats of 22,050 frames make 176,400 frames, or 4 s, with two samples each.
  std::vector<int16_t> audio = std::vector<int16_t>(2 * 176400);
  // loop->audio takes the address of this member, not of the samples, so a BenchLoop has to stay
  // where it was built. GraphBench keeps each one behind a unique_ptr, whose target does not move
  // when the vector grows.
  void* data = nullptr;
  tKVLOOP* loop = nullptr;
  BenchLoop() {
    for (size_t i = 0; i < audio.size() / 2; ++i) {
      // The time restarts every 22,050 frames, or 0.5 s, which strikes each beat anew. By the end
      // of a beat exp(-6) has brought the envelope down to about 0.25 % of its start.
      const double t = static_cast<double>(i % 22050) / 44100.0;
      const double v = 0.5 * std::exp(-t * 12.0) * std::sin(2 * 3.14159265358979 * 220.0 * t);
      audio[2 * i] = audio[2 * i + 1] = static_cast<int16_t>(v * 32767);
    }
    if (FAILED(loop_Create(&loop, 24576))) return;
    data = audio.data();
    loop->format = WAVEFORMATEX{1, 2, 44100, 44100 * 4, 4, 16, 0};
    loop->audio = &data;
    loop->audioBytes = static_cast<DWORD>(audio.size() * 2);
    loop->info.beats = 8;
    loop->info.meterNumerator = 4;
    loop->info.meterDenominator = 4;
    loop_CreateFadeSegments2(loop, nullptr, nullptr);
  }
  ~BenchLoop() {
    if (!loop) return;
    loop_Free(loop);
    // The handle is recovered from the pointer, as only the pointer was kept. Freeing the block
    // has to follow loop_Free, which still works on the structure inside it.
    HGLOBAL h = GlobalHandle(loop);
    GlobalUnlock(h);
    GlobalFree(h);
  }
};

// Holds the project, the media and the buffers for one run. The segments keep bare pointers to the
// streams and loops, so these must outlive the project; the members do, since they are destroyed
// only after the destructor's body has run. ok becomes true as the constructor's last step, and
// blocks may be pulled only then.
struct GraphBench {
  BenchAudioRead read;
  std::vector<std::unique_ptr<BenchLoop>> loops;
  std::vector<std::unique_ptr<tKVMEDIASTREAM>> streams;
  tKVPROJECT* project = nullptr;
  kvengine::_tmixercb record{};
  EngineContextRecord context;
  std::vector<float> bus = std::vector<float>(2 * kFrames);
  std::vector<float> copy = std::vector<float>(2 * kFrames * kTracks);
  std::vector<float> source = std::vector<float>(2 * kFrames * kTracks, 0.25f);
  LONGLONG position = 0;
  bool ok = false;

  tKVMEDIASTREAM* Stream() {
    auto s = std::make_unique<tKVMEDIASTREAM>();
    std::memset(s.get(), 0, sizeof *s);
    s->kind = KVMEDIASTREAM_AUDIO;
    s->audio.read = &read;
    s->audio.frames = kMediaFrames;
    // The length is in units of 100 ns: 1,048,576 frames give 237,772,335, about 23.8 s. The
    // product needs the 64-bit type of kMediaFrames, as it passes 10^13 before the division.
    s->length = kMediaFrames * 10000000 / 44100;
    s->streamId = static_cast<LONG>(streams.size() + 1);
    s->object = &read;
    WAVEFORMATEX f{1, 2, 44100, 44100 * 4, 4, 16, 0};
    std::memcpy(s->format, &f, sizeof f);
    streams.push_back(std::move(s));
    return streams.back().get();
  }

  // Builds one track with a single segment that starts at time zero and spans its whole stream,
  // followed by an end marker. The track number picks the kind of playback.
  void AddTrack(int i) {
    tKVTRACK* track = nullptr;
    if (FAILED(Track_Create(project, &track, KVSTREAM_AUDIO)) || FAILED(Track_Setup(project, track, FALSE))) return;
    track->mixer.volume = 0.5f;
    KvList_InsertPtr(project->tracks, -1, track);
    KvList_CreateExZ(&track->segments, sizeof(tKVSEGMENT), 4, 4, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0);
    tKVSEGMENT s{};
    s.slot1.stream = Stream();
    s.slot1.startGain = s.slot1.endGain = 1.0f;
    s.slot1.duration = s.slot1.stream->length;
    s.slot1.pitchRatio = 1.0;
    s.slot1.tempoValue = 1.0;
    s.slot1.eventId = i + 1;
    s.slot2.eventId = -1;
    // Over 64 tracks the remainders 0 to 3 come up 13 times each and remainder 4 comes up 12
    // times, so the mix holds 12 loops.
    switch (i % 5) {
      case 0:  // a one-shot
        track->type = KVTRACKTYPE_ONESHOT;
        s.kind = KVSEGKIND_ONESHOT;
        break;
      case 1:  // a sped-up one-shot: resampled and stretched
        track->type = KVTRACKTYPE_ONESHOT;
        s.kind = KVSEGKIND_ONESHOT;
        s.slot1.pitchRatio = 1.25;
        s.slot1.flags = 0x10;
        break;
      case 2:  // following the tempo: resampled
        track->type = KVTRACKTYPE_METERLOOMED;
        s.kind = KVSEGKIND_METERLOOMED;
        s.slot1.pitchRatio = 0.9;
        s.slot1.flags = 0x20;
        break;
      case 3:  // keeping its pitch: stretched
        track->type = KVTRACKTYPE_METERLOOMED;
        track->flags |= KVTRACKF_KEEPPITCH;
        s.kind = KVSEGKIND_KEEPPITCH;
        s.slot1.tempoValue = 0.8;
        break;
      default:  // a loop at the project's 150 BPM
        loops.push_back(std::make_unique<BenchLoop>());
        track->type = KVTRACKTYPE_LOOP;
        s.kind = KVSEGKIND_LOOP;
        s.slot1.loop = loops.back()->loop;
        // For a loop this field carries a tempo in BPM, while the other cases put a ratio near 1
        // there. At 150 BPM the 4 s loop lasts 4 x 120 / 150 = 3.2 s.
        s.slot1.tempoValue = 150.0;
        break;
    }
    KvList_InsertOne(track->segments, -1, &s);
    // The list closes with a segment at KVSEGMENT_ENDTIME that has no stream in either slot.
    tKVSEGMENT end{};
    end.startTime = KVSEGMENT_ENDTIME;
    end.slot1.eventId = end.slot2.eventId = -1;
    KvList_InsertOne(track->segments, -1, &end);
  }

  GraphBench() {
    ProjPrefs_Reset();
    ProjPrefs_SetDword(kPrefAlwaysWaitForDiskReads, 1);
    project = Project_Create();
    if (!project) return;
    Project_SetCurrentRecord(project);
    const tKVPLAYGRAPHBUSES buses{1, 0, 0, KVMIXER_STEREO};
    PlayGraph_SetBusSource(&buses);
    if (FAILED(Engine_StartServices()) || FAILED(Engine_PrepareMixScratch(4096, 8))) return;
    for (int i = 0; i < kTracks; ++i) AddTrack(i);
    record.format = WAVEFORMATEX{3, 2, 44100, 44100 * 8, 8, 32, 0};
    record.rate = 1.0;
    record.mixerType = KVMIXER_STEREO;
    context.project = project;
    Send(6, nullptr, 0);
    ok = true;
  }
  // Message 1 goes out while the services and the mix scratch still exist. The project stops being
  // the current one before it is destroyed. The body also runs after a constructor that returned
  // early with ok false.
  ~GraphBench() {
    Send(1, nullptr, 0);
    Engine_StopServices();
    Engine_FreeMixScratch();
    PlayGraph_SetBusSource(nullptr);
    Project_SetCurrentRecord(nullptr);
    if (project) Project_Destroy(project, 0);
  }
  // The position travels twice, in the record and as an argument; both are set from the same
  // member here so that they cannot differ.
  LONG Send(DWORD message, void* buffer, LONG frames) {
    record.position = position;
    return Engine_SourceMessage(&record, message, &context, &record.format, buffer, 0, 0, 1.0, position, frames, 0,
                                0);
  }
  // One block: the tick, then the main bus pull.
  void Block() {
    Send(11, nullptr, 0);
    Send(22, bus.data(), kFrames);
    position += kFrames;
    // Playing on from the start keeps the media in range.
    if (position + 4 * kFrames > kMediaFrames / 2) {
      // The limit is 524,288 frames less four blocks, so the jump comes after 1,021 blocks, at
      // frame 522,752. Message 6 is sent again, as in the constructor, because the position has
      // gone back.
      position = 0;
      Send(6, nullptr, 0);
    }
  }
  // Each track moves 4,096 bytes between its own source and destination, 256 KiB in all.
  void Anchor() {
    for (int t = 0; t < kTracks; ++t)
      std::memcpy(copy.data() + 2 * kFrames * t, source.data() + 2 * kFrames * t, 2 * kFrames * sizeof(float));
  }
};

void BM_GraphBlock64Tracks(benchmark::State& state) {
  GraphBench bench;
  if (!bench.ok) {
    state.SkipWithError("the graph could not start");
    return;
  }
  for (int i = 0; i < 32; ++i) bench.Block();  // past the first reads
  const double samples = 2.0 * kFrames * kTracks;
  tarnbench::Measure(
      state, samples, [&] { bench.Block(); }, [&] { bench.Anchor(); }, true);
  // Measure has left its rate in MPix_s, in millions of samples a second. At 655.36 the 65,536
  // samples of a block take 0.1 ms, a share of about 0.0086 of the 11.6 ms block.
  const double perSecond = state.counters["MPix_s"].value * 1e6;
  if (perSecond > 0) state.counters["budget_share"] = samples / perSecond / kBlockSeconds;
}
BENCHMARK(BM_GraphBlock64Tracks)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
