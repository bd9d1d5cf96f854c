// The bus operations the bus headers of the track view and the mixer
// strips share: display names and their in-place rename, the output
// assignment queries, which buses carry effects and envelopes, the FX menu,
// and the pan model menu.
#pragma once

#include <vector>

#include "platform/gdi.h"
#include "platform/types.h"
#include "platform/window.h"

struct tKVPROJECT;
struct IKVMixerIn;
struct tKVENVELOPESET;

#define KVBUS_NAMECHARS 128
// Command ids of the FX menu (menu 818).
#define KVBUSFX_BYPASSALL 42931u
#define KVBUSFX_ENABLEALL 42932u
#define KVBUSFX_DELETEALL 42933u
#define KVBUSFX_CHOOSER 42938u
// Pan models.
#define KVPANMODEL_FIRST 50621u
#define KVPANMODEL_LAST 50625u

// The bus's own name, or for an FX bus the names of its plug-ins, for a
// soft synth its synth's name, else the bus's default name ("Master", "Bus A").
void MixerBus_GetName(IKVMixerIn* bus, LPWSTR buffer, int length);
// An FX bus's plug-ins joined by " + " in chain order (the maker's "Halvern "
// dropped); "(n)" with the count left ends a list that does not fit.
void FxBus_GetPlugInNames(IKVMixerIn* bus, LPWSTR buffer, int length);
// The joining rule alone, over given names.
void FxBus_JoinNames(const LPCWSTR* names, int count, LPWSTR buffer, int length);
// The default name by type and number.
void MixerBus_DefaultName(IKVMixerIn* bus, LPWSTR buffer, int length);
// The undo step kind and description of a bus's name change: 309 the main
// bus, 309 + n audio bus n, 513 + n FX bus n, 707 + n soft synth n; 0 for
// others.
DWORD MixerBus_NameStepKind(IKVMixerIn* bus);
// Stores a new own name as one undo step (nothing when it equals the shown
// name); TRUE when it changed.
BOOL MixerBus_SetNameAsStep(tKVPROJECT* project, IKVMixerIn* bus, LPCWSTR text);
// The in-place edit of the display name over `rect` (client coordinates of
// `owner`); the new name into `result` when given. TRUE when it changed.
BOOL MixerBus_Rename(IKVMixerIn* bus, tKVPROJECT* project, HWND owner, const RECT* rect, LPWSTR result, int length);
// The kind letter and number box of the bus's icon at `point` (16 x 16).
void MixerBus_DrawIcon(HDC dc, POINT point, IKVMixerIn* bus, DWORD type);

BOOL Bus_CanHaveFx(tKVPROJECT* project, IKVMixerIn* bus);
BOOL Bus_HasEnvelopes(IKVMixerIn* bus);
BOOL MixerBus_HasFxChain(IKVMixerIn* bus);
// Whether the output menu offers more than one entry.
BOOL MixerBus_HasOutputChoice(tKVPROJECT* project, IKVMixerIn* bus);
// The slot of the bus's current destination for a header's indicator
// (0..25 audio buses, 26 the main bus or hardware), -1 for none; `list`
// tells the image family (0 the buses', 1 the outputs'), `count` its size.
#define KVBUSICON_BUSES 0
#define KVBUSICON_OUTPUTS 1
int MixerBus_GetOutputIcon(tKVPROJECT* project, IKVMixerIn* bus, int* list, int* count);
// Routing value (0 the main bus, n audio bus n) -> icon slot.
int BusIndex_ToSlot(LONG routing);

// The FX menu: built with its enabled states, and a chosen command applied
// (one undo step each; 0 when handled).
HMENU MixerBus_BuildFxMenu(tKVPROJECT* project, IKVMixerIn* bus);
int MixerBus_RunFxCommand(tKVPROJECT* project, IKVMixerIn* bus, UINT command, HWND owner, const RECT* rect);
void MixerBus_ShowFxMenu(tKVPROJECT* project, IKVMixerIn* bus, HWND owner, POINT point, const RECT* rect);

BOOL MixerBus_IsPannable(tKVPROJECT* project, IKVMixerIn* bus);
BOOL IsPanModelCommand(UINT command);
// Model = command - 50621 (above 4: 0); a different model is one undo step.
BOOL MixerBus_SetPanModel(tKVPROJECT* project, IKVMixerIn* bus, UINT command);
// An object with a pan model the menu reads and sets.
struct tKVPANMODELOBJ {
  DWORD (*getModel)(void* context);
  void (*setModel)(void* context, DWORD model);
  void* context;
};
HMENU PanModel_BuildMenu(DWORD model);
// The "Pan Models" pop-up at `point` (client coordinates of `owner`); a
// different choice goes to the object's set operation. The chosen model or -1.
int PanModel_ShowMenu(const tKVPANMODELOBJ* object, HWND owner, POINT point);

// The output assignment menu of a bus at `point` (client coordinates of
// `owner`): 0 with the choice in `result` (a bus destination has the sign
// bit set for an audio bus; FX buses and soft synths give the bus number;
// otherwise a hardware output), 1 when nothing was chosen or there is no
// choice to make.
HMENU MixerBus_BuildOutputMenu(tKVPROJECT* project, IKVMixerIn* bus, std::vector<LONG>* values);
int MixerBus_ShowOutputMenu(tKVPROJECT* project, IKVMixerIn* bus, HWND owner, POINT point, LONG* result);

// The surround pan menu of a bus: the panner (default item), Surround Pan
// and LFE Only as a radio pair, and the pan models; a choice of the pair or
// a model is one undo step. Run answers 0 when handled, 1 otherwise.
#define KVSURROUNDMENU_PAN 51022u
#define KVSURROUNDMENU_LFE 51023u
#define KVSURROUNDMENU_TYPE 51024u
#define KVSURROUNDMENU_PANNER 51025u
HMENU MixerBus_BuildSurroundPanMenu(tKVPROJECT* project, IKVMixerIn* bus);
int MixerBus_RunSurroundPanCommand(tKVPROJECT* project, IKVMixerIn* bus, UINT command);
void MixerBus_ShowSurroundPanMenu(tKVPROJECT* project, IKVMixerIn* bus, HWND owner, POINT point, const RECT* rect);
