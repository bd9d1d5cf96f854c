// What the knob's record, input and painting files share.
#pragma once

#include "tarnk/controls/knob.h"

void Kb_Redraw(tKVKNOB* k);
HWND Kb_Owner(const tKVKNOB* k);
void Kb_Notify(tKVKNOB* k, int reason);
void Kb_Command(tKVKNOB* k, int code);
// Steps by `count` steps down (small in fine mode), clamped.
float Kb_Stepped(const tKVKNOB* k, float count, bool fine);
float Kb_Clamp(const tKVKNOB* k, float v);
// Clamps, stores and redraws.
void Kb_SetFromInput(tKVKNOB* k, float v);
// The share of the range the value covers, 0 when the range is empty.
double Kb_Fraction(const tKVKNOB* k, float v);
// The value text of tips (at most 79 characters).
void Kb_ValueText(tKVKNOB* k, LPWSTR out);
// Mouse, wheel, keys, focus and enable; *handled false for anything else.
LRESULT Kb_Input(tKVKNOB* k, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled);
void Kb_PaintInto(tKVKNOB* k, HDC dc);
void Kb_ShowCaret(tKVKNOB* k);
