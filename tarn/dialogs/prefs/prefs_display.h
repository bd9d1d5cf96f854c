// The Display page of the Preferences sheet (dialog 1679): the eight track
// colours, the colours of the twenty envelope types, and the tint and
// saturation of the skin's icons.
#pragma once

#include "dialogs/prefs/colorpicker.h"
#include "platform/types.h"
#include "platform/window.h"

#define IDD_PREFS_DISPLAY 1679
#define IDC_DISPLAY_ENVELOPE 1852
#define IDC_DISPLAY_TRACK 1853
#define IDC_DISPLAY_ENVELOPE_COLOR 1936
#define IDC_DISPLAY_TRACK_COLOR 1937
#define IDC_DISPLAY_SATURATION 1958
#define IDC_DISPLAY_SATURATION_TEXT 1959
#define IDC_DISPLAY_TINT 1961
#define IDC_DISPLAY_TINT_TEXT 1962
#define IDC_DISPLAY_DEFAULT_ALL 1053
#define KVDISPLAY_ENVELOPES 20
#define KVDISPLAY_TRACKS 8

INT_PTR CALLBACK DisplayPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);

// The picker the colour buttons open; ColorPicker_Show unless a test sets
// its own (null restores it).
typedef int (*KVDISPLAYPICKER)(HWND owner, KVDIBPIXEL* colour, LPARAM context, KVCOLORPICKCHANGE change, UINT titleId,
                               DWORD flags);
void DisplayPage_SetPicker(KVDISPLAYPICKER picker);
// The COLORREF of a picked colour: each component times 255 plus 0.5, held
// to 0..255.
DWORD DisplayPage_ColorRef(const KVDIBPIXEL& colour);
