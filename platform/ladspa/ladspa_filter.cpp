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

class LadspaFilter final : public IBaseFilter, public IPersistStream {
 public:
  explicit LadspaFilter(const LadspaPlugIn* plugIn)
      : plugIn_(plugIn), input_(this, PINDIR_INPUT), output_(this, PINDIR_OUTPUT), controls_(plugIn->defaults),
        controlOut_(plugIn->controlOut.size(), 0.0f) {
    Ladspa_ObjectMade();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IBaseFilter || iid == IID_IMediaFilter) {
      *out = static_cast<IBaseFilter*>(this);
    } else if (iid == IID_IPersist || iid == IID_IPersistStream) {
      *out = static_cast<IPersistStream*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1) + 1); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
      delete this;
      Ladspa_ObjectGone();
    }
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = plugIn_->clsid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* state) override {
    if (!state) return E_POINTER;
    *state = State_Running;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override {
    if (clock) *clock = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow)
        PlatPinPairEnum(static_cast<IPin*>(&input_), static_cast<IPin*>(&output_), Ladspa_ObjectMade, Ladspa_ObjectGone);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override {
    if (!info) return E_POINTER;
    *info = FILTER_INFO{};
    const std::u16string& name = joinedName_.empty() ? plugIn_->name : joinedName_;
    const size_t n = std::min<size_t>(name.size(), MAX_FILTER_NAME - 1);
    std::memcpy(info->achName, name.data(), n * sizeof(WCHAR));
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
    graph_ = graph;
    joinedName_ = name && *name ? std::u16string(name) : std::u16string();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  // State: the number of control inputs, then each value (32-bit floats).
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_OK; }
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
  ~LadspaFilter() {
    output_.Disconnect();
    input_.Disconnect();
    Shutdown();
  }

  std::atomic<LONG> refs_{1};
  const LadspaPlugIn* plugIn_;
  LadspaPin input_;
  LadspaPin output_;
  IFilterGraph* graph_ = nullptr;
  std::u16string joinedName_;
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
