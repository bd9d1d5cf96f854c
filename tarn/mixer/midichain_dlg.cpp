// Dialog 7016, the MIDI plug-in chain dialog: two single-selection lists
// (available and connected plug-ins) and the buttons between them.
#include <iterator>

#include "host/services.h"
#include "midi4/miditrack.h"
#include "mixer/midichain.h"
#include "mixer/midichain_internal.h"
#include "platform/window/commctrl.h"
#include "platform/unicode.h"
#include "platform/window/listview.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

// Shows a record's two plug-in lists in list views and turns button presses and double-clicks into
// edits of that record. MidiPlugInChain_Run clears the change flags and opens the modal dialog;
// WM_INITDIALOG stores the record pointer in DWLP_USER, where later messages find it. Each row
// carries a pointer into the record's own list storage, so the rows of the current list are
// rebuilt after an edit. Edits go through the MidiChain functions and touch only the record; the
// host changes on OK, when the result of MidiChain_Apply becomes the dialog's end code.
constexpr int kMcUiFont = 100;
constexpr int kMcNameChars = KVZUVA_NAME_CHARS;
constexpr UINT kMcUnknown = 2247;  // "<unknown>"

// Each string id is paired with the literal handed to App_StringOr beside it, so the two must be
// changed together.
struct McTexts {
  UINT caption, available, current;
  LPCWSTR captionText, availableText, currentText;
};

// Only the effect and editor captions have a %s for the track's name; Mc_Init passes the name for
// every kind and the other captions leave it unused. The ampersands make access keys, V and C in
// the editor labels.
McTexts Mc_TextsFor(DWORD kind) {
  switch (kind) {
    case KVMIDICHAIN_PANEL:
      return {2296, 2306, 2307, u"VIZ MIDI Panel Plug-In Chooser", u"Available Panel Plug-Ins",
              u"Connected Panel Plug-Ins"};
    case KVMIDICHAIN_EFFECT:
      return {2299, 2304, 2305, u"VIZ MIDI FX Plug-In Chooser - %s", u"Available FX Plug-Ins",
              u"Connected FX Plug-Ins"};
    case KVMIDICHAIN_EDITOR:
      return {2301, 2302, 2303, u"VIZ MIDI Editor Plug-In Chooser - %s", u"A&vailable editor plug-ins:",
              u"&Connected editor plug-ins:"};
    default:
      return {2308, 2309, 2310, u"VIZ Plug-In Chooser", u"Available VIZ Plug-Ins", u"Connected VIZ Plug-Ins"};
  }
}

// Null until WM_INITDIALOG has stored the pointer, so the dialog procedure tests it in messages
// that can come earlier.
tKVMIDICHAINDLG* Mc_Of(HWND dialog) { return reinterpret_cast<tKVMIDICHAINDLG*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

HWND Mc_Available(HWND dialog) { return GetDlgItem(dialog, KVMIDICHAIN_ID_AVAILABLE); }
HWND Mc_Current(HWND dialog) { return GetDlgItem(dialog, KVMIDICHAIN_ID_CURRENT); }

LRESULT Mc_Count(HWND list) { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); }

// The search starts at -1, before the first row, and answers -1 when nothing is selected, which
// Mc_ItemRecord turns into null.
LRESULT Mc_SelectedIndex(HWND list) {
  return SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
}

_zuvareginfo* Mc_ItemRecord(HWND list, LRESULT index) {
  if (index < 0) return nullptr;
  LVITEMW it{};
  it.mask = LVIF_PARAM;
  it.iItem = static_cast<int>(index);
  if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return nullptr;
  return reinterpret_cast<_zuvareginfo*>(it.lParam);
}

_zuvareginfo* Mc_Selected(HWND list) { return Mc_ItemRecord(list, Mc_SelectedIndex(list)); }

void Mc_Select(HWND list, int index) {
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&state));
}

// Inserting at the current count puts the row last, which Mc_FillCurrent relies on when it selects
// row i. The row keeps the address of r, so r must be an element of the record's list, not a local
// copy.
void Mc_Append(HWND list, _zuvareginfo* r) {
  WCHAR name[kMcNameChars];
  lstrcpynW(name, r->name, kMcNameChars);
  LVITEMW it{};
  it.mask = LVIF_TEXT | LVIF_PARAM;
  it.iItem = static_cast<int>(Mc_Count(list));
  it.pszText = name;
  it.lParam = reinterpret_cast<LPARAM>(r);
  SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
}

void Mc_SetUpList(HWND list) {
  SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kMcUiFont)), 0);
  const LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
  SetWindowLongPtrW(list, GWL_STYLE, style | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  RECT client{};
  GetClientRect(list, &client);
  // Report view shows no items without a column, so one as wide as the client area is added; its
  // header is hidden by the style above.
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = client.right - client.left;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
}

void Mc_FillAvailable(HWND dialog, tKVMIDICHAINDLG* record) {
  HWND list = Mc_Available(dialog);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  auto* items = record->available ? static_cast<_zuvareginfo*>(record->available->items) : nullptr;
  for (LONG i = 0; items && i < record->available->count; ++i)
    if (MidiChain_Offered(record, items[i])) Mc_Append(list, items + i);
}

// The connected plug-ins again, the one that was selected selected again.
void Mc_FillCurrent(HWND dialog, tKVMIDICHAINDLG* record, const _zuvareginfo* keep) {
  HWND list = Mc_Current(dialog);
  // An edit shifts or reorders the records the old rows point to, so no row can be kept.
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  _zuvareginfo* shown[256];
  const int n = MidiChain_Listed(record, shown, static_cast<int>(std::size(shown)));
  for (int i = 0; i < n; ++i) {
    Mc_Append(list, shown[i]);
    // When a plug-in is listed twice both rows match; the list allows one selection, so the later
    // row ends up selected.
    if (keep && MidiChain_Same(*shown[i], *keep)) Mc_Select(list, i);
  }
}

void Mc_UpdateButtons(HWND dialog) {
  HWND current = Mc_Current(dialog);
  // Null without a selection, which disables Remove, Up and Down alike.
  const _zuvareginfo* chosen = Mc_Selected(current);
  const LRESULT shown = Mc_Count(current);
  // A double-click on a connected plug-in does not pass through this button, so MidiChain_Remove
  // tests the fixed flag itself as well.
  EnableWindow(GetDlgItem(dialog, KVMIDICHAIN_ID_REMOVE), chosen && !(chosen->flags & KVMIDICHAIN_FIXED));
  EnableWindow(GetDlgItem(dialog, KVMIDICHAIN_ID_UP), chosen && chosen->order != 0 && shown > 1);
  EnableWindow(GetDlgItem(dialog, KVMIDICHAIN_ID_DOWN), chosen && chosen->order + 1 != shown);
  HWND available = Mc_Available(dialog);
  EnableWindow(GetDlgItem(dialog, KVMIDICHAIN_ID_ADD), Mc_Count(available) > 0 && Mc_SelectedIndex(available) >= 0);
}

void Mc_Refill(HWND dialog, tKVMIDICHAINDLG* record, const _zuvareginfo* keep) {
  // Only for editors does the offer depend on what is connected. For the other kinds the available
  // list stays untouched and keeps its selection, so Add can be pressed again.
  if (record->kind == KVMIDICHAIN_EDITOR) Mc_FillAvailable(dialog, record);
  Mc_FillCurrent(dialog, record, keep);
  Mc_UpdateButtons(dialog);
}

void Mc_Init(HWND dialog, tKVMIDICHAINDLG* record) {
  KvWndCenter(dialog, GetWindow(dialog, GW_OWNER), nullptr, KVWNDCENTER_CENTER);
  SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kMcUiFont)), 0);
  const McTexts texts = Mc_TextsFor(record->kind);
  WCHAR name[kMcNameChars] = {};
  if (!record->host || FAILED(record->host->GetTrackName(name, kMcNameChars)))
    lstrcpynW(name, App_StringOr(kMcUnknown, u"<unknown>"), kMcNameChars);
  name[kMcNameChars - 1] = 0;
  // The 64 extra characters hold the text around the name; the longest fallback caption needs 34
  // of them. A longer text is bounded by the size passed to KvPrintF.
  WCHAR caption[kMcNameChars + 64];
  // The track's name is an argument, never part of the format.
  KvPrintF(caption, static_cast<int>(std::size(caption)), App_StringOr(texts.caption, texts.captionText), name);
  SetWindowTextW(dialog, caption);
  SetDlgItemTextW(dialog, KVMIDICHAIN_ID_AVAILABLELABEL, App_StringOr(texts.available, texts.availableText));
  SetDlgItemTextW(dialog, KVMIDICHAIN_ID_CURRENTLABEL, App_StringOr(texts.current, texts.currentText));
  Mc_SetUpList(Mc_Available(dialog));
  Mc_SetUpList(Mc_Current(dialog));
  Mc_FillAvailable(dialog, record);
  Mc_FillCurrent(dialog, record, nullptr);
  Mc_UpdateButtons(dialog);
}

void Mc_Add(HWND dialog, tKVMIDICHAINDLG* record) {
  const _zuvareginfo* chosen = Mc_Selected(Mc_Available(dialog));
  if (!chosen) return;
  const _zuvareginfo copy = *chosen;  // the available list is refilled below
  if (SUCCEEDED(MidiChain_Add(record, copy))) Mc_Refill(dialog, record, &copy);
}

void Mc_Remove(HWND dialog, tKVMIDICHAINDLG* record) {
  const _zuvareginfo* chosen = Mc_Selected(Mc_Current(dialog));
  if (!chosen) return;
  // The selected record lies in the list that MidiChain_Remove shortens, so the plug-in is named
  // by a copy that stays the same while entries shift.
  const _zuvareginfo copy = *chosen;
  // Tested against S_OK, not with SUCCEEDED: S_FALSE, the answer for a fixed or unlisted plug-in,
  // is a success code too, but nothing changed.
  if (MidiChain_Remove(record, copy) == S_OK) Mc_Refill(dialog, record, nullptr);
}

void Mc_Move(HWND dialog, tKVMIDICHAINDLG* record, int step) {
  const _zuvareginfo* chosen = Mc_Selected(Mc_Current(dialog));
  if (!chosen) return;
  // The move sorts the records within their array, so afterwards the old pointer can lead to a
  // neighbour. The copy still matches the moved plug-in and keeps it selected for another step.
  const _zuvareginfo copy = *chosen;
  if (MidiChain_Move(record, copy, step) == S_OK) {
    Mc_FillCurrent(dialog, record, &copy);
    Mc_UpdateButtons(dialog);
  }
}

INT_PTR Mc_Notify(HWND dialog, tKVMIDICHAINDLG* record, const NMHDR* nm) {
  if (static_cast<int>(nm->code) >= -202 && static_cast<int>(nm->code) <= -200) return 0;
  const bool available = nm->idFrom == KVMIDICHAIN_ID_AVAILABLE, current = nm->idFrom == KVMIDICHAIN_ID_CURRENT;
  if (!available && !current) return 0;
  if (nm->code == NM_DBLCLK) {
    if (available) Mc_Add(dialog, record);
    else Mc_Remove(dialog, record);
  } else if (nm->code == LVN_ITEMCHANGED || nm->code == LVN_ITEMACTIVATE) {
    Mc_UpdateButtons(dialog);
  }
  return 0;
}

}  // namespace

INT_PTR CALLBACK MidiChain_DialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  tKVMIDICHAINDLG* record = Mc_Of(dialog);
  switch (msg) {
    case WM_INITDIALOG:
      record = reinterpret_cast<tKVMIDICHAINDLG*>(lp);
      // Stored before Mc_Init, because filling the lists makes them send WM_NOTIFY, whose handler
      // reads the record from here.
      SetWindowLongPtrW(dialog, DWLP_USER, lp);
      Mc_Init(dialog, record);
      return TRUE;
    case WM_NOTIFY:
      if (record && lp) SetWindowLongPtrW(dialog, DWLP_MSGRESULT, Mc_Notify(dialog, record, reinterpret_cast<NMHDR*>(lp)));
      return TRUE;
    case WM_COMMAND:
      if (!record) return FALSE;
      switch (LOWORD(wp)) {
        case KVMIDICHAIN_ID_ADD: Mc_Add(dialog, record); return TRUE;
        case KVMIDICHAIN_ID_REMOVE: Mc_Remove(dialog, record); return TRUE;
        case KVMIDICHAIN_ID_UP: Mc_Move(dialog, record, -1); return TRUE;
        case KVMIDICHAIN_ID_DOWN: Mc_Move(dialog, record, 1); return TRUE;
        case IDOK: EndDialog(dialog, MidiChain_Apply(record)); return TRUE;
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

int MidiPlugInChain_Run(HWND owner, tKVMIDICHAINDLG* record) {
  if (!record) return 1;
  record->changed = 0;
  const INT_PTR applied = DialogBoxParamW(Host_Instance(), MAKEINTRESOURCEW(KVMIDICHAIN_DIALOG), owner,
                                          MidiChain_DialogProc, reinterpret_cast<LPARAM>(record));
  // DialogBoxParamW answers -1 when the dialog cannot be created, hence the test for a positive
  // code. The flags alone are not enough: after Add and then Cancel, changed is 1 but applied is
  // 0, so the answer is 1.
  return applied > 0 && record->changed ? 0 : 1;
}
