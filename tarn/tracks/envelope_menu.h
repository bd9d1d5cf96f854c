// The envelope editor's two context menus: one over a line, one over a
// point. The host supplies the menus and answers what the clipboard can do;
// the editor greys, relabels and checks the items, runs the chosen command
// and makes it one undo step (none when nothing changed).
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVENVELOPE;
struct tKVENVELOPESET;

#define KVENVMENU_LINE 0
#define KVENVMENU_POINT 1

// What the host offers; any entry may be null (no menu: the press is taken
// and nothing happens; no snapping: points go where the mouse puts them).
struct tKVENVMENUSERVICES {
  HMENU (*loadPopup)(int popup);  // KVENVMENU_*: a popup the caller destroys
  // Shows the popup and destroys it; the command chosen, 0 none.
  UINT (*showPopup)(HWND window, HMENU menu, POINT screen);
  BOOL (*canCopy)();
  BOOL (*canPaste)();
  // The host's time selection in ticks; FALSE when there is none.
  BOOL (*timeSelection)(LONGLONG* start, LONGLONG* length);
  // The in-place edit of a point's value at a client point; TRUE when the
  // typed value was taken into *value.
  BOOL (*editValue)(HWND window, tKVENVELOPE* envelope, LONG point, POINT at, float* value);
  // A dragged point's tick snapped as the host snaps (its snapping off: unchanged).
  LONGLONG (*snapTick)(LONGLONG tick);
  // Properties of an effect-parameter envelope: the host's cursor to the
  // tick and the effect's window opened at the envelope's effect.
  void (*showEffect)(tKVENVELOPESET* set, tKVENVELOPE* envelope, LONGLONG tick) = nullptr;
};
void EnvEdit_SetMenuServices(const tKVENVMENUSERVICES* services);
const tKVENVMENUSERVICES* EnvEdit_MenuServices();

// Readies a popup for the hit: `point` is the clicked point (KVENVMENU_POINT)
// or the segment's first point (KVENVMENU_LINE), `tick` the envelope's tick under the mouse.
void EnvEdit_PrepareMenu(tKVENVELOPESET* set, tKVENVELOPE* envelope, HMENU menu, int popup, LONG point,
                         LONGLONG tick);
// Runs a chosen command on the clicked point, or on every selected point
// when the clicked one is selected; Flip works on the selection, the time
// selection or every point. 1 when anything changed.
int EnvEdit_RunMenuCommand(tKVENVELOPESET* set, tKVENVELOPE* envelope, UINT command, LONG point, LONG x, LONG y);
// A right press over the set at a client point: the menu of the point or
// line under it, shown and run inside one undo step. 1 when the press was
// taken.
int EnvEdit_RightPress(tKVENVELOPESET* set, int x, int y, WPARAM keys);
