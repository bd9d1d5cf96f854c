// The time display: big digits of the time at the edit cursor or of the
// MIDI time code and clock, with a label line naming what is shown and its
// synchronisation state. One shared state serves the docked "Time" window
// and the time box the track list paints.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

// Display kinds.
#define KVTIME_CURSOR 0
#define KVTIME_MTC_IN 1
#define KVTIME_MTC_OUT 2
#define KVTIME_CLOCK_OUT 3

// Synchronisation status bits read by the display.
#define KVSYNC_MTC_WAITING 0x10000
#define KVSYNC_MTC_WRONG_FORMAT 0x20000
#define KVSYNC_MTC_LOCKED 0x40000
#define KVSYNC_MTC_OUT 0x100000
#define KVSYNC_CLOCK_OUT 0x400000

// A preference colour: a COLORREF, or with this bit a system colour index.
#define KVTIME_SYSCOLOR 0x4000000

struct tKVTIMEPREFS {
  DWORD textColour = KVTIME_SYSCOLOR | COLOR_BTNTEXT;
  DWORD backColour = KVTIME_SYSCOLOR | COLOR_BTNFACE;
  int minDigits = 9;  // "TimeDisplayWidth (chars)"
  BOOL vertical = FALSE;
  WCHAR face[32] = u"";
  BOOL chase = FALSE;  // time-code chasing
  int timeFormat = 0;
  int kind = KVTIME_CURSOR;  // the kind shown, kept as a preference
};

struct tKVTIMEDISPLAY {
  int kind;
  WCHAR label[64];
  WCHAR status[65];
  DWORD statusFlags;
  WCHAR main[64];
  WCHAR second[64];
  int mainLength;
  int layoutLength;
  HFONT bigFont;
  POINT origin;
  int escapement;  // tenths of a degree; -900 on its side
};

// The big digits' font size and origin for a window.
struct tKVTIMELAYOUT {
  int fontHeight, fontWidth;
  int escapement;
  POINT origin;
};

int TimeDisplay_StatusText(int kind, DWORD flags, LPWSTR out, int capacity);
// A minimum digit count outside 4..20 becomes 9, in the preference too.
int TimeDisplay_MinDigits(tKVTIMEPREFS* prefs);
COLORREF TimeDisplay_Colour(DWORD preference);
void TimeDisplay_SetKind(tKVTIMEDISPLAY* td, int kind, const tKVTIMEPREFS& prefs);
// The texts and the status flags of a refresh; the layout length follows.
void TimeDisplay_SetTexts(tKVTIMEDISPLAY* td, LPCWSTR main, LPCWSTR second, DWORD flags, tKVTIMEPREFS* prefs);
tKVTIMELAYOUT TimeDisplay_Layout(const RECT& client, int length, int kind, int timeFormat, BOOL vertical,
                                 int labelReserve);
void TimeDisplay_Relayout(tKVTIMEDISPLAY* td, const RECT& client, const tKVTIMEPREFS& prefs);
// The label line's height above the digits (0 without a label).
int TimeDisplay_LabelReserve(const tKVTIMEDISPLAY* td);
void TimeDisplay_Paint(tKVTIMEDISPLAY* td, const tKVTIMEPREFS& prefs, HDC dc, const RECT& client);
void TimeDisplay_FreeGdi(tKVTIMEDISPLAY* td);
// The track view's digit groups for its second text.
int TimeDisplay_DigitGroups(LPCWSTR second);

// The docked "Time" window (slot 12) and its menu (timedisplay_window.cpp).
#define KVTIME_PLACEMENT_METRIC 3000
#define KVTIME_CUSTOM_COLOURS_METRIC 3001
struct tKVDOCKWND;
// Both flags: destroys the window (exit). Otherwise the window is made when
// missing; shown, `close` destroys it and else it is activated. 1 on success.
int TimeDisplay_Show(BOOL close, BOOL allocateOnly);
void TimeDisplay_SavePlacement();
// How far the Time window's fields sit below its top: its label line.
int TimeDisplayWnd_GetTopOffset(HWND window);
// The label line's height in UI font 110 plus one; 0 when the kind shown has
// no label.
int TimeDisplay_LabelHeight();
// Makes the Time window float at `screen` (made when missing); with
// `startDrag` the user's press goes on dragging it by its caption.
tKVDOCKWND* TimeDisplay_TearOff(const RECT* screen, BOOL startDrag);
// The shown Time window and its cursor field (client coordinates, below the
// label line); null when it is not shown.
HWND TimeDisplayWnd_CursorField(RECT* field);
// Re-lays out and repaints the window after new texts.
void TimeDisplay_UpdateTexts();
void TimeDisplay_ShowMenu(tKVDOCKWND* dock, POINT screen);
void TimeDisplay_OnCommand(tKVDOCKWND* dock, UINT command);
// What the texts are made of: the track view's cursor texts, the
// synchronisation status, the time codes and the clock position.
struct tKVTIMESOURCES {
  WCHAR cursorMain[64], cursorSecond[64];
  DWORD status;
  BOOL mtcInValid;
  LONGLONG mtcInTime;  // 100 ns
  double mtcInRate;
  BOOL mtcOutRunning;
  LONGLONG position, offset;  // the transport's time and the project's offset
  double outRate;
  BOOL clockRunning;
  LONGLONG clockTicks24;  // the clock position at 24 ticks per beat
  int beatsPerMeasure;
};
void TimeDisplay_Texts(int kind, const tKVTIMESOURCES& src, LPWSTR main, LPWSTR second);
void TimeDisplay_QuerySources(tKVTIMESOURCES* src);
// The current project's display offset (100 ns) positions are shown with;
// 0 without a project.
LONGLONG App_GetTimeDisplayOffset();
// Where the refresh reads its sources (null: the program's); returns the
// previous one. For tests.
typedef void (*TIMEDISPLAYSOURCE)(tKVTIMESOURCES* src);
TIMEDISPLAYSOURCE TimeDisplay_SetSource(TIMEDISPLAYSOURCE source);
// The periodic refresh: the status bar's indicators, then the texts; TRUE
// when the kind, the status or a text changed (the views are told).
BOOL TimeDisplay_Refresh(BOOL force);
// The shared state and the preferences it reads.
tKVTIMEDISPLAY* TimeDisplay_State();
// The readout of the shared state drawn into a rectangle of another window
// (the track list's time box), in a layout of its own.
void TimeDisplay_PaintEmbedded(HDC dc, const RECT* rect);
tKVTIMEPREFS* TimeDisplay_Prefs();
