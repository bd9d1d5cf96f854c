// The surround panner's hooks: data-source tables, toolbar states and
// clicks, clean-up and image refresh.
#include "shell/surroundpan.h"

#include "platform/window/commctrl.h"
#include "shell/toolbar.h"

namespace {

// Messages to the pan control: the first returns its current lock, the second takes the new one in
// lParam.
constexpr UINT kSurroundPanGetLock = 0x60D;
constexpr UINT kSurroundPanSetLock = 0x60E;
constexpr int kSurroundPanModes = 3;

// Images and tool-tip strings of the toolbar's buttons.
constexpr int kSurroundPanImageFree = 59, kSurroundPanImageX = 57, kSurroundPanImageY = 58;
constexpr int kSurroundPanImageLfeOn = 61, kSurroundPanImageLfeOff = 60;
constexpr DWORD_PTR kSurroundPanTipFree = 2791, kSurroundPanTipX = 2789, kSurroundPanTipY = 2790;
// Both LFE buttons share this tip, as they are two faces of one switch.
constexpr DWORD_PTR kSurroundPanTipLfe = 2792;
// TB_SETSTATE replaces the whole state byte, so the enabled bit is kept here beside the hidden
// one.
constexpr BYTE kSurroundPanHiddenState = TBSTATE_ENABLED | TBSTATE_HIDDEN;

// Indexed by the pan control's lock value: 0 free, 1 X only, 2 Y only. The order must match the
// values the control returns.
const UINT kSurroundPanAxisCommands[kSurroundPanModes] = {KVSURROUNDPAN_CMD_FREE, KVSURROUNDPAN_CMD_X_ONLY,
                                                          KVSURROUNDPAN_CMD_Y_ONLY};

// Zero-initialised, so until services are installed each pointer is null and the wrappers below
// skip their calls.
tKVSURROUNDSERVICES g_surroundServices;
// Borrowed, not owned: the panner window attaches its record and must clear it before the record
// goes.
tKVSURROUNDPANNER* g_surroundPanner;

// The object is a bare void pointer, so the kind check is what keeps a bus from reaching a track
// callback, and the reverse.
bool SurroundPanIsTrack(const tKVSURROUNDSOURCE* s) { return s && s->kind == KVSURROUNDPAN_TRACK && s->object; }
bool SurroundPanIsBus(const tKVSURROUNDSOURCE* s) { return s && s->kind == KVSURROUNDPAN_BUS && s->object; }

int SurroundPanTrackPosition(tKVSURROUNDSOURCE* s, float x, float y) {
  if (SurroundPanIsTrack(s) && g_surroundServices.trackSetPosition) g_surroundServices.trackSetPosition(s->object, x, y);
  return 0;
}
int SurroundPanTrackCentre(tKVSURROUNDSOURCE* s, float v) {
  if (SurroundPanIsTrack(s) && g_surroundServices.trackSetCentre) g_surroundServices.trackSetCentre(s->object, v);
  return 0;
}
int SurroundPanTrackSmoothness(tKVSURROUNDSOURCE* s, float v) {
  if (SurroundPanIsTrack(s) && g_surroundServices.trackSetSmoothness)
    g_surroundServices.trackSetSmoothness(s->object, v);
  return 0;
}
int SurroundPanTrackChannels(tKVSURROUNDSOURCE* s, UINT v) {
  if (SurroundPanIsTrack(s) && g_surroundServices.trackSetChannels) g_surroundServices.trackSetChannels(s->object, v);
  return 0;
}
// The output is cleared before the checks, so a wrong kind, a missing object or a missing service
// reads as an all-zero placement rather than stale values.
int SurroundPanTrackGet(tKVSURROUNDSOURCE* s, tKVSURROUNDPLACEMENT* out) {
  if (!out) return 0;
  *out = tKVSURROUNDPLACEMENT{};
  if (SurroundPanIsTrack(s) && g_surroundServices.trackGetPlacement)
    g_surroundServices.trackGetPlacement(s->object, out);
  return 0;
}
int SurroundPanBusPosition(tKVSURROUNDSOURCE* s, float x, float y) {
  if (SurroundPanIsBus(s) && g_surroundServices.busSetPosition) g_surroundServices.busSetPosition(s->object, x, y);
  return 0;
}
int SurroundPanBusCentre(tKVSURROUNDSOURCE* s, float v) {
  if (SurroundPanIsBus(s) && g_surroundServices.busSetCentre) g_surroundServices.busSetCentre(s->object, v);
  return 0;
}
int SurroundPanBusSmoothness(tKVSURROUNDSOURCE* s, float v) {
  if (SurroundPanIsBus(s) && g_surroundServices.busSetSmoothness) g_surroundServices.busSetSmoothness(s->object, v);
  return 0;
}
int SurroundPanBusChannels(tKVSURROUNDSOURCE* s, UINT v) {
  if (SurroundPanIsBus(s) && g_surroundServices.busSetChannels) g_surroundServices.busSetChannels(s->object, v);
  return 0;
}
int SurroundPanBusGet(tKVSURROUNDSOURCE* s, tKVSURROUNDPLACEMENT* out) {
  if (!out) return 0;
  *out = tKVSURROUNDPLACEMENT{};
  if (SurroundPanIsBus(s) && g_surroundServices.busGetPlacement) g_surroundServices.busGetPlacement(s->object, out);
  return 0;
}

// Re-reads the placement into the panner, redraws its controls and brings
// its toolbar up to date. A panner whose object went does nothing.
int SurroundPanRefreshWith(tKVSURROUNDSOURCE* s, tKVSURROUNDPANNER* panner, bool track) {
  if (!panner || !s || !s->object) return 0;
  if (track) {
    SurroundPanTrackGet(s, &panner->placement);
    // Compares the whole value, not one bit: channels 8 means LFE only, while 12 (8 with the
    // centre bit 4) does not. The flag must be set before the toolbar update below, which reads
    // it.
    s->lfeOnly = panner->placement.channels == KVSURROUNDPAN_LFE_ONLY;
  } else {
    SurroundPanBusGet(s, &panner->placement);
    s->lfeOnly = SurroundPan_BusIsLfeOnly(s->object);
  }
  // The window check matters: InvalidateRect with a null handle would repaint every window on the
  // desktop.
  if (panner->window) InvalidateRect(panner->window, nullptr, FALSE);
  SurroundPan_UpdateToolbar(panner);
  return 0;
}
int SurroundPanTrackRefresh(tKVSURROUNDSOURCE* s, tKVSURROUNDPANNER* p) { return SurroundPanRefreshWith(s, p, true); }
int SurroundPanBusRefresh(tKVSURROUNDSOURCE* s, tKVSURROUNDPANNER* p) { return SurroundPanRefreshWith(s, p, false); }
int SurroundPanZero(tKVSURROUNDSOURCE*) { return 0; }

// Filled by position, so the entries must stay in the order of the struct's fields. The setters
// have matching signatures, and swapping two of them would still compile.
const tKVSURROUNDPANOPS kSurroundPanTrackOps = {SurroundPanTrackPosition, SurroundPanTrackCentre,
                                                 SurroundPanTrackSmoothness, SurroundPanTrackChannels,
                                                 SurroundPanTrackGet,        SurroundPanTrackRefresh,
                                                 SurroundPanZero};
const tKVSURROUNDPANOPS kSurroundPanBusOps = {SurroundPanBusPosition, SurroundPanBusCentre, SurroundPanBusSmoothness,
                                               SurroundPanBusChannels, SurroundPanBusGet,    SurroundPanBusRefresh,
                                               SurroundPanZero};

HWND SurroundPanControl(const tKVSURROUNDPANNER* panner) {
  return panner && panner->window ? GetDlgItem(panner->window, KVSURROUNDPAN_PAN_ID) : nullptr;
}

// Without a pan control the answer is 0, so the toolbar falls back to showing the free button.
int SurroundPanLock(const tKVSURROUNDPANNER* panner) {
  HWND pan = SurroundPanControl(panner);
  return pan ? static_cast<int>(SendMessageW(pan, kSurroundPanGetLock, 0, 0)) : 0;
}

void SurroundPanSetState(HWND toolbar, UINT command, BYTE state) {
  SendMessageW(toolbar, TB_SETSTATE, command, MAKELONG(state, 0));
}

}  // namespace

// Copies the struct, so the caller's need not outlive the call; null puts back the empty set.
void SurroundPan_SetServices(const tKVSURROUNDSERVICES* services) {
  g_surroundServices = services ? *services : tKVSURROUNDSERVICES{};
}

const tKVSURROUNDPANOPS* SurroundPan_TrackOps() { return &kSurroundPanTrackOps; }
const tKVSURROUNDPANOPS* SurroundPan_BusOps() { return &kSurroundPanBusOps; }

void SurroundPan_Attach(tKVSURROUNDPANNER* panner) { g_surroundPanner = panner; }

// Shows one button of each group and hides the others, so a group looks like a single button that
// changes its face. With lock 1 the X button shows while free and Y are hidden; a lock outside 0
// to 2 would hide all three.
void SurroundPan_UpdateToolbar(tKVSURROUNDPANNER* panner) {
  if (!panner || !panner->toolbar) return;
  const int lock = SurroundPanLock(panner);
  for (int m = 0; m < kSurroundPanModes; ++m)
    SurroundPanSetState(panner->toolbar, kSurroundPanAxisCommands[m],
                        m == lock ? static_cast<BYTE>(TBSTATE_ENABLED) : kSurroundPanHiddenState);
  const bool lfe = panner->source.lfeOnly != FALSE;
  SurroundPanSetState(panner->toolbar, KVSURROUNDPAN_CMD_LFE_ON,
                      lfe ? static_cast<BYTE>(TBSTATE_ENABLED | TBSTATE_CHECKED) : kSurroundPanHiddenState);
  SurroundPanSetState(panner->toolbar, KVSURROUNDPAN_CMD_LFE_OFF,
                      lfe ? kSurroundPanHiddenState : static_cast<BYTE>(TBSTATE_ENABLED));
}

// Steps 0 to 1, 1 to 2 and 2 back to 0; a value out of range also restarts at 0.
int SurroundPan_NextMode(int mode) { return mode >= 0 && mode < kSurroundPanModes - 1 ? mode + 1 : 0; }
int SurroundPan_NextLfe(int flag) { return flag ? 0 : 1; }

// The command only tells which group was clicked; the next state comes from the current one. With
// lock 1 a click on the X button sends 2 to the pan control, and the update at the end reads that
// back and shows the Y button. An axis click without a pan control changes no lock but still
// counts as handled.
BOOL SurroundPan_OnToolbarCommand(tKVSURROUNDPANNER* panner, UINT command) {
  if (!panner) return FALSE;
  switch (command) {
    case KVSURROUNDPAN_CMD_FREE:
    case KVSURROUNDPAN_CMD_X_ONLY:
    case KVSURROUNDPAN_CMD_Y_ONLY:
      if (HWND pan = SurroundPanControl(panner))
        SendMessageW(pan, kSurroundPanSetLock, 0, SurroundPan_NextMode(SurroundPanLock(panner)));
      break;
    case KVSURROUNDPAN_CMD_LFE_ON:
    case KVSURROUNDPAN_CMD_LFE_OFF:
      panner->source.lfeOnly = SurroundPan_NextLfe(panner->source.lfeOnly);
      break;
    default:
      return FALSE;
  }
  SurroundPan_UpdateToolbar(panner);
  return TRUE;
}

HWND SurroundPan_CreateToolbar(tKVSURROUNDPANNER* panner, HWND parent) {
  if (!panner) return nullptr;
  // Calling this again replaces the old toolbar. The wrapper is tested with IsWindow because its
  // handle may already be dead, and both fields are cleared before new windows are made.
  if (panner->toolbar) ViewCtl_DestroyToolbar(panner->toolbar);
  if (panner->wrapper && IsWindow(panner->wrapper)) DestroyWindow(panner->wrapper);
  panner->toolbar = panner->wrapper = nullptr;
  const BYTE hidden = kSurroundPanHiddenState;
  // The axis and LFE buttons start hidden, and the update after creation reveals the right one of
  // each group. The tip's string id travels in the button's dwData field.
  const TBBUTTON buttons[] = {
      {kSurroundPanImageFree, KVSURROUNDPAN_CMD_FREE, hidden, BTNS_AUTOSIZE, {}, kSurroundPanTipFree, 0},
      {kSurroundPanImageX, KVSURROUNDPAN_CMD_X_ONLY, hidden, BTNS_AUTOSIZE, {}, kSurroundPanTipX, 0},
      {kSurroundPanImageY, KVSURROUNDPAN_CMD_Y_ONLY, hidden, BTNS_AUTOSIZE, {}, kSurroundPanTipY, 0},
      {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
      {kSurroundPanImageLfeOn, KVSURROUNDPAN_CMD_LFE_ON, hidden, BTNS_AUTOSIZE, {}, kSurroundPanTipLfe, 0},
      {kSurroundPanImageLfeOff, KVSURROUNDPAN_CMD_LFE_OFF, hidden, BTNS_AUTOSIZE, {}, kSurroundPanTipLfe, 0},
  };
  panner->wrapper = Toolbar_CreateWrapper(parent, KVSURROUNDPAN_TOOLBAR_ID, buttons,
                                          static_cast<int>(sizeof buttons / sizeof buttons[0]), &panner->tip);
  panner->toolbar = Toolbar_WrapperToolbar(panner->wrapper);
  SurroundPan_UpdateToolbar(panner);
  return panner->toolbar;
}

// Acts on the attached panner alone. The toolbar does not own its image lists, and the previous
// handles these messages return are not destroyed here.
void SurroundPan_RefreshImageLists(tKVSURROUNDPANNER* panner) {
  if (!panner || panner != g_surroundPanner || !panner->toolbar) return;
  HIMAGELIST normal = nullptr, hot = nullptr, disabled = nullptr;
  Toolbar_GetImageLists(&normal, &hot, &disabled);
  SendMessageW(panner->toolbar, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(disabled));
  SendMessageW(panner->toolbar, TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(hot));
  SendMessageW(panner->toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(normal));
}

// The pointer is compared, not followed. Once the source is cleared, the track wrappers ignore it
// and a refresh stops at the null object, so the deleted track is no longer reached through this
// panner.
void SurroundPan_OnTrackDeleted(void* track) {
  tKVSURROUNDPANNER* panner = g_surroundPanner;
  if (!panner || !track || panner->source.kind != KVSURROUNDPAN_TRACK || panner->source.object != track) return;
  panner->source.kind = KVSURROUNDPAN_NONE;
  panner->source.object = nullptr;
}

// Builds a temporary source so the bus can be asked without a panner. A null bus or a missing
// service leaves channels at 0, which gives FALSE.
BOOL SurroundPan_BusIsLfeOnly(void* bus) {
  tKVSURROUNDSOURCE source{KVSURROUNDPAN_BUS, bus, FALSE};
  tKVSURROUNDPLACEMENT placement{};
  SurroundPanBusGet(&source, &placement);
  return placement.channels == KVSURROUNDPAN_LFE_ONLY;
}
