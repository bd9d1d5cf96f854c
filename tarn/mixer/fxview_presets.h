// The effect chain window's rows of saved settings: the selected plug-in's
// presets (combo 207 and toolbar 208: "Save Preset", "Delete Preset",
// "Bypass FX Automation", "Plug-In Help") and the chain presets, the
// kernel's effect packages (combo 215 and toolbar 220: "Save Chain Preset",
// "Delete Chain Preset"). VST plug-ins offer no preset interface of their
// own here, so every plug-in uses toolbar 208.
#pragma once

#include <vector>

#include "mixer/fxview_automation.h"
#include "mixer/fxview_edit.h"
#include "platform/types.h"
#include "platform/window.h"
#include "tarnk/fxhost/fxpackages.h"

#define KVFXVIEW_PRESETCOMBO 207
#define KVFXVIEW_PRESETTOOLBAR 208
#define KVFXVIEW_CHAINCOMBO 215
#define KVFXVIEW_CMD_SAVECHAIN 216
#define KVFXVIEW_CMD_DELETECHAIN 217
#define KVFXVIEW_CHAINTOOLBAR 220
#define KVFXVIEW_CMD_SAVEPRESET 404
#define KVFXVIEW_CMD_DELETEPRESET 405
#define KVFXVIEW_CMD_PLUGINHELP 406

struct tKVFXVIEWPRESETROW {
  HWND combo = nullptr;          // the plug-in's presets
  HWND toolbarWrapper = nullptr; // 208
  HWND toolbar = nullptr;
  HWND chainCombo = nullptr;     // chain presets
  HWND chainWrapper = nullptr;   // 220
  HWND chainToolbar = nullptr;
  std::vector<tKVFXPACKAGE> chainList;  // in combo order, "(Untitled)" first
  bool listMade = false;
};

// One plug-in preset as listed: its name and index.
struct tKVFXPRESETITEM {
  WCHAR name[256];
  LONG index;
};

// The plug-in's presets: index 0 first, the others by name ignoring case.
// S_FALSE when the plug-in reports no preset count.
HRESULT FxView_ListPresets(const tKVFXVIEWTARGET& target, LONG current, std::vector<tKVFXPRESETITEM>* out);

void FxView_CreatePresetRow(tKVFXVIEWPRESETROW* row, HWND parent);
// Height of the row band and where its controls go.
LONG FxView_PresetRowHeight(const tKVFXVIEWPRESETROW* row);
void FxView_LayoutPresetRow(tKVFXVIEWPRESETROW* row, const RECT& band);
void FxView_ShowPresetRow(tKVFXVIEWPRESETROW* row, BOOL show);
void FxView_EnablePresetButtons(tKVFXVIEWPRESETROW* row, BOOL enable);
// Refills the plug-in's preset combo; a given name found is selected and
// applied on the plug-in.
void FxView_FillPresets(tKVFXVIEWPRESETROW* row, const tKVFXVIEWTARGET& target, LONG current, LPCWSTR name);
// The preset at combo `position` applied: one undo step when it took.
HRESULT FxView_ApplyPreset(tKVFXVIEWPRESETROW* row, const tKVFXVIEWTARGET& target, LONG current, LONG position);

// Chain presets.
BOOL FxChainPreset_IsValidName(LPCWSTR name);
// Refills the list (re-read from the store with `reload`) and the combo;
// the selection: position 0, else the last record of `id`, else the last
// of `name` ignoring case. Answers the selected position.
LONG FxView_FillChainPresets(tKVFXVIEWPRESETROW* row, BOOL reload, LPCWSTR name, const GUID* id);
// The listed position of a name ignoring case, -1 none.
LONG FxView_FindChainPreset(const tKVFXVIEWPRESETROW* row, LPCWSTR name);
// The target's chain saved as chain preset `name` (flag bit 0 when every
// plug-in runs on a track's own path); an existing record's id is reused
// (the preset replaced).
HRESULT FxView_SaveChainPreset(const tKVFXVIEWTARGET& target, LPCWSTR name, const tKVFXPACKAGE* existing);
// A chain preset loaded into a graph; with an owner, a preset whose
// plug-ins partly fail offers to load the rest or to delete the preset.
HRESULT FxView_LoadChainPreset(tKVFXVIEWPRESETROW* row, IKVGraphBuilder* graph, const tKVFXPACKAGE& record,
                               HWND owner);
HRESULT FxView_DeleteChainPreset(const tKVFXPACKAGE& record);
// The chain preset at combo `position` replaces the target's chain as one
// undo step; "(Untitled)" loads nothing.
HRESULT FxView_ApplyChainPreset(tKVFXVIEWPRESETROW* row, const tKVFXVIEWTARGET& target, LONG position, HWND owner);
// Save (216) with the combo's text, or the name dialog's while that is not
// a valid name (Cancel: S_FALSE); Delete (217).
HRESULT FxView_SaveChainPresetCommand(tKVFXVIEWPRESETROW* row, const tKVFXVIEWTARGET& target, HWND owner);
HRESULT FxView_DeleteChainPresetCommand(tKVFXVIEWPRESETROW* row);
// The rows' commands (the window's WM_COMMAND): TRUE when taken;
// *chainChanged when a chain preset replaced the chain.
BOOL FxView_PresetRowCommand(tKVFXVIEWPRESETROW* row, const tKVFXVIEWAUTO& view, WPARAM w, BOOL* chainChanged);

// A chain preset dragged over the chain strip: the packages' records as the
// drag list, the strip's rectangle in `window` for the highlight. States:
// 0 over (16 accepted, 32648 refused), 1 leave, 2 query (1), 3 drop (1).
struct tKVFXVIEWDROP {
  HWND window = nullptr;
  RECT strip{};
  HWND owner = nullptr;
  bool highlighted = false;
};
LONG FxView_DropChainPreset(tKVFXVIEWPRESETROW* row, tKVFXVIEWDROP* drop, const tKVFXVIEWTARGET& target,
                            const tKVFXPACKAGE* records, LONG count, LONG state);
