// The kernel's spinner, window class "KvKrn_Spinner_Class", and its
// windowless form: two arrow buttons and an optional drag area that step an
// integer value, usually beside a text box (its buddy).
#pragma once

#include "platform/types.h"
#include "tarnk/controls/valuecontrol.h"
#include "tarnk/kvapi.h"

#define KVSPINNER_CLASS u"KvKrn_Spinner_Class"

// Styles (low 16 bits).
#define KVSPS_VERT 0x0001
#define KVSPS_DIALOGFIT 0x0002
#define KVSPS_DRAGAREA 0x0030  // either bit
#define KVSPS_TAPER 0x0080
#define KVSPS_NOTIFY 0x1000
#define KVSPS_BUDDYMODE 0x4000
#define KVSPS_MAGNIFIER 0x8000

// Messages beyond the value messages.
#define KVSPM_GETTRAVEL 0x061E
#define KVSPM_SETTRAVEL 0x061F
#define KVSPM_GETNOTIFY 0x0620
#define KVSPM_SETNOTIFY 0x0621
#define KVSPM_SETSTYLE 0x0622  // wParam low style bits, lParam low word: repaint
#define KVSPM_GETBUDDY 0x0623
#define KVSPM_SETBUDDY 0x0624  // wParam buddy or null, lParam low word: text limit

// Parts.
#define KVSPP_NONE (-1)
#define KVSPP_BEFORE 0  // upper or left button
#define KVSPP_AFTER 1   // lower or right button
#define KVSPP_DRAG 5

#define KVSP_REPEAT_TIMER 42
#define KVSP_REPEAT_MS 250

// Properties on a subclassed buddy.
#define KVSP_PROP_RECORD u"SpinMeRound"
#define KVSP_PROP_PROC u"SpinMeLo"

struct tKVSPINNER {
  DWORD style;
  HWND notify;
  HWND buddy;
  WNDPROC buddyProc;
  BOOL firstPressed;   // upper or right button
  BOOL secondPressed;  // lower or left button
  BOOL windowless;
  BOOL vertical;
  BOOL noDragArea;
  BOOL focusOutside;
  BOOL magnifier;
  BOOL sendCommand;
  BOOL sunken;
  HCURSOR dragCursor;
  HWND hwnd;
  UINT id;
  INT minimum;
  INT maximum;
  INT position;
  INT defaultValue;
  INT taperOffset;
  INT taperSpan;
  INT valueAtPress;
  INT grabX, grabY;
  INT lastX, lastY;
  BOOL ignoreMove;
  BOOL fineWanted;
  BOOL fine;
  INT lastTracked;
  UINT_PTR timer;
  INT captured;
  HWND focusBefore;
  RECT rcControl;
  INT travel;
  RECT rcDrag;
  LPARAM context;
  KVSCROLLPROC scrollProc;
};

extern "C" {
KVAPI BOOL SpinnerInitialize(HINSTANCE module, LPCWSTR className);
KVAPI BOOL SpinnerTerminate(HINSTANCE module, LPCWSTR className);
// Codes 8 and 9 take `value` (the number typed into the buddy); the others
// scroll. The new position.
KVAPI int Spinner_DefScrollProc(UINT msg, WPARAM wParam, HWND spinner, int line, int page, int value);

KVAPI UINT SpinnerInst_GetSize();
KVAPI BOOL SpinnerInst_Init(tKVSPINNER* sp, DWORD style, const RECT* rect, HWND host, UINT id, KVSCROLLPROC proc,
                            LPARAM context);
KVAPI void SpinnerInst_Deinit(tKVSPINNER* sp);
KVAPI LRESULT SpinnerInst_Message(tKVSPINNER* sp, UINT msg, WPARAM wParam, LPARAM lParam);
KVAPI int SpinnerInst_DefScrollProc(tKVSPINNER* sp, int code, int value, int line, int page);
KVAPI void SpinnerInst_Draw(tKVSPINNER* sp, HDC dc);
KVAPI void SpinnerInst_Move(tKVSPINNER* sp, const RECT* rect);
KVAPI UINT SpinnerInst_SetId(tKVSPINNER* sp, UINT id);
KVAPI tKVSPINNER* SpinnerInst_SetOwnerHwnd(tKVSPINNER* sp, HWND host);
KVAPI void SpinnerInst_SetScrollProc(tKVSPINNER* sp, KVSCROLLPROC proc, LPARAM context);
}
