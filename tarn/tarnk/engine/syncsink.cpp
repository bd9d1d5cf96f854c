// The sync adaptor over the transport.
#include "tarnk/engine/syncsink.h"

#include <new>

#include "tarnk/engine/imixer.h"
#include "tarnk/engine/transport.h"

namespace kvengine {

namespace {

// Apart from the readiness checks and the status word, each call tests mode_, fixed at
// construction, to pick a transport method and hands back that method's result. No sync state is
// kept here, and the counted reference keeps the transport alive as long as the sink.
class SyncSink final : public PlatComObject<IKvSyncSink> {
 public:
  SyncSink(Transport* transport, DWORD mode) : transport_(transport), mode_(mode) {}

  // Mode 0 answers S_OK without looking for a mixer.
  HRESULT STDMETHODCALLTYPE CheckReady() override { return mode_ ? HasMixer() : S_OK; }
  HRESULT STDMETHODCALLTYPE CheckReadyAgain() override { return mode_ ? HasMixer() : S_OK; }
  HRESULT STDMETHODCALLTYPE SyncStartRequest(int64_t time) override {
    return mode_ ? transport_->SyncStart(time) : transport_->RequestPlayFrom(time);
  }
  HRESULT STDMETHODCALLTYPE SyncStartDirect(int64_t time) override {
    return mode_ ? transport_->SyncStart(time) : transport_->PlayFromClientRequest(time);
  }
  HRESULT STDMETHODCALLTYPE SyncPrepare(int64_t time) override {
    // With mode 0 the time is dropped and only zeros are passed on.
    return mode_ ? transport_->SyncPrepare(time) : transport_->Reserved27(0, 0);
  }
  HRESULT STDMETHODCALLTYPE SyncCue(int64_t time, int64_t a, int64_t b) override {
    return mode_ ? transport_->SyncCue(time, a, b) : transport_->Reserved28(0, 0);
  }
  HRESULT STDMETHODCALLTYPE SyncStop() override { return mode_ ? transport_->SyncStop() : transport_->StopCurrent(); }
  HRESULT STDMETHODCALLTYPE SetSyncStatus(int64_t, DWORD status) override {
    // The status is forwarded in both modes; the time is ignored.
    transport_->SetSyncStatusWord(status);
    return S_OK;
  }

 private:
  HRESULT HasMixer() {
    PlatComPtr<IKVMixer> mixer;
    // The pointer, not the returned HRESULT, decides the answer; the reference gained is released
    // on return.
    transport_->QueryInternalInterface(IID_IKVMixer, mixer.putVoid());
    if (!mixer) return E_UNEXPECTED;
    return S_OK;
  }

  PlatComPtr<Transport> transport_;
  DWORD mode_;
};

}  // namespace

IKvSyncSink* NewSyncSink(Transport* transport, DWORD mode) {
  if (!transport) return nullptr;
  return new (std::nothrow) SyncSink(transport, mode);  // with its one reference
}

}  // namespace kvengine
