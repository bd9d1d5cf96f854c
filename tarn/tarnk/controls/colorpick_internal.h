// What the colour picker's files share.
#pragma once

#include "tarnk/controls/colorpick.h"

// --- colour rules (colorpick_model.cpp) ---
// RGB to HSL with hue -1 for a grey colour.
KVHSL Cp_RgbToHsl(const KVDIBPIXEL& c);
// The colour as HSL with the remembered hue and saturation applied.
KVHSL Cp_Hsl(const tKVCOLORPICK* cp);
// The four values the ramps show: (r, g, b, a) or (h, s, l, a).
void Cp_Display(const tKVCOLORPICK* cp, float out[4]);
void Cp_SetFromDisplay(tKVCOLORPICK* cp, const float in[4]);
// Spectrum position (x = hue, -1 for grey; y = 1 - lightness) and back.
void Cp_SpectrumPosition(const KVDIBPIXEL& c, double* x, double* y);
KVDIBPIXEL Cp_SpectrumColour(const tKVCOLORPICK* cp, double x, double y);
void Cp_PointToFraction(const RECT& r, POINT p, double* fx, double* fy);
POINT Cp_FractionToPoint(const RECT& r, double fx, double fy);
BYTE Cp_Byte(float v);
COLORREF Cp_ColorRef(const KVDIBPIXEL& c);
UINT Cp_EditValue(float v);
void Cp_GamutCheck(tKVCOLORPICK* cp);

// --- layout and painting ---
// A memory DC holding a 32-bit top-down DIB section; false (and an empty
// image) when it cannot be made.
bool Cp_MakeImage(tKVCPIMAGE* img, int w, int h);
void Cp_FreeImage(tKVCPIMAGE* img);
void Cp_Layout(tKVCOLORPICK* cp);
bool Cp_MakeImages(tKVCOLORPICK* cp);
void Cp_FreeImages(tKVCOLORPICK* cp);
void Cp_Paint(tKVCOLORPICK* cp, HDC dc);
void Cp_Repaint(tKVCOLORPICK* cp);

// --- input ---
int Cp_HitTest(const tKVCOLORPICK* cp, POINT p);
// The Tab neighbour of a part, forward or backward, without moving.
DWORD Cp_NextPart(const tKVCOLORPICK* cp, DWORD part, bool backward);
void Cp_MoveToPart(tKVCOLORPICK* cp, DWORD part);
LRESULT Cp_Input(tKVCOLORPICK* cp, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled);
void Cp_RefreshEdits(tKVCOLORPICK* cp);
void Cp_Notify(tKVCOLORPICK* cp, int code);
void Cp_Changed(tKVCOLORPICK* cp);
void Cp_SwitchSpace(tKVCOLORPICK* cp);
void Cp_ApplyCorrection(tKVCOLORPICK* cp);
bool Cp_WarningShown(const tKVCOLORPICK* cp);
inline bool Cp_IsDisabled(const tKVCOLORPICK* cp) { return (cp->flags & KVCPF_DISABLED) != 0; }

// --- tooltip (colorpick_tip.cpp) ---
void Cp_TipCreate(tKVCOLORPICK* cp);
// Every message of the picker goes to the tooltip.
void Cp_TipRelay(tKVCOLORPICK* cp, UINT msg, WPARAM wParam, LPARAM lParam);
// On a hit test: the text of the part under the mouse (or being dragged).
void Cp_TipHover(tKVCOLORPICK* cp, POINT screen);
// The shown part's text renewed after its value changed.
void Cp_TipRefresh(tKVCOLORPICK* cp);

// --- screen sampler (colorpick_sampler.cpp) ---
// Samples the screen under a click or the average of a dragged frame; false
// when cancelled or impossible.
bool Cp_SampleScreen(tKVCOLORPICK* cp, BYTE bgr[3]);
