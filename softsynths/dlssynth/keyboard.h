// The keyboard control: a piano keyboard over a range of MIDI notes that
// plays single notes or chords under the mouse, shows lit notes and labels
// every C. It tells its parent about presses with WM_HSCROLL (WM_VSCROLL
// when vertical): wParam = (note << 16) | SB_THUMBTRACK on entering a key,
// 0xFFFF0005 on leaving the keys or a cancelled press, (note << 16) |
// SB_THUMBPOSITION on release; lParam the control. Each plug-in registers
// it under a class name of its own.
#pragma once

#include "platform/types.h"

// Window style bit 0: keys run from bottom to top.
#define KEYBRD_VERTICAL 0x0001u

// Private messages.
#define KBM_SETLITNOTES 1547  // wParam redraw flag, lParam const DWORD[128]
#define KBM_GETLITNOTES 1548  // lParam DWORD[128] out
#define KBM_SETCHORD 1549     // wParam kind (0-10); result the old kind
#define KBM_GETCHORD 1550
#define KBM_SETRANGE 1551  // lParam first | last << 16; result the old range
#define KBM_GETRANGE 1552
#define KBM_GETSTATE 1553
#define KBM_SETOCTAVE 1554  // wParam the octave number of note 60; result the old one

#define KEYBRD_CHORD_KINDS 11
#define KEYBRD_NO_NOTE 0xFFFFu

// The DLS synthesizer's registration of the control.
inline constexpr char16_t kKvDlsKeyboardClass[] = u"KVDLSSynth_Keyboard_Class";

extern "C" {
// Registers the class; its atom, 0 on failure.
ATOM KeybrdInitialize(HINSTANCE module, LPCWSTR className);
void KeybrdTerminate(HINSTANCE module, LPCWSTR className);
// The kind's six semitone offsets, ended by the first negative one; kinds
// of 11 or more give kind 0.
const LONG* GetChordKeys(DWORD kind);
// 1 for a black key.
BOOL IsAccidental(DWORD note);
}
