// The level meter: one to six channel bars on a decibel scale with optional
// peak/valley holds and clip boxes. A window class "KvKrn_Meter_Class" and a
// windowless form a host embeds (MeterInst_*) share one record.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "platform/window/commctrl.h"
#include "platform/window/winuser.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"

#define KVMETER_CLASS u"KvKrn_Meter_Class"

// Style bits.
#define KVMS_VERTICAL 0x0001
// Swaps the two pictures: the lit one is shown on the 0 dB side of the level edge instead of the
// floor side.
#define KVMS_INVERTED 0x0002
#define KVMS_MENU 0x0004
// Has an effect only together with KVMS_CLIPBOX; the box is then sized to fit a dB text.
#define KVMS_CLIPTEXT 0x0008
#define KVMS_CLIPBOX 0x0010
// Gives each channel a framed bar of its own; the cached bar image is then one channel thick
// instead of the whole meter.
#define KVMS_SEPARATE 0x0020
#define KVMS_INSIDETICKS 0x0040
#define KVMS_LABELLED 0x0080
#define KVMS_HOLDVALLEYS 0x0100
#define KVMS_HOLDPEAKS 0x0200
#define KVMS_SCALE 0x0400
#define KVMS_AUTOORIENT 0x0800
#define KVMS_HOSTBACKGROUND 0x1000
#define KVMS_KEEPCLIPBOX 0x2000
#define KVMS_SHAREDCLIP 0x4000

// State bits.
#define KVMST_VERTICAL 0x001
#define KVMST_SHORTEN 0x002
#define KVMST_FLOAT 0x004
#define KVMST_WINDOWLESS 0x008
#define KVMST_TRUECOLOUR 0x010
#define KVMST_HOSTBACKGROUND 0x040
#define KVMST_KEEPCLIPBOX 0x080
// Copied from the style while the images are built, so a changed style bit takes effect after
// Mt_DeleteImages.
#define KVMST_SHAREDCLIP 0x100
#define KVMST_BOTHEDGES 0x200
// Channels are painted as empty sunken wells filled with the background, without bars or hold
// marks.
#define KVMST_BLANK 0x400
#define KVMST_CLIPWORD 0x800

#define KVMM_GETLEVELS 0x060A
#define KVMM_GETRANGE 0x060B
#define KVMM_SETLEVELS 0x060C
#define KVMM_SETRANGE 0x060D
#define KVMM_GETDISPLAYRANGE 0x060E
#define KVMM_SETDISPLAYRANGE 0x060F
#define KVMM_GETSTYLE 0x0610
#define KVMM_SETSTYLEBITS 0x0611
#define KVMM_GETCHANNELS 0x0612
#define KVMM_SETCHANNELS 0x0613
#define KVMM_GETFORMAT 0x0614
#define KVMM_SETFORMAT 0x0615
#define KVMM_GETCLIPS 0x0616
#define KVMM_SETCLIPS 0x0617
#define KVMM_RESETCLIPS 0x0618
#define KVMM_RESETHOLDS 0x0619
#define KVMM_GETTHICKNESS 0x061A
#define KVMM_SETCOLOURTABLE 0x061B
#define KVMM_GETCHANNELRECT 0x061C
#define KVMM_SETBLANK 0x061D
#define KVMM_SETOVERRANGETEXT 0x061E

#define KVMN_RANGE 1646
#define KVMN_MENUHELP (-103)
#define KVMETER_HOLD_MS 700
#define KVMETER_MAXCHANNELS 6

struct tKVMETERCOLOUR {
  // The painter reads the rows from the 0 dB end, so thresholds must fall from row to row. A
  // threshold of 0.5 lies about 6 dB down, as 20 * log10(0.5) is -6.02; one of 0 reaches to the
  // floor.
  float threshold;  // 1.0 = 0 dB
  COLORREF lit;
  COLORREF unlit;
};

struct tKVMETERCHANNEL {
  INT level;  // integer, or the bit pattern of a float
  INT heldPeak;
  INT heldValley;
  INT clipValue;
  DWORD peakTime;
  DWORD valleyTime;
  // Positions count pixels up from the floor end, so the painter subtracts them from scaleLength
  // to get the distance from 0 dB.
  INT levelPosition;
  INT peakPosition;
  INT valleyPosition;
};

// The bar sizes, clip sizes and images form a cache that Mt_Paint rebuilds when barImage is null.
// Code that changes something drawn into them must call Mt_DeleteImages.
struct tKVMETER {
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
  INT digitWidth, digitHeight;
  INT unlitX, unlitY;
  HBITMAP barImage, labelImage, clipImage;
  COLORREF face;
  const BITMAPINFO* skinDib;
  INT scaleLength;
  INT fullScale;
  // An amplitude ratio like fullScale, where 0 stands for the full scale; 1024 shows about 60 dB.
  INT displayRange;
  INT topLevel;
  double floor;
  double logFloor;
  WCHAR valueFormat[16];
  UINT channelCount;
  UINT maxChannels;
  // The table is used in place, not copied, and must outlive its use; null or fewer than two rows
  // selects the built-in colours.
  const tKVMETERCOLOUR* lowColours;
  UINT lowColourCount;
  const tKVMETERCOLOUR* highColours;
  UINT highColourCount;
  INT labelOffset, firstOffset, channelPitch;
  tKVMETERCHANNEL channels[KVMETER_MAXCHANNELS];
};

// WM_NOTIFY code -103: the help text of the highlighted menu item (empty
// for pop-ups, disabled items and a closing menu).
struct tKVMETERMENUHELP {
  NMHDR hdr;
  HMENU menu;
  UINT item;
  UINT flags;
  // Points to a buffer on the sender's stack, so a receiver that wants the text after the
  // notification has to copy it.
  LPCWSTR text;
};

// (record, dc, area, 1, context): paints the host's background.
typedef void(CALLBACK* KVMETERBKPROC)(tKVMETER* meter, HDC dc, const RECT* area, int one, void* context);

extern "C" {
KVAPI BOOL MeterInitialize(HINSTANCE instance, HKVLANG lang, LPCWSTR className);
KVAPI BOOL MeterTerminate(HINSTANCE instance, LPCWSTR className);
KVAPI UINT MeterInst_GetSize();
KVAPI BOOL MeterInst_Init(tKVMETER* m, DWORD style, const RECT* rect, HWND host, UINT id);
KVAPI void MeterInst_Deinit(tKVMETER* m);
KVAPI void MeterInst_SetOwnerHwnd(tKVMETER* m, HWND owner);
KVAPI void MeterInst_SetSkinDib(tKVMETER* m, const BITMAPINFO* dib, const POINT* point);
KVAPI void MeterInst_Draw(tKVMETER* m, HDC dc, KVMETERBKPROC proc, void* context);
KVAPI LRESULT MeterInst_Message(tKVMETER* m, UINT msg, WPARAM wParam, LPARAM lParam);
KVAPI void MeterInst_Move(tKVMETER* m, const RECT* rect);
}
