// The time display pane at the bottom of the track view: the cursor or
// selection start, the selection end and length, a small transport
// toolbar and, while the program runs as a ReWire device, a mode label
// (timedisplay_pane.cpp: layout, paint and hit test; timedisplay_input.cpp:
// the mouse, the repeating buttons and the fields' menu).
#pragma once

#include "platform/gdi.h"
#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "platform/window.h"
#include "res/commandids.h"

struct tKVTRACKVIEW;
struct tKVTVPANE;
struct tKVTVPANEOPS;

#define KVTD_MAXBUTTONS 16
#define KVTD_TOOLBAR_MAIN 102
// Local hit codes.
#define KVTD_HIT_START 1u
#define KVTD_HIT_END 2u
#define KVTD_HIT_LENGTH 3u
#define KVTD_HIT_INERT 127u
#define KVTD_HIT_BUTTON 128u
// Pane flags: fields hidden, and the flat look of the view variants.
#define KVTD_HIDESTART 0x1u
#define KVTD_HIDEEND 0x2u
#define KVTD_HIDELENGTH 0x4u
#define KVTD_FLAT 0x8u
// Button states and styles.
#define KVTD_STATE_CHECKED 0x1u
#define KVTD_STATE_ENABLED 0x4u
#define KVTD_STATE_GREY 0x10u
#define KVTD_STYLE_SEPARATOR 0x1u
#define KVTD_STYLE_REPEAT 0x80u
// The commands the buttons and the fields' menu send.
// Notification codes of a held button: pressed, each repeat, the click.
#define KVTD_CODE_PRESSED 2u
#define KVTD_CODE_REPEAT 42u
#define KVTD_CODE_CLICK 3u
// The track view's repeat timer.
#define KVTD_REPEAT_TIMER 2u

struct tKVTDBUTTON {
  RECT rect;  // empty when not placed
  SHORT image;
  SHORT level;  // 0 most important
  DWORD command;  // 0 for a separator
  BYTE state;
  BYTE style;
};

enum KvTdDrag { kKvTdIdle = 0, kKvTdFieldPressed, kKvTdFieldDragged, kKvTdButtonPressed };

struct tKVTDSTATE {
  RECT start, end, length, label;
  RECT buttons;
  int toolbarId;
  UINT count;
  tKVTDBUTTON button[KVTD_MAXBUTTONS];
  int pressed;  // hit code of the held button while the mouse is over it
  RECT hot;
  HIMAGELIST normal, hotImages, disabled;
  int glyphWidth, glyphHeight;
  KvTdDrag drag;
  BOOL doubleClick;
  POINT press;
  BOOL repeating;  // the repeat timer runs at its period (the first tick came)
};

// What the pane asks of the running program.
struct tKVTDSERVICES {
  // The toolbar's buttons (the user's list, else the defaults); the count.
  int (*buttons)(int toolbarId, tKVTDBUTTON* out, int max);
  void (*imageLists)(HIMAGELIST* normal, HIMAGELIST* hot, HIMAGELIST* disabled, int* width, int* height);
  // A command's tip: its text and its keys in parentheses.
  int (*tipText)(UINT command, LPWSTR text, int capacity);
  // A button's or the fields' menu's command, with its notification code.
  void (*command)(tKVTRACKVIEW* view, UINT id, UINT code);
  BOOL (*recordInputs)();
  BOOL (*rewireDevice)();
  LPCWSTR (*string)(UINT id);
};
void TimeDisplayPane_SetServices(const tKVTDSERVICES* services);
const tKVTDSERVICES& TimeDisplayPane_Services();

extern const tKVTVPANEOPS g_kvTimeDisplayPane;
tKVTDSTATE* TimeDisplay_State(tKVTRACKVIEW* view);
void TimeDisplay_LoadToolbarImages(tKVTRACKVIEW* view, tKVTVPANE* pane);
void TimeDisplay_LayoutFields(tKVTRACKVIEW* view, tKVTVPANE* pane);
// Repaints the three fields; with no device context the window's own.
void TimeDisplay_Paint(tKVTRACKVIEW* view, HDC dc);
HRESULT TimeDisplay_GetButtonRect(tKVTRACKVIEW* view, UINT command, RECT* out);
void TimeDisplay_GetButtonsRect(tKVTRACKVIEW* view, RECT* out);
void TimeDisplay_GetFieldsRect(tKVTRACKVIEW* view, RECT* out);
// Field codes of the in-place time edit: the pane's start (measures or
// time), end and length fields, the same in the main view, and the docked
// Time window's cursor field (measures or time).
#define KVTDEDIT_START 1u
#define KVTDEDIT_END 2u
#define KVTDEDIT_LENGTH 3u
#define KVTDEDIT_START_TIME 15u
#define KVTDEDIT_WINDOW_BEATS 0x8001u
#define KVTDEDIT_MAIN_END 0x8002u
#define KVTDEDIT_MAIN_LENGTH 0x8003u
#define KVTDEDIT_WINDOW_TIME 0x800Fu
// Opens a one-line edit over the field and applies what is typed: a start
// moves the selection keeping its length, an end moves it to end there, a
// length resizes it, the Time window's field moves the cursor. 1 when the
// selection changed; any other code does nothing.
int TimeDisplay_BeginEdit(tKVTRACKVIEW* view, UINT code);
// A view value in ticks: a view of absolute times (100 ns) counts them at
// its tempo from its origin (a position) or from 0 (a length).
LONGLONG TimeDisplay_ToTicks(const tKVTRACKVIEW* view, LONGLONG v, BOOL position);
// A tick value as the pane shows it: a position, or with `length` a length.
void TimeDisplay_FormatTicks(tKVTRACKVIEW* view, LPWSTR out, LONGLONG ticks, BOOL length);
// 40550..40568 set the time format; 40580..40582 edit field 1..3. 1 when handled.
int TimeDisplay_OnCommand(tKVTRACKVIEW* view, int item, UINT command);
// The three texts as shown (empty when blank), in buffers of 64.
void TimeDisplay_FieldTexts(tKVTRACKVIEW* view, LPWSTR start, LPWSTR end, LPWSTR length);
// The repeat timer's first delay and its period (ms) for the system's
// keyboard delay (0..3) and speed (0..31).
void TimeDisplay_RepeatTimes(UINT delay, UINT speed, UINT* first, UINT* period);

// Input (timedisplay_input.cpp).
LRESULT TimeDisplay_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam);
DWORD TimeDisplay_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
