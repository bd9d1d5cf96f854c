// What the fader's record, layout, input and painting files share.
#pragma once

#include "tarnk/controls/fader.h"

// Class-wide share: the memory DC and cursors of the first instance.
void Fd_Acquire();
void Fd_Release();
HDC Fd_MemoryDc();
HCURSOR Fd_Cursor(int which);  // 0 arrow, 1 first channel only, 2 second only

inline bool Fd_Vertical(const tKVFADER* f) { return (f->state & KVFST_VERTICAL) != 0; }
inline bool Fd_Stereo(const tKVFADER* f) { return f->channelCount == 2; }
inline bool Fd_TooSmall(const tKVFADER* f) { return (f->state & 0x80) != 0; }

// Taper (identity without the taper style) and the value/pixel mapping.
int Fd_Linear(const tKVFADER* f, int v);
int Fd_ValueToPixel(const tKVFADER* f, int v);
int Fd_PixelToValue(const tKVFADER* f, int coordinate);
void Fd_ComputeTaper(tKVFADER* f);
void Fd_Layout(tKVFADER* f);
// Thumb rectangles along the travel from the positions; true when any
// moved. The controller's spring follows with the given strength (10000
// unless said otherwise).
bool Fd_PlaceThumbs(tKVFADER* f);
bool Fd_PlaceThumbsWith(tKVFADER* f, int springStrength);
void Fd_ApplyRangeRule(tKVFADER* f, BOOL redraw);
int Fd_Step(const tKVFADER* f, int code, int position, int line, int page);
inline int Fd_Clamp(const tKVFADER* f, int v) { return KvValue_Clamp(v, f->minimum, f->maximum); }

// Invalidates the fader's rectangle; a window updates at once when asked.
void Fd_Invalidate(tKVFADER* f, bool update);
HWND Fd_Receiver(const tKVFADER* f);
void Fd_Report(tKVFADER* f, int code);
void Fd_Command(tKVFADER* f, int code);

LRESULT Fd_Input(tKVFADER* f, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled);
void Fd_ShowCaret(tKVFADER* f);
void Fd_DestroyCaret(tKVFADER* f);

// Painting.
void Fd_PaintFull(tKVFADER* f, HDC dc);
void Fd_PaintWindow(tKVFADER* f);
void Fd_DrawTicks(tKVFADER* f, HDC dc, HBRUSH background);
void Fd_DrawGroove(tKVFADER* f, HDC dc);
void Fd_DrawThumbs(tKVFADER* f, HDC dc);
void Fd_RebuildCache(tKVFADER* f);
void Fd_DeleteBitmaps(tKVFADER* f);

// The fader messages (0x60A-0x635) of both forms.
LRESULT Fd_FaderMessage(tKVFADER* f, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled);
KVFADERSCROLLPROC Fd_WindowScrollProc();

// Game-controller messages 0x7F0A-0x7F0E (fader_controller.cpp).
LRESULT Fd_Controller(tKVFADER* f, UINT msg, WPARAM wParam, LPARAM lParam);
void Fd_ControllerSpring(tKVFADER* f, int strength);
// Gaining the focus makes a bound fader the spring's target.
void Fd_ControllerFocus(tKVFADER* f);
// A fader going away stops being the spring's target.
void Fd_ControllerForget(tKVFADER* f);
void Fd_InitWindow(tKVFADER* f, HWND hwnd, const CREATESTRUCTW* cs);
