// The disc-at-once burn run: the recorder opened, the options it can honour,
// the temporary image rendered (or reused), then disc after disc: wait for
// a usable disc, erase it when asked, test, burn, eject, and ask for another.
#include <cstring>

#include "cddrvs/kvcdx/burnprogress.h"
#include "cddrvs/kvcdx/cdxstrings.h"
#include "cddrvs/kvcdx/daodlg.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "cddrvs/kvcdx/progressdlg.h"
#include "cddrvs/kvcdx/tempimage.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdui.h"
#include "platform/files/filemove.h"
#include "platform/threads/clock.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/uicursor.h"

namespace {

enum DaoOperation { kDaoOpNone = 0, kDaoOpPrerender = 2, kDaoOpErase = 3, kDaoOpBurn = 4, kDaoOpEject = 5 };

// Lives on the stack of Dao_Run, which closes the recorder and releases the source at the end. The
// record and the progress window are borrowed, while the catalogue is a copy that may be changed.
struct DaoRun {
  _kvdaoxburntag* record;
  DaoProgress* progress;
  HKVCD recorder;
  DWORD options;
  tCDDISCCATALOG catalog;
  INT64 total;
  IKvCDDiscAudioSource* source;
  DWORD disc;
  DWORD operation;
  tCDSOURCENOTICE notice;
};

// Dispatches waiting messages; a WM_QUIT is put back for the caller's loop.
void DaoRunPump() {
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

int DaoRunAsk(DaoRun* run, LPCWSTR text, UINT flags) {
  return KvMessageBox(run->progress->window, text, KvCdx_Caption(), flags);
}

int DaoRunAskString(DaoRun* run, UINT id, UINT flags) {
  WCHAR text[256];
  CdxString(id, text, 256);
  return DaoRunAsk(run, text, flags);
}

// Polls a burn or erase object to its end; its status's result.
template <class Object>
HRESULT DaoRun_Poll(DaoProgress* progress, Object* object, BOOL test) {
  tCDBURNSTATUS status{};
  for (;;) {
    // Waits on no handle, just for input or 100 ms. The window therefore stays responsive and the
    // status is still polled when no message arrives.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    DaoRunPump();
    if (object->GetStatus(&status) != S_OK) continue;
    if (DaoProgress_Update(progress, &status, test)) break;
    // A cancel only asks the object to abort; the loop goes on until the status reports the end,
    // because the caller releases the object right after this returns.
    if (ProgressDlg_GetCancel(progress->window)) object->Abort();
  }
  DaoProgress_Finish(progress);
  return status.result;
}

}  // namespace

// Closes a non-null source on every path but leaves the reference with the caller, so each further
// pass over the same source needs a new Open first.
HRESULT Dao_Burn(IKvCDDiscAudioSource* source, HKVCD recorder, DWORD speed, BOOL test, BOOL underrunProtection,
                 DWORD validate, BOOL writeCdText, tKVLIST* markers, const tCDDISCCATALOG* catalog, const void* reserved,
                 DaoProgress* progress) {
  if (!source) return KVERR_NOAUDIO;
  IKvCDBurnAudioDAO* burn = nullptr;
  HRESULT hr = KvCDGetIKvCDBurnAudioDAO(&burn);
  if (FAILED(hr)) {
    source->Close();
    return hr;
  }
  DWORD flags = 0;
  if (underrunProtection) flags |= KVCDX_REQ_UNDERRUN;
  if (writeCdText) flags |= KVCDX_REQ_EXTRA;
  if (test) flags |= KVCDX_REQ_TEST;
  const tKVCDBURNPARAMS params{recorder, speed, flags, reserved};
  hr = burn->Initialize(&params);
  // Each step runs only if those before it succeeded, so the first error is the one returned.
  if (SUCCEEDED(hr)) hr = burn->SetMarkers(nullptr, markers, validate);
  if (SUCCEEDED(hr)) hr = burn->SetCatalog(catalog);
  if (SUCCEEDED(hr)) hr = burn->AddSource(source);
  if (SUCCEEDED(hr)) hr = burn->Start();
  if (SUCCEEDED(hr))
    hr = DaoRun_Poll(progress, burn, test);
  else
    DaoProgress_Finish(progress);
  // The burn object was given the source, so it goes before the source is closed.
  burn->Release();
  source->Close();
  return hr;
}

HRESULT Dao_Erase(HKVCD recorder, DWORD speed, DaoProgress* progress) {
  IKvCDErase* erase = nullptr;
  HRESULT hr = KvCDGetIKvCDErase(&erase);
  if (FAILED(hr)) return hr;
  hr = erase->Initialize(recorder, speed, KVCDERASEKIND_QUICK);
  if (SUCCEEDED(hr)) hr = erase->Start();
  if (SUCCEEDED(hr)) hr = DaoRun_Poll(progress, erase, FALSE);
  erase->Release();
  return hr;
}

HRESULT Dao_Eject(HKVCD recorder, DaoProgress* progress) {
  DWORD expected = 0;
  KvCD_GetProcessTime(recorder, 0, &expected);
  // At least a second, which also keeps the percentage below from dividing by zero when no time
  // was reported.
  if (expected <= 1000) expected = 1000;
  const INT64 start = Plat_NowMs();
  cdr_Eject(recorder, 1);
  for (;;) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    DaoRunPump();
    const INT64 elapsed = Plat_NowMs() - start;
    tCDBURNSTATUS status{};
    status.phase = KVCDX_PHASE_EJECTING;
    // Progress is elapsed time against the expected time, as percent: 1000 ms of an expected 4000
    // shows 25.
    status.done = static_cast<DWORD>(elapsed * 100 / expected);
    status.total = 100;
    DaoProgress_Update(progress, &status, FALSE);
    _mediainfo media{};
    // A failed query does not count as an ejected disc; in that case the time limit ends the loop.
    const BOOL gone = SUCCEEDED(cdr_GetMediaInfo(recorder, &media)) && !(media.flags & KVCDMEDIA_PRESENT);
    if (gone || elapsed >= expected) break;
  }
  DaoProgress_Finish(progress);
  // Whatever the drive answered: the disc is out or the time is up.
  return S_OK;
}

namespace {

// One pass of the run's burn, test or real.
HRESULT DaoRun_Burn(DaoRun* run, BOOL test) {
  return Dao_Burn(run->source, run->recorder, run->record->writeSpeed, test, (run->options & KVDAOX_OPT_UNDERRUN) != 0,
                  run->record->daoFlags & KVDAOX_FLAG_VALIDATE, (run->options & KVDAOX_OPT_CDTEXT) != 0,
                  run->record->markers, &run->catalog, run->record->extra, run->progress);
}

// Called back during the rendering of the image; the context is the progress pointer set in
// DaoRun_Source. A nonzero result tells the renderer that the user cancelled.
BOOL DaoRun_ShowPrerender(void* context, const tCDBURNSTATUS* status) {
  auto* progress = static_cast<DaoProgress*>(context);
  DaoProgress_Update(progress, status, FALSE);
  return ProgressDlg_GetCancel(progress->window);
}

// The burn source: the temporary image (rendered first when missing), or
// the record's source.
HRESULT DaoRun_Source(DaoRun* run) {
  _kvdaoxburntag* r = run->record;
  if (run->options & KVDAOX_OPT_NOIMAGE) {
    // Takes a reference of its own, because Dao_Run releases the source without asking where it
    // came from. A record without audio still succeeds here, and Dao_Burn then answers
    // KVERR_NOAUDIO.
    if (r->audio) r->audio->AddRef();
    run->source = r->audio;
    return S_OK;
  }
  ProgressDlg_SetAnimation(run->progress->window, KVCDX_AVI_READING);
  HRESULT hr = S_OK;
  // A file already at the path is used as it is, without rendering.
  if (!KvDoesFileExist(r->imagePath)) {
    run->operation = kDaoOpPrerender;
    const tCDXPRERENDERUI ui{DaoRun_ShowPrerender, run->progress};
    hr = Dao_Prerender(r->audio, r->imagePath, &ui, run->total, run->progress->window);
    DaoProgress_Finish(run->progress);
    if (FAILED(hr)) {
      // A half-rendered file must not stay behind, since the next run would find it and take it
      // for a complete image.
      if (KvDoesFileExist(r->imagePath)) DeleteFileW(r->imagePath);
      return hr;
    }
  }
  IKvCDDiscAudioSource* image = nullptr;
  hr = CdxTempImage_CreateDao(r->imagePath, &image);
  if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : E_OUTOFMEMORY;
  hr = image->Open();
  if (FAILED(hr)) {
    image->Release();
    return hr;
  }
  run->source = image;
  return S_OK;
}

// Waits for a disc the burn can use; KVERR_CANCELLED when the user gives up.
HRESULT DaoRun_WaitForDisc(DaoRun* run, _mediainfo* media) {
  for (;;) {
    *media = _mediainfo{};
    cdr_GetMediaInfo(run->recorder, media);
    const BOOL present = (media->flags & KVCDMEDIA_PRESENT) != 0;
    const BOOL closed = (media->flags & KVCDMEDIA_CLOSED) != 0;
    const BOOL rewritable = (media->flags & KVCDMEDIA_REWRITABLE) != 0;
    // An open disc will do as it is; a closed one only if it is rewritable and erasing was asked
    // for. A closed write-once disc leads to the question below, and OK there looks at the drive
    // again.
    if (present && (!closed || (rewritable && (run->options & KVDAOX_OPT_ERASE)))) return S_OK;
    if (DaoRunAskString(run, 343, 0x31) != IDOK) return KVERR_CANCELLED;
  }
}

BOOL DaoRun_IsBlank(DaoRun* run) {
  HCURSOR previous = SetCursor(KvGetUICursor(32514));
  _mediainfo media{};
  cdr_GetMediaInfo(run->recorder, &media);
  SetCursor(previous);
  // Both bits are needed: a disc whose blank state is not known counts as not blank and is erased
  // when that option is set.
  return (media.flags & (KVCDMEDIA_BLANKKNOWN | KVCDMEDIA_BLANK)) == (KVCDMEDIA_BLANKKNOWN | KVCDMEDIA_BLANK);
}

// "%s %s": the notice's text and the string `id`.
void DaoRun_NoticeText(DaoRun* run, UINT first, UINT last, LPWSTR out, int size) {
  WCHAR a[256] = {}, b[256] = {};
  if (first) CdxString(first, a, 256);
  CdxString(last, b, 256);
  if (first)
    KvPrintF(out, size, u"%s %s %s", a, run->notice.text, b);
  else
    KvPrintF(out, size, u"%s %s", run->notice.text, b);
}

// One disc: its result, and whether the user asked for another.
HRESULT DaoRun_Disc(DaoRun* run, BOOL* another) {
  *another = FALSE;
  // The test-and-burn mode turns on both passes, while the other two modes turn on one each.
  const DWORD mode = run->record->burnMode;
  const BOOL testPass = mode == KVDAOX_MODE_TESTBURN || mode == KVDAOX_MODE_TEST;
  const BOOL realPass = mode == KVDAOX_MODE_BURN || mode == KVDAOX_MODE_TESTBURN;
  const BOOL eject = (run->options & KVDAOX_OPT_EJECT) != 0;
  // Cleared for each disc, so a notice from the one before is not shown again.
  memset(&run->notice, 0, sizeof run->notice);
  HRESULT hr = S_OK;
  // The last pass over the previous disc closed the source. For the first disc it is used in the
  // state DaoRun_Source left it, so a source taken from the record has to arrive ready to read.
  if (run->disc > 1 && FAILED(hr = run->source->Open())) return hr;
  for (;;) {
    _mediainfo media{};
    if (FAILED(hr = DaoRun_WaitForDisc(run, &media))) return hr;
    if ((run->options & KVDAOX_OPT_ERASE) && !DaoRun_IsBlank(run)) {
      ProgressDlg_SetAnimation(run->progress->window, KVCDX_AVI_ERASING);
      run->operation = kDaoOpErase;
      if (FAILED(hr = Dao_Erase(run->recorder, run->record->writeSpeed, run->progress))) return hr;
      // Goes back to query the disc again, because its flags and free sectors date from before the
      // erase.
      continue;
    }
    // A minute of audio is 2,646,000 frames and needs 4500 sectors. If the disc is too small, OK
    // starts the checks afresh, which gives the user the chance to change it.
    if (Dao_SectorsNeeded(run->total) > media.freeSectors) {
      if (DaoRunAskString(run, 342, 0x31) != IDOK) return KVERR_CANCELLED;
      continue;
    }
    break;
  }
  if (testPass) {
    ProgressDlg_SetAnimation(run->progress->window, KVCDX_AVI_BURNING);
    run->operation = kDaoOpBurn;
    if (FAILED(hr = DaoRun_Burn(run, TRUE))) return hr;
    // Dao_Burn has closed the source by now, so the notice must still be readable from a closed
    // source.
    run->source->GetDiscInfo(&run->notice);
    if (realPass) {
      // The test pass raised a notice, so the user decides before the real pass writes to the
      // disc; anything but Yes ends the run.
      if (run->notice.flag) {
        WCHAR text[600];
        DaoRun_NoticeText(run, 0, 341, text, 600);
        if (DaoRunAsk(run, text, 0x24) != IDYES) return KVCDX_E_NOTCONTINUED;
      }
      // The test pass closed the source, and the real pass reads it again from an opened state.
      if (FAILED(hr = run->source->Open())) return hr;
    }
  }
  if (realPass) {
    ProgressDlg_SetAnimation(run->progress->window, KVCDX_AVI_BURNING);
    run->operation = kDaoOpBurn;
    if (FAILED(hr = DaoRun_Burn(run, FALSE))) return hr;
    run->source->GetDiscInfo(&run->notice);
  }
  if (eject) {
    run->operation = kDaoOpEject;
    // The result is dropped, as a disc that did not come out does not undo the burn.
    Dao_Eject(run->recorder, run->progress);
  }
  WCHAR text[800];
  if (realPass) {
    if (run->notice.flag)
      DaoRun_NoticeText(run, 350, 344, text, 800);
    else
      CdxString(345, text, 800);
    if (DaoRunAsk(run, text, 0x24) == IDYES) {
      // With the eject option on, the disc is already out; otherwise it is ejected now to make way
      // for the next one.
      if (!eject) Dao_Eject(run->recorder, run->progress);
      *another = TRUE;
    }
  } else {
    if (run->notice.flag)
      DaoRun_NoticeText(run, 0, 346, text, 800);
    else
      CdxString(346, text, 800);
    // A run that only tests ends with a plain message and offers no further disc.
    DaoRunAsk(run, text, 0x30);
  }
  return S_OK;
}

}  // namespace

// Once the drive is open, every outcome passes through the cleanup at the end. The options are
// resolved before the source is chosen, because the image bit among them decides where the audio
// comes from.
HRESULT Dao_Run(_kvdaoxburntag* record, DaoProgress* progress) {
  DaoRun run{};
  run.record = record;
  run.progress = progress;
  tCDR_DEVICEID id = record->recorder;
  HRESULT hr = cdr_Open(&id, &run.recorder);
  if (FAILED(hr)) return hr;
  run.catalog = record->catalog;
  hr = Dao_ResolveOptions(run.recorder, record->options, &run.catalog, &run.options);
  if (SUCCEEDED(hr)) {
    run.total = Dao_TotalFrames(record->markers);
    hr = DaoRun_Source(&run);
  }
  for (run.disc = 1; SUCCEEDED(hr); ++run.disc) {
    BOOL another = FALSE;
    hr = DaoRun_Disc(&run, &another);
    // DaoRun_Disc asks for another only together with S_OK, so this ends the loop on errors as
    // well.
    if (!another) break;
  }
  if (FAILED(hr)) {
    // Only the erase and burn steps have a name for the error box; a failure during rendering, or
    // before any step began, passes null.
    const LPCWSTR operation = run.operation == kDaoOpErase ? u"Erase" : run.operation == kDaoOpBurn ? u"Burn" : nullptr;
    KvCDUI_CD_ShowErrorBox(progress->window, hr, run.recorder, operation);
  }
  cdr_Close(run.recorder);
  // Gives back the reference taken or created in DaoRun_Source; the source is null when that step
  // failed or was never reached.
  if (run.source) run.source->Release();
  return hr;
}
