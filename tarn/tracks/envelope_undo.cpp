// The undo bracket of envelope edits and the host binding: every
// interactive change of an envelope is one step, recorded on the project
// its owner belongs to, and the project learns of it afterwards.
#include <atomic>

#include "project/project.h"
#include "project/undo/undo.h"
#include "tracks/envelope_draw.h"
#include "tracks/track.h"

namespace {

constexpr DWORD kEnvUndoBusTag = 5;
constexpr DWORD kEnvUndoChangeBit = 0x10000000u;

std::atomic<HRESULT (*)(tKVPROJECT*, void*)> g_envUndoBusRecorder{nullptr};
std::atomic<BOOL (*)()> g_envUndoPlaying{nullptr};

// Reads the first DWORD of the owner as its tag, so every kind of owner record must begin with
// one. A missing set or owner gives 0, which callers treat as neither track nor bus.
DWORD EnvUndo_OwnerTag(const tKVENVELOPESET* set) {
  return set && set->owner ? *static_cast<const DWORD*>(set->owner) : 0;
}

const tKVENVHOST* EnvUndo_Host(const tKVENVELOPESET* set) { return static_cast<const tKVENVHOST*>(set->host); }

}  // namespace

// Binds a host to its window, or unbinds it when the window is null. Unbinding lets go of the
// snapshot and clears the selection and focus through the old callbacks before the record is
// wiped.
HRESULT EnvEdit_SetCallbacks(tKVENVHOST* host, HWND window, tKVPROJECT* project, ENVTIPPROC tip,
                             ENVGETSETPROC getSelection, ENVSETSETPROC setSelection, ENVGETSETPROC getFocused,
                             ENVSETSETPROC setFocused) {
  if (!host) return E_POINTER;
  if (!window) {
    host->window = nullptr;
    host->dragFlags = 0;
    // The host owns the snapshot list; wiping the record first would lose the only pointer used
    // here to destroy it.
    if (host->snapshot) KvList_Destroy(host->snapshot);
    host->snapshot = nullptr;
    // These calls must come before the wipe, which clears the callback pointers themselves.
    if (host->setSelectionSet) host->setSelectionSet(nullptr);
    if (host->setFocusedSet) host->setFocusedSet(nullptr);
    *host = tKVENVHOST{};
    // Zero is a valid point index and a valid corner, so the wiped record needs -1 to say that
    // nothing is held.
    host->grabbedPoint = -1;
    host->bandCorner = POINT{-1, -1};
    return S_OK;
  }
  host->window = window;
  host->project = project;
  host->tip = tip;
  host->getSelectionSet = getSelection;
  host->setSelectionSet = setSelection;
  host->getFocusedSet = getFocused;
  host->setFocusedSet = setFocused;
  host->grabbedPoint = -1;
  host->bandCorner = POINT{-1, -1};
  return S_OK;
}

void EnvEdit_SetBusRecorder(HRESULT (*record)(tKVPROJECT* project, void* owner)) { g_envUndoBusRecorder = record; }
void EnvEdit_SetPlayingQuery(BOOL (*isPlaying)()) { g_envUndoPlaying = isPlaying; }

tKVPROJECT* EnvEdit_GetProject(const tKVENVELOPESET* set) {
  if (!set) return nullptr;
  const DWORD tag = EnvUndo_OwnerTag(set);
  // A bus takes the current project even when its host names another. For other owners the host's
  // project comes first, then the track's own, then the current one.
  if (tag == kEnvUndoBusTag) return Project_GetCurrent();
  if (set->host && EnvUndo_Host(set)->project) return EnvUndo_Host(set)->project;
  if (tag == KVTRACK_TAG) return static_cast<const tKVTRACK*>(set->owner)->project;
  return Project_GetCurrent();
}

int EnvEdit_CallTip(tKVENVELOPESET* set, LPWSTR text, int size, LONG point) {
  const tKVENVHOST* host = set && set->host ? EnvUndo_Host(set) : nullptr;
  if (!host || !host->tip) return 0;
  LONG x = 0, y = 0;
  // A negative point asks for a tip that belongs to no point. It is sent with position 0, 0, as is
  // a point when no envelope is current.
  if (point >= 0) {
    tKVENVELOPE* e = EnvEdit_GetCurrentEnvelope(set);
    if (e) {
      const POINT p = EnvEdit_PointToXY(set, e, point, TRUE);
      x = p.x;
      y = p.y;
    }
  }
  return host->tip(set, text, size, point, x, y);
}

void EnvEdit_RemoveTip(tKVENVELOPESET* set) {
  const tKVENVHOST* host = set && set->host ? EnvUndo_Host(set) : nullptr;
  // Null text with size 0 tells the tip callback to take the tip away.
  if (host && host->tip) host->tip(set, nullptr, 0, -1, 0, 0);
}

int EnvEdit_NotifyHit(tKVENVELOPESET* set, LONG x, LONG y, UINT type, void*, void*) {
  constexpr int kEnvUndoTipChars = 256;
  if (!set || type < 1 || type > 3) return 0;
  LONG point = -1;
  const int hit = EnvEdit_HitTestEx(set, x, y, -1, &point, nullptr);
  // A selected hit may be a segment inside the selection: only a point
  // whose box holds the mouse has a tip of its own.
  bool onPoint = hit == KVENVHIT_POINT;
  if (hit == KVENVHIT_SELECTED && EnvEdit_GetCurrentEnvelope(set)) {
    const POINT p = EnvEdit_PointToXY(set, EnvEdit_GetCurrentEnvelope(set), point, TRUE);
    // The box is half open: with a half-width of h, the point may lie from x - h through x + h -
    // 1, and likewise for y.
    onPoint = x - KVENVEDIT_HITPIXELS <= p.x && p.x < x + KVENVEDIT_HITPIXELS && y - KVENVEDIT_HITPIXELS <= p.y &&
              p.y < y + KVENVEDIT_HITPIXELS;
  }
  WCHAR text[kEnvUndoTipChars] = {};
  if (onPoint) return EnvEdit_CallTip(set, text, kEnvUndoTipChars, point);
  // Away from a point only type 2 still asks for a tip, with point -1; types 1 and 3 get 0.
  if (type == 2) return EnvEdit_CallTip(set, text, kEnvUndoTipChars, -1);
  return 0;
}

// Opens the step that EnvEdit_EndUndo, EnvEdit_EndChanged or EnvEdit_EndUnchanged closes. All of
// them find the project through the set, so the owner and host binding must stay the same in
// between.
HRESULT EnvEdit_BeginUndo(tKVENVELOPESET* set, DWORD kind) {
  tKVPROJECT* project = EnvEdit_GetProject(set);
  return project ? Undo_Begin(project, kind, nullptr) : E_UNEXPECTED;
}

// Saves the owner's state into the open step, so it has to run before the envelopes are altered.
// S_FALSE means nothing was recorded; the step stays open either way.
HRESULT EnvEdit_RecordUndo(tKVENVELOPESET* set) {
  tKVPROJECT* project = EnvEdit_GetProject(set);
  if (!project) return E_UNEXPECTED;
  const DWORD tag = EnvUndo_OwnerTag(set);
  if (tag == KVTRACK_TAG) return Undo_RecordTrack(project, static_cast<tKVTRACK*>(set->owner), kUndoKindTrackEnvelopes, 0);
  if (tag == kEnvUndoBusTag) {
    // The pointer is loaded once, so the test and the call see the same function even if it is
    // replaced meanwhile.
    HRESULT (*record)(tKVPROJECT*, void*) = g_envUndoBusRecorder;
    return record ? record(project, set->owner) : S_FALSE;
  }
  return S_FALSE;
}

HRESULT EnvEdit_EndUndo(tKVENVELOPESET* set, BOOL rollBack) {
  tKVPROJECT* project = EnvEdit_GetProject(set);
  return project ? Undo_End(project, rollBack ? 1 : 0) : E_UNEXPECTED;
}

HRESULT EnvEdit_EndChanged(tKVENVELOPESET* set) {
  tKVPROJECT* project = EnvEdit_GetProject(set);
  if (!project) return E_UNEXPECTED;
  Undo_MarkChanged(project);
  return Undo_End(project, 0);
}

HRESULT EnvEdit_EndUnchanged(tKVENVELOPESET* set) { return EnvEdit_EndUndo(set, FALSE); }

// Codes 0 and 2 close the undo step, as unchanged or changed. Code 1 leaves it alone and only
// marks the project, so a caller that opened a step must still end it.
HRESULT EnvEdit_AfterEdit(tKVENVELOPESET* set, tKVENVELOPE* envelope, int what) {
  switch (what) {
    case 0: return EnvEdit_EndUnchanged(set);
    case 2: return EnvEdit_EndChanged(set);
    case 1: {
      // Only the host's own project is used here, without the fallbacks of EnvEdit_GetProject; an
      // unbound set gives S_FALSE.
      tKVPROJECT* project = set && set->host ? EnvUndo_Host(set)->project : nullptr;
      if (!project) return S_FALSE;
      // While playing, the engine follows envelope values by itself; only a
      // bound effect-parameter envelope needs the change pushed.
      BOOL (*playing)() = g_envUndoPlaying;
      // With no playing query registered, playback counts as stopped and the change is always
      // pushed.
      const bool isPlaying = playing && playing();
      if (!isPlaying || (envelope && envelope->fxIndex != -1)) Project_SetDirty(project, kEnvUndoChangeBit);
      return S_OK;
    }
    default: return S_FALSE;
  }
}
