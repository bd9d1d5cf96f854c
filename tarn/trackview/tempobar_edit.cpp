// The tempo bar's edits: a change typed in place ("120, C, 4/4"), the menu's
// insertions, toggles and deletion, and the realignment of later time
// signatures to whole measures. Each edit is one undo step; an insertion
// the user abandons is rolled back.
#include <algorithm>
#include <cmath>

#include "platform/window/menu.h"
#include "playback/suspend.h"
#include "project/project.h"
#include "project/project_edits.h"
#include "project/projlock.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/keytext.h"
#include "tracks/tempomap.h"
#include "trackview/tempobar.h"
#include "trackview/tempomatch.h"
#include "trackview/timebars.h"
#include "trackview/timedlgs.h"
#include "trackview/trackview.h"

namespace {

// Each edit ends in the same pattern: record for undo, change the map under the project's write
// lock, then refresh length, controls and bars. OnCommand routes a command to an insertion, a
// toggle, a deletion or EditEvent. EditEvent either runs the dialog or parses typed text and
// passes the values to TempoEdit_Apply, which the toggles use as well. An insertion opens its own
// undo step and calls EditEvent inside it, which is why the editing functions take a flag for
// whether to open one.
constexpr int kTempoEditChars = 40;
constexpr int kTempoEditWidthCells = 12;
constexpr int kTempoEditFont = 110;
constexpr LONG kTempoEditMaxNumerator = 99;
constexpr LONG kTempoEditMinDenominator = 2;
constexpr LONG kTempoEditMaxDenominator = 64;
constexpr DWORD kTempoEditInvalidateBars = 0x3FF;

BOOL TempoEdit_Digit(WCHAR c) { return c >= u'0' && c <= u'9'; }

KvTarn_TempoMap* TempoEdit_Map(const tKVTRACKVIEW* view) {
  return view->project ? Project_GetTempoMap(view->project) : nullptr;
}

LONG TempoEdit_Count(const KvTarn_TempoMap* map) { return map && map->events ? map->events->count : 0; }

// Needs a map with an event list and an index already tested with TempoEdit_Valid.
KvTarn_TempoEvent* TempoEdit_Event(const KvTarn_TempoMap* map, LONG i) {
  return static_cast<KvTarn_TempoEvent*>(map->events->items) + i;
}

BOOL TempoEdit_Valid(const KvTarn_TempoMap* map, int index) { return index >= 0 && index < TempoEdit_Count(map); }

// A number at p (digits with an optional fraction); its end.
double TempoEdit_Number(LPCWSTR p, LPCWSTR* end) {
  // Without a digit at p the result is 0 and the end is p itself, so callers get a defined value
  // for an empty number.
  double value = 0;
  while (TempoEdit_Digit(*p)) value = value * 10 + (*p++ - u'0');
  // A point counts only with a digit after it. "97.5" gives 97 plus 5 times 0.1, while "97." ends
  // before the point.
  if (*p == u'.' && TempoEdit_Digit(p[1])) {
    double scale = 0.1;
    for (++p; TempoEdit_Digit(*p); ++p, scale /= 10) value += (*p - u'0') * scale;
  }
  *end = p;
  return value;
}

// Comparing with n / 2 avoids overflow from doubling p. For 6 the limit is 3, so p goes 1, 2, 4
// and stops at 4. For 0 or 1 the result is 1.
LONG TempoEdit_PowerOfTwoAtMost(LONG n) {
  LONG p = 1;
  while (p <= n / 2) p *= 2;
  return p;
}

int TempoEdit_Text(LPWSTR out, int capacity, const KvTarn_TempoEvent* e) {
  int n = 0;
  out[0] = 0;
  // Always with three decimals, so the box opens with "120.000, 4/4" for tempo 500000 and a 4/4
  // signature, where the bar itself shows "120, 4/4".
  if (e->tempo) n = TempoBar_BpmText(out, capacity, e->tempo, TRUE);
  WCHAR piece[32];
  if (e->key && e->key != KVTEMPO_NOKEY && KeyToText(piece, 32, e->key) > 0)
    n += KvPrintF(out + n, capacity - n, n ? u", %s" : u"%s", piece);
  if (e->timeSignature && TimeSigToText(piece, 32, e->timeSignature) > 0)
    n += KvPrintF(out + n, capacity - n, n ? u", %s" : u"%s", piece);
  return n;
}

// Common ending of the edits, called with the write lock already given up. The control refresh is
// an optional service and is skipped when not set.
void TempoEdit_Changed(tKVTRACKVIEW* view) {
  Project_UpdateLength(view->project, FALSE);
  const tKVTVSERVICES& s = TrackView_Services();
  if (s.refreshTempoControls) s.refreshTempoControls(view);
  TrackView_Invalidate(view, kTempoEditInvalidateBars);
}

// Writes a change's values as typed; one undo step when asked.
int TempoEdit_Apply(tKVTRACKVIEW* view, int index, const tKVTEMPOEDIT& values, BOOL ownStep) {
  // The index is not checked here; callers must pass one that exists.
  KvTarn_TempoMap* map = TempoEdit_Map(view);
  // A copy, not a pointer: the event is overwritten below, and the old signature is still compared
  // after that.
  const KvTarn_TempoEvent before = *TempoEdit_Event(map, index);
  // If the step cannot be opened the edit goes on without undo, and clearing the flag keeps the
  // later calls from closing a step that was not begun.
  if (ownStep && FAILED(Undo_Begin(view->project, KVTEMPOBAR_STEP_MODIFY, nullptr))) ownStep = FALSE;
  // Recording has to come before the map is touched. One event is enough for a tempo or key, but a
  // new signature can move others.
  if (ownStep) Undo_RecordTempo(view->project, static_cast<DWORD>(index), kUndoKindTempoEvent);
  if (ownStep && values.timeSignature != before.timeSignature)
    Undo_RecordTempo(view->project, 0, kUndoKindTempoEvents);  // later signatures move too
  // The live edit is announced before the change and applied after the lock is released, so the
  // two calls must stay on either side of the locked block.
  PlayCtl_BeginLiveTempoEdit(view->project, before.tick);
  {
    ProjectLock lock(view->project, ProjectLock::kWrite);
    TempoMapSetEventValues(map, index, before.tick, values.tempo, values.key, values.timeSignature);
    // A new signature changes the measure length, so the signatures after it may no longer sit on
    // a measure start.
    if (values.timeSignature != before.timeSignature) TempoMap_ResnapTimeSigs(view, map, index + 1);
    Project_SetDirty(view->project, KVDIRTY_TEMPOMAP);
  }
  PlayCtl_ApplyLiveTempoEdit(view->project);
  TempoEdit_Changed(view);
  if (ownStep) {
    Undo_MarkChanged(view->project);
    Undo_End(view->project, 0);
  }
  return 1;
}

// The position an insertion goes to: under the point, else the edit position; snapped.
LONGLONG TempoEdit_InsertAt(tKVTRACKVIEW* view, const POINT* point) {
  LONGLONG t = TrackView_GetEditPos(view);
  if (point) {
    POINT p = *point;
    // The point comes in screen coordinates, as the context menu passes it.
    if (view->window) ScreenToClient(view->window, &p);
    t = TrackView_TimeAtX(view, p.x);
  }
  // Snapping may go below the start of the song, so the result is held at 0 or above.
  return std::max<LONGLONG>(0, TrackView_SnapTimeRuler(view, t, FALSE));
}

int TempoEdit_Insert(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, const POINT* point, BOOL interactive) {
  KvTarn_TempoMap* map = TempoEdit_Map(view);
  const LONGLONG tick = TempoEdit_InsertAt(view, point);
  // A 0 means that the change does not set that value. The ones asked for start with what is in
  // force at the tick, so the editor opens on the current values.
  DWORD tempo = 0, key = 0, sig = 0;
  if (command == KVCMD_INSERT_TEMPO_CHANGE || command == KVCMD_INSERT_TEMPO_KEY_TIMESIGNATURE_CHANGE)
    tempo = TempoMapGetTempoAt(map, tick);
  if (command == KVCMD_INSERT_KEY_CHANGE || command == KVCMD_INSERT_TEMPO_KEY_TIMESIGNATURE_CHANGE)
    key = TempoMapGetKeyAt(map, tick);
  if (command == KVCMD_INSERT_TIME_SIGNATURE) sig = TempoMapGetTimeSigAt(map, tick, nullptr);
  // Without an undo step there would be no way to take back an abandoned insertion, so nothing is
  // inserted at all.
  if (FAILED(Undo_Begin(view->project, KVTEMPOBAR_STEP_INSERT, nullptr))) return 0;
  Undo_RecordTempo(view->project, 0, kUndoKindTempoEvents);
  {
    ProjectLock lock(view->project, ProjectLock::kWrite);
    // KVTEMPO_NOKEY says that no key is in force and is stored as 0, no key change.
    TempoMapSetEvent(map, tick, tempo, key == KVTEMPO_NOKEY ? 0 : key, sig);
    TempoMapRecalc(map);
    Project_SetDirty(view->project, KVDIRTY_TEMPOMAP);
  }
  // Marked now so that an abandoned edit rolls the insertion back.
  Undo_MarkChanged(view->project);
  // The bar has no height while the map has no changes, so the first one calls for a refresh of
  // the whole view.
  if (TempoEdit_Count(map) <= 1) TrackView_Refresh(view);
  TrackView_ScrollPage(view, 15);
  LONG index = -1;
  // The index is looked up by tick after the insertion. If it is not found it stays -1, EditEvent
  // returns 0 and the step is rolled back.
  TempoMapFindEventIndex(map, tick, &index);
  // ownStep is FALSE because the step opened above is still open and covers the edit too. In the
  // in-place box, leaving the text unchanged also counts as abandoning.
  const int edited = TempoBar_EditEvent(view, pane, index, FALSE, interactive);
  // An insertion the user abandons leaves no trace.
  Undo_End(view->project, edited ? 0 : 1);
  // Comes after the step is closed, so it shows the right state whether the insertion was kept or
  // rolled back.
  TempoEdit_Changed(view);
  return edited;
}

int TempoEdit_Delete(tKVTRACKVIEW* view, int index) {
  KvTarn_TempoMap* map = TempoEdit_Map(view);
  // Play positions are saved while the old map still applies and restored once the change is gone.
  PlayCtl_SaveTempoPositions(view->project);
  // The deletion goes ahead even if no step could be opened; it then has no undo entry.
  const BOOL step = SUCCEEDED(Undo_Begin(view->project, KVTEMPOBAR_STEP_DELETE, nullptr));
  if (step) Undo_RecordTempo(view->project, 0, kUndoKindTempoEvents);
  {
    ProjectLock lock(view->project, ProjectLock::kWrite);
    TempoMapDeleteEvent(map, index);
    Project_SetDirty(view->project, KVDIRTY_TEMPOMAP);
  }
  // With the last change gone the bar loses its height, so the whole view is refreshed.
  if (TempoEdit_Count(map) == 0) TrackView_Refresh(view);
  PlayCtl_RestoreTempoPositions(view->project);
  if (step) {
    Undo_MarkChanged(view->project);
    Undo_End(view->project, 0);
  }
  TempoEdit_Changed(view);
  return 1;
}

// The toggles: one value of the change on or off (the map's current value when turned on), one undo step.
int TempoEdit_Toggle(tKVTRACKVIEW* view, int index, UINT command) {
  KvTarn_TempoMap* map = TempoEdit_Map(view);
  const KvTarn_TempoEvent* e = TempoEdit_Event(map, index);
  // Starts from all three present values, so the command alters just its own one and the others
  // are written back as they were.
  tKVTEMPOEDIT values{e->tempo, e->key, e->timeSignature};
  if (command == KVCMD_TEMPO_BAR_TEMPO_CHANGE) values.tempo = e->tempo ? 0 : TempoMapGetTempoAt(map, e->tick);
  if (command == KVCMD_TEMPO_BAR_KEY_CHANGE) values.key = e->key ? 0 : TempoMapGetKeyAt(map, e->tick);
  if (command == KVCMD_TEMPO_BAR_TIME_SIGNATURE_CHANGE)
    values.timeSignature = e->timeSignature ? 0 : map->timeSignature;
  return TempoEdit_Apply(view, index, values, TRUE);
}

}  // namespace

int TempoBar_ApplyValues(tKVTRACKVIEW* view, int index, const tKVTEMPOEDIT& values, BOOL ownStep) {
  return TempoEdit_Apply(view, index, values, ownStep);
}

tKVTEMPOEDIT TempoBar_ParseEditText(LPCWSTR text, tKVTEMPOEDIT current, double lowBpm, double highBpm) {
  // Tempo and signature keep the current values when the text has none. A tempo is removed by
  // typing 0 or a negative number, not by leaving it out.
  tKVTEMPOEDIT r = current;
  LPCWSTR sigStart = nullptr, sigEnd = nullptr;
  for (LPCWSTR p = text; *p; ++p) {
    if (*p != u'/') continue;
    // The first slash marks the signature. Stepping back over the digits before it finds the
    // numerator, so "120, 3/4" starts the signature at the 3.
    LPCWSTR digits = p;
    while (digits > text && TempoEdit_Digit(digits[-1])) --digits;
    LPCWSTR end = nullptr;
    // With no digit right before the slash the current numerator is kept: "/8" on a 3/4 change
    // gives 3/8.
    const double numerator = digits < p ? TempoEdit_Number(digits, &end) : (current.timeSignature & 0xFFFF);
    LPCWSTR q = p + 1;
    while (*q == u' ') ++q;
    const double denominator = TempoEdit_Number(q, &end);
    // The cap at 1e6 comes before the cast, since a long row of digits would not fit in a LONG.
    // After that the numerator is held to 1 to 99.
    const LONG num = std::clamp<LONG>(static_cast<LONG>(std::min(numerator, 1e6)), 1, kTempoEditMaxNumerator);
    // The denominator is lowered to a power of two and then held to 2 to 64. "7/6" becomes 7/4,
    // "4/100" becomes 4/64, and "4/" reads 0, which ends up as 4/2.
    const LONG den = std::clamp<LONG>(TempoEdit_PowerOfTwoAtMost(static_cast<LONG>(std::min(denominator, 1e6))),
                                      kTempoEditMinDenominator, kTempoEditMaxDenominator);
    r.timeSignature = KVTEMPO_TIMESIG(num, den);
    // The span of the signature is kept so that the tempo search below can jump over it.
    sigStart = digits;
    sigEnd = end;
    break;
  }
  // The tempo: the first number that is not part of the time signature.
  for (LPCWSTR p = text; *p;) {
    // Without this jump "7/8 90" would read 7 as the tempo. With it the search goes on after the 8
    // and finds 90, stored as 666667 microseconds.
    if (sigStart && p >= sigStart && p < sigEnd) {
      p = sigEnd;
      continue;
    }
    // A minus counts only directly before a digit; any other one is passed over like a separator.
    const BOOL negative = *p == u'-' && TempoEdit_Digit(p[1]);
    if (!TempoEdit_Digit(*p) && !negative) {
      ++p;
      continue;
    }
    LPCWSTR end = nullptr;
    const double bpm = TempoEdit_Number(p + (negative ? 1 : 0), &end) * (negative ? -1 : 1);
    // The limits apply to the BPM before conversion, so a typed value out of range becomes the
    // nearest limit and is not refused.
    if (bpm > 0) r.tempo = static_cast<DWORD>(std::llround(60'000'000.0 / std::clamp(bpm, lowBpm, highBpm)));
    else r.tempo = 0;
    break;
  }
  LPCWSTR keyText = text;
  while (TempoEdit_Digit(*keyText)) ++keyText;
  // Unlike the other two values, the key is always replaced by what KeyTextToKey returns, so the
  // current key is not kept by default.
  r.key = KeyTextToKey(keyText);
  return r;
}

int TempoBar_EditEvent(tKVTRACKVIEW* view, tKVTVPANE* pane, int index, BOOL ownStep, BOOL dialog) {
  KvTarn_TempoMap* map = TempoEdit_Map(view);
  // Also catches the -1 of a missed hit test or a failed lookup.
  if (!TempoEdit_Valid(map, index)) return 0;
  if (dialog) {
    // The dialog applies its own result; OK keeps a fresh insertion even unchanged.
    return TempoDlg_Run(view, index, ownStep) == S_OK ? 1 : 0;
  }
  const KvTarn_TempoEvent* e = TempoEdit_Event(map, index);
  WCHAR text[kTempoEditChars + 1];
  TempoEdit_Text(text, kTempoEditChars + 1, e);
  const SIZE* cell = KvGetUIFontSize(kTempoEditFont);
  const int cx = cell && cell->cx > 0 ? static_cast<int>(cell->cx) : 7;
  // The box opens exactly where the bar paints the label: flag width cx + 3, then 2 pixels. With a
  // 7 pixel cell and the change at x 100, it spans 112 to 196.
  const int left = TrackView_XAtTime(view, e->tick) + cx + 3 + 2;
  const RECT box{left, pane->rect.top, left + kTempoEditWidthCells * cx, pane->rect.top + pane->height + 1};
  const tKVRULERSERVICES& s = Ruler_Services();
  // The text buffer goes in with the present values and comes back as typed. A missing service or
  // a cancelled edit returns 0 with the map unchanged.
  if (!s.inPlaceEdit || !s.inPlaceEdit(view, &box, kTempoEditFont, text, kTempoEditChars + 1)) return 0;
  const tKVTEMPOEDIT parsed =
      TempoBar_ParseEditText(text, {e->tempo, e->key, e->timeSignature}, Tempo_RangeLow(), Tempo_RangeHigh());
  // Returning here keeps an edit without effect from adding an undo step.
  if (parsed.tempo == e->tempo && parsed.key == e->key && parsed.timeSignature == e->timeSignature) return 0;
  return TempoEdit_Apply(view, index, parsed, ownStep);
}

int TempoBar_OnCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, const POINT* point, int index,
                       BOOL interactive) {
  KvTarn_TempoMap* map = TempoEdit_Map(view);
  if (!map) return 0;
  switch (command) {
    // Insertions work from a position, not from a change, so they are handled before the index is
    // tested.
    case KVCMD_INSERT_TEMPO_CHANGE:
    case KVCMD_INSERT_KEY_CHANGE:
    case KVCMD_INSERT_TIME_SIGNATURE:
    case KVCMD_INSERT_TEMPO_KEY_TIMESIGNATURE_CHANGE: return TempoEdit_Insert(view, pane, command, point, interactive);
    default: break;
  }
  if (!TempoEdit_Valid(map, index)) return 0;
  switch (command) {
    case KVCMD_TEMPO_BAR_TEMPO_CHANGE:
    case KVCMD_TEMPO_BAR_KEY_CHANGE:
    case KVCMD_TEMPO_BAR_TIME_SIGNATURE_CHANGE: return TempoEdit_Toggle(view, index, command);
    // Returns 0 because only the cursor moves and the map stays as it is.
    case KVCMD_TEMPO_BAR_GO_TO: TrackView_SetCursor(view, TempoEdit_Event(map, index)->tick, KVTVSEL_SEEK); return 0;
    case KVCMD_TEMPO_BAR_EDIT: return TempoBar_EditEvent(view, pane, index, TRUE, interactive);
    case KVCMD_TEMPO_BAR_DELETE: return TempoEdit_Delete(view, index);
    case KVCMD_MARKER_MATCH_TEMPO_TO_CURSOR:
      // The change moves onto the cursor's time; an out-of-range tempo is told.
      return view->project &&
                     Tempo_MatchAnimated(view->project, view, TempoEdit_Event(map, index)->tick,
                                         TempoMapTicksToTime(map, view->cursor), TRUE) == S_OK
                 ? 1
                 : 0;
    default: return 0;
  }
}

void TempoBar_PrepareMenu(const tKVTRACKVIEW* view, HMENU menu, int index) {
  const KvTarn_TempoMap* map = TempoEdit_Map(view);
  if (map && TempoEdit_Valid(map, index)) {
    // A menu without these items cannot insert on top of a change that is already there.
    for (UINT id : {KVCMD_INSERT_TEMPO_CHANGE, KVCMD_INSERT_KEY_CHANGE, KVCMD_INSERT_TIME_SIGNATURE,
                    KVCMD_INSERT_TEMPO_KEY_TIMESIGNATURE_CHANGE})
      DeleteMenu(menu, id, MF_BYCOMMAND);
    const KvTarn_TempoEvent* e = TempoEdit_Event(map, index);
    CheckMenuItem(menu, KVCMD_TEMPO_BAR_TEMPO_CHANGE, MF_BYCOMMAND | (e->tempo ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(menu, KVCMD_TEMPO_BAR_KEY_CHANGE, MF_BYCOMMAND | (e->key ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(menu, KVCMD_TEMPO_BAR_TIME_SIGNATURE_CHANGE,
                  MF_BYCOMMAND | (e->timeSignature ? MF_CHECKED : MF_UNCHECKED));
    // FALSE tells the call that the item is given by command id, not by position. This makes Edit
    // the default, matching a double-click on the flag.
    SetMenuDefaultItem(menu, KVCMD_TEMPO_BAR_EDIT, FALSE);
  } else {
    for (UINT id :
         {KVCMD_TEMPO_BAR_TEMPO_CHANGE, KVCMD_TEMPO_BAR_KEY_CHANGE, KVCMD_TEMPO_BAR_TIME_SIGNATURE_CHANGE,
          KVCMD_TEMPO_BAR_DELETE, KVCMD_TEMPO_BAR_EDIT, KVCMD_TEMPO_BAR_GO_TO, KVCMD_MARKER_MATCH_TEMPO_TO_CURSOR})
      DeleteMenu(menu, id, MF_BYCOMMAND);
  }
}

void TempoBar_ContextMenu(tKVTRACKVIEW* view, tKVTVPANE* pane, POINT screen) {
  const tKVRULERSERVICES& s = Ruler_Services();
  if (!s.loadPopupAt || !s.showPopup) return;
  HMENU menu = s.loadPopupAt(KVTEMPOBAR_MENU, 0);
  if (!menu) return;
  // The index is taken before the popup runs, because a hit test in the meantime would overwrite
  // tempoHotEvent and the command would go to another change.
  const int index = view->tempoHotEvent;
  TempoBar_PrepareMenu(view, menu, index);
  const UINT chosen = s.showPopup(view, menu, screen);
  // 0 means that nothing was chosen. The point where the menu opened is passed on, so an insertion
  // lands there and not at the edit position.
  if (chosen) TempoBar_OnCommand(view, pane, chosen, &screen, index, TRUE);
}

void TempoMap_ResnapTimeSigs(tKVTRACKVIEW* view, KvTarn_TempoMap* map, int first) {
  // Goes from the earliest change up, so each signature is snapped after those before it have
  // reached their final place. Changes without a signature keep their tick.
  for (LONG i = std::max(0, first); i < TempoEdit_Count(map); ++i) {
    KvTarn_TempoEvent* e = TempoEdit_Event(map, i);
    if (!e->timeSignature) continue;
    const LONGLONG snapped = Snap_ToMeasure(view, i, e->tick, 0);
    if (snapped != e->tick) TempoMapSetEventTick(map, i, snapped);
  }
  // Recalculated once after all the moves. The caller must allow for this being a write to the
  // map: TempoEdit_Apply calls it with the write lock held.
  TempoMapRecalc(map);
}
