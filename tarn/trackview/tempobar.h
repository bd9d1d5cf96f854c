// The tempo bar (pane 5 of the main view): flags of the tempo map's changes,
// their in-place edit, drags and menu (tempobar.cpp: the pane;
// tempobar_edit.cpp: the text parse, the edit, the commands).
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "res/commandids.h"

struct tKVTRACKVIEW;
struct tKVTVPANE;
struct tKVTVPANEOPS;
struct KvTarn_TempoEvent;
struct KvTarn_TempoMap;

#define KVTEMPOBAR_MENU 124u
// Undo step types of the bar's edits.
#define KVTEMPOBAR_STEP_INSERT 17u
#define KVTEMPOBAR_STEP_DELETE 18u
#define KVTEMPOBAR_STEP_MODIFY 19u
#define KVTEMPOBAR_STEP_MOVE 20u

extern const tKVTVPANEOPS g_kvTempoBarPane;
int TempoBar_CreateDestroy(tKVTRACKVIEW* view, tKVTVPANE* pane, int destroy);
void TempoBar_Layout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* area);
DWORD TempoBar_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
DWORD TempoBar_Cursor(tKVTRACKVIEW* view, tKVTVPANE* pane, DWORD hitCode);
void TempoBar_Help(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
void TempoBar_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip);
LRESULT TempoBar_OnInput(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM xy);
// 1 when the map changed.
int TempoBar_OnCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, const POINT* point, int index,
                       BOOL interactive);
int TempoBar_EditEvent(tKVTRACKVIEW* view, tKVTVPANE* pane, int index, BOOL ownStep, BOOL dialog);
void TempoBar_ContextMenu(tKVTRACKVIEW* view, tKVTVPANE* pane, POINT screen);
// Fits menu 124's popup to the change under the mouse (-1: none): the
// insertions go for a change, the change's own commands without one.
void TempoBar_PrepareMenu(const tKVTRACKVIEW* view, HMENU menu, int index);
// A press on the flag of the hot change: the drag is armed (mode 1).
void TempoBar_BeginDrag(tKVTRACKVIEW* view, int x, int y);
// A move or auto-scroll tick of a flag drag in progress.
void TempoBar_DragStep(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y, WPARAM keys);
int TempoBar_EventTip(LPWSTR out, int capacity, const KvTarn_TempoEvent* event);
// The BPM of microseconds a quarter: whole, else with three decimals.
int TempoBar_BpmText(LPWSTR out, int capacity, DWORD tempo, BOOL alwaysFraction);
void TempoMap_ResnapTimeSigs(tKVTRACKVIEW* view, KvTarn_TempoMap* map, int first);

// A typed change: what the text sets of tempo (microseconds a quarter, 0 no
// tempo change), key (0 no key change) and time signature, starting from
// the event's values; the limits are BPM.
struct tKVTEMPOEDIT {
  DWORD tempo, key, timeSignature;
};
tKVTEMPOEDIT TempoBar_ParseEditText(LPCWSTR text, tKVTEMPOEDIT current, double lowBpm, double highBpm);
// Writes a change's values (one undo step when asked); 1.
int TempoBar_ApplyValues(tKVTRACKVIEW* view, int index, const tKVTEMPOEDIT& values, BOOL ownStep);
