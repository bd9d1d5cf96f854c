// The erase object for rewritable discs, and the two free-space queries.
#include <new>

#include "cddrvs/kvcdx/kvcdxburn.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdtoc.h"
#include "platform/threads/clock.h"

namespace {

// Drives an erase through one recorder call, cdr_Erase, whose operation field selects estimate,
// start or poll. Initialize must come first, since Start and GetEstimate fail without it. After
// Start the caller polls GetStatus, which derives progress from the clock and the estimate,
// because the drive is asked only whether it is still busy.
class CdxErase final : public PlatComObject<IKvCDErase> {
 public:
  HRESULT STDMETHODCALLTYPE Initialize(HKVCD recorder, DWORD speed, DWORD kind) override {
    recorder_ = recorder;
    speed_ = speed;
    kind_ = kind;
    configured_ = TRUE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Start() override {
    if (!configured_) return E_FAIL;
    startMs_ = Plat_NowMs();
    // Kept as the total for GetStatus. The result is ignored, so a missing estimate doesn't stop
    // the erase.
    GetEstimate(&estimateMs_);
    tCDRPARAMS_ERASE params = Params(KVCDERASE_START);
    HRESULT hr = cdr_Erase(recorder_, &params);
    if (SUCCEEDED(hr)) running_ = TRUE;
    return hr;
  }

  // An erase cannot be stopped once the drive has it.
  HRESULT STDMETHODCALLTYPE Abort() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetStatus(tCDBURNSTATUS* status) override {
    if (!status) return E_POINTER;
    *status = tCDBURNSTATUS{};
    if (!running_) {
      status->phase = KVCDX_PHASE_IDLE;
      return S_OK;
    }
    tCDRPARAMS_ERASE params = Params(KVCDERASE_POLL);
    HRESULT hr = cdr_Erase(recorder_, &params);
    // A poll that fails without setting busy also ends here, with its error as the result. The
    // finished phase is reported once; the next call answers idle.
    if (params.busy != 1) {
      status->phase = KVCDX_PHASE_FINISHED;
      status->result = hr;
      running_ = FALSE;
      return S_OK;
    }
    status->phase = KVCDX_PHASE_ERASING;
    status->total = estimateMs_;
    const INT64 elapsed = Plat_NowMs() - startMs_;
    // Held within 0 and the estimate: 75000 ms into a 60000 ms estimate still reports 60000.
    status->done = elapsed < 0 ? 0 : elapsed > estimateMs_ ? estimateMs_ : static_cast<DWORD>(elapsed);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetEstimate(DWORD* ms) override {
    if (!configured_) return E_FAIL;
    if (!ms) return E_INVALIDARG;
    tCDRPARAMS_ERASE params = Params(KVCDERASE_ESTIMATE);
    HRESULT hr = cdr_Erase(recorder_, &params);
    *ms = params.estimateMs;
    return hr;
  }

 private:
  tCDRPARAMS_ERASE Params(DWORD operation) const {
    tCDRPARAMS_ERASE params{};
    params.operation = operation;
    params.quick = (kind_ & KVCDERASEKIND_QUICK) ? 1 : 0;
    params.speed = speed_;
    return params;
  }

  HKVCD recorder_ = nullptr;
  DWORD speed_ = 0;
  DWORD kind_ = 0;
  BOOL configured_ = FALSE;
  BOOL running_ = FALSE;
  DWORD estimateMs_ = 0;
  INT64 startMs_ = 0;
};

}  // namespace

extern "C" HRESULT KvCDGetIKvCDErase(IKvCDErase** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* object = new (std::nothrow) CdxErase;
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(IID_IKvCDErase, reinterpret_cast<void**>(out));
  // Drops the creating reference, leaving the caller's from QueryInterface, or freeing the object
  // if that failed.
  object->Release();
  return hr;
}

// Answers S_OK in every case; with no disc, a closed disc or a failed query, the time is that of 0
// sectors.
extern "C" HRESULT KvCDGetFreeSpaceAudio(HKVCD recorder, _cdrmsf* out) {
  _mediainfo media{};
  DWORD free = 0;
  if (SUCCEEDED(cdr_GetMediaInfo(recorder, &media)) && (media.flags & KVCDMEDIA_PRESENT) &&
      !(media.flags & KVCDMEDIA_CLOSED))
    free = media.freeSectors;
  cdr_LBAToMSF(free, out);
  return S_OK;
}

// Also S_OK when there is no disc or it is closed, but then *sectors is not written, so the caller
// must preset it. Outside the DVD kinds a reserve of 1200 sectors, or 662 when lead is 0, is taken
// off: 300000 free with lead set gives 298800.
extern "C" HRESULT KvCDGetFreeSpaceData(HKVCD recorder, DWORD* sectors, DWORD lead) {
  _mediainfo media{};
  if (!sectors || FAILED(cdr_GetMediaInfo(recorder, &media)) || !(media.flags & KVCDMEDIA_PRESENT)) return S_OK;
  // Tested before the closed flag, so this kind reports its free sectors even when marked closed.
  if (media.kind == KVCDKIND_DVDPLUSRW) {
    *sectors = media.freeSectors;
    return S_OK;
  }
  if (media.flags & KVCDMEDIA_CLOSED) return S_OK;
  if (media.kind == KVCDKIND_DVDR || media.kind == KVCDKIND_DVDRW || media.kind == KVCDKIND_DVDPLUSR) {
    *sectors = media.freeSectors;
    return S_OK;
  }
  // A new session's lead-in and lead-out; the result never wraps below 0.
  const DWORD reserve = 150 + (lead ? 1050 : 512);
  *sectors = media.freeSectors > reserve ? media.freeSectors - reserve : 0;
  return S_OK;
}
