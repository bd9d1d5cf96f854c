// Effect chains of 1, 8 and 32 gain plug-ins from the effect plug-in kit,
// beside libsox chains of as many "vol" effects on the same blocks:
//  - Chain/<n>: one 441-frame (10 ms at 44.1 kHz) stereo float block handed
//    to the chain graph, processed by every plug-in and given back by the
//    receiver. ns_per_block is the processor time per block,
//    budget_share that time over the block's 10 ms, and vs_sox our time over
//    libsox's for the same block through n vol effects, measured in the same
//    run (1.0: as fast as the anchor; libsox works on 32-bit integers).
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "platform/com/classfactory.h"
#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "tarnk/fxhost/fxapi.h"
#include "tests/fixtures/fxkit/fxkit_api.h"

#ifdef TARN_BENCH_SOX
#include <sox.h>
#endif

extern "C" HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out);

namespace {

constexpr int kFrames = 441;
constexpr int kChannels = 2;
constexpr double kBlockNs = 10e6;

double CpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

void RegisterGain() {
  static bool done = [] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IClassFactory* factory = nullptr;
    if (SUCCEEDED(DllGetClassObject(CLSID_FxKitGain, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
      DWORD cookie = 0;
      CoRegisterClassObject(CLSID_FxKitGain, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
      factory->Release();
    }
    return true;
  }();
  (void)done;
}

LONG GiveBack(IKVGraphBuilder* graph, UINT code, void*, IMediaSample* sample, BYTE* data, LONG, LONG) {
  if (code == KVGRAPH_CB_OUTPUT) graph->ReleaseBuffer(data, sample);
  return 1;
}

#ifdef TARN_BENCH_SOX
// n vol effects run one after another on the block, as a sox chain's flow does.
double SoxNsPerBlock(int n, int64_t blocks) {
  static bool initialised = sox_init() == SOX_SUCCESS;
  if (!initialised) return 0;
  sox_signalinfo_t signal{};
  signal.rate = 44100;
  signal.channels = kChannels;
  signal.precision = 32;
  std::vector<sox_effect_t*> effects;
  for (int i = 0; i < n; ++i) {
    sox_effect_t* e = sox_create_effect(sox_find_effect("vol"));
    char gain[] = "0.99";
    char* args[] = {gain};
    sox_effect_options(e, 1, args);
    e->in_signal = signal;
    e->out_signal = signal;
    e->handler.start(e);
    effects.push_back(e);
  }
  std::vector<sox_sample_t> a(kFrames * kChannels, 1 << 20), b(kFrames * kChannels);
  const double start = CpuNs();
  for (int64_t k = 0; k < blocks; ++k) {
    sox_sample_t* in = a.data();
    sox_sample_t* out = b.data();
    for (sox_effect_t* e : effects) {
      size_t isamp = a.size();
      size_t osamp = b.size();
      e->handler.flow(e, in, out, &isamp, &osamp);
      std::swap(in, out);
    }
    benchmark::DoNotOptimize(in[0]);
  }
  const double ns = (CpuNs() - start) / static_cast<double>(blocks);
  for (sox_effect_t* e : effects) {
    if (e->handler.stop) e->handler.stop(e);
    if (e->handler.kill) e->handler.kill(e);
    free(e);
  }
  return ns;
}
#endif

void Chain(benchmark::State& state) {
  RegisterGain();
  const int n = static_cast<int>(state.range(0));
  IKVGraphBuilder* graph = nullptr;
  if (FAILED(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, reinterpret_cast<void**>(&graph)))) {
    state.SkipWithError("no graph");
    return;
  }
  graph->InitNew();
  LONGLONG duration = 100000;
  graph->SetProperty(KVGRAPH_PROP_DURATION, &duration);
  graph->Init(0, &GiveBack, nullptr);
  for (int i = 0; i < n; ++i) {
    if (graph->AddPlugIn(CLSID_FxKitGain, nullptr, nullptr, nullptr) != S_OK) {
      state.SkipWithError("the kit's gain could not be added");
      graph->Release();
      return;
    }
  }
  graph->Connect();
  graph->Run(0);
  std::vector<float> block(kFrames * kChannels, 0.25f);
  const double start = CpuNs();
  for (auto _ : state) {
    BYTE* data = nullptr;
    LONG bytes = 0;
    graph->GetBuffer(&data, &bytes);
    std::memcpy(data, block.data(), block.size() * sizeof(float));
    graph->Deliver(data, static_cast<LONG>(block.size() * sizeof(float)), 0, 0, FALSE);
  }
  const double ns = (CpuNs() - start) / static_cast<double>(state.iterations());
  state.counters["ns_per_block"] = ns;
  state.counters["budget_share"] = ns / kBlockNs;
#ifdef TARN_BENCH_SOX
  const double sox = SoxNsPerBlock(n, state.iterations());
  if (sox > 0) state.counters["vs_sox"] = ns / sox;
#endif
  graph->Stop(FALSE);
  graph->Disconnect();
  graph->Release();
}

}  // namespace

BENCHMARK(Chain)->Arg(1)->Arg(8)->Arg(32);
