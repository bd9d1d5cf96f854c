// The mixer's record inputs until recording builds the real input ports: a
// port keeps its type, number, name, format and device, and answers the
// questions the mixer asks of every port.
#include <new>

#include "tarnk/core/files/strhelpers.h"
#include "tarnk/engine/mixer.h"

namespace kvengine {

class MixerPort final : public PlatComObject<IKVMixerIn> {
 public:
  MixerPort(EBUSTYPE type, LONG number) : type_(type), number_(number) {}

  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override {
    if (!buffer || length < 1) return S_OK;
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

  IKvWaveInput* Input() const { return input_.get(); }
  void BindInput(IKvWaveInput* input) { input_ = PlatComPtr<IKvWaveInput>(input); }

 private:
  EBUSTYPE type_;
  LONG number_;
  WCHAR name_[260] = {};
  WAVEFORMATEX format_{};
  DWORD maxEffects_ = 0;
  PlatComPtr<IKvWaveInput> input_;
};

MixerPort* NewMixerPort(EBUSTYPE type, LONG number) { return new (std::nothrow) MixerPort(type, number); }
IKVMixerIn* MixerPortInterface(MixerPort* port) { return port; }
void MixerPortBindInput(MixerPort* port, IKvWaveInput* input) { port->BindInput(input); }
// Only record inputs are made as MixerPort, so the list's entries are theirs.
IKvWaveInput* MixerPortInput(IKVMixerIn* port) { return port ? static_cast<MixerPort*>(port)->Input() : nullptr; }

}  // namespace kvengine
