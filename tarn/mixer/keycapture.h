// The key-capture control's input and state: what a key press or release,
// the loss of the focus and enabling do to its record, and the two messages
// that read and set its value. The control's window procedure (shell/
// hotkey2.cpp) calls these; they touch only the record and notify its owner.
#pragma once

#include "platform/types.h"

struct tKVHOTKEY2INST;

// Invalidates the control's rectangle (no erase) unless it never repaints;
// a control with a window of its own is updated at once.
void Hotkey2_Redraw(tKVHOTKEY2INST* instance);
// Reports the loss, ends held keys and clears modifiers that never got a key.
void Hotkey2_OnKillFocus(tKVHOTKEY2INST* instance);
void Hotkey2_OnEnable(BOOL enable, tKVHOTKEY2INST* instance);
// WM_KEYDOWN or WM_KEYUP of a virtual key (system keys arrive as these).
void Hotkey2_OnKey(UINT message, WORD virtualKey, tKVHOTKEY2INST* instance);
// KVHKM_GETKEY and KVHKM_SETKEY with an optional value; both answer the
// stored key; other private messages answer 0.
WORD Hotkey2_OnValueMessage(UINT message, void* value, tKVHOTKEY2INST* instance);
