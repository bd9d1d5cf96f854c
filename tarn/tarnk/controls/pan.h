// The pan control: one source on a square (or circular) field among up to
// eight loudspeakers, turned into one level per present loudspeaker. A
// window class "KvKrn_Pan_Class" and a windowless form (PanInst_*) share one
// record.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "platform/window/commctrl.h"
#include "platform/window/winuser.h"
#include "tarnk/kvapi.h"

#define KVPAN_CLASS u"KvKrn_Pan_Class"

#define KVPS_ALTTABLES 0x1
#define KVPS_SPEAKERFOCUS 0x2
#define KVPS_NOFOCUS 0x4
#define KVPS_NOTIP 0x8
#define KVPS_BORDER 0x10
#define KVPS_MODESMUTE 0x20
#define KVPS_CUSTOMDRAW 0x40
#define KVPS_CIRCLE 0x80
#define KVPS_ALTIMAGES 0x400

#define KVPST_DISABLED 0x1
#define KVPST_FOCUS 0x2
#define KVPST_WINDOWLESS 0x4
#define KVPST_TRUECOLOUR 0x8
#define KVPST_BORDER 0x10
#define KVPST_CUSTOM 0x20
#define KVPST_CUSTOMLINES 0x40
#define KVPST_CUSTOMKEEP 0x80
#define KVPST_FINE 0x200
#define KVPST_FINEACTIVE 0x400
#define KVPST_PUTTINGBACK 0x800
#define KVPST_RIGHTDOWN 0x1000
#define KVPST_INACTIVE 0x4000

#define KVPN_KEYDOWN (-102)
#define KVPN_SCROLL (-104)
#define KVPN_CUSTOMDRAW (-106)
#define KVPN_AXISLOCK (-107)
#define KVPAN_SPEAKERS 8
#define KVPAN_MODES 13

// (record, id, context, reason, levels, slot mask, extra).
typedef int(CALLBACK* KVPANSCROLLPROC)(void* pan, UINT id, UINT context, int reason, UINT* levels, UINT slotMask,
                                       UINT extra);

struct tKVPANSPEAKER {
  INT iconWidth, iconHeight;
  RECT rect;
  INT normalImage, mutedImage;
};

struct tKVPAN {
  DWORD style;
  DWORD state;
  UINT channelCount;
  UINT levels[KVPAN_SPEAKERS];
  INT cornerFar, cornerNear;
  INT edgeFar, edgeNear;
  HWND hwnd;
  UINT id;
  HWND notifyOwner;
  RECT field;
  RECT rect;
  POINT grabOffset;
  POINT lastPoint;
  double startX, startY;
  INT startMode;
  DWORD lastEventTime;
  INT dragTarget;  // -1 none, 5 the puck, -3 a loudspeaker
  UINT pressedSpeaker;
  UINT speakerMask;
  UINT mutedMask;
  const BYTE* keepTable;
  const BYTE* forceTable;
  RECT inner[3];
  RECT travel;
  RECT innerEdge;
  HBITMAP background;
  HIMAGELIST imageLists[3];
  const BITMAPINFO* customInfo;
  const void* customBits;
  INT customBands[2];
  INT puckWidth, puckHeight;
  RECT puckRect;
  INT puckHitWidth, puckHitHeight;
  RECT puckHitRect;
  double x, y;
  INT mode;
  INT puckImage;
  HWND tooltip;
  TOOLINFOW toolInfo;
  UINT axisLock;
  INT focusedSpeaker;
  UINT modeMask;
  tKVPANSPEAKER speakers[KVPAN_SPEAKERS];
  HBITMAP caretBitmap;
  UINT context;
  KVPANSCROLLPROC scrollProc;
};

struct tKVPANSTATE {
  double x, y;
  INT mode;
  UINT mutedMask, speakerMask, modeMask, axisLock;
};

struct tKVPANPOSITION {
  double x, y;
  INT mode;
  UINT sounding;
};

struct tKVPANNOTIFY {
  NMHDR hdr;
  UINT context;
  UINT channelCount;
  UINT slotMask;
  UINT reason;
  UINT* levels;
  UINT extra;
};

// Message 0x60C: images of the caller's own. The lists are used, never
// destroyed; a null record or normal list goes back to the pan's own.
struct tKVPANIMAGES {
  const BITMAPINFO* backgroundInfo;  // with backgroundBits, or neither
  const void* backgroundBits;
  HIMAGELIST normal;
  HIMAGELIST pressed;
  HIMAGELIST disabled;
  INT edgeBand;
  INT cornerBand;
  INT puckWidth;
  INT puckHeight;
  UINT keepBackground;  // keep a background bitmap
  UINT drawLines;       // frame and cross lines over the picture
};

// -106: the owner draws on the field after the background.
struct tKVPANCUSTOMDRAW {
  NMHDR hdr;
  UINT context;
  HDC dc;
  RECT field;
  RECT travel;
};

extern "C" {
KVAPI BOOL PanInitialize(HINSTANCE instance, LPCWSTR className);
KVAPI BOOL PanTerminate(HINSTANCE instance, LPCWSTR className);
KVAPI UINT PanInst_GetSize();
KVAPI void PanInst_GetMinSize(tKVPAN* p, SIZE* out);
KVAPI BOOL PanInst_Init(tKVPAN* p, DWORD style, const RECT* rect, HWND owner, UINT id, KVPANSCROLLPROC proc,
                        UINT context);
KVAPI void PanInst_Deinit(tKVPAN* p);
KVAPI void PanInst_SetId(tKVPAN* p, UINT id);
KVAPI void PanInst_SetOwnerHwnd(tKVPAN* p, HWND owner);
KVAPI void PanInst_Move(tKVPAN* p, const RECT* rect);
KVAPI void PanInst_Draw(tKVPAN* p, HDC dc);
KVAPI LRESULT PanInst_Message(tKVPAN* p, UINT msg, WPARAM wParam, LPARAM lParam);
}
