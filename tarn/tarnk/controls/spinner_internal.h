// The pieces of the spinner its files share.
#pragma once

#include "tarnk/controls/spinner.h"

// Theming on: the record in force is active with its Scrollbar theme open.
bool Sp_Themed();
// Style decoding: the flags and the drag cursor; a window lays itself out
// again when the WM_SIZE this posts arrives.
void Sp_DecodeStyle(tKVSPINNER* sp);
void Sp_ComputeTaper(tKVSPINNER* sp);
int Sp_Tapered(const tKVSPINNER* sp, int v);
int Sp_Untapered(const tKVSPINNER* sp, int w);
HWND Sp_NotifyWindow(const tKVSPINNER* sp);
void Sp_Report(tKVSPINNER* sp, int code, int value);
void Sp_Command(tKVSPINNER* sp, int code);

// Layout, mapping and input.
void Sp_Layout(tKVSPINNER* sp);
int Sp_HitTest(const tKVSPINNER* sp, int x, int y);
int Sp_Pixel(const tKVSPINNER* sp, int v);
int Sp_ValueAt(const tKVSPINNER* sp, int c);
void Sp_ButtonDown(tKVSPINNER* sp, UINT msg, int x, int y);
void Sp_MouseMove(tKVSPINNER* sp, WPARAM keys, int x, int y);
void Sp_Release(tKVSPINNER* sp);
void Sp_Timer(tKVSPINNER* sp);
void Sp_KeyDown(tKVSPINNER* sp, UINT vk, LPARAM lParam);
void Sp_KeyUp(tKVSPINNER* sp, UINT vk);
void Sp_Wheel(tKVSPINNER* sp, WPARAM wParam);
void Sp_SetFocus(tKVSPINNER* sp);
void Sp_KillFocus(tKVSPINNER* sp);
void Sp_PlaceCaret(tKVSPINNER* sp);

// Painting.
void Sp_FullPaint(tKVSPINNER* sp, HDC dc);
void Sp_PaintClassic(tKVSPINNER* sp, HDC dc);
// The 22 x 20 glyph picture in the system colours (built on first use).
HBITMAP Sp_Glyphs();
// Rebuilds the glyphs when one of their four system colours changed.
void Sp_RefreshGlyphs();
void Sp_DropGlyphs();
