/*
 * Plays one extraction item through a play engine and shows the disc position it has reached. A
 * single global context carries the open drive, the engine and the stretch being played from one
 * call to the next. Starting opens the drive, wraps the item's sectors in a stream, hands that to
 * the engine and sets a timer. Each tick then compares the dialog's choice with what plays,
 * restarts when it differs, and cleans up once the engine has stopped.
 */
#include "cddrvs/kvcdx/daexpreview.h"

#include "cddrvs/kvcdx/cdaudiostream.h"
#include "cddrvs/kvcdx/cdxstrings.h"
#include "cddrvs/kvcdx/playengine.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdtoc.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

constexpr int kPreviewPlay = 3704, kPreviewStatus = 3705;
constexpr UINT kPreviewPlayText = 295, kPreviewStopText = 351;

// One extraction dialog at a time, so one preview.
struct CdPreviewContext {
  HKVCD drive = nullptr;
  BOOL follow = FALSE;
  BOOL playing = FALSE;
  DWORD start = 0;
  DWORD length = 0;
  // No position is negative, so -1 makes the first tick write its text.
  LONGLONG lastShown = -1;
  CPlayEngine* engine = nullptr;
};
CdPreviewContext g_preview;

void Preview_ShowButton(HWND dialog) {
  WCHAR text[32];
  CdxString(g_preview.playing ? kPreviewStopText : kPreviewPlayText, text, 32);
  SetDlgItemTextW(dialog, kPreviewPlay, text);
}

// Matches on address elements 1 and 2 alone, and the first match wins. Null lists and null entries
// are tolerated.
const tPARAMETERS_DEVDES* Preview_Drive(tKVLIST* recorders, const _kvdaexitem& item) {
  for (LONG i = 0; recorders && i < recorders->count; ++i) {
    const auto* d = static_cast<const tPARAMETERS_DEVDES* const*>(recorders->items)[i];
    if (d && d->id.address[1] == item.address1 && d->id.address[2] == item.address2) return d;
  }
  return nullptr;
}

HRESULT Preview_Play(tKVLIST* recorders, const _kvdaexitem& item) {
  const tPARAMETERS_DEVDES* d = Preview_Drive(recorders, item);
  if (!d) return KVERR_NOTFOUND;
  tCDR_DEVICEID id = d->id;
  HRESULT hr = cdr_Open(&id, &g_preview.drive);
  if (FAILED(hr)) {
    g_preview.drive = nullptr;
    return hr;
  }
  IKvReadAudioStream* stream = nullptr;
  hr = CdAudioStream_Create(g_preview.drive, item.start, item.sectors, item.level, &stream);
  if (FAILED(hr)) return hr;
  WAVEFORMATEX format{};
  LONGLONG frames = 0;
  stream->GetFormat(&format, sizeof format, nullptr, nullptr, 0, nullptr);
  stream->GetFrameLength(&frames);
  hr = KvCDXPLAY_GetPlayEngine(&g_preview.engine);
  if (SUCCEEDED(hr)) hr = g_preview.engine->Initialize(nullptr);
  if (SUCCEEDED(hr)) hr = CdPreview_Start(g_preview.engine, stream, &format, frames);
  stream->Release();
  // An engine that was obtained counts as playing even if Initialize or CdPreview_Start failed, so
  // the tick and DaexPreview_Stop still deal with it; the error goes back to the caller.
  if (g_preview.engine) {
    g_preview.playing = TRUE;
    g_preview.start = item.start;
    g_preview.length = item.sectors;
    g_preview.lastShown = -1;
  }
  return hr;
}

}  // namespace

HRESULT DaexPreview_Start(HWND dialog, tKVLIST* recorders, const _kvdaexitem& item) {
  const HRESULT hr = Preview_Play(recorders, item);
  SetTimer(dialog, KVDAEX_PREVIEW_TIMER, KVDAEX_PREVIEW_TICK_MS, nullptr);
  Preview_ShowButton(dialog);
  return hr;
}

void DaexPreview_Stop(HWND dialog, BOOL killTimer) {
  // An engine that did not stop is kept rather than freed under its worker.
  if (g_preview.engine && SUCCEEDED(g_preview.engine->Stop())) {
    g_preview.engine->Release();
    g_preview.engine = nullptr;
  }
  if (g_preview.drive) cdr_Close(g_preview.drive);
  // The reset wipes the whole context, so an engine that refused to stop is carried across it and
  // a later DaexPreview_Stop can try again.
  CPlayEngine* kept = g_preview.engine;
  g_preview = CdPreviewContext{};
  g_preview.engine = kept;
  if (killTimer) KillTimer(dialog, KVDAEX_PREVIEW_TIMER);
  Preview_ShowButton(dialog);
  SetDlgItemTextW(dialog, kPreviewStatus, u"");
}

BOOL DaexPreview_IsPlaying() { return g_preview.playing; }

void DaexPreview_Follow() {
  if (g_preview.playing) g_preview.follow = TRUE;
}

void DaexPreview_Tick(HWND dialog, tKVLIST* recorders, DaexPreviewCollect collect) {
  if (!g_preview.playing) {
    SetDlgItemTextW(dialog, kPreviewStatus, u"");
    return;
  }
  if (g_preview.follow) {
    // Cleared before the choice is collected, so a failing collect is not repeated on each tick.
    // Only start and length are compared; a choice that leaves both alone plays on undisturbed.
    g_preview.follow = FALSE;
    _kvdaexitem first{};
    if (SUCCEEDED(collect(dialog, &first)) && (first.start != g_preview.start || first.sectors != g_preview.length)) {
      // The timer is left running because DaexPreview_Start sets the same one again.
      DaexPreview_Stop(dialog, FALSE);
      DaexPreview_Start(dialog, recorders, first);
      return;
    }
  }
  // Stopped by itself: stop here, as a click on Play would. A posted click
  // could be followed by the next tick's, which would start it again.
  if (!g_preview.engine || g_preview.engine->GetState() == KVPLAY_STOPPED) {
    DaexPreview_Stop(dialog, TRUE);
    return;
  }
  // An absolute sector on the disc: an item starting at 1000 with 5880 frames played shows sector
  // 1010.
  const LONGLONG position = g_preview.start + g_preview.engine->GetPosition() / KVCDAUDIO_FRAMES_PER_SECTOR;
  if (position == g_preview.lastShown) return;
  g_preview.lastShown = position;
  WCHAR text[32];
  cdr_FormatLBA(static_cast<DWORD>(position), text, 32);
  SetDlgItemTextW(dialog, kPreviewStatus, text);
}
