// The Sync page: three port lists and two frame-rate lists over the working
// copy; the port-in-use words follow the chosen ports; Apply reopens the
// ports and hands the transport the settings.
#include "dialogs/prefs/prefs_sync.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "dialogs/prefsheet.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "prefs/prefids.h"
#include "shell/strings.h"

namespace {

constexpr UINT kSyncNoneText = 1021;  // "(None)"
// Not one of the values in kSyncFormats, so it can mark the "(None)" item without being mistaken
// for a format.
constexpr DWORD kSyncNoneRate = 7;
// Formats in list order with their texts.
constexpr DWORD kSyncFormats[] = {5, 1, 2, 3, 4};
// Paired with kSyncFormats by position: format 5 shows text 2670 and format 1 shows 2671. Change
// both arrays together.
constexpr UINT kSyncFormatTexts[] = {2670, 2671, 2672, 2673, 2674};
// Controls disabled while the program is a ReWire device.
constexpr UINT kSyncRewireOff[] = {1704, IDC_SYNC_MTC_OUT, 1166, IDC_SYNC_MTC_OUT_RATE, 1705, IDC_SYNC_CLOCK_OUT,
                                   1706, IDC_SYNC_MTC_IN, 1165, IDC_SYNC_MTC_IN_RATE, IDC_SYNC_ADVANCED,
                                   IDC_SYNC_DEFAULT_ALL};

// Only the pointer is kept, so the table given to SyncPage_SetEngine must outlive its use here.
const tKVSYNCPAGEENGINE* g_syncEngine = nullptr;
// Whether a kind was changed in this run (MTC input, MTC output, clock).
BOOL g_syncInChanged = FALSE, g_syncOutChanged = FALSE, g_syncClockChanged = FALSE;

const tKVSYNCPAGEENGINE& Sync_Engine() { return g_syncEngine ? *g_syncEngine : kSyncPageProgramEngine; }
// An engine without this entry counts as not being a ReWire device.
BOOL Sync_IsDevice() { return Sync_Engine().isReWireDevice && Sync_Engine().isReWireDevice(); }

// The page's port lists as the engine gives them, kept for the page's life.
struct tKVSYNCLISTS {
  // A port takes 524 bytes, so the two tables of 128 come to about 134 KB; Sync_Init therefore
  // puts the struct on the heap and hangs it on the page as a window property.
  tKVSYNCPORT outputs[KVSYNC_MAXPORTS];
  int cOutputs;
  tKVSYNCPORT inputs[KVSYNC_MAXPORTS];
  int cInputs;
};
constexpr LPCWSTR kSyncProp = u"KvSyncLists";
// Null before Sync_Init has run or when its allocation failed; Sync_Fill and Sync_ChoosePort then
// return without doing anything.
tKVSYNCLISTS* Sync_Lists(HWND page) { return reinterpret_cast<tKVSYNCLISTS*>(GetPropW(page, kSyncProp)); }

// One kind of port: its list, its name and number in the record, the other
// users of its port that keep the port's in-use word.
struct tKVSYNCKIND {
  UINT comboId;
  bool output;
  // Name and port are member pointers, so the same code serves all three kinds on whichever record
  // it is given.
  WCHAR (tKVPREFS::*name)[KVPREFS_PATHCHARS];
  LONG tKVPREFS::*port;
  // Points at one of the run-wide flags above, which Sync_Changed raises.
  BOOL* changed;
};
const tKVSYNCKIND kSyncMtcOut{IDC_SYNC_MTC_OUT, true, &tKVPREFS::mtcOutputDeviceName, &tKVPREFS::mtcOutputDevice,
                              &g_syncOutChanged};
const tKVSYNCKIND kSyncClock{IDC_SYNC_CLOCK_OUT, true, &tKVPREFS::mclkOutputDeviceName, &tKVPREFS::mclkOutputDevice,
                             &g_syncClockChanged};
const tKVSYNCKIND kSyncMtcIn{IDC_SYNC_MTC_IN, false, &tKVPREFS::mtcInputDeviceName, &tKVPREFS::mtcInputDevice,
                             &g_syncInChanged};

// Returns the address of the constant itself, which Sync_PortKept relies on to tell the kinds
// apart.
const tKVSYNCKIND* Sync_KindOf(UINT id) {
  for (const tKVSYNCKIND* k : {&kSyncMtcOut, &kSyncClock, &kSyncMtcIn})
    if (k->comboId == id) return k;
  return nullptr;
}

// Whether another user of the record keeps the port in use.
bool Sync_PortKept(const tKVPREFS* p, const tKVSYNCKIND& kind, LONG port) {
  // Inputs are shared only with the control surface; outputs are shared between time code, clock
  // and the control surface.
  if (!kind.output) return p->ctrlSurfaceInputDevice == port;
  // The kinds are compared by address, so kind must be one of the constants and not a copy. With
  // time code and clock both on output 3, moving the clock away finds mtcOutputDevice still 3, and
  // the port stays in use.
  if (&kind != &kSyncMtcOut && p->mtcOutputDevice == port) return true;
  if (&kind != &kSyncClock && p->mclkOutputDevice == port) return true;
  return p->ctrlSurfaceOutputDevice == port;
}

void Sync_SetInUse(bool output, LONG port, BOOL inUse) {
  // A negative port means none is chosen, so there is no word to set.
  if (port >= 0 && Sync_Engine().setPortInUse) Sync_Engine().setPortInUse(output, port, inUse);
}

// Rebuilds one port list from the names in the working copy and selects the stored one. The match
// is by name, and for an input the number is then taken from the port found, since ids may differ
// from those stored.
void Sync_FillPorts(HWND page, tKVPREFS* p, const tKVSYNCKIND& kind, const tKVSYNCLISTS* lists) {
  HWND combo = GetDlgItem(page, static_cast<int>(kind.comboId));
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const LRESULT none = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(App_String(kSyncNoneText)));
  // -1 lies outside the port indexes, so Sync_ChoosePort reads this item as no port.
  SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(none), -1);
  WCHAR* name = p->*kind.name;
  if (!name[0] && !kind.output) p->*kind.port = -1;
  LRESULT chosen = none;
  const tKVSYNCPORT* ports = kind.output ? lists->outputs : lists->inputs;
  const int count = kind.output ? lists->cOutputs : lists->cInputs;
  for (int i = 0; i < count; ++i) {
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ports[i].name));
    // The item data is the index into the engine's list, so the choice is still read correctly if
    // the combo box places items in another order.
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
    // When two ports have the same name, the first one listed is selected.
    if (name[0] && chosen == none && lstrcmpW(ports[i].name, name) == 0) {
      chosen = at;
      if (!kind.output) p->*kind.port = ports[i].id;
    }
  }
  // A stored port that is gone is forgotten.
  if (chosen == none) name[0] = 0;
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

// Shows the five formats when a port is named. Without one the combo box is disabled and holds
// either "(None)" alone or nothing, as withNone says.
void Sync_FillRate(HWND page, UINT comboId, UINT labelId, bool withNone, BOOL named, DWORD format) {
  HWND combo = GetDlgItem(page, static_cast<int>(comboId));
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  // The ReWire test is repeated here because this runs again after Sync_Init has disabled the
  // controls and would otherwise enable them.
  const BOOL enabled = named && !Sync_IsDevice();
  EnableWindow(combo, enabled);
  EnableWindow(GetDlgItem(page, static_cast<int>(labelId)), enabled);
  if (!named) {
    if (withNone) {
      const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(App_String(kSyncNoneText)));
      SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), kSyncNoneRate);
      SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
    return;
  }
  // A format that is not in the table shows the first row, but the record keeps its value. Format
  // 3 gives row 3 and format 5 gives row 0.
  int chosen = 0;
  for (int i = 0; i < 5; ++i) {
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(App_String(kSyncFormatTexts[i])));
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(kSyncFormats[i]));
    if (kSyncFormats[i] == format) chosen = i;
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

void Sync_FillRatesAndAdvanced(HWND page, const tKVPREFS* p) {
  Sync_FillRate(page, IDC_SYNC_MTC_OUT_RATE, 1166, true, p->mtcOutputDeviceName[0] != 0, p->mtcOutputSMPTEFormat);
  Sync_FillRate(page, IDC_SYNC_MTC_IN_RATE, 1165, false, p->mtcInputDeviceName[0] != 0, p->mtcInputSMPTEFormat);
  // The clock has no rate list, but a clock port alone is enough to make the advanced sheet
  // available.
  const bool any = p->mtcOutputDeviceName[0] || p->mclkOutputDeviceName[0] || p->mtcInputDeviceName[0];
  EnableWindow(GetDlgItem(page, IDC_SYNC_ADVANCED), any && !Sync_IsDevice());
}

void Sync_Fill(HWND page, tKVPREFSHEET* sheet) {
  tKVSYNCLISTS* lists = Sync_Lists(page);
  if (!lists) return;
  const BOOL was = sheet->fInitializing;
  // Sync_OnCommand ignores commands while this is set, so filling the lists is not taken for a
  // user's choice. The earlier value is put back, not FALSE, so that an outer caller's setting
  // survives.
  sheet->fInitializing = TRUE;
  for (const tKVSYNCKIND* k : {&kSyncMtcIn, &kSyncMtcOut, &kSyncClock}) Sync_FillPorts(page, sheet->pPrefs, *k, lists);
  Sync_FillRatesAndAdvanced(page, sheet->pPrefs);
  sheet->fInitializing = was;
}

// Raises the words SyncPage_Apply reads and marks the sheet; a null kindWord leaves the per-kind
// flags as they are.
void Sync_Changed(HWND page, tKVPREFSHEET* sheet, BOOL* kindWord) {
  if (kindWord) *kindWord = TRUE;
  sheet->fSyncChanged = TRUE;
  PrefsPage_MarkChanged(page, sheet);
}

// Releases the old port, stores and claims the new one, then refreshes the controls that depend on
// a port being named.
void Sync_ChoosePort(HWND page, tKVPREFSHEET* sheet, const tKVSYNCKIND& kind, HWND combo) {
  tKVPREFS* p = sheet->pPrefs;
  tKVSYNCLISTS* lists = Sync_Lists(page);
  if (!lists) return;
  const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  const int index = static_cast<int>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
  (p->*kind.name)[0] = 0;
  const LONG old = p->*kind.port;
  // Cleared before the release, and the release comes before the claim: picking the same port
  // again frees it and then marks it in use, so it ends in use.
  p->*kind.port = -1;
  if (old >= 0 && !Sync_PortKept(p, kind, old)) Sync_SetInUse(kind.output, old, FALSE);
  const int count = kind.output ? lists->cOutputs : lists->cInputs;
  // "(None)" carries -1 and a missing selection gives CB_ERR, so both fail this test and leave the
  // kind without a port.
  if (sel != CB_ERR && index >= 0 && index < count) {
    const tKVSYNCPORT& port = (kind.output ? lists->outputs : lists->inputs)[index];
    lstrcpynW(p->*kind.name, port.name, KVPREFS_PATHCHARS);
    // An output is stored by its list index and an input by its id: for an entry at index 2 with
    // id 7, an output stores 2 and an input stores 7.
    p->*kind.port = kind.output ? index : port.id;
    Sync_SetInUse(kind.output, p->*kind.port, TRUE);
  }
  // Makes SyncPage_Apply reopen the ports; a change of rate alone does not.
  sheet->fSyncDeviceChanged = TRUE;
  Sync_Changed(page, sheet, kind.changed);
  const BOOL was = sheet->fInitializing;
  sheet->fInitializing = TRUE;
  Sync_FillRatesAndAdvanced(page, p);
  sheet->fInitializing = was;
}

void Sync_ChooseRate(HWND page, tKVPREFSHEET* sheet, UINT id, HWND combo) {
  const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (sel == CB_ERR) return;
  const DWORD format = static_cast<DWORD>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
  // The placeholder item is not a format and must not reach the record.
  if (format == kSyncNoneRate) return;
  const bool output = id == IDC_SYNC_MTC_OUT_RATE;
  (output ? sheet->pPrefs->mtcOutputSMPTEFormat : sheet->pPrefs->mtcInputSMPTEFormat) = format;
  Sync_Changed(page, sheet, output ? &g_syncOutChanged : &g_syncInChanged);
}

// What Default All puts back.
constexpr KvPrefId kSyncDefaultIds[] = {
    kPrefMtcInputSMPTEFormat, kPrefMtcInputFrameOffSet, kPrefMtcInputFreeWheel, kPrefMtcInputFreeWheelTime,
    kPrefMtcInputFreeWheelSlack, kPrefMtcInputUseAsMstClk, kPrefMtcInputChase, kPrefMtcInputAlwaysListen,
    kPrefMtcInputDevice, kPrefMtcOutputSMPTEFormat, kPrefMtcOutputUseInternalTimer, kPrefMtcOutputSendFFMsgs,
    kPrefMtcOutputGenOnRec, kPrefMtcOutputAlwaysOpen, kPrefMtcOutputTimerRes, kPrefMtcOutputTimerPer,
    kPrefMclkOutputTempo, kPrefMclkOutputStartMsg, kPrefMclkOutputStartSPP, kPrefMclkOutputSendSPP,
    kPrefMclkOutputAlwaysOpen, kPrefMclkOutputUseInternalTimer, kPrefMclkOutputTimerRes, kPrefMclkOutputTimerPer};

// Puts the factory value of an id back; true when it differed.
bool Sync_Default(tKVPREFS* p, LONG id) {
  const _kvviewfield* row = Prefs_FindRow(id);
  // An id without a row in the preference table is skipped and counts as unchanged.
  if (!row) return false;
  void* field = Prefs_FieldOf(p, row);
  const void* factory = Prefs_FieldOf(&g_kvPrefsDefaults, row);
  // Compares the field's bytes over the size in its row, so one routine serves fields of different
  // types.
  if (memcmp(field, factory, row->size) == 0) return false;
  memcpy(field, factory, row->size);
  return true;
}

void Sync_DefaultAll(HWND page, tKVPREFSHEET* sheet) {
  tKVPREFS* p = sheet->pPrefs;
  bool changed = false;
  for (const tKVSYNCKIND* k : {&kSyncMtcIn, &kSyncMtcOut, &kSyncClock}) {
    // A kind with neither a name nor a port number has nothing to release and does not count as a
    // change.
    if (!(p->*k->name)[0] && p->*k->port < 0) continue;
    if (p->*k->port >= 0 && !Sync_PortKept(p, *k, p->*k->port)) Sync_SetInUse(k->output, p->*k->port, FALSE);
    (p->*k->name)[0] = 0;
    p->*k->port = -1;
    sheet->fSyncDeviceChanged = TRUE;
    changed = true;
  }
  // Sync_Default stands before the || so that it runs for every id; the other way round, the first
  // change would stop the rest from being reset.
  for (KvPrefId id : kSyncDefaultIds) changed = Sync_Default(p, id) || changed;
  p->mtcInputDevice = -1;  // no port chosen, whatever the factory record says
  // Also marks the sheet when the values already match the factory ones but a kind was changed
  // earlier in this run.
  if (changed || g_syncInChanged || g_syncOutChanged || g_syncClockChanged) Sync_Changed(page, sheet, nullptr);
  // The names are now empty, so this puts the port lists on "(None)" and disables the rate lists
  // and the Advanced button.
  Sync_Fill(page, sheet);
  SetFocus(GetDlgItem(page, IDC_SYNC_DEFAULT_ALL));
}

void Sync_Init(HWND page, const PROPSHEETPAGEW* sheetPage) {
  tKVPREFSHEET* sheet = PrefsPage_Init(page, sheetPage);
  auto* lists = new (std::nothrow) tKVSYNCLISTS{};
  // Without the lists the page still opens, but its port lists stay empty.
  if (!lists) return;
  SetPropW(page, kSyncProp, lists);
  const tKVSYNCPAGEENGINE& e = Sync_Engine();
  // An engine that lacks the entry gives no ports, which leaves "(None)" as the only choice.
  lists->cOutputs = e.outputs ? e.outputs(lists->outputs, KVSYNC_MAXPORTS) : 0;
  lists->cInputs = e.inputs ? e.inputs(lists->inputs, KVSYNC_MAXPORTS) : 0;
  Sync_Fill(page, sheet);
  // Comes after Sync_Fill, which does not touch the enabled state of the port lists, so these stay
  // disabled when the page is filled again.
  if (Sync_IsDevice())
    for (UINT id : kSyncRewireOff) EnableWindow(GetDlgItem(page, static_cast<int>(id)), FALSE);
}

void Sync_OnCommand(HWND page, tKVPREFSHEET* sheet, UINT id, UINT code, HWND control) {
  if (sheet->fInitializing) return;
  if (id == IDC_SYNC_DEFAULT_ALL) {
    if (code == BN_CLICKED) Sync_DefaultAll(page, sheet);
    return;
  }
  if (id == IDC_SYNC_ADVANCED) {
    if (code != BN_CLICKED) return;
    SyncAdvanced_Show(page, 0, sheet);
    // The advanced sheet works on the same sheet block, so the rates and buttons are brought up to
    // date when it returns.
    Sync_FillRatesAndAdvanced(page, sheet->pPrefs);
    return;
  }
  if (code != CBN_SELCHANGE) return;
  if (const tKVSYNCKIND* kind = Sync_KindOf(id)) Sync_ChoosePort(page, sheet, *kind, control);
  else if (id == IDC_SYNC_MTC_OUT_RATE || id == IDC_SYNC_MTC_IN_RATE) Sync_ChooseRate(page, sheet, id, control);
}

}  // namespace

// Null goes back to the program's own engine.
void SyncPage_SetEngine(const tKVSYNCPAGEENGINE* engine) { g_syncEngine = engine; }
BOOL SyncPage_IsReWireDevice() { return Sync_IsDevice(); }
INT_PTR SyncPage_RunSheet(const PROPSHEETHEADERW* header) {
  // Without a runSheet entry the answer is -1 and no sheet is run.
  return Sync_Engine().runSheet ? Sync_Engine().runSheet(header) : -1;
}

void SyncPage_Apply(tKVPREFSHEET* sheet) {
  // Another page may already have written the shared working copy and cleared fDirty. The port and
  // transport steps below therefore stand outside this test and go by their own words.
  if (sheet->fDirty) {
    Prefs_Apply(sheet->pPrefs, sheet->pPrefsLive);
    sheet->fApplied = TRUE;
    sheet->fDirty = FALSE;
    g_syncOutChanged = FALSE;
  }
  const tKVSYNCPAGEENGINE& e = Sync_Engine();
  // The ports are reopened after the preferences are written and before the transport is given the
  // settings.
  if (sheet->fSyncDeviceChanged && e.reopenPorts) e.reopenPorts();
  // Called even when nothing changed; FALSE then asks only for a refresh of what shows the
  // settings.
  if (e.applySync) e.applySync(sheet->fSyncChanged);
  sheet->fSyncDeviceChanged = FALSE;
  sheet->fSyncChanged = FALSE;
}

INT_PTR CALLBACK SyncPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    Sync_Init(page, reinterpret_cast<const PROPSHEETPAGEW*>(lParam));
    return TRUE;
  }
  // No sheet block is there for messages that come before WM_INITDIALOG, so they get default
  // handling.
  tKVPREFSHEET* sheet = PrefsPage_Sheet(page);
  if (!sheet) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      Sync_OnCommand(page, sheet, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      // Zero accepts PSN_SETACTIVE and lets PSN_KILLACTIVE leave the page, so notifications not
      // named below need no case. Activation refills the lists from the working copy.
      LRESULT result = 0;
      // The page is never the sheet's last page, and Cancel leaves it alone.
      if (hdr->code == PSN_SETACTIVE) Sync_Fill(page, sheet);
      else if (hdr->code == PSN_APPLY) SyncPage_Apply(sheet), result = PSNRET_NOERROR;
      SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
      return TRUE;
    }
    case WM_DESTROY:
      for (UINT id : {IDC_SYNC_MTC_OUT, IDC_SYNC_CLOCK_OUT, IDC_SYNC_MTC_IN})
        SendDlgItemMessageW(page, static_cast<int>(id), CB_RESETCONTENT, 0, 0);
      // The lists belong to the page and are freed here with their property; deleting null is
      // harmless when the allocation in Sync_Init failed.
      delete Sync_Lists(page);
      RemovePropW(page, kSyncProp);
      return FALSE;
    default: return FALSE;
  }
}
