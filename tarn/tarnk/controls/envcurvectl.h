// The envelope curve control, window class "KvKrn_EnvelopeCurve_Class":
// a grid, the curve drawn with Bézier segments and square handles, and
// editing of its points by mouse and keyboard. Hosts exchange points with
// messages 0x603/0x604 and read nothing else back.
#pragma once

#include "platform/types.h"
#include "tarnk/controls/envcurve.h"
#include "tarnk/kvapi.h"

#define KVENVCURVE_CLASS u"KvKrn_EnvelopeCurve_Class"

// Styles (grid).
#define KVECS_GRIDMASK 0x7000
#define KVECS_NOGRID 0x1000
#define KVECS_CENTERONLY 0x2000

// Messages.
#define KVECM_RESET 0x600          // wParam redraw
#define KVECM_SETMAXPOINTS 0x601   // wParam redraw, lParam maximum
#define KVECM_GETPOINTS 0x603      // wParam capacity, lParam tKVENVCURVEPT[]
#define KVECM_SETPOINTS 0x604      // wParam count, lParam tKVENVCURVEPT[] (unchecked)
#define KVECM_SETRANGE 0x60A       // lParam tKVENVCURVERANGE*
#define KVECM_GETRANGE 0x60B       // lParam tKVENVCURVERANGE* (length only)
#define KVECM_SETOWNER 0x614       // lParam window
#define KVECM_TIPTEXT 0x615        // to the owner: lParam tKVENVCURVETIPREQ*
#define KVECM_VALUETOTEXT 0x616    // to the owner: lParam tKVENVCURVEVALUETEXT* (value in, text out)
#define KVECM_TEXTTOVALUE 0x617    // to the owner: lParam tKVENVCURVEVALUETEXT* (text in, value out)
#define KVECM_SETBITMAP 0x619      // lParam bitmap (owned)
#define KVECM_SETCOLOR 0x61A       // lParam COLORREF
#define KVECM_SETVDIVISIONS 0x61B  // lParam count
#define KVECM_SETHDIVISIONS 0x61C  // lParam count

struct tKVENVCURVERANGE {
  float minimum;
  float maximum;
  float defaultValue;
  LONGLONG length;
};

struct tKVENVCURVETIPREQ {
  LPWSTR text;
  DWORD capacity;
  const tKVENVCURVEPT* point;
};

struct tKVENVCURVEVALUETEXT {
  double value;
  WCHAR text[80];
};

// The popup menus' commands (the control's own ids, not the program's).
#define KVECC_SETMAX 1637
#define KVECC_SETDEFAULT 1638
#define KVECC_SETMIN 1639
#define KVECC_SETTO 1640
#define KVECC_ADDPOINT 1641
#define KVECC_DELETE 1642
#define KVECC_LINEAR 1643  // the fade kinds run from here to KVECC_HOLD
#define KVECC_FAST 1644
#define KVECC_SLOW 1645
#define KVECC_SMOOTH 1646
#define KVECC_SHARP 1647
#define KVECC_HOLD 1648
#define KVECC_FLIP 1649
#define KVECC_SELECTALL 1650
#define KVECC_RESETALL 1651
#define KVECC_PROPERTIES 1652

// Drag modes.
#define KVECD_SELECTION 0x1
#define KVECD_POINT 0x2
#define KVECD_SEGMENT 0x4
#define KVECD_BAND 0x8
#define KVECD_GROWLEFT 0x20

struct tKVENVCURVEDRAG {
  HWND window;
  HWND owner;
  LONG dragPoint;
  POINT grabOffset;
  POINT anchor;
  POINT bandCorner;
  DWORD mode;
  HWND tooltip;
  DWORD tipActive;
};

struct tKVENVCURVEVIEW {
  LONGLONG length;
  tKVLIST* curves;  // tKVENVCURVE*
  RECT area;
  LONGLONG start;
  LONGLONG span;
  LONG highlighted;
  LONG current;
  LONG selFirst;
  DWORD selCount;
  tKVENVCURVEDRAG* drag;
};

struct tKVENVCURVECTL {
  HWND window;
  HFONT font;
  COLORREF gridColour;
  LONG vDivisions;
  LONG hDivisions;
  HBITMAP background;
  DWORD enabled;
  RECT client;
  tKVENVCURVEVIEW view;
};

extern "C" {
KVAPI BOOL EnvelopeCurveInitialize(HINSTANCE module, LPCWSTR className);
KVAPI BOOL EnvelopeCurveTerminate(HINSTANCE module, LPCWSTR className);
}

// Internals shared by the control's files.
tKVENVCURVECTL* EnvCtl_Record(HWND hwnd);
tKVENVCURVE* EnvCtl_Curve(tKVENVCURVEVIEW* view, LONG index);
bool EnvCtl_IsSelected(const tKVENVCURVEVIEW* view, const tKVENVCURVE* curve, LONG curveIndex, LONG point);
// Pixels and points (the view's area, start and span).
void EnvCtl_PixelToPoint(const tKVENVCURVEVIEW* view, const tKVENVCURVE* c, int x, int y, LONGLONG* pos,
                         double* value);
POINT EnvCtl_PointToPixel(const tKVENVCURVEVIEW* view, const tKVENVCURVE* c, LONG index);
// The pixel column of a position (unclipped).
LONG EnvCtl_PositionToX(const tKVENVCURVEVIEW* view, LONGLONG pos);
LONG EnvCtl_HitPoint(const tKVENVCURVEVIEW* view, const tKVENVCURVE* c, POINT mouse, POINT* grab);
LONG EnvCtl_HitLine(const tKVENVCURVEVIEW* view, const tKVENVCURVE* c, POINT mouse, POINT* grab);
// Editing; indexes are of the view's current curve.
LONG EnvCtl_Insert(tKVENVCURVEVIEW* view, tKVENVCURVE* c, LONGLONG pos, double value, bool overwrite);
LONG EnvCtl_AddOnCurve(tKVENVCURVEVIEW* view, tKVENVCURVE* c, POINT pixel);
void EnvCtl_DeletePoint(tKVENVCURVEVIEW* view, tKVENVCURVE* c, LONG index);
void EnvCtl_DeleteSelection(tKVENVCURVEVIEW* view, tKVENVCURVE* c);
int EnvCtl_MoveSelection(tKVENVCURVEVIEW* view, tKVENVCURVE* c, LONGLONG dp, double du, bool force);
void EnvCtl_ResetCurve(tKVENVCURVE* c);
// The point menu (on a point) or the line menu for the command point.
HMENU EnvCtl_BuildMenu(tKVENVCURVEVIEW* view, tKVENVCURVE* c, LONG point, bool onPoint);
// Applies a menu command; true when the curve or selection changed.
bool EnvCtl_ApplyCommand(tKVENVCURVEVIEW* view, tKVENVCURVE* c, LONG point, UINT command, POINT mouse);
void EnvCtl_Paint(tKVENVCURVECTL* ctl, HDC dc, const RECT* paint, BOOL erase);
// The tracking tooltip (envcurvectl_tip.cpp).
#define KVENVCURVE_TIP_MAX 80
void EnvTip_Create(tKVENVCURVECTL* ctl, HINSTANCE module);
void EnvTip_Show(tKVENVCURVECTL* ctl, POINT client, LPCWSTR text);
void EnvTip_Hide(tKVENVCURVECTL* ctl);
// Asks the owner for the point's text (0x615) and shows it at `client`.
void EnvTip_Describe(tKVENVCURVECTL* ctl, POINT client, const tKVENVCURVEPT* point);
// "Set To...": the point's value typed in place; true when it changed.
bool EnvCtl_InPlaceEdit(tKVENVCURVEVIEW* view, tKVENVCURVE* c, LONG index, POINT mouse);
// Grid lines across `r`: `divisions` equal parts, or (below 1) the centre
// line and, unless the style asks for the centre only, the quarter lines.
void EnvCtl_GridLines(HDC dc, const RECT& r, LONG divisions, DWORD style, bool horizontal);
