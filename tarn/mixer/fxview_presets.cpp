// The effect chain window's plug-in preset row: the selected plug-in's
// presets listed, applied as undo steps, saved and deleted, and the rows'
// commands; chain presets are in fxview_chainpresets.cpp.
#include "mixer/fxview_presets.h"

#include <algorithm>

#include "mixer/fxenvelopes.h"
#include "mixer/fxview.h"
#include "mixer/fxview_automation.h"
#include "mixer/fxview_presets_internal.h"
#include "platform/com/unknown.h"
#include "platform/window/combobox.h"
#include "platform/window/commctrl.h"
#include "platform/window/listview.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "shell/toolbar.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"
#include "tracks/trackfx.h"

namespace {

// Each operation looks up the plug-in's node afresh from the target and index, works through it
// and drops the reference. Listing sorts the presets, so the combo stores the plug-in's own preset
// index as item data and applying reads it back from there. Applying closes the pending effect
// snapshot, records the old state as an undo step, selects the preset and opens a new snapshot.
// The command handler ties this together: it reads the combos, calls the plug-in or the chain
// preset functions, then refreshes the list and automation buttons where needed.
constexpr LONG kFvpNameChars = fxvpresets::kNameChars;
constexpr int kFvpUiFont = 100;
constexpr DWORD kFvpUndoTrackPreset = 878;  // "Track FX Preset Change"
constexpr DWORD kFvpUndoBusPreset = 393;    // "Master FX Preset Change", "Bus %c FX Preset Change"
constexpr LPCWSTR kFvpUntitled = u"(Untitled)";

// The plug-in node that answers the preset operations: a bus graph's
// wrapper, or the wrapper of a track graph's filter while the track graph
// exists (a reference).
PlatComPtr<IKvFilterWrapper> Fvp_Node(const tKVFXVIEWTARGET& t, LONG index) {
  // A negative index means no plug-in is selected; callers treat the null node as nothing to work
  // on.
  if (index < 0) return nullptr;
  PlatComPtr<IKvFilterWrapper> node;
  if (t.kind == KVFXVIEW_KIND_TRACK && t.track) {
    if (FAILED(TrackGraph_GetFilter(t.track, index, node.put()))) node = nullptr;
    return node;
  }
  // A target that is neither a track nor a bus gets a null graph and so no node.
  auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(fxvpresets::IsBus(t) ? Bus_GetFxGraph(t.bus) : nullptr);
  if (!graph) return nullptr;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  ULONG fetched = 0;
  // Skipping index entries puts the wanted one next: index 2 skips plug-ins 0 and 1. Skip answers
  // something other than S_OK when the chain is shorter, and the node is then cleared.
  if (FAILED(graph->EnumPlugIns(plugIns.put())) || !plugIns || plugIns->Skip(static_cast<ULONG>(index)) != S_OK ||
      plugIns->Next(1, node.put(), &fetched) != S_OK || fetched != 1)
    node = nullptr;
  return node;
}

// Adds an enabled button with no image. It carries no text yet: the caller sets that by command id
// once the toolbar exists.
void Fvp_Button(std::vector<TBBUTTON>* buttons, int command, BYTE style) {
  buttons->push_back(TBBUTTON{I_IMAGENONE, command, TBSTATE_ENABLED, static_cast<BYTE>(style | BTNS_AUTOSIZE | BTNS_SHOWTEXT), {}, 0, 0});
}
}  // namespace

HRESULT FxView_ListPresets(const tKVFXVIEWTARGET& target, LONG current, std::vector<tKVFXPRESETITEM>* out) {
  // Emptied before anything can fail, so the caller never sees an earlier plug-in's presets.
  out->clear();
  PlatComPtr<IKvFilterWrapper> node = Fvp_Node(target, current);
  if (!node) return E_FAIL;
  LONG count = 0;
  // A count of zero is not this case: it goes on and answers S_OK with an empty list.
  if (FAILED(node->GetPresetCount(&count)) || count < 0) return S_FALSE;
  for (LONG i = 0; i < count; ++i) {
    tKVFXPRESETITEM item{};
    item.index = i;
    // A preset whose name can't be read stays in the list with an empty name, so it can still be
    // reached by its index.
    if (FAILED(node->GetPresetName(i, item.name, kFvpNameChars))) item.name[0] = 0;
    item.name[kFvpNameChars - 1] = 0;
    out->push_back(item);
  }
  // The first preset keeps its place and only the rest are sorted. Names "Zero", "beta", "Alpha"
  // come out as Zero (0), Alpha (2), beta (1), which is why each item carries its index. The
  // stable sort keeps presets with equal names in the plug-in's order.
  if (out->size() > 1)
    std::stable_sort(out->begin() + 1, out->end(), [](const tKVFXPRESETITEM& a, const tKVFXPRESETITEM& b) {
      return KvStrCmpI(a.name, b.name) < 0;
    });
  return S_OK;
}

void FxView_CreatePresetRow(tKVFXVIEWPRESETROW* row, HWND parent) {
  HINSTANCE instance = nullptr;
  // For a combo box the height given here includes the drop-down list, so 200 is not the height of
  // the closed control.
  row->combo = CreateWindowExW(4, u"COMBOBOX", nullptr, 0x56210002, 0, 0, 10, 200, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVFXVIEW_PRESETCOMBO)), instance, nullptr);
  row->chainCombo = CreateWindowExW(4, u"COMBOBOX", nullptr, 0x56210002, 0, 0, 10, 200, parent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVFXVIEW_CHAINCOMBO)), instance, nullptr);
  for (HWND combo : {row->combo, row->chainCombo}) {
    SendMessageW(combo, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kFvpUiFont)), FALSE);
    SendMessageW(combo, CB_LIMITTEXT, 260, 0);
  }
  std::vector<TBBUTTON> buttons;
  Fvp_Button(&buttons, KVFXVIEW_CMD_SAVEPRESET, 0);
  Fvp_Button(&buttons, KVFXVIEW_CMD_DELETEPRESET, 0);
  // A check button stays pressed after a click, so it can show whether the bypass is on.
  Fvp_Button(&buttons, KVFXVIEW_CMD_BYPASSAUTOMATION, BTNS_CHECK);
  buttons.push_back(TBBUTTON{0, 410, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0});
  Fvp_Button(&buttons, KVFXVIEW_CMD_PLUGINHELP, 0);
  row->toolbarWrapper = Toolbar_CreateWrapper(parent, KVFXVIEW_PRESETTOOLBAR, buttons.data(),
                                              static_cast<int>(buttons.size()), nullptr);
  // The row keeps both windows: the wrapper is what gets moved and shown, while button texts and
  // states go to the toolbar inside it.
  row->toolbar = Toolbar_WrapperToolbar(row->toolbarWrapper);
  ViewCtl_SetButtonText(row->toolbar, KVFXVIEW_CMD_SAVEPRESET, u"Save Preset");
  ViewCtl_SetButtonText(row->toolbar, KVFXVIEW_CMD_DELETEPRESET, u"Delete Preset");
  ViewCtl_SetButtonText(row->toolbar, KVFXVIEW_CMD_BYPASSAUTOMATION, u"Bypass FX Automation");
  ViewCtl_SetButtonText(row->toolbar, KVFXVIEW_CMD_PLUGINHELP, u"Plug-In Help");
  // The vector is reused, so the first toolbar's buttons must be cleared before the chain buttons
  // are added.
  buttons.clear();
  Fvp_Button(&buttons, KVFXVIEW_CMD_SAVECHAIN, 0);
  Fvp_Button(&buttons, KVFXVIEW_CMD_DELETECHAIN, 0);
  row->chainWrapper = Toolbar_CreateWrapper(parent, KVFXVIEW_CHAINTOOLBAR, buttons.data(),
                                            static_cast<int>(buttons.size()), nullptr);
  row->chainToolbar = Toolbar_WrapperToolbar(row->chainWrapper);
  ViewCtl_SetButtonText(row->chainToolbar, KVFXVIEW_CMD_SAVECHAIN, u"Save Chain Preset");
  ViewCtl_SetButtonText(row->chainToolbar, KVFXVIEW_CMD_DELETECHAIN, u"Delete Chain Preset");
  // Done last, when the chain combo exists. The list is read from the store, and with neither name
  // nor id the selection is position 0.
  FxView_FillChainPresets(row, TRUE, nullptr, nullptr);
}

// Two lines of the combo's height, at least 22 each, with 3 pixels after each line. A 24-pixel
// combo gives 2 * 24 + 6 = 54. Before the row is created the height is 0.
LONG FxView_PresetRowHeight(const tKVFXVIEWPRESETROW* row) {
  if (!row->combo) return 0;
  RECT r{};
  GetWindowRect(row->combo, &r);
  return 2 * std::max<LONG>(r.bottom - r.top, 22) + 6;
}

// Two lines: the chain presets, then the plug-in's presets; each a combo
// on the left and its toolbar beside it.
void FxView_LayoutPresetRow(tKVFXVIEWPRESETROW* row, const RECT& band) {
  if (!row->combo) return;
  // Undoes the height formula to get one line back: (54 - 6) / 2 = 24. A change to either must be
  // matched in the other.
  const LONG line = (FxView_PresetRowHeight(row) - 6) / 2;
  const LONG width = band.right - band.left;
  // A band 600 wide gives a combo of 200 and a toolbar of 396 starting at 204. In a band 60 wide
  // the combo keeps its minimum of 80 and the toolbar shrinks to 0.
  const LONG comboWidth = std::max<LONG>(width / 3, 80);
  struct Line {
    HWND combo, toolbar;
  } lines[] = {{row->chainCombo, row->chainWrapper}, {row->combo, row->toolbarWrapper}};
  LONG y = band.top;
  for (const Line& l : lines) {
    // The 200 is again the height with the list open; passing the line height would leave no room
    // for the drop-down.
    MoveWindow(l.combo, band.left, y, comboWidth, 200, TRUE);
    MoveWindow(l.toolbar, band.left + comboWidth + 4, y, std::max<LONG>(width - comboWidth - 4, 0), line, TRUE);
    y += line + 3;
  }
}

void FxView_ShowPresetRow(tKVFXVIEWPRESETROW* row, BOOL show) {
  // Covers only the plug-in's line; the chain preset line stays visible, as it doesn't depend on a
  // selected plug-in.
  for (HWND w : {row->combo, row->toolbarWrapper}) ShowWindow(w, show ? SW_SHOW : SW_HIDE);
}

void FxView_EnablePresetButtons(tKVFXVIEWPRESETROW* row, BOOL enable) {
  for (int id : {KVFXVIEW_CMD_SAVEPRESET, KVFXVIEW_CMD_DELETEPRESET})
    ViewCtl_SetButtonState(row->toolbar, id, enable ? TBSTATE_ENABLED : 0);
}

void FxView_FillPresets(tKVFXVIEWPRESETROW* row, const tKVFXVIEWTARGET& target, LONG current, LPCWSTR name) {
  if (!row->combo) return;
  SendMessageW(row->combo, CB_RESETCONTENT, 0, 0);
  FxView_ShowPresetRow(row, TRUE);
  PlatComPtr<IKvFilterWrapper> node = Fvp_Node(target, current);
  if (!node) {
    // With no plug-in the row stays visible but empty and disabled, and the old presets are
    // already gone.
    EnableWindow(row->combo, FALSE);
    FxView_EnablePresetButtons(row, FALSE);
    return;
  }
  EnableWindow(row->combo, TRUE);
  std::vector<tKVFXPRESETITEM> items;
  // Only a plug-in without a usable preset count ends here. Its combo shows a placeholder text and
  // the buttons are still enabled below.
  if (FxView_ListPresets(target, current, &items) != S_OK) {
    SetWindowTextW(row->combo, kFvpUntitled);
  } else {
    WCHAR wanted[kFvpNameChars] = {};
    LONG currentPreset = -1;
    // A caller's name takes priority; otherwise the plug-in is asked for its current preset. If it
    // reports none, the wanted name stays empty and the first entry is selected.
    if (name) KvPrintF(wanted, kFvpNameChars, u"%s", name);
    else if (node->GetCurrentPreset(&currentPreset) == S_OK)
      node->GetPresetName(currentPreset, wanted, kFvpNameChars);
    LONG selected = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      const LRESULT at = SendMessageW(row->combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items[i].name));
      // The sorted position differs from the plug-in's index, so the index is stored with the
      // entry for FxView_ApplyPreset.
      SendMessageW(row->combo, CB_SETITEMDATA, static_cast<WPARAM>(at), items[i].index);
      // The comparison respects case, unlike the sort, and the last of several equal names wins.
      // The position in items is used as the combo position, so the combo must keep the order of
      // insertion.
      if (wanted[0] && KvStrCmp(items[i].name, wanted) == 0) selected = static_cast<LONG>(i);
    }
    SendMessageW(row->combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    // The selection is also 0 when nothing matched, so the name is compared again. Without this a
    // name that wasn't found would apply the first preset.
    if (name && wanted[0] && selected >= 0 && KvStrCmp(items[static_cast<size_t>(selected)].name, wanted) == 0)
      node->SelectPreset(items[static_cast<size_t>(selected)].index);
  }
  FxView_EnablePresetButtons(row, TRUE);
}

HRESULT FxView_ApplyPreset(tKVFXVIEWPRESETROW* row, const tKVFXVIEWTARGET& target, LONG current, LONG position) {
  // A combo without a selection reports -1, which ends here before any undo state is touched.
  if (position < 0 || !target.project) return S_FALSE;
  const LRESULT data = row->combo ? SendMessageW(row->combo, CB_GETITEMDATA, static_cast<WPARAM>(position), 0) : position;
  // Translates the combo position to the plug-in's index. In the list Zero (0), Alpha (2), beta
  // (1), position 1 selects preset 2. If there is no combo or no item data, the position itself
  // serves as the index.
  const LONG index = data == CB_ERR ? position : static_cast<LONG>(data);
  PlatComPtr<IKvFilterWrapper> node = Fvp_Node(target, current);
  // Checked before the snapshot is ended, so a missing plug-in leaves the pending edit as it was.
  if (!node) return E_FAIL;
  // Closes the edit in progress first, so that earlier parameter changes don't end up in the
  // preset's undo step.
  Undo_EndFxSnapshot(target.project);
  if (fxvpresets::IsBus(target)) {
    const DWORD bus = static_cast<DWORD>(target.busIndex);
    Undo_Begin(target.project, Undo_TypeForBusKind(target.busType, bus, kFvpUndoBusPreset), nullptr);
    // The effect's state is recorded before the preset is selected; recorded afterwards, it would
    // hold the new settings and undo would bring nothing back.
    Undo_RecordMixerFx(target.project, target.busType, bus, static_cast<DWORD>(current), kUndoKindBusEffect);
  } else {
    Undo_Begin(target.project, kFvpUndoTrackPreset, nullptr);
    Undo_RecordTrackFx(target.project, target.track, static_cast<DWORD>(current), kUndoKindTrackEffect);
  }
  const HRESULT hr = node->SelectPreset(index);
  node.Reset();
  // Only S_OK marks the step as changed. The step is ended either way, so begin and end stay
  // paired.
  if (hr == S_OK) Undo_MarkChanged(target.project);
  Undo_End(target.project, 0);
  // A new snapshot is opened even after a failure, so later edits on the page are still tracked. A
  // bus is named by its type and index with no track, a track target by its track with 0 and -1 in
  // the bus arguments.
  Undo_BeginFxSnapshot(target.project, fxvpresets::IsBus(target) ? static_cast<LONG>(target.busType) : 0,
                       fxvpresets::IsBus(target) ? target.busIndex : -1, static_cast<DWORD>(current),
                       fxvpresets::IsBus(target) ? nullptr : target.track);
  return hr;
}

// --- chain presets --------------------------------------------------------------

BOOL FxView_PresetRowCommand(tKVFXVIEWPRESETROW* row, const tKVFXVIEWAUTO& view, WPARAM w, BOOL* chainChanged) {
  *chainChanged = FALSE;
  const tKVFXVIEWTARGET& target = view.target;
  switch (LOWORD(w)) {
    case KVFXVIEW_PRESETCOMBO:
      // The combo's other notifications are taken as well but do nothing.
      if (HIWORD(w) == CBN_SELCHANGE) {
        FxView_ApplyPreset(row, target, view.current, static_cast<LONG>(SendMessageW(row->combo, CB_GETCURSEL, 0, 0)));
        // A preset may change what the automation buttons should show, so they are refreshed after
        // it was applied.
        FxView_UpdateAutomationButtons(view, row->toolbar);
      }
      return TRUE;
    case KVFXVIEW_CHAINCOMBO:
      if (HIWORD(w) == CBN_SELCHANGE) {
        const LONG at = static_cast<LONG>(SendMessageW(row->chainCombo, CB_GETCURSEL, 0, 0));
        *chainChanged = FxView_ApplyChainPreset(row, target, at, view.owner) == S_OK;
      }
      return TRUE;
    case KVFXVIEW_CMD_SAVECHAIN: FxView_SaveChainPresetCommand(row, target, view.owner); return TRUE;
    case KVFXVIEW_CMD_DELETECHAIN: FxView_DeleteChainPresetCommand(row); return TRUE;
    case KVFXVIEW_CMD_SAVEPRESET:
    case KVFXVIEW_CMD_DELETEPRESET: {
      const bool save = LOWORD(w) == KVFXVIEW_CMD_SAVEPRESET;
      WCHAR name[kFvpNameChars];
      fxvpresets::ComboText(row->combo, name, kFvpNameChars);
      PlatComPtr<IKvFilterWrapper> node = Fvp_Node(target, view.current);
      // With no plug-in the command still counts as taken, and nothing is saved or deleted.
      if (!node) return TRUE;
      const HRESULT hr = save ? node->SavePreset(name) : node->DeletePreset(name);
      node.Reset();
      // The plug-in answers this for its built-in presets, and the message names the preset. Other
      // failures leave the list as it is and show nothing.
      if (hr == E_ACCESSDENIED) {
        KvMsgBox(view.owner, MB_ICONWARNING, save ? u"The preset '%s' is part of the plug-in and cannot be saved or "
                                                    u"replaced. Please enter a unique name for the custom preset."
                                                  : u"The preset '%s' is part of the plug-in and cannot be deleted.",
                 name);
      } else if (hr == S_OK) {
        // A saved preset is passed by name, so the refilled combo selects it and it is applied to
        // the plug-in. After a delete no name is given, and the selection follows the plug-in's
        // current preset.
        FxView_FillPresets(row, target, view.current, save ? name : nullptr);
        FxView_UpdateAutomationButtons(view, row->toolbar);
      }
      return TRUE;
    }
    case KVFXVIEW_CMD_BYPASSAUTOMATION:
      // The pending page edit is its own step, before the switch's.
      if (target.project) Undo_EndFxSnapshot(target.project);
      FxView_ToggleAutomation(view);
      // The snapshot resumes only when a plug-in is selected, because it is tied to that plug-in's
      // index.
      if (target.project && view.current >= 0)
        Undo_BeginFxSnapshot(target.project, fxvpresets::IsBus(target) ? static_cast<LONG>(target.busType) : 0,
                             fxvpresets::IsBus(target) ? target.busIndex : -1, static_cast<DWORD>(view.current),
                             fxvpresets::IsBus(target) ? nullptr : target.track);
      FxView_UpdateAutomationButtons(view, row->toolbar);
      return TRUE;
    // The plug-in help command is on this toolbar but isn't handled here, so it comes back as
    // FALSE and is left to the caller.
    default: return FALSE;
  }
}
