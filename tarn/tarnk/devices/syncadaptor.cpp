/*
 * Turns the calls of a sync source into transport calls. A mode word picks the route: when it is
 * nonzero, start, prepare, cue and stop go to the transport's own sync methods; when it is zero
 * they become ordinary play and stop requests, and a direct start first asks the host's callback.
 * Status changes go the other way, to the host. The mode starts at zero and may be changed later
 * through SyncAdaptorSetMode.
 */
#include "tarnk/devices/syncadaptor.h"

#include <new>

#include "tarnk/engine/imixer.h"
#include "tarnk/engine/itransport.h"

namespace kvdevices {

namespace {

class SyncAdaptor final : public PlatComObject<IKvSyncSink> {
 public:
  // Holds a reference on the transport for the adaptor's lifetime. The host struct is copied, but
  // its context pointer must outlive the adaptor.
  SyncAdaptor(IKVTransport* transport, const tKVSYNCHOST& host) : transport_(transport), host_(host) {
    if (transport_) transport_->AddRef();
  }
  ~SyncAdaptor() override {
    if (transport_) transport_->Release();
  }
  void SetMode(DWORD mode) { mode_ = mode; }

  // With mode zero this succeeds even without a transport; the start calls then fail with
  // E_UNEXPECTED.
  HRESULT STDMETHODCALLTYPE CheckReady() override { return Input() ? HasMixer() : S_OK; }
  HRESULT STDMETHODCALLTYPE CheckReadyAgain() override { return CheckReady(); }
  HRESULT STDMETHODCALLTYPE SyncStartRequest(int64_t time) override {
    if (!transport_) return E_UNEXPECTED;
    return Input() ? transport_->SyncStart(time) : transport_->RequestPlayFrom(time);
  }
  HRESULT STDMETHODCALLTYPE SyncStartDirect(int64_t time) override {
    if (!transport_) return E_UNEXPECTED;
    if (Input()) return transport_->SyncStart(time);
    if (!host_.clientStart) return E_FAIL;
    DWORD flags = 0;
    // The host may refuse the start, and its error goes back before the transport is touched. The
    // flags it fills in are handed on to PlayFrom.
    const HRESULT hr = host_.clientStart(host_.context, time, &flags);
    if (FAILED(hr)) return hr;
    return transport_->PlayFrom(flags, time, 1);
  }
  HRESULT STDMETHODCALLTYPE SyncPrepare(int64_t time) override {
    if (!transport_) return E_UNEXPECTED;
    if (Input()) return transport_->SyncPrepare(time, 0);
    return transport_->Reserved27(Low(time), High(time));
  }
  HRESULT STDMETHODCALLTYPE SyncCue(int64_t time, DWORD, DWORD) override {
    if (!transport_) return E_UNEXPECTED;
    if (Input()) return transport_->SyncCue(time);
    return transport_->Reserved28(Low(time), High(time));
  }
  HRESULT STDMETHODCALLTYPE SyncStop() override {
    if (!transport_) return E_UNEXPECTED;
    return Input() ? transport_->SyncStop(0) : transport_->StopCurrent();
  }
  HRESULT STDMETHODCALLTYPE SetSyncStatus(int64_t, DWORD status) override {
    DWORD word = 0;
    switch (status) {
      case 2: word = kSyncStatusLocked; break;
      case 3: word = kSyncStatusListening; break;
      case 4:
      case 5: word = kSyncStatusLost; break;
      // Other status values are accepted but not passed on, so the host keeps the last word it was
      // given.
      default: return S_OK;
    }
    if (host_.setStatus) host_.setStatus(host_.context, word);
    return S_OK;
  }

 private:
  bool Input() const { return mode_ != 0; }
  HRESULT HasMixer() {
    if (!transport_) return E_UNEXPECTED;
    IKVMixer* mixer = nullptr;
    if (FAILED(transport_->QueryInternalInterface(IID_IKVMixer, reinterpret_cast<void**>(&mixer))) || !mixer)
      return E_UNEXPECTED;
    // The mixer's presence is all that is asked, so the reference goes straight back.
    mixer->Release();
    return S_OK;
  }
  static DWORD Low(int64_t t) { return static_cast<DWORD>(static_cast<uint64_t>(t)); }
  // Made unsigned before the shift, so a negative time brings in no sign bits. 0x100000002 splits
  // into high 1 and low 2.
  static DWORD High(int64_t t) { return static_cast<DWORD>(static_cast<uint64_t>(t) >> 32); }

  IKVTransport* transport_;
  tKVSYNCHOST host_;
  DWORD mode_ = 0;
};

}  // namespace

IKvSyncSink* NewSyncAdaptor(IKVTransport* transport, const tKVSYNCHOST& host) {
  return new (std::nothrow) SyncAdaptor(transport, host);
}

void SyncAdaptorSetMode(IKvSyncSink* adaptor, DWORD mode) {
  // Null or another kind of sink fails the cast and is left alone.
  if (auto* a = dynamic_cast<SyncAdaptor*>(adaptor)) a->SetMode(mode);
}

}  // namespace kvdevices
