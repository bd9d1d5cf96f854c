// The subcode reader object: one table-of-contents read with ISRC, catalogue
// and CD-TEXT on its own thread.
#include <atomic>
#include <cstring>
#include <new>

#include "cddrvs/kvcdx/kvcdxsubcode.h"
#include "platform/cd/cdtoc.h"
#include "platform/threads/critical_section.h"
#include "platform/threads/handle.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"

namespace {

// The plain table-of-contents read, with everything the subcode read adds.
constexpr DWORD kSubcodeObjReadBase = 0x20u;
constexpr DWORD kSubcodeObjReadFlags = kSubcodeObjReadBase | KVCDREAD_ISRC | KVCDREAD_CATALOG | KVCDREAD_CDTEXT;

BOOL SubcodeObjGoOn(void*, DWORD, DWORD) { return TRUE; }

class CdxReadSubcode final : public PlatComObject<IKvCDReadAudioSubcode> {
 public:
  CdxReadSubcode() { InitializeCriticalSection(&lock_); }
  // The thread writes the caller's buffer and this object: it ends first.
  ~CdxReadSubcode() override {
    Join();
    DeleteCriticalSection(&lock_);
  }

  HRESULT STDMETHODCALLTYPE Initialize(HKVCD recorder, DWORD word1, DWORD word2) override {
    recorder_ = recorder;
    words_[0] = word1;
    words_[1] = word2;
    configured_ = TRUE;
    return S_OK;
  }

  // A table-of-contents read cannot be stopped half way; the flag is kept.
  HRESULT STDMETHODCALLTYPE Abort() override {
    abort_.store(TRUE);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetStatus(tCDBURNSTATUS* status) override {
    if (!status) return E_POINTER;
    EnterCriticalSection(&lock_);
    *status = status_;
    LeaveCriticalSection(&lock_);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Start(_toc* toc) override {
    if (!configured_) return E_FAIL;
    if (!toc) return E_POINTER;
    if (thread_ && WaitForSingleObject(thread_, 0) != WAIT_OBJECT_0) return E_FAIL;  // one read at a time
    Join();
    recorderCopy_ = recorder_;
    callerToc_ = toc;
    SetStatus(KVCDX_PHASE_PREPARING, S_OK);
    thread_ = CreateThread(nullptr, 0, &CdxReadSubcode::Thread, this, 0, nullptr);
    if (!thread_) {
      SetStatus(KVCDX_PHASE_IDLE, S_OK);
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  static DWORD WINAPI Thread(LPVOID parameter) {
    auto* self = static_cast<CdxReadSubcode*>(parameter);
    auto* local = new (std::nothrow) _toc;
    HRESULT hr = E_OUTOFMEMORY;
    if (local) {
      memset(local, 0, sizeof *local);
      hr = cdr_ReadTOC(self->recorderCopy_, local, kSubcodeObjReadFlags, SubcodeObjGoOn, nullptr);
      // The caller owns the track list from here on.
      memcpy(self->callerToc_, local, sizeof *local);
      delete local;
    }
    self->SetStatus(KVCDX_PHASE_FINISHED, hr);
    return static_cast<DWORD>(hr);
  }

  void SetStatus(DWORD phase, HRESULT result) {
    EnterCriticalSection(&lock_);
    status_ = tCDBURNSTATUS{};
    status_.phase = phase;
    status_.result = result;
    LeaveCriticalSection(&lock_);
  }

  void Join() {
    if (!thread_) return;
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }

  CRITICAL_SECTION lock_;
  tCDBURNSTATUS status_{KVCDX_PHASE_IDLE, 0, 0, 0, 0, 0, 0, 0, 0, 0, S_OK, 0};
  HKVCD recorder_ = nullptr;
  DWORD words_[2] = {};
  BOOL configured_ = FALSE;
  std::atomic<BOOL> abort_{FALSE};
  HANDLE thread_ = nullptr;
  // The running read's own copy of the request.
  HKVCD recorderCopy_ = nullptr;
  _toc* callerToc_ = nullptr;
};

}  // namespace

extern "C" HRESULT KvCDGetIKvCDReadAudioSubcode(IKvCDReadAudioSubcode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* object = new (std::nothrow) CdxReadSubcode;
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(IID_IKvCDReadAudioSubcode, reinterpret_cast<void**>(out));
  object->Release();
  return hr;
}
