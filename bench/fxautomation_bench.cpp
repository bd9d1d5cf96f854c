// Handing effect parameter envelopes to plug-ins: 32 effects with 16
// automated parameters each (linear ramps with a point every 50 ms) over a
// 512-frame block at 44.1 kHz, the plug-ins taking the segments as a real
// one would (a copy into a fixed table). "block_share" is the time per block
// as a share of the block's 11.6 ms of audio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "project/projcurrent.h"
#include "project/project.h"
#include "tarnk/core/containers/list.h"
#include "tracks/envelope.h"
#include "tracks/tempomap.h"
#include "video/fxautomation.h"

namespace {

// Times the automation pass alone. 512 envelopes go into a single set, each tagged with its effect
// and parameter, and each effect has a state and a stub plug-in of its own. The timed loop hands
// each effect the whole set and the block's time span, then moves the span forward. Each state is
// initialised and restarted before its first block.
constexpr int kFxAutoBenchEffects = 32, kFxAutoBenchParams = 16, kFxAutoBenchBlock = 512;
constexpr double kFxAutoBenchRate = 44100.0;

// Media parameters that keep the latest segments in a fixed table.
class FxAutoBenchPlugIn final : public IMediaParams, public IMediaParamInfo {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the benchmark's vector owns the plug-ins: a Release must not
  // destroy them.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetParam(DWORD, float*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetParam(DWORD, float) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddEnvelope(DWORD index, DWORD count, MP_ENVELOPE_SEGMENT* s) override {
    // One counter serves all the rows, so the column follows from the segments taken for any
    // parameter: the ninth overall lands in column 0 of its row. The remainders keep writes inside
    // the table.
    for (DWORD i = 0; i < count; ++i) table_[index % kFxAutoBenchParams][(used_++) % 8] = s[i];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FlushEnvelope(DWORD, LONGLONG, LONGLONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTimeFormat(GUID, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetParamCount(DWORD* count) override {
    *count = kFxAutoBenchParams;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetParamInfo(DWORD, MP_PARAMINFO* info) override {
    *info = MP_PARAMINFO{MPT_FLOAT, 0x1F, 0.0f, 1.0f, 0.5f, u"", u"P"};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetParamText(DWORD, WCHAR**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNumTimeFormats(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSupportedTimeFormat(DWORD, GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentTimeFormat(GUID*, DWORD*) override { return E_NOTIMPL; }

 private:
  MP_ENVELOPE_SEGMENT table_[kFxAutoBenchParams][8]{};
  unsigned used_ = 0;
};

void BM_FxAutomation32x16(benchmark::State& state) {
  tKVPROJECT* project = Project_Create();
  Project_SetCurrent(project);
  tKVENVELOPESET set{};
  std::vector<tKVENVPOINT> points;
  // Values alternate between 0 and 1, so each segment is a full-range ramp. Times are in 100-ns
  // units: point 3 is at 1,500,000 (150 ms) before its conversion to ticks.
  for (int i = 0; i < 2000; ++i)
    points.push_back({Project_TimeToTicks(i * 500000LL), static_cast<float>(i % 2), KVENVCURVE_LINEAR});
  for (int e = 0; e < kFxAutoBenchEffects; ++e)
    for (int p = 0; p < kFxAutoBenchParams; ++p) {
      tKVENVELOPE* env = nullptr;
      // Each pair gets a number of its own: effect 2, parameter 3 is KVENV_FIRSTPARAM + 35.
      Envelope_Create(&env, 0.0f, 1.0f, 0.5f, KVENV_FIRSTPARAM + e * kFxAutoBenchParams + p,
                      static_cast<LONG>(points.size()), points.data());
      env->fxIndex = e;
      env->fxParam = p;
      EnvEdit_AddEnvelope(&set, env, -1);
    }
  std::vector<FxAutoBenchPlugIn> plugIns(kFxAutoBenchEffects);
  std::vector<tFXAUTOSTATE> states(kFxAutoBenchEffects);
  for (int e = 0; e < kFxAutoBenchEffects; ++e) {
    FxAutomation_InitState(&states[e], &plugIns[e], e, nullptr);
    FxAutomation_Restart(&states[e], &plugIns[e], 0);
  }
  // The cast drops the fraction: 512 frames last 116,099.77 units of 100 ns and count as 116,099.
  const LONGLONG blockTime = static_cast<LONGLONG>(kFxAutoBenchBlock / kFxAutoBenchRate * 1e7);
  LONGLONG at = 0;
  double total = 0;
  int64_t blocks = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int e = 0; e < kFxAutoBenchEffects; ++e)
      FxAutomation_ProcessBlock(&states[e], &set, &plugIns[e], at, at + blockTime, kFxAutoForever, 1.0, 0);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    at += blockTime;
    // The 77,521st block takes the time past 900 s. It then jumps back to zero, so the states are
    // restarted with it; this comes after the clock reading and stays out of both counters.
    if (at > 900 * 10000000LL) {
      at = 0;
      for (int e = 0; e < kFxAutoBenchEffects; ++e) FxAutomation_Restart(&states[e], &plugIns[e], 0);
    }
    ++blocks;
  }
  state.counters["us_per_block"] = blocks ? total / blocks * 1e6 : 0;
  state.counters["block_share"] = blocks ? (total / blocks) / (kFxAutoBenchBlock / kFxAutoBenchRate) : 0;
  // States are cleared while their plug-ins still exist, and the project stops being current
  // before it is destroyed.
  for (tFXAUTOSTATE& s : states) FxAutomation_ClearState(&s);
  EnvEdit_FreeEnvelopes(&set);
  Project_SetCurrent(nullptr);
  Project_Destroy(project, 0);
}
BENCHMARK(BM_FxAutomation32x16)->Unit(benchmark::kMicrosecond);

}  // namespace
