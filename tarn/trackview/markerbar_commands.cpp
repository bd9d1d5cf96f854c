// The marker bars' context menu and the commands it carries: inserting
// markers and regions at the cursor, going to them, deleting them, and the
// loop commands. Each change of a marker list is one undo step.
#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <string_view>

#include "host/services.h"
#include "platform/msgbox.h"
#include "platform/window/menu.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/listadapter.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"
#include "tarnk/core/text/format.h"
#include "trackview/cmdmarkerdlg.h"
#include "trackview/markerbar.h"
#include "trackview/markerripple.h"
#include "trackview/tempomatch.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "res/commandids.h"

namespace {

constexpr UINT kMarkerCmdMenu = 123;
constexpr int kMarkerCmdPopupGeneral = 0;
constexpr int kMarkerCmdPopupLoop = 1;
constexpr int kMarkerCmdPopupMarker = 2;
constexpr int kMarkerCmdPopupRegionStart = 6;
constexpr int kMarkerCmdPopupRegionEnd = 7;
constexpr DWORD kMarkerCmdChangedBit = 0x80;
constexpr DWORD kMarkerCmdInvalidate = 0x3FF;
// Undo step types of regions (the marker bar only) and command edits.
constexpr DWORD kMarkerCmdStepInsertRegion = 4;
constexpr DWORD kMarkerCmdStepDeleteRegion = 6;
constexpr DWORD kMarkerCmdStepEditCommand = 79;
constexpr DWORD kMarkerCmdStepRenameRegion = 2;
constexpr int kMarkerCmdLabelFont = 110;
constexpr int kMarkerCmdNameChars = 260;
constexpr DWORD kMarkerCmdRegionBand = 0x80;
// The frame's snapping, grid and render commands the bars' menus carry.

int MarkerCmd_ByPosition(DWORD_PTR, const void* a, const void* b) {
  const LONGLONG x = static_cast<const _kvtarnmarker*>(a)->position, y = static_cast<const _kvtarnmarker*>(b)->position;
  return x < y ? -1 : (x > y ? 1 : 0);
}

LONGLONG MarkerCmd_Ticks(const tKVTRACKVIEW* view, const _kvtarnmarker* m) { return Marker_GetTicks(m, view->project); }

// The cursor, or the play position while the view follows playback.
LONGLONG MarkerCmd_InsertAt(const tKVTRACKVIEW* view) {
  const BOOL following = (view->state & KVTVS_PLAYING) && !(view->state & KVTVS_USERSCROLLED);
  return following ? view->playPosition : view->cursor;
}

void MarkerCmd_Changed(tKVTRACKVIEW* view) {
  if (view->project) Project_SetDirty(view->project, kMarkerCmdChangedBit);
  TrackView_RebuildMarkerBars(view);
  TrackView_Invalidate(view, kMarkerCmdInvalidate);
}

// The undo record of the project list a bar shows: markers (3), time
// markers (50), command markers (5), CD track markers (9); 0 for another
// list (an editor's own), which is changed without a step here.
DWORD MarkerCmd_ListRecord(tKVTRACKVIEW* view, int pane) {
  if (!view->project) return 0;
  tKVLIST* list = TrackView_CallPaneTimeScale(view, pane);
  static constexpr DWORD kRecords[] = {kUndoKindMarkers, kUndoKindMarkers2, kUndoKindCommandMarkers, kUndoKindCdMarkers};
  for (int k = 0; list && k < 4; ++k) {
    tKVLISTADAPTER* a = view->project->adapters[k];
    if (a && ListAdapter_Ops(a)->GetSource(a) == list) return kRecords[k];
  }
  return 0;
}

// The step types of inserting and deleting a marker on a bar of each list.
struct MarkerCmdSteps {
  DWORD insert, remove;
};
MarkerCmdSteps MarkerCmd_Steps(DWORD record) {
  switch (record) {
    case kUndoKindMarkers2: return {14, 15};
    case kUndoKindCommandMarkers: return {82, 83};
    case kUndoKindCdMarkers: return {86, 87};
    default: return {3, 5};
  }
}

// A step that records the bar's whole list first; FALSE when the bar's list has none.
BOOL MarkerCmd_Begin(tKVTRACKVIEW* view, int pane, DWORD type) {
  const DWORD record = MarkerCmd_ListRecord(view, pane);
  if (!record || FAILED(Undo_Begin(view->project, type, nullptr))) return FALSE;
  Undo_RecordMarker(view->project, nullptr, record);
  return TRUE;
}

void MarkerCmd_End(tKVTRACKVIEW* view, BOOL began, BOOL changed) {
  if (!began) return;
  if (changed) Undo_MarkChanged(view->project);
  Undo_End(view->project, 0);
}

// The rename step types of a bar's list (a region's is 2).
DWORD MarkerCmd_RenameStep(DWORD record) {
  switch (record) {
    case kUndoKindMarkers2: return 13;
    case kUndoKindCommandMarkers: return 78;
    case kUndoKindCdMarkers: return 85;
    default: return 1;
  }
}

// The in-place edit over a marker's label; a changed name is one step.
void MarkerCmd_Rename(tKVTRACKVIEW* view, int pane, _kvtarnmarker* marker) {
  const tKVRULERSERVICES& services = Ruler_Services();
  tKVLIST* list = TrackView_CallPaneTimeScale(view, pane);
  if (!services.inPlaceEdit || !marker || !list) return;
  LONG at = -1;
  for (LONG i = 0; i < list->count; ++i)
    if (static_cast<_kvtarnmarker**>(list->items)[i] == marker) at = i;
  if (at < 0) return;
  const tKVTVPANE* bar = view->panes[pane];
  const SIZE* font = KvGetUIFontSize(kMarkerCmdLabelFont);
  const int top = bar->rect.top + 1 + ((bar->flags & kMarkerCmdRegionBand) && view->showRegionBand ? 8 : 0);
  const int left = TrackView_XAtTime(view, MarkerCmd_Ticks(view, marker)) + view->markerSize.cx + 2;
  const RECT box{left, top, bar->rect.right - 8, top + (font ? font->cy : 12) + 3};
  WCHAR text[kMarkerCmdNameChars + 1] = {};
  KvFormatWithText(text, kMarkerCmdNameChars + 1, u"%s", marker->name);
  if (!services.inPlaceEdit(view, &box, kMarkerCmdLabelFont, text, kMarkerCmdNameChars + 1)) return;
  if (std::u16string_view(text) == std::u16string_view(marker->name)) return;
  const DWORD record = MarkerCmd_ListRecord(view, pane);
  const BOOL began =
      MarkerCmd_Begin(view, pane, (marker->flags & KVMARKER_REGION) ? kMarkerCmdStepRenameRegion : MarkerCmd_RenameStep(record));
  const size_t length = std::u16string_view(text).size();
  HRESULT hr = S_OK;
  if (length > std::u16string_view(marker->name).size())
    hr = KvList_ReAllocItem(list, at, static_cast<DWORD>(kMarkerFixedBytes + (length + 1) * sizeof(WCHAR)));
  if (SUCCEEDED(hr)) {
    marker = static_cast<_kvtarnmarker**>(list->items)[at];
    std::copy(text, text + length + 1, marker->name);
  }
  MarkerCmd_End(view, began, SUCCEEDED(hr));
  TrackView_RebuildMarkerBars(view);
  MarkerCmd_Changed(view);
}

// A marker (or a region, or a time-anchored marker) at the insert
// position on the bar, unless one sits there already; 1 when inserted.
int MarkerCmd_Insert(tKVTRACKVIEW* view, int pane, BOOL region, BOOL timeAnchored = FALSE) {
  LONGLONG start = MarkerCmd_InsertAt(view), length = 0;
  timeAnchored = timeAnchored && view->project;
  if (timeAnchored) start = TempoMapTicksToTime(Project_GetTempoMap(view->project), start);
  if (region) {
    if (view->loopLength != 0) {
      start = view->loopStart;
      length = view->loopLength;
    } else {
      TrackView_GetTimeSelection(view, &start, &length);
    }
    if (length == 0) return 0;
  }
  if (TrackView_MarkerExists(pane, view, region, start, length)) return 0;
  const DWORD type = region ? kMarkerCmdStepInsertRegion : MarkerCmd_Steps(MarkerCmd_ListRecord(view, pane)).insert;
  const BOOL began = MarkerCmd_Begin(view, pane, type);
  _kvtarnmarker* added = nullptr;
  const HRESULT hr = TrackView_AddMarker(view, pane, region, -1, start, length, timeAnchored, nullptr, &added);
  MarkerCmd_End(view, began, SUCCEEDED(hr));
  const BOOL following = (view->state & KVTVS_PLAYING) && !(view->state & KVTVS_USERSCROLLED);
  if (!(view->state & KVTVS_PLAYING)) TrackView_ScrollPage(view, 15);
  MarkerCmd_Changed(view);
  // "Name markers on insert": the new item's name is typed at once (a
  // marker's only while the view does not follow playback).
  if (SUCCEEDED(hr) && added && g_kvPrefs.nameMarkersOnInsert && (region || !following))
    MarkerCmd_Rename(view, pane, added);
  return SUCCEEDED(hr) ? 1 : 0;
}

// Every marker of the bar whose tick position lies in [start, end) and
// every region ending in (start, end], as one step.
void MarkerCmd_DeleteRange(tKVTRACKVIEW* view, int pane, LONGLONG start, LONGLONG end) {
  tKVLIST* list = TrackView_CallPaneTimeScale(view, pane);
  if (!list) return;
  BOOL began = FALSE, any = FALSE;
  for (LONG i = list->count - 1; i >= 0; --i) {
    _kvtarnmarker* m = static_cast<_kvtarnmarker**>(list->items)[i];
    const LONGLONG at = MarkerCmd_Ticks(view, m);
    const bool region = (m->flags & KVMARKER_REGION) != 0;
    const bool inside = region ? (at + m->length > start && at + m->length <= end) : (at >= start && at < end);
    if (!inside) continue;
    if (!any) began = MarkerCmd_Begin(view, pane, MarkerCmd_Steps(MarkerCmd_ListRecord(view, pane)).remove);
    any = TRUE;
    if (view->hotMarker == m) view->hotMarker = nullptr;
    KvGlobalFreePtr(m->comment);
    KvList_DeleteList(list, i, 1, FALSE);
  }
  if (!any) return;
  MarkerCmd_End(view, began, TRUE);
  TrackView_RebuildMarkerBars(view);
  MarkerCmd_Changed(view);
}

void MarkerCmd_Delete(tKVTRACKVIEW* view, int pane, _kvtarnmarker* marker) {
  tKVLIST* list = TrackView_CallPaneTimeScale(view, pane);
  if (!list || !marker) return;
  LONG at = -1;
  for (LONG i = 0; i < list->count; ++i)
    if (static_cast<_kvtarnmarker**>(list->items)[i] == marker) at = i;
  if (at < 0) return;
  const BOOL region = (marker->flags & KVMARKER_REGION) != 0;
  const BOOL began = MarkerCmd_Begin(
      view, pane, region ? kMarkerCmdStepDeleteRegion : MarkerCmd_Steps(MarkerCmd_ListRecord(view, pane)).remove);
  if (view->hotMarker == marker) view->hotMarker = nullptr;
  // The list owns its items; the second text is freed with the marker.
  KvGlobalFreePtr(marker->comment);
  KvList_DeleteList(list, at, 1, FALSE);
  MarkerCmd_End(view, began, TRUE);
  MarkerCmd_Changed(view);
}

int MarkerCmd_Popup(const tKVTRACKVIEW* view, DWORD hitCode) {
  const DWORD code = hitCode & 0xFFFF;
  if (view->hotMarker && (code == KVTVH_MARKER || code == KVTVH_MARKERLABEL)) return kMarkerCmdPopupMarker;
  if (view->hotMarker && code == KVTVH_REGIONSTART) return kMarkerCmdPopupRegionStart;
  if (view->hotMarker && code == KVTVH_REGIONEND) return kMarkerCmdPopupRegionEnd;
  if (code == KVTVH_LOOPBAND || code == KVTVH_LOOPSTART || code == KVTVH_LOOPEND) return kMarkerCmdPopupLoop;
  return kMarkerCmdPopupGeneral;
}

// The Command Properties dialog for a command marker (or a new one at the
// insert position): the type is the marker's name, the second text its
// parameter and comment; a joined text too long for a marker asks again.
// One undo step; the list is sorted by position afterwards.
void MarkerCmd_EditCommand(tKVTRACKVIEW* view, int pane, _kvtarnmarker* marker) {
  tKVLIST* list = TrackView_CallPaneTimeScale(view, pane);
  if (!list) return;
  auto record = std::make_unique<tKVCMDMARKERDLG>();
  record->position = marker ? MarkerCmd_Ticks(view, marker) : MarkerCmd_InsertAt(view);
  KvFormatWithText(record->type, KVCMDDLG_CHARS, u"%s", marker ? marker->name : u"URL");
  if (marker) MarkerText_Split(record->parameter, KVCMDDLG_CHARS, record->comment, KVCMDDLG_CHARS, marker->comment);
  std::u16string joined(KVMARKER_COMMANDCHARS + 1, u'\0');
  for (;;) {
    if (CmdMarker_InsertDlg(TrackView_GetWindow(view), record.get()) != S_OK) return;
    if (SUCCEEDED(MarkerText_Join(joined.data(), KVMARKER_COMMANDCHARS + 1, record->parameter, record->comment))) break;
    Host_MessageBox(TrackView_GetWindow(view),
                    u"The operation could not completed because the parameter and type data is too long.",
                    Host_DisplayName(), MB_OK | MB_ICONERROR);
  }
  const BOOL began = view->project && SUCCEEDED(Undo_Begin(view->project, kMarkerCmdStepEditCommand, nullptr));
  if (began) Undo_RecordMarker(view->project, nullptr, kUndoKindCommandMarkers);
  HRESULT hr = MarkerList_Add(list, record->position, 0, 0, 0, record->type, joined.c_str());
  if (SUCCEEDED(hr) && marker) {
    for (LONG i = 0; i < list->count; ++i)
      if (static_cast<_kvtarnmarker**>(list->items)[i] == marker) {
        if (view->hotMarker == marker) view->hotMarker = nullptr;
        KvGlobalFreePtr(marker->comment);
        KvList_DeleteList(list, i, 1, FALSE);
        break;
      }
  }
  KvList_Sort(list, 0, MarkerCmd_ByPosition);
  MarkerCmd_End(view, began, SUCCEEDED(hr));
  MarkerCmd_Changed(view);
}

}  // namespace

void MarkerBar_ContextMenu(tKVTRACKVIEW* view, tKVTVPANE* pane) {
  const tKVRULERSERVICES& s = Ruler_Services();
  if (!s.loadPopupAt || !s.showPopup) return;
  const int index = static_cast<int>(pane->id >> 16);
  POINT client = view->menuPoint;
  if (view->window) ScreenToClient(view->window, &client);
  const DWORD hit = TrackView_MarkerBarHitTest(view, pane, client.x, client.y);
  _kvtarnmarker* marker = view->hotMarker;
  HMENU menu = s.loadPopupAt(kMarkerCmdMenu, MarkerCmd_Popup(view, hit));
  if (!menu) return;
  TrackView_CullBarMenu(menu, view, index);
  CheckMenuItem(menu, KVCMD_TRANSPORT_LOOP_PLAYBACK,
                MF_BYCOMMAND | (TrackView_IsLoopOn(view) ? MF_CHECKED : MF_UNCHECKED));
  const UINT chosen = s.showPopup(view, menu, view->menuPoint);
  if (chosen) TrackView_RulerCommand(view, pane, chosen, &client, marker);
}

int TrackView_RulerCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, const POINT*, _kvtarnmarker* marker) {
  const int index = static_cast<int>(pane->id >> 16);
  switch (command) {
    case KVCMD_INSERT_COMMAND:
      // On the command bar a new command marker through the dialog; elsewhere a marker.
      if (TrackView_BarListKind(view, index) == 3) MarkerCmd_EditCommand(view, index, nullptr);
      else MarkerCmd_Insert(view, index, FALSE);
      break;
    case KVCMD_COMMAND_MARKER_EDIT:
      if (marker && TrackView_BarListKind(view, index) == 3) MarkerCmd_EditCommand(view, index, marker);
      break;
    case KVCMD_INSERT_MARKER:
      if (TrackView_BarListKind(view, index) == 3) MarkerCmd_EditCommand(view, index, nullptr);
      else MarkerCmd_Insert(view, index, FALSE);
      break;
    case KVCMD_INSERT_REGION: MarkerCmd_Insert(view, index, TRUE); break;
    case KVCMD_INSERT_TIME_MARKER: MarkerCmd_Insert(view, KVTV_PANE_TIMEMARKERS, FALSE, TRUE); break;
    case KVCMD_INSERT_CD_TRACK_MARKER: {
      // The first CD track mark shows the time ruler in CD time.
      tKVLIST* list = TrackView_CallPaneTimeScale(view, KVTV_PANE_CDTRACKS);
      const bool first = list && list->count == 0;
      if (MarkerCmd_Insert(view, KVTV_PANE_CDTRACKS, FALSE) && first)
        Ruler_SetTimeFormat(view, view->panes[KVTV_PANE_RULER2], KVCMD_VIEW_RULER_FORMAT_AUDIO_CD_TIME);
      break;
    }
    case KVCMD_MARKERS_DELETE_ALL: MarkerCmd_DeleteRange(view, index, LLONG_MIN, LLONG_MAX); break;
    case KVCMD_MARKERS_DELETE_IN_SELECTION: {
      LONGLONG start = 0, length = 0;
      TrackView_GetTimeSelection(view, &start, &length);
      if (length < 0) {
        start += length;
        length = -length;
      }
      MarkerCmd_DeleteRange(view, index, start, start + length);
      break;
    }
    case KVCMD_MARKER_DELETE: MarkerCmd_Delete(view, index, marker); break;
    case KVCMD_MARKER_RENAME: MarkerCmd_Rename(view, index, marker); break;
    case KVCMD_MARKER_BAR_SELECT_ALL:
    case KVCMD_LOOP_TO_PROJECT:
    case KVCMD_LOOP_TO_VIEW:
      TrackView_LoopRangeCommand(view, command, (view->state & KVTVS_BARDOUBLECLICK) != 0);
      break;
    case KVCMD_VIEW_ZOOM_TO_LOOP: TrackView_ZoomToRange(view, TRUE); break;
    case KVCMD_EDIT_SELECT_LOOP: TrackView_SetSelectionRange(view, view->loopStart, view->loopLength); break;
    case KVCMD_OPTIONS_SNAP_FIRST:
    case KVCMD_OPTIONS_SNAP_ENABLE:
    case KVCMD_OPTIONS_SNAP_GRID_ONLY:
    case KVCMD_OPTIONS_SNAP_LAST:
    case KVCMD_TOOLS_RENDER_TO_NEW_TRACK:
    case KVCMD_OPTIONS_GRID_SPACING_NOTE_VALUE:
      // Snapping, grid and render commands belong to the frame.
      if (Ruler_Services().frameCommand) Ruler_Services().frameCommand(command);
      break;
    case KVCMD_MARKER_GO_TO:
    case KVCMD_REGION_GO_TO_START:
      if (marker) TrackView_SetCursor(view, MarkerCmd_Ticks(view, marker), KVTVSEL_SEEK);
      break;
    case KVCMD_REGION_GO_TO_END:
      if (marker) TrackView_SetCursor(view, MarkerCmd_Ticks(view, marker) + marker->length, KVTVSEL_SEEK);
      break;
    case KVCMD_REGION_SELECT:
      if (marker && (marker->flags & KVMARKER_REGION))
        TrackView_SetSelectionRange(view, MarkerCmd_Ticks(view, marker), marker->length);
      break;
    case KVCMD_TRANSPORT_LOOP_PLAYBACK: TrackView_ToggleLoop(view); break;
    case KVCMD_MARKER_MATCH_TEMPO_TO_CURSOR:
      if (!marker || !view->project) break;
      if (marker->flags & KVMARKER_ABSOLUTETIME)  // the cursor moves onto the time marker
        Tempo_MatchAnimated(view->project, view, view->cursor, marker->position, FALSE);
      else  // the marker moves onto the cursor's time
        Tempo_MatchAnimated(view->project, view, MarkerCmd_Ticks(view, marker),
                            TempoMapTicksToTime(Project_GetTempoMap(view->project), view->cursor), TRUE);
      break;
    default:
      if (command >= KVCMD_CURSOR_TO_MARKER1 && command <= KVCMD_CURSOR_TO_MARKER10)
        TrackView_MarkerKey(view, index, static_cast<int>(command - (KVCMD_CURSOR_TO_MARKER1 - 1)),
                            GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0);
      else if (command >= KVCMD_OPTIONS_GRID_SPACING_FIRST && command <= KVCMD_OPTIONS_GRID_SPACING_LAST &&
               Ruler_Services().frameCommand)
        Ruler_Services().frameCommand(command);
      break;
  }
  return 0;
}
