// The fader: a linear slider for one value (mono) or two side by side
// (stereo), vertical or horizontal, with an optional decibel taper. A window
// class "KvKrn_Fader_Class" and a windowless form a host embeds (FaderInst_*)
// share one record.
#pragma once

#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "platform/window/winuser.h"
#include "tarnk/controls/valuecontrol.h"
#include "tarnk/kvapi.h"

#define KVFADER_CLASS u"KvKrn_Fader_Class"

// Style bits.
#define KVFS_VERTICAL 0x1
#define KVFS_NOTIFY 0x2     // WM_NOTIFY -104 reports; the fader applies steps itself
#define KVFS_NOFOCUS 0x8    // a click leaves the focus alone
#define KVFS_THUMBMASK 0x30
#define KVFS_SHORTTHUMB 0x10
#define KVFS_STEREO 0x40
#define KVFS_TAPER 0x80
#define KVFS_GROOVEMASK 0xF00
#define KVFS_WIDEGROOVE 0x100
#define KVFS_TICKMASK 0xF000
#define KVFS_COMMAND 0x4000  // WM_COMMAND codes 1-4

// State bits.
#define KVFST_DISABLED 0x1
#define KVFST_FOCUS 0x2
#define KVFST_WINDOWLESS 0x4
#define KVFST_VERTICAL 0x8
#define KVFST_STEREO 0x10
#define KVFST_NOTICKS 0x20
#define KVFST_TOOSMALL 0xC0
#define KVFST_CACHED 0x200
#define KVFST_TRUECOLOUR 0x400
#define KVFST_IMAGELOOK 0x800
#define KVFST_PIXELPERUNIT 0x1000
#define KVFST_FINEASKED 0x2000
#define KVFST_FINE 0x4000
#define KVFST_MOVINGCURSOR 0x8000
#define KVFST_RIGHTSWALLOW 0x10000
#define KVFST_REMAKECARET 0x20000
#define KVFST_COMMAND 0x40000
#define KVFST_PLAINGRABSALL 0x80000
#define KVFST_NOINNERBOTH 0x100000
#define KVFST_CONTROLLERAXIS 0x200000

// Fader messages beyond the shared value messages 0x60A-0x611.
#define KVFM_SETBKCOLOR 0x0627
#define KVFM_GETBKCOLOR 0x0628
#define KVFM_SETCONTEXT 0x0629
#define KVFM_GETCONTEXT 0x062A
#define KVFM_SETALL 0x062D        // lParam tKVFADERSETTINGS*
#define KVFM_SETCHANNELMASK 0x062E
#define KVFM_SETCHANNELPOS 0x062F  // wParam low redraw, high channel (1, 2) or 0 for an array
#define KVFM_GETCHANNELPOS 0x0630  // wParam high channel or 0 for an array in lParam
#define KVFM_SETPLAINGRABSALL 0x0631
#define KVFM_GETPLAINGRABSALL 0x0632
#define KVFM_SETNOINNERBOTH 0x0633
#define KVFM_GETNOINNERBOTH 0x0634
#define KVFM_SETTHUMBIMAGELIST 0x0635  // wParam HIMAGELIST[3]*, lParam i32[4]*

#define KVFN_SCROLL (-104)
#define KVFADER_REPEAT_TIMER 42

// (instance, id, context, code, positions, channel mask).
typedef int(CALLBACK* KVFADERSCROLLPROC)(void* instance, UINT id, UINT context, int code, INT* positions,
                                         UINT channelMask);

struct tKVFADERCHANNEL {
  RECT thumb;
  INT centreLine;
  RECT cached;  // where the thumb's image lies in the cache bitmap
};

struct tKVFADER {
  DWORD style;
  DWORD savedStyle;
  INT savedNoTicks;
  DWORD state;
  INT minimum;
  INT maximum;
  INT neutral;
  INT positions[2];
  UINT channelCount;
  INT taperOffset;
  INT taperSpan;
  HWND hwnd;
  UINT id;
  HWND notifyOwner;
  RECT rect;
  INT grooveInset;
  RECT fullRect;
  RECT trackRect;
  INT grooveCross;
  INT trackLength;
  INT marginX;
  INT marginY;
  INT thumbLength;
  INT focusInset[2];
  INT grabOffset[2];
  INT lastPoint[2];
  INT lineStep;
  INT pageStep;
  INT dragStart[2];
  INT gesture;  // -1 idle, 0-3 a held click, 5 a thumb drag
  UINT repeatTimer;
  tKVFADERCHANNEL channels[2];
  UINT channelMask;
  UINT activeChannel;
  COLORREF background;
  HBITMAP caretBitmap;
  HBITMAP cacheBitmap;
  HBITMAP thumbBitmap;  // not owned
  HBITMAP thumbMask;    // not owned
  HIMAGELIST thumbLists[3];  // normal, pressed, disabled; not owned
  INT thumbSizes[4];         // vertical image w, h; horizontal image w, h
  UINT scrollContext;
  KVFADERSCROLLPROC scrollProc;
};

struct tKVFADERSETTINGS {
  INT minimum;
  INT maximum;
  INT neutral;
  INT lineStep;
  INT pageStep;  // 0: a tenth of the range
  DWORD styleValue;
  DWORD styleMask;
  DWORD unused;
  INT* positions;  // one per channel, required
};

struct tKVFADERNOTIFY {
  NMHDR hdr;
  UINT context;
  UINT channelCount;
  UINT channelMask;
  UINT code;
  INT* positions;
};

extern "C" {
KVAPI BOOL FaderInitialize(HINSTANCE instance, LPCWSTR className);
KVAPI BOOL FaderTerminate(HINSTANCE instance, LPCWSTR className);

KVAPI UINT FaderInst_GetSize();
KVAPI BOOL FaderInst_Init(tKVFADER* f, DWORD style, const RECT* rect, HWND owner, UINT id, KVFADERSCROLLPROC proc,
                          UINT context);
KVAPI void FaderInst_Deinit(tKVFADER* f);
KVAPI void FaderInst_Move(tKVFADER* f, const RECT* rect);
KVAPI void FaderInst_SetId(tKVFADER* f, UINT id);
KVAPI void FaderInst_SetScrollProc(tKVFADER* f, KVFADERSCROLLPROC proc, UINT context);
KVAPI void FaderInst_SetOwnerHwnd(tKVFADER* f, HWND owner);
KVAPI HBITMAP FaderInst_SetThumbBitmap(tKVFADER* f, HBITMAP bitmap, HBITMAP mask);
KVAPI BOOL FaderInst_SetThumbImageList(tKVFADER* f, HIMAGELIST* lists, const INT* sizes);
KVAPI INT FaderInst_IsStereo(const tKVFADER* f);
KVAPI void FaderInst_GetMinSize(tKVFADER* f, SIZE* out);
KVAPI LRESULT FaderInst_Message(tKVFADER* f, UINT msg, WPARAM wParam, LPARAM lParam);
KVAPI void FaderInst_Draw(tKVFADER* f, HDC dc);
KVAPI void FaderInst_DrawThumb(tKVFADER* f, HDC dc);
KVAPI int FaderInst_DefScrollProc(tKVFADER* f, int code, UINT ignored, int lineStep, int pageStep);
// For a parent's scroll handler: steps the first channel of the fader window.
KVAPI int Fader_DefScrollProc(UINT ignored, int code, HWND fader, int lineStep, int pageStep);
}
