// The MIDI page: two check-box lists over the page's model of ports, flags
// and routes; ticking a port enables it, and Apply hands flags and routes
// to the engine. The page keeps its own routes-changed word so that the
// routes reach the ports even after the Audio page's apply cleared the
// sheet's shared one.
#include "dialogs/prefs/prefs_midi.h"

#include <cstring>
#include <new>

#include "dialogs/prefsheet.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "platform/window/listview.h"
#include "platform/window/menu.h"
#include "tarnk/core/text/format.h"
#include "shell/strings.h"

namespace {

// Two list views show the ports held in a per-window model, item i of a list standing for slot i
// of the model. WM_INITDIALOG loads the model through g_midiEngine and fills both lists; after
// that a tick, a menu choice or the default button changes the model through the MidiModel
// functions, the lists are redrawn from it and the sheet is marked. PSN_APPLY stores the
// preferences when the sheet is dirty and hands the model to the engine when routesChanged is set.
// The state hangs on GWLP_USERDATA from WM_INITDIALOG to WM_DESTROY; messages outside that span
// are left unhandled.
constexpr UINT kMidiPortColumn = 2250, kMidiThruColumn = 2251, kMidiFrom = 2810, kMidiTo = 2812;
constexpr UINT kMidiDeviceItem = 2186;
constexpr UINT kMidiNone = 1977, kMidiAuto = 2376, kMidiNotEnabled = 1382, kMidiNoPort = 2102, kMidiMore = 2811;
constexpr int kMidiTextChars = 64;

// Starts as a copy of the program's table, whose entries are constant function pointers and so are
// in place before this initialiser runs.
tKVMIDIPAGEENGINE g_midiEngine = kMidiPageProgramEngine;

struct tKVMIDIPAGE {
  tKVMIDIPAGEMODEL model{};
  bool ready = false;           // item changes count only once the lists are filled
  bool routesChanged = false;   // this page's own: flags or routes to hand to the ports
};

tKVMIDIPAGE* MidiPage_State(HWND page) { return reinterpret_cast<tKVMIDIPAGE*>(GetWindowLongPtrW(page, GWLP_USERDATA)); }

tKVMIDIPAGETEXTS MidiPage_Texts() {
  return {App_StringOr(kMidiNotEnabled, u"(Not Enabled)"), App_StringOr(kMidiNone, u"None"),
          App_StringOr(kMidiAuto, u"Auto"), App_StringOr(kMidiMore, u"...")};
}

void MidiPage_SetText(HWND list, int item, int column, LPCWSTR text) {
  // LVM_SETITEMTEXTW takes the row from wParam and reads only iSubItem and the text, so no mask is
  // needed.
  LVITEMW it{};
  it.iSubItem = column;
  it.pszText = const_cast<LPWSTR>(text);
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

void MidiPage_SetCheck(HWND list, int item, bool on) {
  LVITEMW it{};
  it.stateMask = LVIS_STATEIMAGEMASK;
  // A check-box list keeps its tick as a state image: 1 is the empty box, 2 the ticked one. The
  // mask leaves selection and focus alone.
  it.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

void MidiPage_AddColumn(HWND list, int column, LPCWSTR title, int width) {
  LVCOLUMNW c{};
  c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  c.pszText = const_cast<LPWSTR>(title);
  c.cx = width;
  c.iSubItem = column;
  SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c));
}

// Any other id counts as the input list, so callers must pass one of the two list ids.
bool MidiPage_Outputs(UINT id) { return id == IDC_MIDI_OUTPUTS; }

// The second column of every item of one list, and its ticks.
void MidiPage_Refresh(HWND page, tKVMIDIPAGE* state, UINT id) {
  HWND list = GetDlgItem(page, id);
  const tKVMIDIPAGEMODEL& m = state->model;
  const bool outputs = MidiPage_Outputs(id);
  const size_t count = outputs ? m.outputs.size() : m.inputs.size();
  const tKVMIDIPAGETEXTS texts = MidiPage_Texts();
  const bool autoRouting = PrefsPage_Sheet(page) && PrefsPage_Sheet(page)->pPrefs->routeMIDIInputAutomatically;
  // Setting a tick sends LVN_ITEMCHANGED back to the page before the call returns. Clearing ready
  // keeps those echoes from being taken for the user's clicks; the old value is put back, so a
  // refresh during the first fill leaves it false.
  const bool wasReady = state->ready;
  state->ready = false;
  for (size_t i = 0; i < count && i < KVMIDIPAGE_SLOTS; ++i) {
    WCHAR text[kMidiTextChars];
    if (outputs)
      MidiModel_OutputText(m, i, texts, text, kMidiTextChars);
    else
      MidiModel_InputText(m, i, autoRouting, texts, text, kMidiTextChars);
    MidiPage_SetText(GetDlgItem(page, id), static_cast<int>(i), 1, text);
    MidiPage_SetCheck(list, static_cast<int>(i), (outputs ? m.outputEnabled[i] : m.inputEnabled[i]) != 0);
  }
  state->ready = wasReady;
}

void MidiPage_Fill(HWND page, tKVMIDIPAGE* state, UINT id) {
  HWND list = GetDlgItem(page, id);
  const bool outputs = MidiPage_Outputs(id);
  // A zero mask replaces the whole extended style instead of changing single bits.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | (outputs ? LVS_EX_SUBITEMIMAGES : 0));
  RECT client{};
  GetClientRect(list, &client);
  // The first column takes half the width rounded down and the second the remainder, so 301 pixels
  // split into 150 and 151 with no gap.
  const int portWidth = (client.right - client.left) / 2;
  WCHAR thru[kMidiTextChars];
  lstrcpynW(thru, App_StringOr(kMidiThruColumn, u"MIDI Thru "), kMidiTextChars);
  // The heading is joined in place: the direction word goes right behind the prefix. The prefix is
  // cut to 63 characters at most, so at least the terminator still fits.
  const int used = lstrlenW(thru);
  lstrcpynW(thru + used, outputs ? App_StringOr(kMidiFrom, u"From") : App_StringOr(kMidiTo, u"To"),
            kMidiTextChars - used);
  MidiPage_AddColumn(list, 0, App_StringOr(kMidiPortColumn, u"Port"), portWidth);
  MidiPage_AddColumn(list, 1, thru, (client.right - client.left) - portWidth);
  const std::vector<tKVMIDIPAGEPORT>& ports = outputs ? state->model.outputs : state->model.inputs;
  if (ports.empty()) {
    // No port of the driver type: one item that says so, no ticks.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, 0);
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    it.pszText = const_cast<LPWSTR>(App_StringOr(kMidiNoPort, u"(None)"));
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    MidiPage_SetText(list, 0, 1, App_StringOr(kMidiNotEnabled, u"(Not Enabled)"));
    // Disabled, the list gives no clicks on the notice item, which has no port behind it in the
    // model.
    EnableWindow(list, FALSE);
    InvalidateRect(list, nullptr, TRUE);
    return;
  }
  // Items are inserted in model order and stop at the slot limit, because the flag and route
  // arrays have no entry beyond it. The handlers later use the item number directly as the slot.
  for (size_t i = 0; i < ports.size() && i < KVMIDIPAGE_SLOTS; ++i) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    it.iItem = static_cast<int>(i);
    it.pszText = const_cast<LPWSTR>(ports[i].name);
    it.lParam = static_cast<LPARAM>(i);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  MidiPage_Refresh(page, state, id);
}

void MidiPage_Changed(HWND page, tKVPREFSHEET* sheet, tKVMIDIPAGE* state) {
  PrefsPage_MarkChanged(page, sheet);
  sheet->fMidiPortsChanged = TRUE;
  state->routesChanged = true;
}

void MidiPage_OnItemChanged(HWND page, tKVPREFSHEET* sheet, tKVMIDIPAGE* state, const NMLISTVIEW* n) {
  if (!state->ready || !(n->uChanged & LVIF_STATE)) return;
  // State changes also report selection and focus; only a change in the state image bits is a
  // tick.
  if (((n->uNewState ^ n->uOldState) & LVIS_STATEIMAGEMASK) == 0) return;
  // The state image number sits in bits 12 to 15: 0x2000 shifted down gives 2, ticked, and 0x1000
  // gives 1, empty.
  const bool on = ((n->uNewState & LVIS_STATEIMAGEMASK) >> 12) == 2;
  const bool outputs = MidiPage_Outputs(static_cast<UINT>(n->hdr.idFrom));
  const size_t i = static_cast<size_t>(n->iItem);
  const bool changed = outputs ? MidiModel_SetOutputEnabled(state->model, i, on)
                               : MidiModel_SetInputEnabled(state->model, i, on);
  if (!changed) return;
  // Both lists are redrawn because disabling a port on one side can clear routes that the other
  // side shows.
  MidiPage_Refresh(page, state, IDC_MIDI_OUTPUTS);
  MidiPage_Refresh(page, state, IDC_MIDI_INPUTS);
  MidiPage_Changed(page, sheet, state);
}

void MidiPage_AddDevice(HMENU menu, size_t index, LPCWSTR name, bool checked) {
  WCHAR text[96];
  // The label counts from one while the command counts from zero: index 3 reads as device 4 and
  // carries command 1280 + 3 = 1283.
  KvPrintF(text, 96, App_StringOr(kMidiDeviceItem, u"Device &%d  (%s)"), static_cast<int>(index + 1), name);
  AppendMenuW(menu, MF_STRING | (checked ? MF_CHECKED : 0u), IDM_MIDI_ROUTE_FIRST + index, text);
}

// A right click on the thru column of an enabled port: the routes it can
// take, the ones it has marked.
void MidiPage_OnRightClick(HWND page, tKVPREFSHEET* sheet, tKVMIDIPAGE* state, const NMITEMACTIVATE* n) {
  tKVMIDIPAGEMODEL& m = state->model;
  const bool outputs = MidiPage_Outputs(static_cast<UINT>(n->hdr.idFrom));
  // A click below the last item gives item -1; column 0 has no route menu.
  if (n->iItem < 0 || n->iSubItem != 1) return;
  const size_t item = static_cast<size_t>(n->iItem);
  // The size test comes first so that the flag array is read only for a port that exists.
  if (outputs ? item >= m.outputs.size() || !m.outputEnabled[item] : item >= m.inputs.size() || !m.inputEnabled[item])
    return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  if (outputs) {
    // An output has one source at most, so None is a choice of its own and excludes the other
    // ticks. An input may feed several outputs, so its menu has toggles and no None.
    const bool none = MidiModel_IsZero(m.routes[item]);
    AppendMenuW(menu, MF_STRING | MFT_RADIOCHECK | (none ? MF_CHECKED : 0u), IDM_MIDI_ROUTE_NONE,
                App_StringOr(kMidiNone, u"None"));
    for (size_t j = 0; j < m.inputs.size() && j < KVMIDIPAGE_SLOTS; ++j)
      if (m.inputEnabled[j]) MidiPage_AddDevice(menu, j, m.inputs[j].name, !none && MidiModel_Routes(m, item, j));
  } else {
    for (size_t d = 0; d < m.outputs.size() && d < KVMIDIPAGE_SLOTS; ++d)
      if (m.outputEnabled[d]) MidiPage_AddDevice(menu, d, m.outputs[d].name, MidiModel_Routes(m, d, item));
  }
  // The click is in the list's client coordinates, while the menu is tracked at a screen point.
  POINT at = n->ptAction;
  ClientToScreen(n->hdr.hwndFrom, &at);
  // A dismissed menu gives 0, which matches neither command range below, so nothing changes.
  const UINT chosen = g_midiEngine.trackMenu(menu, page, at);
  DestroyMenu(menu);
  bool changed = false;
  // None is passed on as an input index one past the end, which MidiModel_RouteOutput turns into
  // the zero route.
  if (outputs && chosen == IDM_MIDI_ROUTE_NONE)
    changed = MidiModel_RouteOutput(m, item, m.inputs.size());
  else if (chosen >= IDM_MIDI_ROUTE_FIRST && chosen < IDM_MIDI_ROUTE_FIRST + KVMIDIPAGE_SLOTS)
    changed = outputs ? MidiModel_RouteOutput(m, item, chosen - IDM_MIDI_ROUTE_FIRST)
                      : MidiModel_ToggleInputRoute(m, item, chosen - IDM_MIDI_ROUTE_FIRST);
  if (!changed) return;
  MidiPage_Refresh(page, state, IDC_MIDI_OUTPUTS);
  MidiPage_Refresh(page, state, IDC_MIDI_INPUTS);
  sheet->fDirty = TRUE;
  MidiPage_Changed(page, sheet, state);
}

void MidiPage_Apply(tKVPREFSHEET* sheet, tKVMIDIPAGE* state) {
  if (sheet->fDirty) {
    Prefs_Apply(sheet->pPrefs, sheet->pPrefsLive);
    sheet->fApplied = TRUE;
    sheet->fDirty = FALSE;
  }
  // The flag is cleared afterwards, so a second Apply with no port change in between leaves the
  // engine alone.
  if (state->routesChanged) g_midiEngine.apply(&state->model);
  state->routesChanged = false;
  sheet->fMidiPortsChanged = FALSE;
}

LRESULT MidiPage_OnNotify(HWND page, tKVPREFSHEET* sheet, tKVMIDIPAGE* state, const NMHDR* hdr) {
  switch (hdr->code) {
    case LVN_ITEMCHANGED:
      MidiPage_OnItemChanged(page, sheet, state, reinterpret_cast<const NMLISTVIEW*>(hdr));
      return 0;
    case NM_RCLICK:
      if (hdr->idFrom == IDC_MIDI_OUTPUTS || hdr->idFrom == IDC_MIDI_INPUTS)
        MidiPage_OnRightClick(page, sheet, state, reinterpret_cast<const NMITEMACTIVATE*>(hdr));
      return 0;
    case PSN_APPLY:
      MidiPage_Apply(sheet, state);
      return PSNRET_NOERROR;
    case PSN_RESET:
      // The working preferences go back to the live ones. The model is not rolled back: its
      // unapplied changes are dropped when WM_DESTROY deletes the state.
      memcpy(static_cast<void*>(sheet->pPrefs), sheet->pPrefsLive, sizeof(tKVPREFS));
      Prefs_Validate(sheet->pPrefs);
      sheet->fDirty = FALSE;
      return 0;
    case PSN_SETACTIVE:
      Prefs_SetLastPage(KVPREFPAGE_MIDI);
      return 0;
    default:
      return 0;
  }
}

void MidiPage_OnCommand(HWND page, tKVPREFSHEET* sheet, tKVMIDIPAGE* state, UINT id, UINT code) {
  if (code != BN_CLICKED) return;
  if (id == IDC_MIDI_AUTOROUTE) {
    sheet->pPrefs->routeMIDIInputAutomatically = IsDlgButtonChecked(page, id) == BST_CHECKED;
    sheet->fDirty = TRUE;
    MidiPage_Changed(page, sheet, state);
    // The automatic setting shows only in the input list, as the text of an enabled input that has
    // no route.
    MidiPage_Refresh(page, state, IDC_MIDI_INPUTS);
  } else if (id == IDC_MIDI_DEFAULT_ALL) {
    MidiModel_DefaultAll(state->model);
    MidiPage_Refresh(page, state, IDC_MIDI_OUTPUTS);
    MidiPage_Refresh(page, state, IDC_MIDI_INPUTS);
    sheet->fDirty = TRUE;
    MidiPage_Changed(page, sheet, state);
  }
}

void MidiPage_OnInit(HWND page, const PROPSHEETPAGEW* sheetPage) {
  tKVPREFSHEET* sheet = PrefsPage_Init(page, sheetPage);
  auto* state = new (std::nothrow) tKVMIDIPAGE;
  // Stored before the lists are filled, and even when the allocation failed: a null state makes
  // the dialog procedure turn later messages away.
  SetWindowLongPtrW(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  if (!state) return;
  // The model must be loaded before the fills, which create one item for each port found in it.
  g_midiEngine.load(&state->model);
  MidiPage_Fill(page, state, IDC_MIDI_OUTPUTS);
  MidiPage_Fill(page, state, IDC_MIDI_INPUTS);
  CheckDlgButton(page, IDC_MIDI_AUTOROUTE, sheet->pPrefs->routeMIDIInputAutomatically ? BST_CHECKED : BST_UNCHECKED);
  state->ready = true;
}

}  // namespace

// The table is copied, so the caller's need not outlive the call, but its functions must stay
// valid and none may be null, since they are called unchecked. Null brings back the program's own.
void MidiPage_SetEngine(const tKVMIDIPAGEENGINE* engine) { g_midiEngine = engine ? *engine : kMidiPageProgramEngine; }

INT_PTR CALLBACK MidiPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    MidiPage_OnInit(page, reinterpret_cast<const PROPSHEETPAGEW*>(lParam));
    return TRUE;
  }
  tKVPREFSHEET* sheet = PrefsPage_Sheet(page);
  tKVMIDIPAGE* state = MidiPage_State(page);
  // Messages that arrive before WM_INITDIALOG has stored the state end here.
  if (!sheet || !state) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      MidiPage_OnCommand(page, sheet, state, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY:
      // A dialog procedure's return value only says that the message was handled; the answer the
      // property sheet reads has to be put in DWLP_MSGRESULT.
      SetWindowLongPtrW(page, DWLP_MSGRESULT,
                        MidiPage_OnNotify(page, sheet, state, reinterpret_cast<const NMHDR*>(lParam)));
      return TRUE;
    case WM_DESTROY:
      delete state;
      // Cleared so that messages still to come during destruction find no state instead of a
      // deleted one.
      SetWindowLongPtrW(page, GWLP_USERDATA, 0);
      return FALSE;
    default:
      return FALSE;
  }
}
