// The device export's objects: the job's progress, the project's mix in the
// device's input format, and the export object the device component calls:
// its questions, the temporary file's name it asks for, and its events.
#include "video/tethra_device.h"

#include <algorithm>
#include <cstring>

#include "host/engine.h"
#include "host/job.h"
#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "project/render.h"
#include "project/render_request.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/mediaread.h"
#include "video/cdglue.h"

namespace {

// CKvDeviceExport stands between the job thread and the device component: the component asks
// through Query and GetValue and reports through OnEvent, while the job reads the outcome from
// TransferResult after doneEvent is set. TethraPcmSource supplies the sound by pulling frames from
// a project stream, in the order Open, Read until no frames come, Close. Its Open may switch
// engine settings that Close has to give back. CKvJobProgress passes percentages to the job and
// reads the cancel flag from it.
constexpr WORD kTethraChannels = 2;
constexpr DWORD kTethraRate = 44100;
constexpr WORD kTethraBits = 16;
constexpr DWORD kTethraChannelsStereo = 3;  // the whole mix's left and right
constexpr LONG kTethraWholeMix = -1;

}  // namespace

void CKvJobProgress::SetTotal(ULONGLONG total) {
  total_ = total;
  position_ = 0;
}

void CKvJobProgress::SetTotalKeep(ULONGLONG total) {
  total_ = total;
  position_ = std::min(position_, total_);
}

void CKvJobProgress::SetPosition(ULONGLONG percent) {
  position_ = percent;
  // The job sees at most 100, while position_ keeps the value as reported.
  Job_SetProgress(job_, static_cast<LONG>(std::min<ULONGLONG>(percent, 100)));
}

HRESULT CKvJobProgress::QueryCancel() const { return job_ && (job_->flags & KVJOB_CANCELLED) ? KVERR_CANCELLED : S_OK; }

TethraPcmSource::TethraPcmSource(tKVPROJECT* project, LONGLONG length)
    : project_(project), length_(length), frames_(CdSource_FramesOf(length)) {
  format_.wFormatTag = WAVE_FORMAT_PCM;
  format_.nChannels = kTethraChannels;
  format_.nSamplesPerSec = kTethraRate;
  format_.wBitsPerSample = kTethraBits;
  // Two channels of 16 bits make 4 bytes per frame, and so 176,400 bytes per second.
  format_.nBlockAlign = kTethraChannels * kTethraBits / 8;
  format_.nAvgBytesPerSec = kTethraRate * format_.nBlockAlign;
}

TethraPcmSource::~TethraPcmSource() { Close(); }

HRESULT TethraPcmSource::Open() {
  if (!project_ || length_ <= 0) return E_FAIL;
  // Closing first lets Open be called again: the old stream is released and any engine settings
  // restored before new ones are saved.
  Close();
  KV_RETURN_IF_FAILED(Render_CreateOutputStream(project_, kTethraWholeMix, kTethraChannelsStereo, 0, length_,
                                                &format_, &stream_));
  if (!stream_) return E_UNEXPECTED;
  position_ = 0;
  if (!Render_StreamsFromEngine()) return S_OK;
  // The device gets the project as it sounds, track effects included.
  engine_ = true;
  // The old setting is read before it is switched off, since Close restores it from here. engine_
  // is already true, so a failed preparation below is undone by Close as well.
  effectsSkipped_ = HostEngine_TrackFxSkipAll();
  HostEngine_SetTrackFxSkipAll(FALSE);
  const HRESULT hr = Project_PrepareEngineBuses(project_, &format_, 0, length_, kTethraWholeMix);
  if (FAILED(hr)) Close();
  return hr;
}

HRESULT TethraPcmSource::Read(BYTE* buffer, DWORD frames, DWORD* read) {
  *read = 0;
  if (!stream_) return E_UNEXPECTED;
  // Never asks past the project's end. Once position_ reaches frames_ this is 0, and the call
  // succeeds with no frames, which ends the loop in TethraExport_WritePcm.
  const DWORD want = static_cast<DWORD>(std::min<LONGLONG>(frames, frames_ - position_));
  if (want == 0) return S_OK;
  DWORD got = 0;
  HRESULT hr = stream_->ReadFrames(position_, buffer, want, &got);
  if (FAILED(hr) && hr != KVERR_ENDOFSTREAM) return hr;
  got = std::min(got, want);
  // A stream that ends early still gives the project's length.
  if (got < want && (hr != S_OK || got == 0)) {
    // If 1000 frames are wanted and the stream ends after 600, the 400 missing ones are zeroed
    // from byte 2400 on. A short read that returns S_OK with some frames is passed on as it is,
    // and the next call continues from there.
    std::memset(buffer + static_cast<size_t>(got) * format_.nBlockAlign, 0,
                static_cast<size_t>(want - got) * format_.nBlockAlign);
    got = want;
  }
  position_ += got;
  *read = got;
  return S_OK;
}

void TethraPcmSource::Close() {
  // stream_ doubles as the open flag, so repeated calls, including the destructor's, do nothing.
  if (!stream_) return;
  PlatComClear(stream_);
  if (!engine_) return;
  engine_ = false;
  Project_EngineHostCall(project_, kTethraWholeMix);
  HostEngine_SetTrackFxSkipAll(effectsSkipped_);
}

CKvDeviceExport::CKvDeviceExport(CKvJobProgress* progressObject) : progress(progressObject) {}

CKvDeviceExport::~CKvDeviceExport() {
  if (doneEvent) CloseHandle(doneEvent);
}

HRESULT CKvDeviceExport::QueryOther(REFIID iid, void** out) {
  if (iid != IID_ITethraExportHost2) return E_NOINTERFACE;
  *out = static_cast<ITethraExportHost*>(this);
  AddRef();
  return S_OK;
}

LONG CKvDeviceExport::Query(DWORD code, LONG value) {
  switch (code) {
    // The value is only stored; 1 tells the component that the code is known, 0 that it is not.
    case TETHRA_QUERY_PROGRESS: progressCode_.store(value); return 1;
    case TETHRA_QUERY_ABORT:
    case TETHRA_QUERY_STATUS:
    case TETHRA_QUERY_TEXT: return 1;
    default: return 0;
  }
}

HRESULT CKvDeviceExport::GetValue(DWORD code, DWORD* type, LPWSTR* value) {
  if (code != TETHRA_VALUE_OUTPUT_NAME) return E_INVALIDARG;
  if (!type || !value) return E_POINTER;
  const size_t bytes = (tempName.size() + 1) * sizeof(WCHAR);
  // The copy comes from the COM task allocator, so the receiver owns it and can release it with
  // CoTaskMemFree. The size includes the terminating zero.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, tempName.c_str(), bytes);
  *type = TETHRA_VALUE_STRING;
  *value = copy;
  return S_OK;
}

HRESULT CKvDeviceExport::OnEvent(DWORD event, LONG value) {
  switch (event) {
    case TETHRA_EVENT_BEGIN: progress->SetPosition(0); return S_OK;
    case TETHRA_EVENT_PROGRESS: progress->SetPosition(value > 0 ? static_cast<ULONGLONG>(value) : 0); return S_OK;
    case TETHRA_EVENT_DONE: {
      // A failed transfer is kept for the job: it must not end as a success.
      const HRESULT result = value < 0 ? static_cast<HRESULT>(value) : S_OK;
      // Stored before the event is set, so that a thread woken by doneEvent reads the final result
      // and not S_FALSE.
      transferResult_.store(result);
      if (doneEvent) SetEvent(doneEvent);
      return result;
    }
    default: return S_OK;
  }
}

HRESULT CKvDeviceExport::SupportsExportRate() {
  DWORD count = 0;
  DWORD* formats = nullptr;
  if (!manager || FAILED(manager->ListFormats(&count, &formats))) return 0;
  HRESULT answer = 0;
  // The search ends at the first format that offers the rate or whose rate list fails. Both
  // outcomes leave the loop without returning, so the format list is still freed below.
  for (DWORD i = 0; i < count && answer == 0; ++i) {
    DWORD rateCount = 0;
    DWORD* rates = nullptr;
    const HRESULT hr = manager->ListBitRates(formats[i], &rateCount, &rates);
    if (FAILED(hr)) {
      answer = hr;
      break;
    }
    // The answer 1 also passes as a success code, so callers must tell it from 0 by value, after
    // testing for failure.
    if (std::find(rates, rates + rateCount, KVTETHRA_BITRATE) != rates + rateCount) answer = 1;
    CoTaskMemFree(rates);
  }
  CoTaskMemFree(formats);
  return answer;
}

BOOL CKvDeviceExport::IsWriteProtected() {
  DWORD flag = 0;
  if (manager) manager->IsWriteProtected(&flag);
  return flag != 0;
}
