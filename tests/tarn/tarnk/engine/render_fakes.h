// A multi-port device with N stereo outputs and no inputs, and a track
// client whose buses write a level plus a ramp of the frame position, so a
// rendered sample tells which position it came from.
#pragma once

#include <vector>

#include "tarnk/engine/mixer.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"

namespace render_test {

class Outputs final : public PlatComObject<IKvEnumWaveOutputs> {
 public:
  explicit Outputs(std::vector<graph_test::FakeWaveOut*> items) : items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IKvWaveOutput** out, ULONG* fetched) override {
    ULONG n = 0;
    for (; n < count && at_ < items_.size(); ++n, ++at_) {
      out[n] = items_[at_];
      out[n]->AddRef();
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnum<IKvWaveOutput>**) override { return E_NOTIMPL; }

 private:
  std::vector<graph_test::FakeWaveOut*> items_;
  size_t at_ = 0;
};

// An input whose record thread is the test: it keeps the callback it was
// opened with and counts the steps it was taken through.
class Input final : public PlatComObject<IKvWaveInput> {
 public:
  int64_t position = 0;
  void* callback = nullptr;
  DWORD_PTR context = 0;
  int opens = 0, starts = 0, stops = 0, resets = 0, closes = 0;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override {
    if (n) b[0] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX*, int64_t, void* cb, DWORD_PTR ctx) override {
    ++opens;
    callback = cb;
    context = ctx;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    ++closes;
    callback = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Start() override {
    ++starts;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    ++resets;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StopRecording() override {
    ++stops;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPositionFrames(int64_t* out) override {
    *out = position;
    return S_OK;
  }
  // Levels and gain: peaks of the last block, a gain range in tenths of a dB.
  float peaks[2] = {0.25f, 0.5f};
  LONG gain = 0;
  HRESULT STDMETHODCALLTYPE GetPeaks(float* out) override {
    out[0] = peaks[0];
    out[1] = peaks[1];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReservedU(LONG* minimum, LONG* maximum) override {
    *minimum = -600;
    *maximum = 120;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReservedV(LONG* out) override {
    *out = gain;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReservedW(LONG* in) override {
    gain = *in;
    return S_OK;
  }
  // A recorded block as the device's record thread hands it over.
  LONG Deliver(const void* data, LONG frames) {
    using Proc = LONG (*)(IKvWaveInput*, DWORD, DWORD_PTR, DWORD, const void*, LONG);
    return callback ? reinterpret_cast<Proc>(callback)(this, 960, context, 0, data, frames) : -1;
  }
};

class InputList final : public PlatComObject<IKvEnumWaveInputs> {
 public:
  explicit InputList(Input* input) : input_(input) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IKvWaveInput** out, ULONG* fetched) override {
    ULONG n = 0;
    if (count && input_ && !done_) {
      out[0] = input_;
      input_->AddRef();
      n = 1;
      done_ = true;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    done_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnum<IKvWaveInput>**) override { return E_NOTIMPL; }

 private:
  Input* input_;
  bool done_ = false;
};

class Device final : public PlatComObject<IKvMultiPortDevice> {
 public:
  explicit Device(int outputs, bool withInput = false) {
    for (int i = 0; i < outputs; ++i) outs.push_back(new graph_test::FakeWaveOut());
    if (withInput) input = new Input();
  }
  ~Device() override {
    for (auto* o : outs) o->Release();
    if (input) input->Release();
  }
  std::vector<graph_test::FakeWaveOut*> outs;
  Input* input = nullptr;
  LONG clockOffset = 0;
  LONG STDMETHODCALLTYPE GetClockOffset() override { return clockOffset; }
  int opened = 0;
  HRESULT STDMETHODCALLTYPE Acquire() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Unacquire() override { return S_OK; }
  DWORD STDMETHODCALLTYPE IsFree() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetTag(DWORD_PTR) override { return S_OK; }
  DWORD_PTR STDMETHODCALLTYPE GetTag() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetModelKind(DWORD* k) override {
    *k = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPortCounts(DWORD* o, DWORD* i) override {
    *o = static_cast<DWORD>(outs.size());
    *i = input ? 1 : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferTime(int64_t*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBufferTime(int64_t t) override {
    bufferTime = t;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Open(const WAVEFORMATEX*, KVDEVICENOTIFYPROC, DWORD_PTR) override {
    ++opened;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Prepare() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Unprepare() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Cue(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPositionTime(int64_t*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPositionBytes(int64_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs** out) override {
    *out = input ? new InputList(input) : nullptr;
    return input ? S_OK : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumWaveOutputs** out) override {
    *out = new Outputs(outs);
    return S_OK;
  }
  int64_t bufferTime = 0;
};

class Client final : public PlatComObject<IMixerClient> {
 public:
  HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, DWORD, DWORD, DWORD, const void*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, DWORD, DWORD, DWORD, void*) override { return E_NOTIMPL; }
};

// The ramp every bus adds: exact in float, so sums compare exactly.
inline float Ramp(int64_t position) { return static_cast<float>(position % 512) / 65536.0f; }

// Bus k (its user value) writes levels[k] + Ramp(position) on every channel;
// with `byPair`, times 2 for the centre/LFE pair and 4 for the back pair of
// a surround request, so a sample tells its pair.
struct RampTracks {
  float levels[16] = {};
  bool byPair = false;
  bool monitor = false;  // adds levels[k] at the end of every monitored span
  std::vector<int64_t> positions;  // of the track requests
  int started = 0;
  static LONG Callback(kvengine::_tmixercb* r, DWORD message, void* context, DWORD_PTR port, DWORD_PTR a4,
                       DWORD_PTR a10, DWORD_PTR, DWORD_PTR) {
    auto* self = static_cast<RampTracks*>(context);
    if (message == 4) ++self->started;
    if (message == 32 && self->monitor) {
      // The end of a bus's positionless span: the live input is added here.
      auto* span = reinterpret_cast<float*>(a4);
      for (DWORD_PTR i = 0; i < a10 * r->format.nChannels; ++i) span[i] += self->levels[port & 15];
      return 0;
    }
    if (message < 22 || message > 26) return 0;
    self->positions.push_back(r->position);
    auto* out = reinterpret_cast<float*>(a4);
    const WORD ch = r->format.nChannels;
    float factor = 1.0f;
    if (self->byPair) factor = r->requestValue == 0xC ? 2.0f : r->requestValue == 0x30 ? 4.0f : 1.0f;
    for (DWORD_PTR i = 0; i < a10; ++i)
      for (WORD c = 0; c < ch; ++c) out[i * ch + c] = factor * (self->levels[port & 15] + Ramp(r->position + i));
    return static_cast<LONG>(a10);
  }
};

}  // namespace render_test
