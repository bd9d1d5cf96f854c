// The two prerenders that write a burn's temporary image: the track-at-once
// one on the caller's thread, the disc-at-once one on a worker thread.
#include <atomic>
#include <cstring>
#include <new>

#include "cddrvs/kvcdx/cdxstrings.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "cddrvs/kvcdx/tempimage.h"
#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "platform/memory.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/unicode.h"
#include "platform/window/message.h"
#include "platform/msgbox.h"
#include "platform/window/winuser.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"

namespace {

constexpr int kPreRenPathChars = 280;

// Dispatches the messages waiting; a WM_QUIT is put back and ends it.
void PreRenPump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

BOOL PreRenShow(const tCDXPRERENDERUI* ui, const tCDBURNSTATUS* status) {
  return ui && ui->show ? ui->show(ui->context, status) : FALSE;
}

BOOL PreRenPartPath(LPCWSTR image, WCHAR out[kPreRenPathChars]) {
  const int n = lstrlenW(image);
  if (n + 5 >= kPreRenPathChars) return FALSE;
  memcpy(out, image, static_cast<size_t>(n) * sizeof(WCHAR));
  memcpy(out + n, u".part", 6 * sizeof(WCHAR));
  return TRUE;
}

// Writes `total` frames of `source` into the image: first into a part file
// beside it, renamed into place with its stamp when complete. A failure
// leaves neither image nor stamp. `status` is kept up to date; `cancel`,
// when given, is read after every chunk.
struct PreRenJob {
  IKvCDAudioSource* source;
  LPCWSTR image;
  INT64 total;
  DWORD stampFlags;
  BOOL percent;                       // done as a percentage (disc-at-once) or in frames
  std::atomic<LONG>* cancel;          // disc-at-once only
  void (*publish)(void* context, const tCDBURNSTATUS* status);
  void* publishContext;
  BOOL pump;                          // track-at-once: run the caller's messages between chunks
};

HRESULT PreRenWrite(const PreRenJob& job) {
  WCHAR part[kPreRenPathChars];
  if (!job.image || !job.image[0] || !PreRenPartPath(job.image, part)) return KVERR_FILECREATE;
  // Whatever was there no longer matches the audio.
  CdxTempImage_Delete(job.image);
  HANDLE file = CreateFileW(part, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return KVERR_FILECREATE;
  BYTE* buffer = static_cast<BYTE*>(malloc(static_cast<size_t>(kCdxPrerenderChunkFrames) * KVCDX_FRAME_BYTES));
  HRESULT hr = buffer ? S_OK : E_OUTOFMEMORY;
  tCDBURNSTATUS status{};
  status.phase = KVCDX_PHASE_PRERENDER;
  status.total = job.percent ? 100 : static_cast<DWORD>(job.total);
  INT64 done = 0;
  while (SUCCEEDED(hr) && done < job.total) {
    if (!job.percent) {
      status.done = static_cast<DWORD>(done);
      job.publish(job.publishContext, &status);
    }
    const INT64 left = job.total - done;
    const DWORD want = left < kCdxPrerenderChunkFrames ? static_cast<DWORD>(left) : kCdxPrerenderChunkFrames;
    DWORD got = 0;
    hr = job.source->Read(buffer, want, &got);
    if (hr != S_OK) break;
    // A source that answers success with nothing would never reach its end.
    if (got == 0 || got > want) {
      hr = KVERR_FILEREAD;
      break;
    }
    done += got;
    DWORD wrote = 0;
    if (!WriteFile(file, buffer, got * KVCDX_FRAME_BYTES, &wrote, nullptr) || wrote != got * KVCDX_FRAME_BYTES) {
      hr = KVERR_FILEWRITE;
      break;
    }
    if (job.cancel && job.cancel->load()) hr = KVERR_CANCELLED;
    if (job.percent) {
      status.done = static_cast<DWORD>(done * 100 / job.total);
      job.publish(job.publishContext, &status);
    }
    if (job.pump) PreRenPump();
  }
  free(buffer);
  if (!CloseHandle(file) && SUCCEEDED(hr)) hr = KVERR_FILEWRITE;
  if (SUCCEEDED(hr) && !MoveFileExW(part, job.image, MOVEFILE_REPLACE_EXISTING)) hr = KVERR_FILEWRITE;
  if (SUCCEEDED(hr)) {
    tCDXIMAGESTAMP stamp{static_cast<UINT64>(job.total), job.stampFlags};
    hr = CdxImageStamp_Save(job.image, &stamp);
  }
  if (FAILED(hr)) CdxTempImage_Delete(job.image);
  return hr;
}

void PreRenTaoPublish(void* context, const tCDBURNSTATUS* status) {
  PreRenShow(static_cast<const tCDXPRERENDERUI*>(context), status);
}

// The disc-at-once worker's context, shared with the caller's thread.
struct PreRenDaoContext {
  IKvCDAudioSource* source;
  WCHAR image[kPreRenPathChars];
  INT64 total;
  std::atomic<LONG> cancel{0};
  CRITICAL_SECTION lock;
  tCDBURNSTATUS status;  // published whole under the lock
};

void PreRenDaoPublish(void* context, const tCDBURNSTATUS* status) {
  auto* c = static_cast<PreRenDaoContext*>(context);
  EnterCriticalSection(&c->lock);
  c->status = *status;
  LeaveCriticalSection(&c->lock);
}

DWORD WINAPI PreRenDaoThread(LPVOID parameter) {
  auto* c = static_cast<PreRenDaoContext*>(parameter);
  PreRenJob job{c->source, c->image, c->total, 0, TRUE, &c->cancel, PreRenDaoPublish, c, FALSE};
  HRESULT hr = PreRenWrite(job);
  EnterCriticalSection(&c->lock);
  c->status.phase = KVCDX_PHASE_FINISHED;
  c->status.result = hr;
  LeaveCriticalSection(&c->lock);
  return static_cast<DWORD>(hr);
}

}  // namespace

HRESULT Tao_Prerender(IKvCDTrackAudioSource* source, const tCDXPRERENDERUI* ui, BOOL selectionOnly, BOOL,
                      LPCWSTR imagePath, DWORD* frames) {
  if (frames) *frames = 0;
  if (!source) return KVERR_NOAUDIO;
  source->SetSelectionOnly(selectionOnly ? 1 : 0);
  IKvCDAudioSource* reader = nullptr;
  HRESULT hr = source->QueryInterface(IID_IKvCDAudioSource, reinterpret_cast<void**>(&reader));
  if (FAILED(hr) || !reader) return FAILED(hr) ? hr : E_NOINTERFACE;
  hr = reader->Open();
  if (SUCCEEDED(hr)) {
    const INT64 total = static_cast<DWORD>(reader->GetLength());
    const tCDXIMAGESTAMP expected{static_cast<UINT64>(total),
                                  KVCDX_STAMP_TAO | (selectionOnly ? KVCDX_STAMP_SELECTION : 0u)};
    // An image made from the same audio is burned as it is.
    if (!CdxTempImage_Matches(imagePath, &expected)) {
      tCDXPRERENDERUI shown = ui ? *ui : tCDXPRERENDERUI{};
      PreRenJob job{reader, imagePath, total, expected.flags, FALSE, nullptr, PreRenTaoPublish, &shown, TRUE};
      hr = PreRenWrite(job);
    }
    if (SUCCEEDED(hr) && frames) *frames = static_cast<DWORD>(total);
    reader->Close();
  }
  reader->Release();
  return hr;
}

HRESULT Dao_Prerender(IKvCDDiscAudioSource* source, LPCWSTR imagePath, const tCDXPRERENDERUI* ui, INT64 total,
                      HWND owner) {
  if (!source) return KVERR_NOAUDIO;
  if (!imagePath) return KVERR_FILECREATE;
  auto* c = new (std::nothrow) PreRenDaoContext;
  if (!c) return E_OUTOFMEMORY;
  c->source = source;
  source->AddRef();
  lstrcpynW(c->image, imagePath, kPreRenPathChars);
  c->total = total;
  c->status = tCDBURNSTATUS{};
  InitializeCriticalSection(&c->lock);
  HANDLE thread = CreateThread(nullptr, 0, PreRenDaoThread, c, 0, nullptr);
  HRESULT hr = thread ? S_OK : E_OUTOFMEMORY;
  while (thread) {
    // The thread's end wakes the wait as well as input does.
    MsgWaitForMultipleObjects(1, &thread, FALSE, 100, QS_ALLINPUT);
    PreRenPump();
    if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) break;
    EnterCriticalSection(&c->lock);
    tCDBURNSTATUS copy = c->status;
    LeaveCriticalSection(&c->lock);
    if (PreRenShow(ui, &copy)) c->cancel.store(1);
  }
  if (thread) {
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    hr = static_cast<HRESULT>(code);
    hr = FAILED(hr) ? hr : source->Close();
  }
  source->Release();
  DeleteCriticalSection(&c->lock);
  delete c;
  if (SUCCEEDED(hr)) {
    tCDSOURCENOTICE notice{};
    source->GetDiscInfo(&notice);
    if (notice.flag && owner) {
      WCHAR question[128], text[400];
      CdxString(341, question, 128);
      KvPrintF(text, 400, u"%s %s", notice.text, question);
      if (KvMessageBox(owner, text, KvCdx_Caption(), 0x24) != IDYES) hr = KVCDX_E_NOTCONTINUED;
    }
  }
  return hr;
}
