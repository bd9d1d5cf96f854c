// The colour picker dialog (resource 219): the kernel's colour-pick control
// and seven fields for red, green, blue, hue, saturation, luminance and
// alpha. A caller-given function hears each typed change, for a preview.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "tarnk/imageproc/colour.h"

#define IDD_COLORPICKER 219
#define IDC_COLORPICKER_CONTROL 1744
#define IDC_COLORPICKER_RED 1746
#define IDC_COLORPICKER_GREEN 1748
#define IDC_COLORPICKER_BLUE 1750
#define IDC_COLORPICKER_HUE 1752
#define IDC_COLORPICKER_SATURATION 1754
#define IDC_COLORPICKER_LUMINANCE 1756
#define IDC_COLORPICKER_ALPHA 1758
#define KVCOLORPICKER_NOALPHA 0x100

typedef void(CALLBACK* KVCOLORPICKCHANGE)(LPARAM context, KVDIBPIXEL colour);

struct tKVCOLORPICKREQUEST {
  KVDIBPIXEL colour;
  LPARAM context;
  KVCOLORPICKCHANGE change;
  UINT titleId;  // 0 keeps the resource's
  DWORD flags;   // KVCOLORPICKER_NOALPHA: the control offers no alpha
};

// 0 when the user pressed OK (the colour, when given, then holds the new
// value), 1 otherwise. Without a colour the dialog starts at opaque black.
int ColorPicker_Show(HWND owner, KVDIBPIXEL* colour, LPARAM context, KVCOLORPICKCHANGE change, UINT titleId,
                     DWORD flags);
// Writes the request's colour into the control and the seven fields.
void ColorPicker_UpdateFields(HWND dialog);
// The dialog's procedure; lParam of WM_INITDIALOG is the request.
INT_PTR CALLBACK ColorPicker_DlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
