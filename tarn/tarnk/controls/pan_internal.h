// What the pan's record, window and painting files share.
#pragma once

#include "tarnk/controls/pan.h"

void Pn_Acquire();
void Pn_Release();
HDC Pn_MemoryDc();
UINT Pn_EffectiveMuted(const tKVPAN* p);
void Pn_ComputeLevels(tKVPAN* p);
void Pn_Layout(tKVPAN* p);
// Where the mode pins the puck, in field coordinates of [-1, 1].
void Pn_DrawnPosition(const tKVPAN* p, double* x, double* y);
POINT Pn_ToPixels(const tKVPAN* p, double x, double y);
void Pn_FromPixels(const tKVPAN* p, POINT pt, double* x, double* y);
int Pn_PositionText(const tKVPAN* p, LPWSTR out, int size);
void Pn_Init(tKVPAN* p, DWORD style, HWND hwnd, HWND owner, UINT id, KVPANSCROLLPROC proc, UINT context, bool windowless);
void Pn_Deinit(tKVPAN* p);
void Pn_Invalidate(tKVPAN* p);
void Pn_Report(tKVPAN* p, int reason, UINT extra);
double Pn_Clamp(double v);
bool Pn_In(const RECT& r, POINT pt);
// The first present loudspeaker whose rectangle holds the point, or -1.
int Pn_SpeakerAt(const tKVPAN* p, POINT pt);
// Mouse, wheel, keys and focus; *handled false when the message is not
// input the pan takes.
LRESULT Pn_Input(tKVPAN* p, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled);
// Makes the focus caret from the puck's (or focused loudspeaker's) mark.
void Pn_ShowCaret(tKVPAN* p);
LRESULT Pn_Message(tKVPAN* p, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled);
void Pn_Paint(tKVPAN* p, HDC dc);
int CALLBACK Pn_DefScrollProc(void* pan, UINT id, UINT context, int reason, UINT* levels, UINT slotMask, UINT extra);
// Message 0x60C: takes the caller's images, or returns to the pan's own.
void Pn_SetImages(tKVPAN* p, const tKVPANIMAGES* images);

// The drag constraints (axis lock, Alt, Shift, circle) around the start
// position.
void Pn_Constrain(tKVPAN* p);

// Game-controller messages 0x7F0A-0x7F0E (pan_controller.cpp).
LRESULT Pn_Controller(tKVPAN* p, UINT msg, WPARAM wParam, LPARAM lParam);
// Sets the spring to the puck when this pan is the controller's target;
// run after every level computation.
void Pn_ControllerSpring(tKVPAN* p);
// A pan going away stops being the spring's target.
void Pn_ControllerForget(tKVPAN* p);
