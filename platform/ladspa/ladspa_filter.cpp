// One LADSPA plug-in as an in-place float effect filter: blocks arrive at
// the input pin, run through the plug-in (one instance per channel for a
// mono plug-in) and go on to whatever the output pin is connected to. Its
// control values are its saved state.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/dshow/inplacepins.h"
#include "platform/ladspa/ladspa_plugins.h"

namespace {

constexpr WORD kLadspaTagFloat = 3;
constexpr WORD kMaxLadspaChannels = 8;

class LadspaFilter;
using LadspaPin = PlatInPlacePin<LadspaFilter>;

class LadspaFilter final : public PlatInPlaceFilterBase {
 public:
  explicit LadspaFilter(const LadspaPlugIn* plugIn)
      : PlatInPlaceFilterBase(plugIn->clsid, plugIn->name, Ladspa_ObjectMade, Ladspa_ObjectGone), plugIn_(plugIn),
        input_(this, PINDIR_INPUT), output_(this, PINDIR_OUTPUT), controls_(plugIn->defaults),
        controlOut_(plugIn->controlOut.size(), 0.0f) {}

  // State: the number of control inputs, then each value (32-bit floats).
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    DWORD count = 0;
    ULONG got = 0;
    if (FAILED(stream->Read(&count, sizeof(count), &got)) || got != sizeof(count)) return E_FAIL;
    // A state for another plug-in (or a damaged one) is refused whole.
    if (count != controls_.size()) return E_FAIL;
    std::vector<float> values(count);
    if (count) {
      const ULONG bytes = count * static_cast<ULONG>(sizeof(float));
      if (FAILED(stream->Read(values.data(), bytes, &got)) || got != bytes) return E_FAIL;
    }
    for (float v : values)
      if (!std::isfinite(v)) return E_FAIL;
    std::copy(values.begin(), values.end(), controls_.begin());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL) override {
    if (!stream) return E_POINTER;
    const DWORD count = static_cast<DWORD>(controls_.size());
    HRESULT hr = stream->Write(&count, sizeof(count), nullptr);
    if (SUCCEEDED(hr) && count) hr = stream->Write(controls_.data(), count * sizeof(float), nullptr);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    if (!size) return E_POINTER;
    size->QuadPart = sizeof(DWORD) + controls_.size() * sizeof(float);
    return S_OK;
  }

  bool Accepts(const WAVEFORMATEX& f) const {
    if (f.wFormatTag != kLadspaTagFloat || f.wBitsPerSample != 32 || !f.nSamplesPerSec) return false;
    const size_t ports = plugIn_->audioIn.size();
    return ports == 1 ? (f.nChannels >= 1 && f.nChannels <= kMaxLadspaChannels) : f.nChannels == ports;
  }

  HRESULT Start(const WAVEFORMATEX& format) {
    Shutdown();
    format_ = format;
    const LADSPA_Descriptor* d = plugIn_->descriptor;
    const size_t instances = plugIn_->audioIn.size() == 1 ? format.nChannels : 1;
    for (size_t i = 0; i < instances; ++i) {
      LADSPA_Handle h = d->instantiate(d, format.nSamplesPerSec);
      if (!h) {
        Shutdown();
        return E_OUTOFMEMORY;
      }
      for (size_t c = 0; c < plugIn_->controlIn.size(); ++c) d->connect_port(h, plugIn_->controlIn[c], &controls_[c]);
      for (size_t c = 0; c < plugIn_->controlOut.size(); ++c)
        d->connect_port(h, plugIn_->controlOut[c], &controlOut_[c]);
      if (d->activate) d->activate(h);
      instances_.push_back(h);
    }
    return S_OK;
  }

  void Shutdown() {
    const LADSPA_Descriptor* d = plugIn_->descriptor;
    for (LADSPA_Handle h : instances_) {
      if (d->deactivate) d->deactivate(h);
      d->cleanup(h);
    }
    instances_.clear();
  }

  void Process(IMediaSample* sample) {
    BYTE* data = nullptr;
    const LONG channels = format_.nChannels;
    if (instances_.empty() || !channels || FAILED(sample->GetPointer(&data))) return;
    auto* samples = reinterpret_cast<float*>(data);
    const size_t frames = static_cast<size_t>(sample->GetActualDataLength()) / (sizeof(float) * channels);
    // Grows with the largest block; steady blocks reuse it.
    if (in_.size() < frames * channels) {
      in_.resize(frames * channels);
      out_.resize(frames * channels);
    }
    for (size_t f = 0; f < frames; ++f)
      for (LONG c = 0; c < channels; ++c) in_[c * frames + f] = samples[f * channels + c];
    const LADSPA_Descriptor* d = plugIn_->descriptor;
    const size_t ports = plugIn_->audioIn.size();
    for (size_t i = 0; i < instances_.size(); ++i) {
      for (size_t p = 0; p < ports; ++p) {
        const size_t channel = instances_.size() > 1 ? i : p;
        d->connect_port(instances_[i], plugIn_->audioIn[p], &in_[channel * frames]);
        d->connect_port(instances_[i], plugIn_->audioOut[p], &out_[channel * frames]);
      }
      d->run(instances_[i], frames);
    }
    for (size_t f = 0; f < frames; ++f)
      for (LONG c = 0; c < channels; ++c) samples[f * channels + c] = out_[c * frames + f];
  }

  LadspaPin& Output() { return output_; }

 private:
  ~LadspaFilter() override {
    output_.Disconnect();
    input_.Disconnect();
    Shutdown();
  }
  IPin* Pin(int index) override { return index == 0 ? static_cast<IPin*>(&input_) : static_cast<IPin*>(&output_); }

  const LadspaPlugIn* plugIn_;
  LadspaPin input_;
  LadspaPin output_;
  std::vector<float> controls_;
  std::vector<float> controlOut_;
  WAVEFORMATEX format_{};
  std::vector<LADSPA_Handle> instances_;
  std::vector<float> in_;
  std::vector<float> out_;
};

}  // namespace

HRESULT Ladspa_CreateFilter(const LadspaPlugIn* plugIn, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!plugIn) return E_INVALIDARG;
  auto* filter = new (std::nothrow) LadspaFilter(plugIn);
  if (!filter) return E_OUTOFMEMORY;
  const HRESULT hr = filter->QueryInterface(iid, out);
  filter->Release();
  return hr;
}
