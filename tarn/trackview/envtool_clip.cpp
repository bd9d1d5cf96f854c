// The Envelope tool's clipboard: the selected envelope's points inside the
// time selection cut, copied, deleted and pasted (repeated) into the focus
// track's envelope, each edit one undo step on the envelope's owner.
#include "trackview/envtool_clip.h"

#include <algorithm>
#include <new>

#include "platform/window/clipboard.h"
#include "platform/window/winuser.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "res/commandids.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/envelope.h"
#include "tracks/envelope_draw.h"
#include "tracks/envelope_range.h"
#include "tracks/track.h"
#include "trackview/clipboard.h"
#include "trackview/clipitem.h"
#include "trackview/cliplist.h"
#include "trackview/trackview.h"

namespace {

constexpr DWORD kUndoEnvelopePoints = 89;
constexpr DWORD kEnvOwnerBus = 5;
constexpr DWORD kEnvVideo = 32;

// The host's hook may be unset; that reads as no current editor, and EnvClip_Selected accepts the
// null.
tKVENVELOPESET* EnvClip_Current(tKVTRACKVIEW* view) {
  return view->envHost.getSelectionSet ? view->envHost.getSelectionSet() : nullptr;
}

tKVTRACK* EnvClip_FocusTrack(tKVTRACKVIEW* view) {
  tKVPROJECT* p = view->project;
  if (!p || !p->tracks || view->focusTrack < 0 || view->focusTrack >= p->tracks->count) return nullptr;
  return static_cast<tKVTRACK**>(p->tracks->items)[view->focusTrack];
}

// The selected envelope with selected points, or null.
tKVENVELOPE* EnvClip_Selected(const tKVENVELOPESET* set) {
  // Both indexes must lie in range before the array is read. A selectionFirst of -1 with a count
  // of 0 is the deselected state that EnvelopeTool_SelectRange and EnvelopeTool_LeaveEnter leave
  // behind.
  if (!set || !set->envelopes || set->activeIndex < 0 || set->activeIndex >= set->envelopes->count) return nullptr;
  if (set->selectionFirst < 0 || set->selectionCount <= 0) return nullptr;
  return static_cast<tKVENVELOPE**>(set->envelopes->items)[set->activeIndex];
}

// Fills both outputs even when it answers false; an empty time selection counts as none.
bool EnvClip_Range(tKVTRACKVIEW* view, LONGLONG* start, LONGLONG* length) {
  TrackView_GetTimeSelection(view, start, length);
  return *length > 0;
}

void EnvClip_Done(tKVTRACKVIEW* view) {
  TrackView_MarkForRepaint(view);
  if (view->project) Project_SetDirty(view->project, 0x4);
  if (view->window) InvalidateRect(view->window, nullptr, FALSE);
}

// The points of `id` in the set rescaled from their own value range to
// `target`'s, and renamed to it.
void EnvClip_Adapt(tKVENVELOPESET* set, DWORD target) {
  for (LONG i = 0; set->envelopes && i < set->envelopes->count; ++i) {
    tKVENVELOPE* e = static_cast<tKVENVELOPE**>(set->envelopes->items)[i];
    if (e->id == target) continue;
    float min = 0, max = 0, def = 0;
    Envelope_RangeOf(target, &min, &max, &def);
    // Values keep their relative place in the range: 1.5 in 0..2 is 0.75 of the way, so in -1..1
    // it becomes 0.5. An envelope without a span has no such place, and its points take the
    // target's default.
    const float span = e->max - e->min;
    auto* points = static_cast<tKVENVPOINT*>(e->points->items);
    for (LONG k = 0; k < e->points->count; ++k)
      points[k].value = span > 0 ? min + (points[k].value - e->min) / span * (max - min) : def;
    // The id and range change only after the loop, which still needs the old min and span.
    e->id = target;
    e->min = min;
    e->max = max;
    e->def = def;
  }
}

}  // namespace

// The points are gathered in a set of their own. Until the record is pushed this function owns
// that set and frees it on failure; afterwards the record in the list holds the pointer.
HRESULT ClipList_AddEnvelope(tKVPROJECT* project, const tKVENVELOPESET* set, tKVCLIPLIST* list, LONGLONG start,
                             LONGLONG length, DWORD kind) {
  (void)project;
  if (!set || !list) return E_POINTER;
  auto* copy = new (std::nothrow) tKVENVELOPESET{};
  if (!copy) return E_OUTOFMEMORY;
  EnvEdit_InitForTrackView(copy, nullptr);
  HRESULT hr = EnvEdit_CopyRange(copy, set, nullptr, start, length, static_cast<LONG>(kind));
  LONGLONG at = start, span = 0;
  if (SUCCEEDED(hr)) hr = EnvEdit_NormalizeSpan(copy, &at, &span, static_cast<LONG>(kind));
  // Finding no points is not an error: the result is S_OK with no record added, so success alone
  // does not prove that the list grew.
  if (FAILED(hr) || span <= 0) {
    EnvEdit_FreeEnvelopes(copy);
    delete copy;
    return FAILED(hr) ? hr : S_OK;
  }
  tKVCLIPITEM r{};
  r.kind = KVCLIP_ENVPOINTS;
  r.start = at;
  r.length = span;
  r.envelopes = copy;
  // The owner's first DWORD tells its type, so it is read before the pointer is cast to a track.
  // Other owners leave the track and bus fields at their initial values.
  const DWORD owner = set->owner ? *static_cast<const DWORD*>(set->owner) : 0;
  if (owner == KVTRACK_TAG) {
    const auto* t = static_cast<const tKVTRACK*>(set->owner);
    r.streamKind = t->streamKind;
    r.trackNumber = static_cast<LONG>(t->number);
    r.trackId = static_cast<LONG>(t->id);
  } else if (owner == kEnvOwnerBus) {
    r.busKind = kEnvOwnerBus;
  }
  list->items.push_back(r);
  return S_OK;
}

// EnvelopeTool_Copy and EnvelopeTool_Delete rely on this check: once it passes, they use the set
// and its selected envelope without testing for null again.
BOOL EnvelopeTool_CanCopy(tKVTRACKVIEW* view) {
  LONGLONG start = 0, length = 0;
  return view && EnvClip_Range(view, &start, &length) && EnvClip_Selected(EnvClip_Current(view)) ? TRUE : FALSE;
}

BOOL EnvelopeTool_HasSelection(tKVTRACKVIEW* view) {
  LONGLONG start = 0, length = 0;
  tKVTRACK* t = view ? EnvClip_FocusTrack(view) : nullptr;
  return t && EnvClip_Range(view, &start, &length) && EnvClip_Selected(&t->envelopes) ? TRUE : FALSE;
}

HRESULT EnvelopeTool_Delete(tKVTRACKVIEW* view) {
  if (!EnvelopeTool_CanCopy(view)) return S_FALSE;
  tKVENVELOPESET* set = EnvClip_Current(view);
  const tKVENVELOPE* envelope = EnvClip_Selected(set);
  LONGLONG start = 0, length = 0;
  EnvClip_Range(view, &start, &length);
  // A failure returns here, before any point is touched; from here on the step must be closed.
  KV_RETURN_IF_FAILED(EnvEdit_BeginUndo(set, kUndoEnvelopePoints));
  EnvEdit_RecordUndo(set);
  EnvEdit_DeleteRange(set, start, length, static_cast<LONG>(envelope->id));
  EnvEdit_EndChanged(set);
  EnvClip_Done(view);
  return S_OK;
}

HRESULT EnvelopeTool_Copy(tKVTRACKVIEW* view, BOOL cut) {
  if (!EnvelopeTool_CanCopy(view)) return S_FALSE;
  tKVENVELOPESET* set = EnvClip_Current(view);
  const tKVENVELOPE* envelope = EnvClip_Selected(set);
  tKVCLIPLIST* own = TrackView_ClipList(view);
  if (!own) return E_OUTOFMEMORY;
  LONGLONG start = 0, length = 0;
  EnvClip_Range(view, &start, &length);
  // The view's own list is filled even when the clipboard cannot be opened; only the emptying and
  // the claim depend on it.
  const bool opened = OpenClipboard(view->window) != FALSE;
  // Emptying makes the window the clipboard's owner, which EnvelopeTool_Paste tests. It also
  // notifies the previous owner, possibly this same window, so it comes before the list is
  // refilled.
  if (opened) EmptyClipboard();
  ClipList_Clear(own);
  HRESULT hr = ClipList_AddEnvelope(view->project, set, own, start, length, envelope->id);
  const LONGLONG range[2] = {start, length};
  if (SUCCEEDED(hr)) ClipList_AddHeader(own, FALSE, range);
  if (opened) {
    if (SUCCEEDED(hr)) TrackView_ClaimClipboard(view);
    CloseClipboard();
  }
  // Cut deletes only after the copy succeeded, so a failed copy leaves the points in place. The
  // undo step is the one EnvelopeTool_Delete opens.
  if (SUCCEEDED(hr) && cut) hr = EnvelopeTool_Delete(view);
  EnvClip_Done(view);
  return hr;
}

HRESULT EnvelopeTool_Paste(tKVTRACKVIEW* view, int count) {
  if (!view || !view->project) return E_POINTER;
  // While this window owns the clipboard the view's list is used directly, unless the preference
  // forces a read.
  const bool ours = view->window && GetClipboardOwner() == view->window;
  if (!ours || g_kvPrefs.alwaysUseWindowsClipboard) {
    const HRESULT read = TrackView_ReadClipboard(view);
    if (FAILED(read)) return read;
  }
  tKVCLIPLIST* list = view->clipList;
  if (ClipList_IsEmpty(list) || ClipList_GetKind(list) != KVCLIP_ENVPOINTS || list->items[0].kind != KVCLIP_ENVPOINTS ||
      !list->items[0].envelopes)
    return S_FALSE;
  const tKVCLIPITEM& rec = list->items[0];
  tKVTRACK* t = EnvClip_FocusTrack(view);
  if (!t || t->streamKind == KVSTREAM_MIDI) return S_FALSE;
  tKVENVELOPESET* target = &t->envelopes;
  const tKVENVELOPE* selected =
      target->envelopes && target->activeIndex >= 0 && target->activeIndex < target->envelopes->count
          ? static_cast<tKVENVELOPE**>(target->envelopes->items)[target->activeIndex]
          : nullptr;
  // The active envelope decides the kind, even with none of its points selected; without one the
  // track's stream kind does.
  const DWORD kind = selected ? selected->id : t->streamKind == KVSTREAM_VIDEO ? kEnvVideo : KVENV_VOLUME;
  tKVPASTEREPEAT repeat{static_cast<DWORD>(count > 0 ? count : 1), 0, 0, TRUE};
  // With a count of 0 or less the preferences are the question's starting values, and declining it
  // returns S_OK with nothing changed.
  if (count <= 0) {
    repeat = {g_kvPrefs.pasteRepeatObjectCount, g_kvPrefs.pasteRepeatSpacing, g_kvPrefs.pasteRepeatDefaultFormat,
              g_kvPrefs.pasteRepeatEvenSpacing};
    if (!TrackView_AskPasteRepeat(view, &repeat)) return S_OK;
  }
  // The copied points, in the target envelope's kind and value range.
  tKVENVELOPESET source{};
  EnvEdit_InitForTrackView(&source, nullptr);
  // EnvClip_Adapt rewrites values in place, so it works on a copy; the clipboard's record keeps
  // its own kind and range for later pastes.
  HRESULT hr = EnvEdit_CopyFrom(&source, rec.envelopes, nullptr, 0, -1);
  if (SUCCEEDED(hr)) EnvClip_Adapt(&source, kind);
  LONGLONG selStart = 0, selLength = 0;
  TrackView_GetTimeSelection(view, &selStart, &selLength);
  LONGLONG listStart = 0, listLength = 0;
  ClipList_GetTimeExtent(list, &listStart, &listLength);
  if (SUCCEEDED(hr)) hr = EnvEdit_BeginUndo(target, kUndoEnvelopePoints);
  bool changed = false;
  if (SUCCEEDED(hr)) {
    EnvEdit_RecordUndo(target);
    LONGLONG at = selStart;
    for (DWORD i = 0; i < repeat.count && SUCCEEDED(hr); ++i) {
      // The record keeps its offset within the list: with the list starting at 1000, the record at
      // 1200 and a paste at 5000, the points go to 5200.
      hr = EnvEdit_PastePoints(target, &source, t, at + rec.start - listStart, static_cast<LONG>(kind));
      if (SUCCEEDED(hr)) changed = true;
      // End to end, each copy starts where the last one's extent stops. Otherwise starts are
      // computed from the selection's start, so rounding does not add up: from 1000 with a spacing
      // of 480 the next ones are 1480 and 1960.
      at = repeat.endToEnd ? at + listLength : selStart + static_cast<LONGLONG>((i + 1) * repeat.spacing + 0.5);
    }
    const LONGLONG end = at;
    // The project is only ever lengthened here. Three end-to-end copies of length 500 from 1000
    // need it to reach 2500.
    if (end > view->projectEnd) TrackView_SetProjectLength(view, end);
    // If a later copy fails, the earlier ones are still in the envelope, so the step closes as
    // changed and can be undone.
    if (changed) EnvEdit_EndChanged(target);
    else EnvEdit_EndUnchanged(target);
  }
  EnvEdit_FreeEnvelopes(&source);
  EnvClip_Done(view);
  return hr;
}

void EnvelopeTool_SelectAll(tKVTRACKVIEW* view, BOOL select) {
  if (!view) return;
  if (select) TrackView_SetSelectionRange(view, 0, view->projectEnd);
  else TrackView_SetSelection(view, 0, 0);
}

// The edit commands answer 0 whatever their outcome; only the queries return a meaningful value.
LRESULT EnvelopeTool_ClipboardMessage(tKVTRACKVIEW* view, UINT msg, WPARAM wParam, LPARAM) {
  if (!view) return 0;
  switch (msg) {
    case WM_CUT: EnvelopeTool_Copy(view, TRUE); return 0;
    case WM_COPY: EnvelopeTool_Copy(view, FALSE); return 0;
    case WM_PASTE: EnvelopeTool_Paste(view, 1); return 0;
    case WM_CLEAR: EnvelopeTool_Delete(view); return 0;
    case 0x7F01:
    case 0x7F02:
    case 0x7F04: return EnvelopeTool_CanCopy(view);
    // A nonzero wParam passes -1, which makes the paste ask for its repeat settings; zero pastes
    // once.
    case 0x7F07: EnvelopeTool_Paste(view, wParam ? -1 : 1); return 0;
    case 0x7F08: return EnvelopeTool_HasSelection(view);
    // The sense is inverted: zero selects everything, nonzero clears the selection.
    case 0x7F09: EnvelopeTool_SelectAll(view, wParam ? FALSE : TRUE); return 0;
    default: return 0;
  }
}
