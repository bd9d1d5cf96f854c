// The mixer's ports until the mixing graph builds the real ones: a port
// keeps its type, number, name, format, device and routes, and answers the
// questions the mixer asks of every port.
#include <new>

#include "tarnk/core/files/strhelpers.h"
#include "tarnk/engine/mixer.h"

namespace kvengine {

class MixerPort final : public PlatComObject<IKVMixerIn> {
 public:
  MixerPort(EBUSTYPE type, LONG number) : type_(type), number_(number) {}
  ~MixerPort() override {
    for (PortRoute& r : routes_)
      if (r.target) r.target->Release();
    if (output_) output_->Release();
    if (input_) input_->Release();
  }

  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override {
    if (!buffer || length < 1) return S_OK;
    if (!name_[0] && output_) return output_->GetName(buffer, length);
    if (!name_[0] && input_) return input_->GetName(buffer, length);
    KvStrCopyN(buffer, name_, static_cast<int>(length));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR text) override {
    if (!text) return E_POINTER;
    KvStrCopyN(name_, text, 259);
    return S_OK;
  }
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return type_; }
  LONG STDMETHODCALLTYPE GetPortNumber() override { return number_; }
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* format) override {
    if (!format) return E_POINTER;
    *format = format_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFormat(const WAVEFORMATEX* format) override {
    if (!format) return E_POINTER;
    format_ = *format;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProperty(DWORD id, const void* value) override {
    if (id != 64 || !value) return E_NOTIMPL;
    maxEffects_ = *static_cast<const DWORD*>(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDeviceFormat(const WAVEFORMATEX* format, DWORD) override {
    return SetFormat(format);
  }
  HRESULT STDMETHODCALLTYPE GetOutDevice(IKvWaveOutput** out) override {
    if (!out) return E_POINTER;
    *out = output_;
    if (!output_) return E_FAIL;
    output_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOutputNumber(LONG* number, DWORD mask) override {
    if (!number) return E_POINTER;
    IKVMixerIn* target = Target(mask);
    *number = target ? target->GetPortNumber() : -1;
    return S_OK;
  }

  void BindOutput(IKvWaveOutput* output) {
    output_ = output;
    if (output_) output_->AddRef();
  }
  void BindInput(IKvWaveInput* input) {
    input_ = input;
    if (input_) input_->AddRef();
  }
  void Route(DWORD mask, IKVMixerIn* target) {
    if (count_ == kMaxRoutes) return;
    if (target) target->AddRef();
    routes_[count_++] = {mask, target};
  }
  IKVMixerIn* Target(DWORD mask) {
    for (int i = 0; i < count_; ++i)
      if (routes_[i].mask & mask) return routes_[i].target;
    return nullptr;
  }

 private:
  struct PortRoute {
    DWORD mask;
    IKVMixerIn* target;
  };
  static constexpr int kMaxRoutes = 7;  // one per speaker pair

  EBUSTYPE type_;
  LONG number_;
  WCHAR name_[260] = {};
  WAVEFORMATEX format_{};
  DWORD maxEffects_ = 0;
  IKvWaveOutput* output_ = nullptr;
  IKvWaveInput* input_ = nullptr;
  PortRoute routes_[kMaxRoutes] = {};
  int count_ = 0;
};

MixerPort* NewMixerPort(EBUSTYPE type, LONG number) { return new (std::nothrow) MixerPort(type, number); }
IKVMixerIn* MixerPortInterface(MixerPort* port) { return port; }
void MixerPortBindOutput(MixerPort* port, IKvWaveOutput* output) { port->BindOutput(output); }
void MixerPortBindInput(MixerPort* port, IKvWaveInput* input) { port->BindInput(input); }
void MixerPortRoute(MixerPort* port, DWORD pairMask, IKVMixerIn* target) { port->Route(pairMask, target); }
IKVMixerIn* MixerPortTarget(MixerPort* port, DWORD pairMask) { return port->Target(pairMask); }

}  // namespace kvengine
