// The track-at-once audio burn object: one track per audio source, then the
// disc closed on request.
#include <cstring>
#include <new>

#include "cddrvs/kvcdx/burnobjects_internal.h"
#include "platform/cd/cdtoc.h"
#include <thread>
#include "tarnk/core/containers/list.h"

namespace {

class CdxBurnAudioTao final : public PlatComObject<IKvCDBurnAudioTAO> {
 public:
  ~CdxBurnAudioTao() override { Cleanup(); }

  HRESULT STDMETHODCALLTYPE Initialize(const tKVCDBURNPARAMS* params) override {
    Cleanup();
    if (!params) return E_POINTER;
    params_ = *params;
    if (FAILED(KvList_CreateExZ(&sources_, sizeof(void*), 0, 0, 0, 0, 0, 0))) return E_OUTOFMEMORY;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE AddTrack(IKvCDAudioSource* source) override {
    if (!source) return E_POINTER;
    if (!sources_) return E_UNEXPECTED;
    HRESULT hr = KvList_InsertPtr(sources_, -1, source);
    if (SUCCEEDED(hr)) source->AddRef();
    return hr;
  }

  // Each source becomes one track, written after the previous one has
  // ended: a worker writes one track at a time, so the next track starts
  // only once the worker reports its end.
  HRESULT STDMETHODCALLTYPE Burn() override {
    tCDBURNREQUEST request = BaseRequest();
    const LONG count = sources_ ? sources_->count : 0;
    HRESULT hr = S_OK;
    for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
      IKvCDAudioSource* source = SourceAt(i);
      if (i > 0) hr = WaitForWorker();
      if (FAILED(hr)) break;
      hr = source->Open();
      if (FAILED(hr)) break;
      hr = InitTrack(source);
      if (FAILED(hr)) break;
      request.readContext = source;
      request.carried = source;
      if (worker_) worker_->Release();
      worker_ = nullptr;
      hr = KvCdx_CreateRecorderWorker(&worker_);
      if (SUCCEEDED(hr)) hr = CdxBurn_StartWorker(worker_, &request);
    }
    return hr;
  }

  HRESULT STDMETHODCALLTYPE CloseSession() override {
    // A worker whose burn has finished cannot run again: the close gets a
    // fresh one, as on an object that never burned.
    tCDBURNSTATUS status{};
    if (worker_ && SUCCEEDED(worker_->GetStatus(&status)) && status.phase == KVCDX_PHASE_FINISHED) {
      worker_->Release();
      worker_ = nullptr;
    }
    if (worker_) return worker_->RunCloseSession();
    tCDBURNREQUEST request = BaseRequest();
    HRESULT hr = KvCdx_CreateRecorderWorker(&worker_);
    if (SUCCEEDED(hr)) hr = worker_->Start(&request);
    return SUCCEEDED(hr) ? worker_->RunCloseSession() : hr;
  }

  HRESULT STDMETHODCALLTYPE Abort() override { return worker_ ? worker_->Abort() : S_OK; }
  HRESULT STDMETHODCALLTYPE GetStatus(tCDBURNSTATUS* status) override {
    return worker_ ? worker_->GetStatus(status) : CdxBurn_NoStatus(status);
  }

  DWORD STDMETHODCALLTYPE TrackFrames(IKvCDAudioSource* source) override {
    if (!source) return 0;
    const LONGLONG length = source->GetLength();
    if (length <= 0) return 0;
    const LONGLONG sectors = (length * KVCDX_FRAME_BYTES + kCdAudioSectorBytes - 1) / kCdAudioSectorBytes;
    return sectors < 300 ? 300 : static_cast<DWORD>(sectors);
  }

  HRESULT STDMETHODCALLTYPE InitTrack(IKvCDAudioSource* source) override {
    track_ = _track{};
    track_.number = 1;
    track_.kind = KVCDTRACK_AUDIO;
    track_.sectors = TrackFrames(source);
    track_.bytesPerFrame = kCdAudioSectorBytes;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Cleanup() override {
    if (worker_) worker_->Release();
    worker_ = nullptr;
    for (LONG i = 0; sources_ && i < sources_->count; ++i) {
      IKvCDAudioSource* source = SourceAt(i);
      source->Close();
      source->Release();
    }
    if (sources_) KvList_Destroy(sources_);
    sources_ = nullptr;
    return S_OK;
  }

 private:
  tCDBURNREQUEST BaseRequest() {
    tCDBURNREQUEST request{};
    request.flags = (params_.flags & ~0xFFFEu) | KVCDX_REQ_TRACKATONCE;
    request.mode = KVCDX_MODE_AUDIO;
    request.speed = params_.speed;
    request.recorder = params_.recorder;
    request.track = &track_;
    request.read = CdxBurn_ReadSource;
    return request;
  }

  IKvCDAudioSource* SourceAt(LONG i) {
    void* p = nullptr;
    memcpy(&p, static_cast<BYTE*>(sources_->items) + static_cast<size_t>(i) * sources_->itemSize, sizeof p);
    return static_cast<IKvCDAudioSource*>(p);
  }

  // Polls the running worker to its end (its status poll is what advances
  // a closing session, and what notices a stalled drive).
  HRESULT WaitForWorker() {
    tCDBURNSTATUS status{};
    for (;;) {
      HRESULT hr = worker_->GetStatus(&status);
      if (FAILED(hr)) return hr;
      if (status.phase == KVCDX_PHASE_FINISHED) return status.result;
      std::this_thread::yield();
    }
  }

  tKVCDBURNPARAMS params_{};
  _track track_{};
  CdRecorderWorker* worker_ = nullptr;
  tKVLIST* sources_ = nullptr;
};

}  // namespace

extern "C" HRESULT KvCDGetIKvCDBurnAudioTAO(IKvCDBurnAudioTAO** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* object = new (std::nothrow) CdxBurnAudioTao;
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(IID_IKvCDBurnAudioTAO, reinterpret_cast<void**>(out));
  object->Release();
  return hr;
}
