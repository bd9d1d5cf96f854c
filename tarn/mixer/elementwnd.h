// A window divided into up to four rectangular elements (a content area, a
// scroll bar, a header...), each answering layout, hit tests, input,
// painting, cursor and timer for its own rectangle. The window routes
// messages to the element under the pointer, captures the mouse for
// presses, keeps one hot button highlighted, paints through an off-screen
// bitmap, runs a repeat timer, and holds the content's horizontal scroll
// state (extent, offset, page, zoom level).
//
// Files: elementwnd.cpp (window, routing, scroll state), elementscroll.cpp
// (the scroll bar element).
#pragma once

#include "platform/shell/help.h"
#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/sysmessages.h"

struct tKVELEMENTWND;
struct tKVVIEWELEMENT;

// Element operations; a null slot takes the base answer.
struct tKVELEMENTOPS {
  BOOL (*init)(tKVVIEWELEMENT* e, int tearDown);                              // [TRUE]
  void (*layout)(tKVVIEWELEMENT* e, RECT* area);                              // cuts its area from `area`
  DWORD (*hitTest)(tKVVIEWELEMENT* e, int x, int y, LPWSTR tip, int tipCap);  // [0]; a tip text when it has one
  LRESULT (*dragDrop)(tKVVIEWELEMENT* e, int mode, POINT point, void* data);  // [32648]
  int (*cursor)(tKVVIEWELEMENT* e, DWORD code);                               // [0x7F00, the arrow]
  LRESULT (*input)(tKVVIEWELEMENT* e, UINT msg, WPARAM w, LPARAM l);         // [0]
  void (*paint)(tKVVIEWELEMENT* e, HDC dc, const RECT* update);
  void (*timer)(tKVVIEWELEMENT* e, UINT_PTR id);
  DWORD (*help)(tKVVIEWELEMENT* e, int x, int y);  // the point's help topic; [0] none of its own
  void (*attached)(tKVVIEWELEMENT* e);
  void (*detached)(tKVVIEWELEMENT* e);
  void (*reparent)(tKVVIEWELEMENT* e, BOOL tooltipRecreated);
};

struct tKVVIEWELEMENT {
  const tKVELEMENTOPS* ops;
  DWORD flags;
  RECT rect;  // client coordinates
  LONG width, height;
  DWORD hitBase;  // slot << 16
  tKVELEMENTWND* window;
};

// Scroll bar options.
#define KVESB_CORNERMASK 0x7u
#define KVESB_CORNER_FIT 3u
#define KVESB_NOZOOM 0x20u
#define KVESB_NOGRIPS 0x80u
#define KVESB_AUTOHIDE 0x100u

// Scroll bar parts (hit codes).
enum {
  KVESB_LEFTARROW = 1,
  KVESB_PAGELEFT,
  KVESB_PAGERIGHT,
  KVESB_RIGHTARROW,
  KVESB_ZOOMOUT,
  KVESB_ZOOMRESET,
  KVESB_ZOOMIN,
  KVESB_CORNER,
  KVESB_LEFTGRIP,
  KVESB_THUMB,
  KVESB_RIGHTGRIP,
};

struct tKVELEMSCROLLBAR {
  tKVVIEWELEMENT base;
  LONG extent;
  LONG level;
  LONG trackLength;
  LONG edges[6];  // first arrow end, second arrow start, zoom out, zoom reset, zoom in, corner
  RECT thumb;
  LONG pressed;
  // A thumb or edge drag: where it began and the offset (or right edge) then.
  LONG dragFrom, dragStart, dragLevel;
};

// Window operations the view supplies; a null slot does nothing (or answers 0).
struct tKVELEMENTWNDOPS {
  void (*destroy)(tKVELEMENTWND* w);
  LRESULT (*command)(tKVELEMENTWND* w, WPARAM wParam, LPARAM lParam);
  LRESULT (*key)(tKVELEMENTWND* w, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT (*edit)(tKVELEMENTWND* w, UINT msg, WPARAM wParam, LPARAM lParam);
  void (*focusGained)(tKVELEMENTWND* w);
  void (*focusLost)(tKVELEMENTWND* w);
  // The private fit request (KVEWM_FIT).
  void (*fit)(tKVELEMENTWND* w);
  // WM_HELP, from one of the window's controls or for a point of the
  // window; without it the request goes on to the parent.
  void (*help)(tKVELEMENTWND* w, const HELPINFO* info);
};

#define KVEWM_FIT 1565u
#define KVEW_REPEATTIMER 2u
#define KVEW_REPEATMS 75u
#define KVEW_MAXEXTENT 0x1000000

// Window state flags.
#define KVEWS_RIGHTCAPTURE 0x1u
#define KVEWS_TIPACTIVE 0x2u
#define KVEWS_DOUBLECLICK 0x10u
#define KVEWS_TIPSUPPLIED 0x40u
#define KVEWS_TIPCHANGED 0x800u

// Mouse modes.
#define KVEW_MOUSE_IDLE 0
#define KVEW_MOUSE_PRESSED 1
#define KVEW_MOUSE_HELD 3
#define KVEW_MOUSE_DRAGGING 4

struct tKVELEMENTWND {
  tKVVIEWELEMENT self;  // element 0: the content
  const tKVELEMENTWNDOPS* wops;
  HWND window;
  LONG clientWidth, clientHeight;
  DWORD state;
  tKVVIEWELEMENT* elements[4];
  POINT press;
  LONG mouseMode;
  LONG dragX, dragY;
  DWORD hitCode;
  POINT lastPoint;
  UINT_PTR repeatTimer;
  DWORD hotCode;
  RECT hotRect;
  HWND tooltip;
  WCHAR tipText[128];
  LONG contextCode, contextFlag;
  POINT contextPoint;
  tKVELEMSCROLLBAR hbar;
  tKVVIEWELEMENT inert;
  RECT content;
  LONG contentWidth, contentHeight;
  LONG hOffset, hPage;
  LONG zoomAnchor;
  LONG availWidth, hReserve;
  LONG vVisible, vReserve;
  BOOL directPaint;  // paint straight into the window, without a bitmap
};

// Sets up the window record: element 0 with `contentOps`, a horizontal
// scroll bar with `barOptions`, an inert element; the caller fills slot 3.
void ElementWnd_Construct(tKVELEMENTWND* w, const tKVELEMENTOPS* contentOps, const tKVELEMENTWNDOPS* wops,
                          DWORD barOptions);
// Init (tearDown 0) or tear-down (1) of the four elements; FALSE when one
// refuses its init.
BOOL ElementWnd_InitElements(tKVELEMENTWND* w, int tearDown);
// The window procedure every message of the window goes through.
LRESULT ElementWnd_Proc(tKVELEMENTWND* w, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Paints every element that meets `update` into `dc` (the window's own
// painting goes through an off-screen bitmap into it).
void ElementWnd_PaintInto(tKVELEMENTWND* w, HDC dc, const RECT& update);
// Lays the elements out for a client size.
void ElementWnd_Layout(tKVELEMENTWND* w, LONG cx, LONG cy);
// The code under a client point (and the tooltip that goes with it).
DWORD ElementWnd_HitTest(tKVELEMENTWND* w, int x, int y);
// The help topic the element under a client point gives it (0: none).
DWORD ElementWnd_HelpAt(tKVELEMENTWND* w, int x, int y);

// Scroll state. Flags: 1 not a user scroll, 2 stop when nothing changes.
void ElementWnd_SetHPos(tKVELEMENTWND* w, LONG offset, LONG page, DWORD flags);
void ElementWnd_SetHExtent(tKVELEMENTWND* w, LONG extent);
void ElementWnd_ScrollBy(tKVELEMENTWND* w, LONG delta);
LONG ElementWnd_LevelOfWidth(const tKVELEMENTWND* w, LONG width);
LONG ElementWnd_WidthOfLevel(const tKVELEMENTWND* w, LONG level);
// A relative level step, or KVEW_ZOOM_NONE / _DEFAULT / _FIT.
#define KVEW_ZOOM_NONE 0x7FFFFFFF
#define KVEW_ZOOM_DEFAULT static_cast<LONG>(0x80000000u)
#define KVEW_ZOOM_FIT static_cast<LONG>(0x80000001u)
void ElementWnd_Zoom(tKVELEMENTWND* w, LONG step);
// Whether the scroll bar is shown with the current state.
BOOL ElementWnd_BarShown(const tKVELEMENTWND* w);

void ElementWnd_SetHot(tKVELEMENTWND* w, DWORD code, const RECT* rect);
void ElementWnd_ClearHot(tKVELEMENTWND* w);
void ElementWnd_StartRepeat(tKVELEMENTWND* w, UINT period);
void ElementWnd_StopRepeat(tKVELEMENTWND* w);
void ElementWnd_InvalidateElement(tKVELEMENTWND* w, const tKVVIEWELEMENT* e, BOOL erase);
// Stores the request and sends WM_CONTEXTMENU (0, 0) to the code's element.
void ElementWnd_ContextRequest(tKVELEMENTWND* w, POINT screen, DWORD code, LONG flag);
// The dock re-created the window: hands the new one to the elements.
void ElementWnd_Reparent(tKVELEMENTWND* w, HWND window);

// The scroll bar element.
extern const tKVELEMENTOPS g_kvElemScrollBarOps;
// Parts: the hit code at a point inside the bar (laid out).
DWORD ElemScroll_HitTest(tKVELEMSCROLLBAR* bar, int x, int y);
// The thumb rectangle for the window's scroll state.
RECT ElemScroll_ThumbRect(const tKVELEMSCROLLBAR* bar);
