// The envelope control, window class "KvKrn_Envelope_Class": a polyline of
// integer points with straight segments in a rectangle of units, first and
// last points held at the x limits, locked points, per-point limits and a
// marker that cuts the envelope off. Changes are posted to a notify window.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "tarnk/kvapi.h"

#define KVENVELOPE_CLASS u"KvKrn_Envelope_Class"

// Messages (wParam, lParam as noted).
#define KVEM_RESET 0x600          // redraw
#define KVEM_SETCAPACITY 0x601    // redraw, capacity 2..4095
#define KVEM_GETCAPACITY 0x602
#define KVEM_GETPOINTS 0x603      // count, POINT[]
#define KVEM_SETPOINTS 0x604      // count, POINT[]
#define KVEM_GETYMIN 0x606
#define KVEM_SETYMIN 0x607
#define KVEM_GETYMAX 0x608
#define KVEM_SETYMAX 0x609
#define KVEM_GETXMIN 0x60A
#define KVEM_SETXMIN 0x60B
#define KVEM_GETXMAX 0x60C
#define KVEM_SETXMAX 0x60D
#define KVEM_SETBITMAP 0x60E      // bitmap (owned)
#define KVEM_SETMINCOUNT 0x60F    // redraw, count
#define KVEM_GETMINCOUNT 0x610
#define KVEM_LOCK 0x611           // lock, index
#define KVEM_NOTIFY 0x612         // end only, window; also the notification posted
#define KVEM_LIMITYMIN 0x613      // index, value
#define KVEM_LIMITYMAX 0x614
#define KVEM_LIMITXMIN 0x615
#define KVEM_LIMITXMAX 0x616
#define KVEM_UNLIMIT 0x617        // index
#define KVEM_POSITION 0x618       // window; also the readout posted
#define KVEM_DIAGONAL 0x619
#define KVEM_GRIDCOLOR 0x61A
#define KVEM_BACKCOLOR 0x61B
#define KVEM_VDIVISIONS 0x61C
#define KVEM_HDIVISIONS 0x61D
#define KVEM_XNEEDSCTRL 0x61E
#define KVEM_READONLY 0x61F
#define KVEM_NORMALISE 0x620
#define KVEM_MARKERON 0x621
#define KVEM_SETMARKER 0x622
#define KVEM_MARKERWINDOW 0x623   // window; also the marker posted
#define KVEM_GETMARKER 0x624      // i32*

#define KVENV_MAX_CAPACITY 4095

struct tKVENVLIMIT {
  DWORD index;
  DWORD xOn;
  DWORD yOn;
  LONG yMin, yMax;
  LONG xMin, xMax;
};

struct tKVENVELOPE {
  HWND window;
  HFONT font;
  COLORREF gridColour;
  DWORD diagonal;
  LONG vDivisions, hDivisions;
  DWORD markerOn;
  DWORD markerDrag;
  LONG marker;
  LONG dragPoint;
  POINT* saved;
  DWORD savedCount;
  HBITMAP background;
  LONG selFirst, selLast;
  POINT anchor;
  POINT bandCorner;
  DWORD band;
  DWORD selectionDrag;
  DWORD growsLeft;
  DWORD segmentSelected;
  DWORD xNeedsCtrl;
  DWORD readOnly;
  DWORD notifyAtEndOnly;
  DWORD enabled;
  HWND notifyWindow;
  HWND positionWindow;
  HWND markerWindow;
  RECT plot;
  LONG yMin, yMax;
  LONG xMin, xMax;
  DWORD minCount;
  DWORD capacity;
  DWORD count;
  DWORD lockedCount, lockedCapacity;
  DWORD limitCount, limitCapacity;
  POINT* points;
  DWORD* locked;
  tKVENVLIMIT* limits;
};

extern "C" {
KVAPI BOOL EnvelopeInitialize(HINSTANCE module, LPCWSTR className);
KVAPI BOOL EnvelopeTerminate(HINSTANCE module, LPCWSTR className);
}

// The point list (envelope_model.cpp); the window code and tests use them.
void Env_Reset(tKVENVELOPE* e);
BOOL Env_SetCapacity(tKVENVELOPE* e, DWORD capacity);
DWORD Env_SetPoints(tKVENVELOPE* e, DWORD count, const POINT* points);
// Index of the new point, -1 when refused (the caller beeps).
LONG Env_AddAtPixel(tKVENVELOPE* e, POINT pixel);
BOOL Env_DeletePoint(tKVENVELOPE* e, LONG index);
BOOL Env_DeleteSelection(tKVENVELOPE* e);
// TRUE when anything moved.
BOOL Env_MoveSelection(tKVENVELOPE* e, LONG dx, LONG dy, BOOL ctrl);
void Env_Normalise(tKVENVELOPE* e);
void Env_CutAtMarker(tKVENVELOPE* e);
BOOL Env_IsLocked(const tKVENVELOPE* e, LONG index);
BOOL Env_Lock(tKVENVELOPE* e, LONG index, BOOL lock);
// axis 0 y minimum, 1 y maximum, 2 x minimum, 3 x maximum.
BOOL Env_SetLimit(tKVENVELOPE* e, LONG index, int which, LONG value);
BOOL Env_RemoveLimit(tKVENVELOPE* e, LONG index);
const tKVENVLIMIT* Env_LimitOf(const tKVENVELOPE* e, LONG index);
// Units and pixels of the plot.
POINT Env_ToPixel(const tKVENVELOPE* e, POINT unit);
POINT Env_ToUnit(const tKVENVELOPE* e, POINT pixel);
void Env_Free(tKVENVELOPE* e);
