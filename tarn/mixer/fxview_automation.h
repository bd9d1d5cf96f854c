// The effect chain window's automation controls on its selected plug-in:
// the "Bypass FX Automation" check button (409) and its command, "Configure
// FX Automation..." (413), the envelope values at the track view's cursor
// handed to the plug-in's parameters, and the warning before a plug-in with
// automation envelopes is removed.
#pragma once

#include "mixer/fxview_edit.h"
#include "platform/types.h"
#include "platform/window.h"

struct tKVENVELOPESET;

#define KVFXVIEW_CMD_BYPASSAUTOMATION 409
#define KVFXVIEW_SEP_AUTOMATION 410
#define KVFXVIEW_CMD_CONFIGUREAUTOMATION 413

// What the controls need of the window.
struct tKVFXVIEWAUTO {
  tKVFXVIEWTARGET target;
  LONG current;        // the selected plug-in, -1 none
  HWND owner;          // the dock window, owner of the questions
  BOOL pageActive;     // a property page is shown
  BOOL closing;
  BOOL muted;          // the target's effects are muted ("FX Muted")
};

// The chain owner's envelope set: the track's, or the bus's (null without).
tKVENVELOPESET* FxView_GetOwnerEnvelopes(const tKVFXVIEWTARGET& target);
// The selected plug-in's object asked for an interface (a reference).
HRESULT FxView_QueryPlugIn(const tKVFXVIEWTARGET& target, LONG index, REFIID iid, void** out);

// Sets 409 (enabled, checked) and separator 410 in `toolbar`, or hides both
// when the plug-in is not automatable.
void FxView_UpdateAutomationButtons(const tKVFXVIEWAUTO& view, HWND toolbar);
// Command 409: one undo step, then the plug-in's automation switched and
// the values at the cursor applied. S_FALSE when the plug-in has no
// automation envelopes.
HRESULT FxView_ToggleAutomation(const tKVFXVIEWAUTO& view);
// Command 413: the FX automation chooser on the chain; the track view is
// repainted when it applied.
HRESULT FxView_ConfigureAutomation(const tKVFXVIEWAUTO& view);
// The values of the plug-in's envelopes at the cursor set on its
// parameters; the number of values set (a new snapshot is taken by the
// window when it is not 0, so that the transfer is no undo step).
LONG FxView_ApplyAutomationAtCursor(const tKVFXVIEWAUTO& view);
// 1 to go on removing plug-in `index`.
int FxView_ConfirmAutomationLoss(const tKVFXVIEWAUTO& view, LONG index);
