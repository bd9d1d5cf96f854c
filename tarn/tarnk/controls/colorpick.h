// The colour picker, window class "KvKrn_ColorPick_Class": one colour with
// alpha edited through three ramps (red, green, blue or hue, saturation,
// lightness), a hue-by-lightness spectrum, an alpha ramp or swatch, a
// colour-space button, a screen sampler, a broadcast-legal gamut warning
// with a corrected swatch, and optional numeric edit fields.
//
// colorpick_model.cpp holds the colour rules, colorpick_layout.cpp the
// areas, colorpick_paint.cpp the drawing, colorpick_input.cpp the mouse,
// keys and Tab order, colorpick_window.cpp the record and messages,
// colorpick_sampler.cpp the screen sampler.
#pragma once

#include "platform/types.h"
#include "platform/window/commctrl.h"
#include "tarnk/imageproc/colour.h"
#include "tarnk/kvapi.h"

#define KVCOLORPICK_CLASS u"KvKrn_ColorPick_Class"

// Styles.
#define KVCPS_GAMUT 0x2
#define KVCPS_EDITS 0x4
#define KVCPS_ALPHA 0x100
#define KVCPS_RGBONLY 0x400
#define KVCPS_NOTIFY 0x1000
#define KVCPS_KEEPALPHA 0x2000

// Flags.
#define KVCPF_DISABLED 0x1
#define KVCPF_ALPHA 0x2
#define KVCPF_NOTIFY 0x10
#define KVCPF_EDITS 0x20
#define KVCPF_GAMUT 0x40
#define KVCPF_KEEPALPHA 0x80

// Messages.
#define KVCPM_GETCOLOR 0x702
#define KVCPM_SETCOLOR 0x703
#define KVCPM_GETHSL 0x704
#define KVCPM_SETHSL 0x705
#define KVCPM_GETSPACE 0x706
#define KVCPM_SETSPACE 0x707
#define KVCPM_ALLOWSPACE 0x708
#define KVCPM_SHOWALPHA 0x709

// WM_COMMAND codes to the parent.
#define KVCPN_SETFOCUS 1
#define KVCPN_KILLFOCUS 2
#define KVCPN_BEGINDRAG 3
#define KVCPN_ENDDRAG 4
#define KVCPN_CHANGED 0x700

// Regions and focus parts.
constexpr DWORD KVCP_NONE = 0;
constexpr DWORD KVCP_SPACE = 1;
constexpr DWORD KVCP_PICK = 2;
constexpr DWORD KVCP_RAMP1 = 3;
constexpr DWORD KVCP_RAMP3 = 5;
constexpr DWORD KVCP_ALPHA = 6;
constexpr DWORD KVCP_GAMUT = 7;
constexpr DWORD KVCP_SPECTRUM = 8;
constexpr DWORD KVCP_EDIT1 = 9;
constexpr DWORD KVCP_EDIT4 = 12;

#define KVCP_EDITID 1000
#define KVCP_TIPCHARS 260

struct tKVCPIMAGE {
  HDC dc;
  HBITMAP bitmap;
  void* bits;
  HGDIOBJ old;
};

struct tKVCOLORPICK {
  DWORD style;
  DWORD flags;
  HWND hwnd;
  HWND parent;
  HWND tooltip;
  WCHAR tip[KVCP_TIPCHARS];
  DWORD tipActive;
  POINT lastMouse;
  DWORD hoverRegion;
  DWORD greyDrag;
  DWORD atLeftEdge;
  DWORD spaceAllowed;
  DWORD space;  // 0 RGB, 1 HSL
  DWORD dragRegion;
  DWORD focusPart;
  double rememberedHue;
  double rememberedSaturation;
  KVDIBPIXEL colour;
  KVDIBPIXEL beforeDrag;
  RECT client;
  RECT ramps[3];
  RECT spectrum;
  RECT leftColumn;
  RECT spaceButton;
  RECT pickButton;
  DWORD gamutBits;  // 1 outside PAL, 2 outside NTSC
  KVDIBPIXEL corrected;
  RECT correctedSwatch;  // G1
  RECT warningSign;      // G2
  RECT rampLabels[3];
  RECT edits[4];
  RECT editLabels[4];
  HWND editWindows[4];
  HWND sampler;
  DWORD rampLabelMode;
  DWORD editFont;
  POINT dragOffset;
  tKVCPIMAGE spectrumImage;
  tKVCPIMAGE spaceIcon;
  tKVCPIMAGE pickIcon;
  UINT id;
};

extern "C" {
// 1 when the class exists already; else registers it.
KVAPI BOOL KvColorPickInitialize(HINSTANCE instance, LPCWSTR className);
KVAPI BOOL KvColorPickTerminate(HINSTANCE instance, LPCWSTR className);
}
