// The bus area's header column: one header per bus of the project (main
// bus, audio buses, FX buses, soft synths) with its kind icon, name, Mute,
// Solo, effect button, output selector and, in surround projects, a small
// surround pan control; the rows' minimize, maximize and resize, focus,
// heights of all rows, scrolling, and the header's saved block.
//
// Files: busheader_node.cpp (the bus envelope holder attached to its bus:
// its 16-byte block and envelope set), busheader_paint.cpp (layout and
// paint), busheader_input.cpp (hit test, mouse, keys, the bus commands),
// busarea_rows.cpp (focus, row heights and scrolling), busarea_pane.cpp and
// busarea_input.cpp (the rows' own pane on the timeline).
#pragma once

#include <vector>

#include "platform/gdi.h"
#include "platform/types.h"
#include "playback/mixerstate.h"
#include "project/buses.h"
#include "tarnk/controls/pan.h"
#include "tracks/envelope.h"

struct tKVTRACKVIEW;
struct tKVTVPANE;
struct tKVTVPANEOPS;
struct tKVPROJECT;
struct IKVMixerIn;

#define KVBUSENVHOLDER_NAMECHARS 128
#define KVBUSENVHOLDER_BLOCKBYTES 16u
#define KVBUSENVHOLDER_VERSION 1u
#define KVBUSROW_MINIMIZED 24
#define KVBUSROW_MIN 24
#define KVBUSROW_MAX 500

// Hit codes of the bus area.
#define KVBAH_DIVIDER 36u
#define KVBAH_ROWEDGE 0x52u
#define KVBAH_ROWEDGEMAX 0x50u
#define KVBAH_NAME 86u
#define KVBAH_ICONMAIN 0x1056u
#define KVBAH_ICONBUS 0x14056u
#define KVBAH_ICONFX 0x3056u
#define KVBAH_ICONSYNTH 0x5056u
#define KVBAH_MINIMIZE 209u
#define KVBAH_MAXIMIZE 210u
#define KVBAH_SOLO 214u
#define KVBAH_MUTE 215u
#define KVBAH_DEVICE 216u
#define KVBAH_EFFECTS 218u
#define KVBAH_PAN 219u
#define KVBAH_NOTHING 80u
#define KVBA_PRESSED 0x10000u

// The header's row layout; every rectangle is in view client coordinates,
// empty when the element is not shown.
struct tKVBUSROWLAYOUT {
  int top, bottom;
  RECT icon, minimize, maximize, name, mute, solo, device, effects, pan;
  tKVPAN* panControl;  // owned; null when none
  BOOL smallPan;
  BOOL effectsDropDown;  // the effect button has its 10-pixel automation part
};

// The owner record the header's envelope set points at: kind 5, the bus.
struct tKVBUSENVOWNER {
  DWORD kind;
  IKVMixerIn* bus;
};

// The bus envelope holder: one per bus with a row, the bus's attachment
// of kind 3, with the row's header state and the bus's envelope set.
struct tKVBUSENVHOLDER {
  tKVBUSATTACHMENT node;
  int minimized;
  int rowHeight;
  WCHAR name[KVBUSENVHOLDER_NAMECHARS];
  tKVPROJECT* project;
  tKVTRACKVIEW* view;
  tKVBUSROWLAYOUT* layout;
  tKVBUSENVOWNER owner;
  tKVENVELOPESET envelopes;
  // The automation of the bus's effects (tFXAUTOSTATE pointers), made as
  // the bus's chain announces them; read by the chain's thread under the
  // project lock.
  tKVLIST* fxStates;
};

// The bus area's state, one per main view.
struct tKVBUSAREA {
  int focusedBus;
  BOOL busFocus;
  int firstVisible;
  int scrollOffset;
  int visibleHeight;
  int heightBase;
  int contentHeight;
  int totalHeight;
  int tallest;
  int firstVisibleHeight;
  BOOL maximizeMode;
  int level, maxLevel, presetLevel;
  BOOL allMinimized;
  BOOL levelOnly;  // the bus scroll bar only steps the level
  int hotBus;
  IKVMixerIn* hotBusObject;
  BOOL hotInArea;  // the last hit test of the track list fell in the bus area
  // Mouse: 0 idle, 1 pending press, 3 button held, 14 list width, 15 divider
  // or row drag, 19 right-button drag; the press, the pressed item, its bus
  // and the start value of a drag; whether the mouse is over the held button.
  int dragState;
  POINT press;
  BOOL pressDouble;
  DWORD pressed;
  int pressBus;
  int startValue;
  BOOL overPressed;
  DWORD hover;
  BOOL automationMenuOpen;
  // The rows' pane: the bus area's height (splitter included) at a
  // splitter press, and the row of the last press.
  int splitterStart;
  int pressRow;
  // The bus whose row envelope the mouse last took (its editor gets the keys).
  IKVMixerIn* editBus;
  // The buses with a row, in list order (types 2..5), as of the last layout.
  std::vector<IKVMixerIn*> buses;
};

// The view's bus area (created on first use; null without a view).
tKVBUSAREA* BusArea_State(tKVTRACKVIEW* view);
void BusArea_Free(tKVTRACKVIEW* view);

// The holder of a bus (null when it has none).
tKVBUSENVHOLDER* BusEnvHolder_Get(IKVMixerIn* bus);
// Gives every bus of the view's project with a row a holder (those that
// have one are refreshed: project, name, view); E_FAIL without buses.
HRESULT BusEnvHolder_CreateAll(tKVTRACKVIEW* view);
// A new holder of the bus, read from the stream when one is given (its
// result in *result); null on failure. It is not attached to the bus.
tKVBUSENVHOLDER* BusEnvHolder_Create(IStream* stream, IKVMixerIn* bus, HRESULT* result);
HRESULT BusHeader_CreateLayout(tKVBUSENVHOLDER* header);
void BusEnvHolder_Destroy(tKVBUSENVHOLDER* header);
// The saved form: the 16-byte block, then the envelope set.
HRESULT BusEnvHolder_Save(const tKVBUSENVHOLDER* header, IStream* stream);
// Values are taken only from a block of 16 bytes, version 1 and a size word
// of 16; the envelope set is read in any case.
HRESULT BusEnvHolder_Load(tKVBUSENVHOLDER* header, IStream* stream);
// Registers the header as the buses' node kind 3 (null ops: removed).
void BusEnvHolder_InstallNodeKind();
void BusEnvHolder_UninstallNodeKind();

// Rows: the buses, their heights and the row at y.
void BusArea_CollectBuses(tKVTRACKVIEW* view);
int BusArea_RowHeight(tKVTRACKVIEW* view, int index);
void BusArea_LayoutRows(tKVTRACKVIEW* view, const RECT* area);
// The row whose laid-out span holds y (-1 none), wherever it lies.
int BusArea_RowAtY(tKVTRACKVIEW* view, int y);

// The rows' pane (pane 15, busarea_pane.cpp, busarea_input.cpp): hit codes
// in its low word, answers of TrackView_BusIndexAtY.
#define KVBA_HIT_SPLITTER 0x000Fu
#define KVBA_HIT_ROW 0x0001u
#define KVBA_HIT_EMPTY 0x0002u
#define KVBA_HIT_ENVELOPE 0x0400u
#define KVBA_HIT_KEYFRAME 0x0500u
#define KVBA_HIT_SELSTART 0x00FDu
#define KVBA_HIT_SELEND 0x00FEu
#define KVBA_INDEX_NONE (-2)
#define KVBA_INDEX_ABOVE (-3)
#define KVBA_INDEX_BELOW (-4)
extern const tKVTVPANEOPS g_kvTvBusAreaPane;
// The least height of the area: a line of its text and the splitter.
int TrackView_BusAreaMinHeight();
// Lays the rows out over pane 15 (before every paint and hit test of them).
void TrackView_LayoutBusRows(tKVTRACKVIEW* view);
// The row at y: -2 none (or no buses), -3 above the pane, -4 below it.
int TrackView_BusIndexAtY(tKVTRACKVIEW* view, int y);
// A row's rectangle across the pane; FALSE when it has none.
BOOL TrackView_GetBusRowRect(tKVTRACKVIEW* view, int index, RECT* out);
// Binds a row's envelope set to its lane and the view's time range; the lane.
RECT TrackView_PrepareBusEnvelopes(tKVTRACKVIEW* view, int index);
LRESULT TrackView_BusAreaInput(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT msg, WPARAM wParam, LPARAM lParam);
// A row's keyframe lane (busarea_keylane.cpp): its rectangle, FALSE while
// the bus shows no keyframes; the hit there (KVBA_HIT_KEYFRAME + the kind,
// 0 outside the lane), its cursor, and every row's handles.
BOOL TrackView_GetBusKeyframeLane(tKVTRACKVIEW* view, int index, RECT* out);
DWORD BusArea_KeyframeHit(tKVTRACKVIEW* view, int index, int x, int y);
DWORD BusArea_KeyframeCursor(tKVTRACKVIEW* view, IKVMixerIn* bus, DWORD hitCode);
void BusArea_PaintKeyframeLanes(tKVTRACKVIEW* view, HDC dc, const RECT* clip);
LRESULT TrackView_BusAreaHook(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam);

// The rows' context menu (by mouse at the screen point, else at the focused
// row); the command chosen, 0 none.
UINT TrackView_BusContextMenu(tKVTRACKVIEW* view, BOOL byMouse, POINT screen);

// Pane-level entry points of the header column.
void BusHeader_UpdatePanControl(tKVTRACKVIEW* view, int index);
void BusHeader_Layout(tKVTRACKVIEW* view, int index);
void BusHeader_SyncPan(tKVTRACKVIEW* view, IKVMixerIn* bus);
void BusArea_SyncAllPans(tKVTRACKVIEW* view);
int BusArea_Paint(tKVTRACKVIEW* view, HDC dc, const RECT* clip);
DWORD BusArea_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y, LPCWSTR* tip);
LRESULT BusArea_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT msg, WPARAM wParam, LPARAM lParam);
int BusArea_Key(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT msg, UINT key, LPARAM extra);
// A bus's commands (the given bus, or with none the hot row's): 0 handled,
// 1 not, a negative HRESULT failed (the error box has been shown). The flag
// is 1 when the command came from the rows' menu.
int TrackView_BusCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, int flag, IKVMixerIn* bus);

// Focus, heights, scrolling (busarea_rows.cpp).
void TrackView_FocusBus(tKVTRACKVIEW* view, int index);
void TrackView_MoveBusFocus(tKVTRACKVIEW* view, int delta);
void TrackView_MinimizeAllBuses(tKVTRACKVIEW* view, BOOL toggle);
BOOL TrackView_AreAllBusesMinimized(tKVTRACKVIEW* view);
void TrackView_ResizeAllBuses(tKVTRACKVIEW* view, int delta, BOOL exact);
int TrackView_ZoomBusHeight(tKVTRACKVIEW* view, int timeDelta, int levelDelta);
void TrackView_SetBusHeightLevel(tKVTRACKVIEW* view, int level);
void TrackView_SetBusRowHeight(tKVTRACKVIEW* view, int index, int height);
int BusArea_ContentHeight(tKVTRACKVIEW* view);
void BusArea_SetContentHeight(tKVTRACKVIEW* view, int height);
void BusArea_SetScroll(tKVTRACKVIEW* view, int offset, int visible, DWORD flags);
int BusArea_ScrollBy(tKVTRACKVIEW* view, int delta);
void BusArea_ScrollIntoView(tKVTRACKVIEW* view, int index, BOOL onlyWhenIdle);
int BusArea_HeightFromZoom(tKVTRACKVIEW* view, int zoom);
