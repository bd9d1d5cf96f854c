// The docked views of the View menu, by dock slot: showing, toggling and
// whether a slot's view exists in this build.
#pragma once

#include "platform/types.h"

struct tKVFRAME;

// Show or toggle the slot's docked view.
HRESULT DockView_Show(tKVFRAME* frame, int slot, BOOL toggle);
// Whether the slot's view exists in this build (its View item is greyed
// while it does not).
BOOL DockView_CanShow(int slot);
