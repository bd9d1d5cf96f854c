// The kernel's trackbar, window class "KvKrn_Trackbar_Class", and its
// windowless form driven by a host through the TrackbarInst_ functions: a
// thumb on a channel standing for an integer value.
#pragma once

#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "tarnk/controls/valuecontrol.h"
#include "tarnk/kvapi.h"

#define KVTRACKBAR_CLASS u"KvKrn_Trackbar_Class"

// Styles (low 16 bits).
#define KVTBS_VERT 0x0001
#define KVTBS_NOFOCUSONCLICK 0x0008
#define KVTBS_THUMBMASK 0x0030  // 0x10: an 8-pixel classic thumb, else 10
#define KVTBS_THUMBSMALL 0x0010
#define KVTBS_OCTAVE 0x0040     // with KVTBS_TAPER
#define KVTBS_TAPER 0x0080
#define KVTBS_CHANNELMASK 0x0300  // 0x100: the slot channel, else framed
#define KVTBS_SLOT 0x0100
#define KVTBS_ARROWMASK 0x0C00  // arrow buttons unless exactly 0x400
#define KVTBS_NOARROWS 0x0400
#define KVTBS_ARROWS 0x0800
#define KVTBS_TICKS 0x3000
#define KVTBS_NOREDRAW 0x4000
#define KVTBS_NOTIFY 0x8000

// State flags.
#define KVTBF_DISABLED 0x1
#define KVTBF_FOCUS 0x2
#define KVTBF_WINDOWLESS 0x4
#define KVTBF_VERT 0x8
#define KVTBF_NOTICKS 0x10
#define KVTBF_NOCHANNEL 0x20
#define KVTBF_NOTHUMB 0x40
#define KVTBF_NOARROWS 0x100
#define KVTBF_BARATDEFAULT 0x200
#define KVTBF_VALUEBAR 0x400
#define KVTBF_UPPERPRESSED 0x800  // right or upper arrow
#define KVTBF_LOWERPRESSED 0x1000  // left or lower arrow
#define KVTBF_MANYCOLOURS 0x2000
#define KVTBF_FLAT 0x4000
#define KVTBF_FINEWANTED 0x10000
#define KVTBF_FINE 0x20000
#define KVTBF_IGNOREMOVE 0x40000
#define KVTBF_NOTIFY 0x80000
#define KVTBF_NOREDRAW 0x100000
#define KVTBF_FORCE 0x200000

// Messages beyond the value messages.
#define KVTBM_GETCHANNEL 0x061E   // travel (low word), channel left (high word)
#define KVTBM_BARATDEFAULT 0x061F  // wParam redraw, lParam bit 0
#define KVTBM_SHOWVALUEBAR 0x0620  // wParam redraw, lParam bit 0
#define KVTBM_SETCOLOR 0x0627
#define KVTBM_GETCOLOR 0x0628
#define KVTBM_SETCONTEXT 0x0629
#define KVTBM_GETCONTEXT 0x062A
#define KVTBM_SETTHUMBIMAGES 0x062B  // wParam 3 image lists, lParam 4 metrics

// Parts of the control.
#define KVTBP_NONE (-1)
#define KVTBP_ARROWUP 0    // left or upper arrow
#define KVTBP_ARROWDOWN 1  // right or lower arrow
#define KVTBP_PAGEUP 2
#define KVTBP_PAGEDOWN 3
#define KVTBP_THUMB 5

#define KVTB_REPEAT_TIMER 42
#define KVTB_REPEAT_MS 250

struct tKVTRACKBAR {
  DWORD style;
  DWORD initialStyle;
  INT savedButtons;  // 0 or -1
  DWORD flags;
  INT minimum;
  INT maximum;
  INT defaultValue;
  INT position;
  INT taperOffset;
  INT taperSpan;
  HWND hwnd;  // the control, or a windowless instance's host
  UINT id;
  HWND notify;  // null: the window's parent
  RECT rcControl;
  INT tickLength;
  RECT rcChannel;
  INT thickness;
  INT travel;
  INT marginX;
  INT marginY;
  RECT rcThumb;
  INT thumbLength;
  INT focusX;
  INT focusY;
  HBITMAP thumbBitmap;
  HBITMAP thumbMask;
  COLORREF colour;
  HIMAGELIST thumbLists[3];  // normal, pressed, disabled
  INT imageMetrics[4];  // vertical width, vertical thumb, horizontal thumb, horizontal height
  RECT rcArrows;
  INT grabX, grabY;
  INT lastX, lastY;
  INT valueAtPress;
  INT lastTracked;
  UINT_PTR timer;
  INT captured;
  LPARAM context;
  KVSCROLLPROC scrollProc;
};

extern "C" {
KVAPI BOOL TrackbarInitialize(HINSTANCE module, LPCWSTR className);
KVAPI BOOL TrackbarTerminate(HINSTANCE module, LPCWSTR className);
// Scrolls a trackbar window by the code in the low word of `wParam`; the new
// position.
KVAPI int Trackbar_DefScrollProc(UINT msg, WPARAM wParam, HWND trackbar, int line, int page);

KVAPI UINT TrackbarInst_GetSize();
KVAPI BOOL TrackbarInst_Init(tKVTRACKBAR* tb, DWORD style, const RECT* rect, HWND host, UINT id, KVSCROLLPROC proc,
                             LPARAM context);
KVAPI LRESULT TrackbarInst_Message(tKVTRACKBAR* tb, UINT msg, WPARAM wParam, LPARAM lParam);
KVAPI int TrackbarInst_DefScrollProc(tKVTRACKBAR* tb, int code, int value, int line, int page);
// 1 when the arrow buttons were painted.
KVAPI BOOL TrackbarInst_Draw(tKVTRACKBAR* tb, HDC dc);
KVAPI void TrackbarInst_DrawThumb(tKVTRACKBAR* tb, HDC dc);
KVAPI void TrackbarInst_Move(tKVTRACKBAR* tb, const RECT* rect);
KVAPI UINT TrackbarInst_SetId(tKVTRACKBAR* tb, UINT id);
KVAPI tKVTRACKBAR* TrackbarInst_SetOwnerHwnd(tKVTRACKBAR* tb, HWND host);
KVAPI void TrackbarInst_GetMinSize(tKVTRACKBAR* tb, SIZE* size);
KVAPI RECT TrackbarInst_GetThumbRect(tKVTRACKBAR* tb);
KVAPI BOOL TrackbarInst_SetThumbImageList(tKVTRACKBAR* tb, const HIMAGELIST* lists, const INT* metrics);
KVAPI HBITMAP TrackbarInst_SetThumbBitmap(tKVTRACKBAR* tb, HBITMAP bitmap, HBITMAP mask);
}
