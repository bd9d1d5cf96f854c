// Track effects per 512-frame block at 44.1 kHz: one track with 1, 8 or 32
// gain plug-ins, run directly (plug-ins on the track interface) or through
// the kernel track graph (the kit's gain filter), pulled through the source
// messages as the mixer pulls them. budget_share = time per block over
// 512 / 44,100 s (below 1 fits). The anchor is libc's memcpy passing over
// the block once per plug-in ("speed_vs_anchor": the anchor's time over ours).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "anchor_timing.h"
#include "platform/com/classfactory.h"
#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "playback/enginecallbacks.h"
#include "playback/trackgraph.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/engine/rendercontext.h"
#include "tests/fixtures/fxkit/fxkit_api.h"
#include "tracks/segments.h"
#include "tracks/trackfx.h"

// Builds a small project, one track holding a gap and a run of identical gain plug-ins, and times
// the engine's source messages over it. Both gains are registered as COM classes so that the track
// can be given them by class id. TrackFxBench carries the state: its constructor sets the engine's
// globals, fills the track and sends the first message, and its destructor takes this down again.
// BM_TrackFxBlock builds one per case, stops if ok is false, runs some untimed blocks and then
// hands Block and Anchor to tarnbench::Measure.
extern "C" HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out);

namespace {

constexpr LONG kFxFrames = 512;
// 512 / 44,100 is about 11.61 ms, the playing time of one block.
constexpr double kFxBlockSeconds = kFxFrames / 44100.0;
constexpr CLSID kBenchGain{0x6F3E0001, 0x12, 0x34, {5, 6, 7, 8, 9, 10, 11, 12}};

// A gain on the track plug-in interface.
class BenchGain final : public PlatComObject<IKvTrackPlugIn, IBaseFilter> {
 public:
  HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override { return S_OK; }
  // Works in place on interleaved stereo, hence two samples per frame: a 512-frame block costs
  // 1,024 multiplications whatever the samples hold.
  HRESULT STDMETHODCALLTYPE Process(float* buffer, LONG frames, BOOL) override {
    for (LONG i = 0; i < 2 * frames; ++i) buffer[i] *= 0.999f;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsTempoCurrent() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetTempo(BOOL, double) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override {
    *out = kBenchGain;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* s) override {
    *s = State_Stopped;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** c) override {
    *c = nullptr;
    return S_OK;
  }
  // There are no pins to connect: audio reaches this object through Process.
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
};

class BenchGainFactory final : public PlatComObject<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID iid, void** out) override {
    auto* p = new BenchGain();
    const HRESULT hr = p->QueryInterface(iid, out);
    // Drops the creation reference. After a successful QueryInterface the caller's reference keeps
    // the object alive; after a failed one this frees it.
    p->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

void RegisterBenchClasses() {
  // The static's initializer runs once per process, so each later TrackFxBench finds both classes
  // already registered.
  static bool done = [] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DWORD cookie = 0;
    IClassFactory* factory = nullptr;
    if (SUCCEEDED(DllGetClassObject(CLSID_FxKitGain, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
      CoRegisterClassObject(CLSID_FxKitGain, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
      factory->Release();
    }
    auto* own = new BenchGainFactory();
    CoRegisterClassObject(kBenchGain, static_cast<IClassFactory*>(own), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                          &cookie);
    // The registration holds its own reference to the factory, so the local one can go.
    own->Release();
    return true;
  }();
  (void)done;
}

struct TrackFxBench {
  tKVPROJECT* project = nullptr;
  kvengine::_tmixercb record{};
  EngineContextRecord context;
  // The plug-in list is given this node's address, so it has to be a member and outlive the
  // engine's use of it; the destructor clears the list before the node goes.
  tKVPLUGIN_LIST_NODE node{};
  std::vector<float> bus = std::vector<float>(2 * kFxFrames);
  std::vector<float> copy = std::vector<float>(2 * kFxFrames);
  std::vector<float> source = std::vector<float>(2 * kFxFrames, 0.25f);
  LONGLONG position = 0;
  int plugIns = 0;
  // Set by the constructor's last statement, so an early return at any failed step leaves it
  // false.
  bool ok = false;

  TrackFxBench(int count, bool graph) : plugIns(count) {
    RegisterBenchClasses();
    ProjPrefs_Reset();
    node.kind = 4;
    node.flags = KVPLUGIN_TRACK;
    node.clsid = kBenchGain;
    TrackFx_SetPlugInList(&node);
    project = Project_Create();
    if (!project) return;
    Project_SetCurrentRecord(project);
    const tKVPLAYGRAPHBUSES buses{1, 0, 0, KVMIXER_STEREO};
    PlayGraph_SetBusSource(&buses);
    if (FAILED(Engine_StartServices()) || FAILED(Engine_PrepareMixScratch(4096, 8))) return;
    tKVTRACK* track = nullptr;
    if (FAILED(Track_Create(project, &track, KVSTREAM_AUDIO)) || FAILED(Track_Setup(project, track, FALSE))) return;
    track->type = KVTRACKTYPE_ONESHOT;
    track->mixer.volume = 1.0f;
    KvList_InsertPtr(project->tracks, -1, track);
    // A gap to the end: the effects run over silence, which costs them as much.
    KvList_CreateExZ(&track->segments, sizeof(tKVSEGMENT), 4, 4, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0);
    tKVSEGMENT gap{};
    gap.kind = KVSEGKIND_ONESHOT;
    gap.slot1.eventId = gap.slot2.eventId = -1;
    KvList_InsertOne(track->segments, -1, &gap);
    // The end marker copies the gap and moves its start to KVSEGMENT_ENDTIME, while the gap itself
    // starts at 0 from its zero initialization.
    tKVSEGMENT end = gap;
    end.startTime = KVSEGMENT_ENDTIME;
    KvList_InsertOne(track->segments, -1, &end);
    for (int i = 0; i < count; ++i)
      if (FAILED(Track_AddFxByClsid(project, track, graph ? CLSID_FxKitGain : kBenchGain))) return;
    // Format tag 3 is IEEE float: 2 channels of 32 bits make 8 bytes a frame, and 44,100 frames
    // make 352,800 bytes a second.
    record.format = WAVEFORMATEX{3, 2, 44100, 44100 * 8, 8, 32, 0};
    record.rate = 1.0;
    record.mixerType = KVMIXER_STEREO;
    context.project = project;
    Send(6, nullptr, 0);
    // Guards against measuring the wrong path: a graph case needs a track graph after message 6,
    // and a direct case must have none.
    ok = (track->mixer.fxGraph != nullptr) == graph;
  }
  // Runs after a failed setup too, since the constructor returns early instead of throwing. The
  // project is destroyed after the services have stopped and it is no longer the current record.
  ~TrackFxBench() {
    Send(1, nullptr, 0);
    Engine_StopServices();
    Engine_FreeMixScratch();
    PlayGraph_SetBusSource(nullptr);
    Project_SetCurrentRecord(nullptr);
    if (project) Project_Destroy(project, 0);
    TrackFx_SetPlugInList(nullptr);
  }
  // The position goes out twice, in the record and as an argument, and is copied here so that the
  // two agree.
  LONG Send(DWORD message, void* buffer, LONG frames) {
    record.position = position;
    return Engine_SourceMessage(&record, message, &context, &record.format, buffer, 0, 0, 1.0, position, frames, 0,
                                0);
  }
  // Each block sends 11 without a buffer, then 22 with the bus. Moving the position on by 512
  // makes the next call continue where this one ended.
  void Block() {
    Send(11, nullptr, 0);
    Send(22, bus.data(), kFxFrames);
    position += kFxFrames;
  }
  // With 32 plug-ins this copies the same 4,096 bytes 32 times, so the anchor's work grows with
  // the plug-in count as the effects' does.
  void Anchor() {
    for (int i = 0; i < plugIns; ++i) std::memcpy(copy.data(), source.data(), copy.size() * sizeof(float));
  }
};

void BM_TrackFxBlock(benchmark::State& state) {
  TrackFxBench bench(static_cast<int>(state.range(0)), state.range(1) != 0);
  if (!bench.ok) {
    state.SkipWithError("the track's effects could not start");
    return;
  }
  // Sixteen untimed blocks keep first-use costs out of the result; measuring then starts at
  // position 8,192.
  for (int i = 0; i < 16; ++i) bench.Block();
  const double samples = 2.0 * kFxFrames;
  tarnbench::Measure(
      state, samples, [&] { bench.Block(); }, [&] { bench.Anchor(); }, true);
  const double perSecond = state.counters["MPix_s"].value * 1e6;
  // Turns the rate back into time per block: 100 million samples a second gives 1,024 / 1e8 =
  // 10.24 us, a share of about 0.0009.
  if (perSecond > 0) state.counters["budget_share"] = samples / perSecond / kFxBlockSeconds;
}
// Arguments: plug-ins, then 0 direct / 1 track graph.
BENCHMARK(BM_TrackFxBlock)
    ->ArgsProduct({{1, 8, 32}, {0, 1}})
    ->ArgNames({"plugins", "graph"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
