// The extended level meter: one to six channels of float levels on a scale
// the host defines with a taper table (linear or eased segments), a colour
// table of solid or graded bands, a label list with priorities, and a
// displayed level that is held and then falls. A window class
// "KvKrn_MeterEx_Class" and a windowless form (MeterExInst_*) share one
// record.
//
// meterex_record.cpp: creation, positions, the displayed level, holds,
//   layout and the messages of both forms.
// meterex_paint.cpp: the cached bar image, scale and the paint.
// meterex_window.cpp: the window class and the exported entry points.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "platform/window/winuser.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"

#define KVMETEREX_CLASS u"KvKrn_MeterEx_Class"

// Style bits.
#define KVMXS_VERTICAL 0x0001
#define KVMXS_CLIPBOX 0x0002
#define KVMXS_KEEPCLIPBOX 0x0004
#define KVMXS_OVERRANGE 0x0008
#define KVMXS_CLIPWORD 0x0010
#define KVMXS_SHAREDCLIP 0x0020
#define KVMXS_SCALE 0x0040
#define KVMXS_SEPARATE 0x0080
#define KVMXS_LABELLED 0x0100
#define KVMXS_HOLDVALLEYS 0x0200
#define KVMXS_HOLDPEAKS 0x0400
#define KVMXS_AUTOORIENT 0x0800

// State bits.
#define KVMXST_VERTICAL 0x01
#define KVMXST_SHORTEN 0x02
#define KVMXST_WINDOWLESS 0x04
#define KVMXST_HOSTBACKGROUND 0x08
#define KVMXST_SHAREDCLIP 0x10
#define KVMXST_BOTHEDGES 0x20
#define KVMXST_BLANK 0x40

#define KVMXM_GETLEVELS 0x060A
#define KVMXM_SETLEVELS 0x060B
#define KVMXM_SETTAPER 0x060C
#define KVMXM_SETCOLOURS 0x060D
#define KVMXM_SETLABELS 0x060E
#define KVMXM_GETSTYLE 0x060F
#define KVMXM_SETSTYLEBITS 0x0610
#define KVMXM_GETCHANNELS 0x0611
#define KVMXM_SETCHANNELS 0x0612
#define KVMXM_GETFORMAT 0x0613
#define KVMXM_SETFORMAT 0x0614
#define KVMXM_GETTHICKNESS 0x0617
#define KVMXM_GETCHANNELRECT 0x0618
#define KVMXM_SETBLANK 0x0619
#define KVMXM_RESET 0x061A
#define KVMXM_SETLEVELHOLD 0x061B
#define KVMXM_SETFALLRATE 0x061C

// Bits of KVMXM_RESET.
#define KVMXR_LEVELS 0x1
#define KVMXR_CLIPS 0x2
#define KVMXR_PEAKS 0x4
#define KVMXR_VALLEYS 0x8

#define KVMETEREX_MAXCHANNELS 6
#define KVMETEREX_HOLD_MS 700

// Values descend; fractions rise from 0 at the full end towards 1 at the
// floor end.
struct tKVMETEREXTAPER {
  float value;
  UINT eased;  // nonzero: (1 - x)^3 easing inside the segment
  float fraction;
};

struct tKVMETEREXCOLOUR {
  float value;
  UINT graded;  // nonzero: a gradient towards the next entry's colours
  COLORREF lit;
  COLORREF unlit;
};

struct tKVMETEREXLABEL {
  float value;
  INT priority;  // lower numbers survive a crowded scale longer
};

struct tKVMETEREXCHANNEL {
  float level;  // the displayed level
  float heldPeak;
  float heldValley;
  float clipValue;
  float fallLevel;
  DWORD peakTime;
  DWORD valleyTime;
  DWORD fallTime;
  INT levelPosition;
  INT peakPosition;
  INT valleyPosition;
};

struct tKVMETEREX {
  DWORD style;
  DWORD state;
  HWND hwnd;
  UINT id;
  HWND owner;
  HFONT font;
  RECT rect;
  INT width, height;
  INT barWidth, barHeight;
  INT labelCellWidth, labelCellHeight;
  INT clipWidth, clipHeight;
  INT labelTextWidth, labelTextHeight;
  INT digitWidth, digitHeight;
  INT unlitX, unlitY;
  HBITMAP barImage, labelImage, clipImage;
  COLORREF face;
  INT scaleLength;
  float bottomValue;
  float topValue;
  WCHAR valueFormat[16];
  WCHAR labelFormat[16];
  UINT channelCount;
  UINT maxChannels;
  const tKVMETEREXTAPER* taper;
  UINT taperCount;
  const tKVMETEREXCOLOUR* colours;
  UINT colourCount;
  const tKVMETEREXLABEL* labels;
  UINT labelCount;
  INT labelOffset, firstOffset, channelPitch;
  DWORD levelHold;
  float fallRate;
  tKVMETEREXCHANNEL channels[KVMETEREX_MAXCHANNELS];
};

// (record, dc, area, 1, context): paints the host's background.
typedef void(CALLBACK* KVMETEREXBKPROC)(tKVMETEREX* meter, HDC dc, const RECT* area, int one, void* context);

extern "C" {
KVAPI BOOL MeterExInitialize(HINSTANCE instance, HKVLANG lang, LPCWSTR className);
KVAPI BOOL MeterExTerminate(HINSTANCE instance, LPCWSTR className);
KVAPI UINT MeterExInst_GetSize();
KVAPI BOOL MeterExInst_Init(tKVMETEREX* m, DWORD style, const RECT* rect, HWND host, UINT id);
KVAPI void MeterExInst_Deinit(tKVMETEREX* m);
KVAPI void MeterExInst_SetOwnerHwnd(tKVMETEREX* m, HWND owner);
KVAPI void MeterExInst_Draw(tKVMETEREX* m, HDC dc, KVMETEREXBKPROC proc, void* context);
KVAPI LRESULT MeterExInst_Message(tKVMETEREX* m, UINT msg, WPARAM wParam, LPARAM lParam);
KVAPI void MeterExInst_Move(tKVMETEREX* m, const RECT* rect);
}
