// The marker bars' context menu and the commands it carries: inserting
// markers and regions at the cursor, going to them, deleting them, and the
// loop commands. Each change of a marker list is one undo step.
#include <algorithm>
#include <memory>
#include <string>

#include "host/services.h"
#include "platform/msgbox.h"
#include "platform/window/menu.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "tarnk/core/files/globalptr.h"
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

namespace {

constexpr UINT kMarkerCmdMenu = 123;
constexpr int kMarkerCmdPopupGeneral = 0;
constexpr int kMarkerCmdPopupLoop = 1;
constexpr int kMarkerCmdPopupMarker = 2;
constexpr int kMarkerCmdPopupRegionStart = 6;
constexpr int kMarkerCmdPopupRegionEnd = 7;
constexpr DWORD kMarkerCmdChangedBit = 0x80;
constexpr DWORD kMarkerCmdInvalidate = 0x3FF;
// Undo step types of the marker bar (the project's marker list).
constexpr DWORD kMarkerCmdStepInsert = 3;
constexpr DWORD kMarkerCmdStepInsertRegion = 4;
constexpr DWORD kMarkerCmdStepDelete = 5;
constexpr DWORD kMarkerCmdStepDeleteRegion = 6;
constexpr DWORD kMarkerCmdListRecord = 3;
constexpr DWORD kMarkerCmdStepEditCommand = 79;
constexpr DWORD kMarkerCmdCommandListRecord = 5;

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

BOOL MarkerCmd_Begin(tKVTRACKVIEW* view, DWORD type) {
  if (!view->project || FAILED(Undo_Begin(view->project, type, nullptr))) return FALSE;
  Undo_RecordMarker(view->project, nullptr, kMarkerCmdListRecord);
  return TRUE;
}

void MarkerCmd_End(tKVTRACKVIEW* view, BOOL began, BOOL changed) {
  if (!began) return;
  if (changed) Undo_MarkChanged(view->project);
  Undo_End(view->project, 0);
}

// Markers on the project's own bar record the project's list; other lists
// have their own records and are changed without a step here.
BOOL MarkerCmd_ProjectBar(tKVTRACKVIEW* view, int pane) {
  return pane == KVTV_PANE_MARKERS && view->project &&
         TrackView_CallPaneTimeScale(view, pane) == Project_GetMarkerList(view->project);
}

void MarkerCmd_Insert(tKVTRACKVIEW* view, int pane, BOOL region) {
  LONGLONG start = MarkerCmd_InsertAt(view), length = 0;
  if (region) {
    if (view->loopLength != 0) {
      start = view->loopStart;
      length = view->loopLength;
    } else {
      TrackView_GetTimeSelection(view, &start, &length);
    }
    if (length == 0) return;
  }
  if (TrackView_MarkerExists(pane, view, region, start, length)) return;
  const BOOL began = MarkerCmd_ProjectBar(view, pane) &&
                     MarkerCmd_Begin(view, region ? kMarkerCmdStepInsertRegion : kMarkerCmdStepInsert);
  const HRESULT hr = TrackView_AddMarker(view, pane, region, -1, start, length, FALSE, nullptr, nullptr);
  MarkerCmd_End(view, began, SUCCEEDED(hr));
  if (!(view->state & KVTVS_PLAYING)) TrackView_ScrollPage(view, 15);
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
  const BOOL began =
      MarkerCmd_ProjectBar(view, pane) && MarkerCmd_Begin(view, region ? kMarkerCmdStepDeleteRegion : kMarkerCmdStepDelete);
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
  if (began) Undo_RecordMarker(view->project, nullptr, kMarkerCmdCommandListRecord);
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
  CheckMenuItem(menu, KVMARKERBAR_CMD_LOOP_PLAYBACK,
                MF_BYCOMMAND | (TrackView_IsLoopOn(view) ? MF_CHECKED : MF_UNCHECKED));
  const UINT chosen = s.showPopup(view, menu, view->menuPoint);
  if (chosen) TrackView_RulerCommand(view, pane, chosen, &client, marker);
}

int TrackView_RulerCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, const POINT*, _kvtarnmarker* marker) {
  const int index = static_cast<int>(pane->id >> 16);
  switch (command) {
    case KVMARKERBAR_CMD_INSERT_COMMAND:
      // On the command bar a new command marker through the dialog; elsewhere a marker.
      if (TrackView_BarListKind(view, index) == 3) MarkerCmd_EditCommand(view, index, nullptr);
      else MarkerCmd_Insert(view, index, FALSE);
      break;
    case KVMARKERBAR_CMD_EDIT_COMMAND:
      if (marker && TrackView_BarListKind(view, index) == 3) MarkerCmd_EditCommand(view, index, marker);
      break;
    case KVMARKERBAR_CMD_INSERT_MARKER:
      if (TrackView_BarListKind(view, index) == 3) MarkerCmd_EditCommand(view, index, nullptr);
      else MarkerCmd_Insert(view, index, FALSE);
      break;
    case KVMARKERBAR_CMD_INSERT_REGION: MarkerCmd_Insert(view, index, TRUE); break;
    case KVMARKERBAR_CMD_DELETE: MarkerCmd_Delete(view, index, marker); break;
    case KVMARKERBAR_CMD_GOTO:
    case KVMARKERBAR_CMD_GOTO_START:
      if (marker) TrackView_SetCursor(view, MarkerCmd_Ticks(view, marker), KVTVSEL_SEEK);
      break;
    case KVMARKERBAR_CMD_GOTO_END:
      if (marker) TrackView_SetCursor(view, MarkerCmd_Ticks(view, marker) + marker->length, KVTVSEL_SEEK);
      break;
    case KVMARKERBAR_CMD_SELECT_REGION:
      if (marker && (marker->flags & KVMARKER_REGION))
        TrackView_SetSelectionRange(view, MarkerCmd_Ticks(view, marker), marker->length);
      break;
    case KVMARKERBAR_CMD_LOOP_PLAYBACK: TrackView_ToggleLoop(view); break;
    case KVMARKERBAR_CMD_MATCH_TEMPO:
      if (!marker || !view->project) break;
      if (marker->flags & KVMARKER_ABSOLUTETIME)  // the cursor moves onto the time marker
        Tempo_MatchAnimated(view->project, view, view->cursor, marker->position, FALSE);
      else  // the marker moves onto the cursor's time
        Tempo_MatchAnimated(view->project, view, MarkerCmd_Ticks(view, marker),
                            TempoMapTicksToTime(Project_GetTempoMap(view->project), view->cursor), TRUE);
      break;
    default: break;
  }
  return 0;
}
