// The knob: a rotary control for one floating-point value, drawn as a
// pointer line with an arc or as one frame of an image list. A window class
// "KvKrn_Knob_Class" and a windowless form a host embeds (Knob_*) share one
// record: knob_record.cpp holds the record, setters and window class,
// knob_input.cpp the mouse, wheel, keys and focus, knob_paint.cpp the
// drawing.
#pragma once

#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "platform/window/commctrl.h"
#include "platform/window/winuser.h"
#include "tarnk/kvapi.h"

#define KVKNOB_CLASS u"KvKrn_Knob_Class"

// Style bits.
#define KVKS_NOFOCUS 0x8
#define KVKS_TIP 0x10
#define KVKS_OWNERREDRAW 0x4000
#define KVKS_NOTIFY 0x8000

// State bits.
#define KVKST_DISABLED 0x1
#define KVKST_FOCUS 0x2
#define KVKST_WINDOWLESS 0x4
#define KVKST_TIP 0x20
#define KVKST_FINE 0x80
#define KVKST_PUTTINGBACK 0x100
#define KVKST_NOTIFY 0x200
#define KVKST_OWNERREDRAW 0x400
#define KVKST_TIPTOOL 0x800  // the tip's tool is on the tooltip

// Reasons (the callback's code and WM_NOTIFY -109's).
enum {
  KVKN_MINIMUM = 1,
  KVKN_MAXIMUM = 2,
  KVKN_SMALLUP = 3,
  KVKN_SMALLDOWN = 4,
  KVKN_BIGDOWN = 5,
  KVKN_BIGUP = 6,
  KVKN_SET = 7,
  KVKN_DRAG = 8,
  KVKN_END = 9,
  KVKN_BEGIN = 10,
};

#define KVKN_VALUE (-109)
#define KVKN_KEYDOWN (-102)
#define KVKNOB_DRAGGING 8
#define KVKNOB_IDLE (-1)
#define KVKNOB_TIPTOOL 100
#define KVKNOB_TIPCHARS 80

struct tKVKNOB;
typedef void(CALLBACK* KVKNOBNOTIFYPROC)(tKVKNOB* knob, UINT id, UINT param, int reason, float value);
typedef LPCWSTR(CALLBACK* KVKNOBTIPPROC)(UINT id, float value);

struct tKVKNOB {
  DWORD style;
  DWORD state;
  float startAngle;
  float neutral;
  float visibleRange;
  float minimum;
  float maximum;
  float value;
  float smallStep;
  float bigStep;
  HIMAGELIST images;  // not owned
  HWND hwnd;
  UINT id;
  HWND notifyOwner;
  RECT rect;
  POINT anchor;
  float dragStartValue;
  float lastInput;
  UINT param;
  INT tracking;
  KVKNOBNOTIFYPROC notify;
  KVKNOBTIPPROC tipText;
  HWND tooltip;
  WCHAR tip[KVKNOB_TIPCHARS];
};

struct tKVKNOBNOTIFY {
  NMHDR hdr;
  UINT param;
  UINT reason;
  float value;
};

struct tKVKNOBKEYNOTIFY {
  NMHDR hdr;
  UINT key;
  INT repeat;
  UINT flags;
};

extern "C" {
KVAPI BOOL KnobInitialize(HINSTANCE instance, LPCWSTR className);
KVAPI BOOL KnobTerminate(HINSTANCE instance, LPCWSTR className);
KVAPI UINT Knob_GetSizeInBytes();
KVAPI BOOL Knob_Init(tKVKNOB* k, DWORD style, const RECT* rect, HWND owner, UINT id, UINT param,
                     KVKNOBNOTIFYPROC notify);
KVAPI void Knob_SetId(tKVKNOB* k, UINT id);
KVAPI void Knob_Move(tKVKNOB* k, const RECT* rect);
KVAPI void Knob_Paint(tKVKNOB* k, HDC dc, BOOL doubleBuffer);
KVAPI LRESULT Knob_HandleMessage(tKVKNOB* k, UINT msg, WPARAM wParam, LPARAM lParam);
KVAPI void Knob_SetStartAngle(tKVKNOB* k, float v, BOOL redraw);
KVAPI void Knob_SetVisRange(tKVKNOB* k, float v, BOOL redraw);
KVAPI void Knob_SetLogMin(tKVKNOB* k, float v, BOOL redraw);
KVAPI void Knob_SetLogMax(tKVKNOB* k, float v, BOOL redraw);
KVAPI void Knob_SetLogPos(tKVKNOB* k, float v, BOOL redraw);
KVAPI void Knob_SetNeutralLogPos(tKVKNOB* k, float v);
KVAPI void Knob_SetSmallStepLog(tKVKNOB* k, float v);
KVAPI void Knob_SetBigStepLog(tKVKNOB* k, float v);
KVAPI void Knob_SetImageList(tKVKNOB* k, HIMAGELIST images, BOOL redraw);
KVAPI void Knob_SetTipCallback(tKVKNOB* k, KVKNOBTIPPROC proc);
KVAPI float Knob_GetStartAngle(const tKVKNOB* k);
KVAPI float Knob_GetNeutralLogPos(const tKVKNOB* k);
KVAPI float Knob_GetVisRange(const tKVKNOB* k);
KVAPI float Knob_GetLogMin(const tKVKNOB* k);
KVAPI float Knob_GetLogMax(const tKVKNOB* k);
KVAPI float Knob_GetLogPos(const tKVKNOB* k);
KVAPI float Knob_GetSmallStepLog(const tKVKNOB* k);
KVAPI float Knob_GetBigStepLog(const tKVKNOB* k);
// Kept for callers of the full set; they change nothing.
KVAPI void Knob_BigStep(tKVKNOB* k, DWORD unused);
KVAPI void Knob_SmallStep(tKVKNOB* k, DWORD unused);
}
