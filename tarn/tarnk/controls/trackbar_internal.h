// The pieces of the trackbar its files share: value mapping and layout,
// input, painting and the external controller.
#pragma once

#include "tarnk/controls/trackbar.h"

// Saturations of the controller's spring: ordinary changes, a value the
// controller drives (no spring against the hand), re-centring.
#define KVTB_SAT_NORMAL 10000
#define KVTB_SAT_DRIVEN 0
#define KVTB_SAT_RECENTRE 5000

inline bool Tb_Vertical(const tKVTRACKBAR* tb) { return (tb->flags & KVTBF_VERT) != 0; }
inline bool Tb_Flat(const tKVTRACKBAR* tb) { return (tb->flags & KVTBF_FLAT) != 0; }
inline bool Tb_Slot(const tKVTRACKBAR* tb) { return (tb->style & KVTBS_CHANNELMASK) == KVTBS_SLOT; }

// Record and values.
// Taper of the style (identity without KVTBS_TAPER).
int Tb_Tapered(const tKVTRACKBAR* tb, int v);
int Tb_Untapered(const tKVTRACKBAR* tb, int w);
void Tb_ComputeTaper(tKVTRACKBAR* tb);
// Clamps and stores the position (see the redraw rules), then updates the
// controller's force with `saturation`.
void Tb_SetPosition(tKVTRACKBAR* tb, int v, bool redraw, int saturation);
// Calls the scroll procedure.
void Tb_Report(tKVTRACKBAR* tb, int code, int value);
// Invalidates the control rectangle without erasing (and updates a window),
// unless redraw is off.
void Tb_Invalidate(tKVTRACKBAR* tb);
HWND Tb_NotifyWindow(const tKVTRACKBAR* tb);
// WM_COMMAND with `code` in the high word, when the notify style is on.
void Tb_Command(tKVTRACKBAR* tb, int code);

// Layout and mapping.
void Tb_Layout(tKVTRACKBAR* tb);
int Tb_Pixel(const tKVTRACKBAR* tb, int v);
int Tb_ValueAt(const tKVTRACKBAR* tb, int c);
void Tb_PlaceThumb(tKVTRACKBAR* tb);
int Tb_HitTest(const tKVTRACKBAR* tb, int x, int y);

// Input.
void Tb_ButtonDown(tKVTRACKBAR* tb, UINT msg, int x, int y);
void Tb_MouseMove(tKVTRACKBAR* tb, WPARAM keys, int x, int y);
void Tb_Release(tKVTRACKBAR* tb);
void Tb_Timer(tKVTRACKBAR* tb);
void Tb_Key(tKVTRACKBAR* tb, bool down, UINT vk, LPARAM lParam);
void Tb_Wheel(tKVTRACKBAR* tb, WPARAM wParam);
void Tb_SetFocus(tKVTRACKBAR* tb);
void Tb_KillFocus(tKVTRACKBAR* tb);

// Painting: the whole control into `dc` over `area`, through an off-screen
// bitmap when asked.
void Tb_FullPaint(tKVTRACKBAR* tb, HDC dc, const RECT& area, bool buffered);

// External controller.
LRESULT Tb_Controller(tKVTRACKBAR* tb, UINT msg, WPARAM wParam, LPARAM lParam);
void Tb_UpdateForce(tKVTRACKBAR* tb, int saturation);
// Binds the controller to a force-capable trackbar that gains the focus.
void Tb_TakeForce(tKVTRACKBAR* tb);
// Forgets an instance the controller follows; called before its memory goes.
void Trackbar_Unbind(tKVTRACKBAR* tb);
