// The soft-synth chooser: every device the installed soft-synth drivers
// offer, in one list (dialog 986), or on two pages of a sheet ("Soft Synths"
// and "ReWire Devices", dialog 7017) while ReWire devices are on offer.
#include <algorithm>
#include <vector>

#include "dialogs/prefs_program.h"
#include "dialogs/prefsheet.h"
#include "host/services.h"
#include "mixer/mixerhelp.h"
#include "mixer/synthchooser.h"
#include "mixer/synthprops.h"
#include "platform/com/taskmem.h"
#include "platform/window/commctrl.h"
#include "platform/window/listview.h"
#include "platform/window/propsheet.h"
#include "playback/mixerstate.h"
#include "project/softsynths.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/isoftsynth.h"

namespace {

// Lists the devices the soft-synth drivers offer and moves the chosen one into the caller's
// record. SoftSynthChooser_Choose probes for ReWire devices first and then runs either the single
// dialog or the two-page sheet; the single dialog can also end with a request to switch to the
// sheet. Both dialog procedures work on an ScChooser, which Sc_Fill loads and sorts and from which
// Sc_TakeSelected hands over one device. List items carry an index into that sorted vector, so
// vector and list have to be rebuilt together. The ScChooser records live on the stack of the
// function that runs the modal window.
constexpr int kScList = 1077;
constexpr int kScPrefsButton = 1713;
constexpr UINT kScSingleDialog = 986;
constexpr UINT kScPageDialog = 7017;
// An EndDialog answer of the single dialog, distinct from IDOK (1) and IDCANCEL (2): close this
// dialog and open the sheet on the same result.
constexpr INT_PTR kScAskSheet = 1000;
constexpr UINT kScColumns[4] = {2253, 2252, 2371, 2254};  // Product, "Name ", Type, Vendor
constexpr UINT kScSheetCaption = 51105, kScSynthsPage = 51106, kScReWirePage = 51107;
constexpr UINT kScVstiPrefs = 51108, kScReWirePrefs = 51109;
constexpr UINT kScDls = 2382, kScVsti = 2381, kScReWire = 2383, kScUnknown = 2384;
constexpr UINT kScAudioMidi = 2380, kScAudio = 2379, kScMidi = 2373;
constexpr int kScUiFont = 100;

KVSYNTHCHOOSERPREFSPROC g_scPrefs = nullptr;

// The state behind one list, reached through the window's DWLP_USER. It owns the strings of the
// devices still in the vector; the result belongs to the caller and is shared by both pages of a
// sheet.
struct ScChooser {
  std::vector<tKVSYNTHDEVICEINFO> devices;
  tKVSYNTHINFO* result;
  // Set after the first fill. Later fills empty the list but keep its columns, font and style.
  BOOL filled;
  // TRUE while the preferences are open from this list; the procedures then ignore commands and
  // notifications, so the vector isn't refilled or taken from underneath them.
  BOOL busy;
  // KVSYNTHCHOOSER_ bits: the kinds to list, fixed at creation, and on a sheet also ACTIVE and
  // CHOSEN, which change as it runs.
  DWORD flags;
  HWND owner;
  // The sheet's other page: the page shown last is the one whose choice
  // counts, and a sheet tells the page it leaves before every page applies.
  ScChooser* other = nullptr;
};

void Sc_FreeAll(ScChooser* c) {
  for (tKVSYNTHDEVICEINFO& d : c->devices) KvDeviceInfo_FreeStrings(&d);
  c->devices.clear();
}

// A kind that matches none of the three is refused, whatever the flags.
bool Sc_Wanted(const ScChooser* c, DWORD kind) {
  return (kind == KVSYNTH_KIND_DLS && (c->flags & KVSYNTHCHOOSER_DLS)) ||
         (kind == KVSYNTH_KIND_VST && (c->flags & KVSYNTHCHOOSER_VSTI)) ||
         (kind == KVSYNTH_KIND_REWIRE && (c->flags & KVSYNTHCHOOSER_REWIRE));
}

// Called once per driver with the ScChooser as context; appends the driver's wanted devices in the
// driver's own order.
HRESULT Sc_Collect(IKvSoftSynthClass* driver, void* context) {
  auto* c = static_cast<ScChooser*>(context);
  for (DWORD index = 0;; ++index) {
    tKVSYNTHDEVICEINFO info{};
    info.mask = KVSYNTH_STR_ALL;
    // A driver answers S_FALSE past its last device.
    if (driver->GetDeviceInfo(index, &info) != S_OK) {
      // Any answer but S_OK ends this driver's list, errors included; devices gathered before it
      // stay. The strings are freed here too, in case some were filled in before the call gave up.
      KvDeviceInfo_FreeStrings(&info);
      break;
    }
    // A pushed record takes its string pointers along, so only a refused one is freed here.
    if (Sc_Wanted(c, info.kind))
      c->devices.push_back(info);
    else
      KvDeviceInfo_FreeStrings(&info);
  }
  return S_OK;
}

// Folds only A to Z, so the order doesn't depend on the locale; null counts as empty. "Pad"
// against "pad 2" matches for three characters, then compares the terminator 0 with the space and
// gives -1.
int Sc_CompareNoCase(LPCWSTR a, LPCWSTR b) {
  a = a ? a : u"";
  b = b ? b : u"";
  for (;; ++a, ++b) {
    WCHAR x = *a, y = *b;
    if (x >= u'A' && x <= u'Z') x = static_cast<WCHAR>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<WCHAR>(y - u'A' + u'a');
    if (x != y || !x) return x < y ? -1 : (x > y ? 1 : 0);
  }
}

void Sc_SetText(HWND list, int item, int column, LPCWSTR text) {
  LVITEMW it{};
  it.iSubItem = column;
  // LVM_SETITEMTEXT takes the row from wParam and reads just the subitem and text, so no mask is
  // set.
  it.pszText = const_cast<LPWSTR>(text ? text : u"");
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

// Rebuilds vector and list from the drivers, both at first and after the preferences were
// confirmed. The selection goes back to the first row.
void Sc_Fill(HWND dialog, ScChooser* c) {
  HWND list = GetDlgItem(dialog, kScList);
  if (c->filled) SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  Sc_FreeAll(c);
  SoftSynth_ForEachDriver(Sc_Collect, c);
  // Sorted before the rows are inserted, because each row stores its vector index. The key is the
  // text shown in the first column; devices with equal names keep the order in which the drivers
  // gave them.
  std::stable_sort(c->devices.begin(), c->devices.end(), [](const tKVSYNTHDEVICEINFO& a, const tKVSYNTHDEVICEINFO& b) {
    return Sc_CompareNoCase(a.texts[2], b.texts[2]) < 0;
  });
  if (!c->filled) {
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kScUiFont)), 0);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    for (int col = 0; col < 4; ++col) {
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
      column.cx = 80;
      column.pszText = const_cast<LPWSTR>(App_String(kScColumns[col]));
      column.iSubItem = col;
      SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&column));
    }
  }
  for (size_t i = 0; i < c->devices.size(); ++i) {
    const tKVSYNTHDEVICEINFO& d = c->devices[i];
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    it.iItem = static_cast<int>(i);
    it.pszText = const_cast<LPWSTR>(d.texts[2] ? d.texts[2] : u"");
    it.lParam = static_cast<LPARAM>(i);
    const int item = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)));
    Sc_SetText(list, item, 1, d.texts[1]);
    Sc_SetText(list, item, 2, App_String(SoftSynthChooser_TypeString(d)));
    Sc_SetText(list, item, 3, d.texts[3]);
  }
  // Sized after the rows are in, so that the widths fit the contents as well as the headers.
  for (int col = 0; col < 4; ++col) SendMessageW(list, LVM_SETCOLUMNWIDTH, col, LVSCW_AUTOSIZE_USEHEADER);
  // Selects the first row, so that OK has something to take without a click.
  if (!c->devices.empty()) {
    LVITEMW state{};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
  }
  HWND button = GetDlgItem(dialog, kScPrefsButton);
  // The caption tests VSTi first while Sc_RunPrefs tests ReWire first. They agree because none of
  // the flag sets built in this code has both bits; one that did would show the VSTi caption and
  // open the ReWire page.
  if (c->flags & KVSYNTHCHOOSER_VSTI)
    SetWindowTextW(button, App_String(kScVstiPrefs));
  else if (c->flags & KVSYNTHCHOOSER_REWIRE)
    SetWindowTextW(button, App_String(kScReWirePrefs));
  ShowWindow(button, (c->flags & (KVSYNTHCHOOSER_VSTI | KVSYNTHCHOOSER_REWIRE)) ? SW_SHOW : SW_HIDE);
  c->filled = TRUE;
}

// The selected item's information into the result, which owns its strings.
bool Sc_TakeSelected(HWND dialog, ScChooser* c) {
  HWND list = GetDlgItem(dialog, kScList);
  // Starting from -1 searches from the top; the answer is negative when nothing is selected, and
  // the result is then left untouched.
  const LRESULT item = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
  if (item < 0) return false;
  LVITEMW it{};
  it.mask = LVIF_PARAM;
  it.iItem = static_cast<int>(item);
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  const size_t index = static_cast<size_t>(it.lParam);
  if (index >= c->devices.size() || !c->result) return false;
  tKVSYNTHDEVICEINFO& d = c->devices[index];
  tKVSYNTHINFO& r = *c->result;
  // The result's earlier strings are released first, so the caller has to pass in a record whose
  // strings are null or come from the COM task allocator.
  for (LPWSTR& text : r.strings) CoTaskMemFree(text);
  r = tKVSYNTHINFO{};
  r.size = sizeof r;
  r.status = d.kind;
  r.mask = d.mask;
  // The strings move rather than being copied: nulling them in the device keeps Sc_FreeAll from
  // freeing what the result now owns.
  for (int k = 0; k < 4; ++k) {
    r.strings[k] = d.texts[k];
    d.texts[k] = nullptr;
  }
  r.identity[0] = d.id1;
  r.identity[1] = static_cast<DWORD>(d.id2);
  r.extraOutputs = d.extraOutputs;
  r.isExtraOutput = d.isExtraOutput;
  r.outputNumber = d.outputNumber;
  r.owner = d.owner;
  return true;
}

// Centres over the owner, or leaves the window where it is without one. An 800 wide owner at x =
// 100 puts a 300 wide window at 100 + (800 - 300) / 2 = 350.
void Sc_Center(HWND window, HWND owner) {
  RECT me{}, over{};
  GetWindowRect(window, &me);
  if (!owner || !GetWindowRect(owner, &over)) return;
  const int w = me.right - me.left, h = me.bottom - me.top;
  SetWindowPos(window, nullptr, over.left + ((over.right - over.left) - w) / 2,
               over.top + ((over.bottom - over.top) - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The preferences of the listed kind, from the dialog; whether they were
// confirmed.
bool Sc_RunPrefs(HWND dialog, ScChooser* c) {
  c->busy = TRUE;
  const UINT page = (c->flags & KVSYNTHCHOOSER_REWIRE) ? KVPREFPAGE_REWIRE : KVPREFPAGE_VSTI;
  const int answer = g_scPrefs ? g_scPrefs(dialog, page) : Prefs_ShowProgram(dialog, page);
  c->busy = FALSE;
  return answer == IDOK;
}

INT_PTR CALLBACK Sc_DialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  // Null for messages that arrive before WM_INITDIALOG has stored the record, hence the checks on
  // c below.
  auto* c = reinterpret_cast<ScChooser*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      c = reinterpret_cast<ScChooser*>(lp);
      SetWindowLongPtrW(dialog, DWLP_USER, lp);
      Sc_Center(dialog, c->owner);
      Sc_Fill(dialog, c);
      return TRUE;
    case WM_COMMAND:
      if (!c || c->busy) return FALSE;
      if (LOWORD(wp) == IDOK) {
        // With nothing selected the dialog stays open.
        if (Sc_TakeSelected(dialog, c)) EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      if (LOWORD(wp) == kScPrefsButton) {
        // Confirmed preferences may have brought ReWire devices on offer. This dialog can't show
        // them, so it ends and SoftSynthChooser_Choose opens the sheet; otherwise the list is
        // reloaded in place.
        if (Sc_RunPrefs(dialog, c)) {
          if (!SoftSynthChooser_NoReWireDevices())
            EndDialog(dialog, kScAskSheet);
          else
            Sc_Fill(dialog, c);
        }
        return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lp);
      // A double click on the empty part of the list also arrives here; Sc_TakeSelected then
      // decides by the selection alone.
      if (c && !c->busy && hdr && hdr->idFrom == kScList && hdr->code == NM_DBLCLK &&
          Sc_TakeSelected(dialog, c))
        EndDialog(dialog, IDOK);
      return FALSE;
    }
    case WM_HELP:
      MixerHelp_ContextPopup(dialog, reinterpret_cast<const HELPINFO*>(lp), {}, nullptr);
      return TRUE;
    case WM_DESTROY:
      if (c) Sc_FreeAll(c);
      return FALSE;
    default: return FALSE;
  }
}

// Serves both pages, which differ only in the flags of their records. A page never closes the
// sheet itself: a double click presses the sheet's OK, and the choice is taken when PSN_APPLY
// arrives.
INT_PTR CALLBACK Sc_PageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  auto* c = reinterpret_cast<ScChooser*>(GetWindowLongPtrW(page, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      // For a page, lParam points to its PROPSHEETPAGEW, and the record is in that structure's own
      // lParam.
      const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lp);
      c = reinterpret_cast<ScChooser*>(sheetPage->lParam);
      SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(c));
      // The page is a child window, so it's the sheet around it that is moved, and not again on
      // later refills.
      if (!c->filled) Sc_Center(GetParent(page), c->owner);
      Sc_Fill(page, c);
      return TRUE;
    }
    case WM_COMMAND:
      if (c && !c->busy && LOWORD(wp) == kScPrefsButton && Sc_RunPrefs(page, c)) Sc_Fill(page, c);
      return FALSE;
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lp);
      if (!c || c->busy || !hdr) return FALSE;
      if (hdr->idFrom == kScList && hdr->code == NM_DBLCLK) {
        SendMessageW(GetParent(page), PSM_PRESSBUTTON, PSBTN_OK, 0);
        return FALSE;
      }
      if (hdr->code == PSN_APPLY) {
        // Both pages may be told to apply, but only the active one writes the shared result. With
        // nothing selected there CHOSEN stays clear and the sheet counts as cancelled.
        if ((c->flags & KVSYNTHCHOOSER_ACTIVE) && Sc_TakeSelected(page, c)) c->flags |= KVSYNTHCHOOSER_CHOSEN;
        // A dialog procedure answers a notification through DWLP_MSGRESULT and returns TRUE; 0
        // accepts the apply here and the page change below.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      if (hdr->code == PSN_SETACTIVE) {
        c->flags |= KVSYNTHCHOOSER_ACTIVE;
        if (c->other) c->other->flags &= ~KVSYNTHCHOOSER_ACTIVE;
      }
      if (hdr->code == PSN_SETACTIVE || hdr->code == PSN_KILLACTIVE) {
        SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      return FALSE;
    }
    case WM_HELP:
      MixerHelp_ContextPopup(page, reinterpret_cast<const HELPINFO*>(lp), {}, nullptr);
      return TRUE;
    case WM_DESTROY:
      if (c) Sc_FreeAll(c);
      return FALSE;
    default: return FALSE;
  }
}

LONG Sc_RunSheet(HWND owner, tKVSYNTHINFO* result) {
  ScChooser synths{{}, result, FALSE, FALSE, KVSYNTHCHOOSER_PAGE | KVSYNTHCHOOSER_DLS | KVSYNTHCHOOSER_VSTI, owner};
  ScChooser rewire{{}, result, FALSE, FALSE, KVSYNTHCHOOSER_PAGE | KVSYNTHCHOOSER_REWIRE, owner};
  PROPSHEETPAGEW pages[2]{};
  synths.other = &rewire;
  rewire.other = &synths;
  ScChooser* records[2] = {&synths, &rewire};
  const UINT titles[2] = {kScSynthsPage, kScReWirePage};
  HPROPSHEETPAGE made[2] = {};
  UINT count = 0;
  for (int i = 0; i < 2; ++i) {
    PROPSHEETPAGEW& p = pages[i];
    p.dwSize = sizeof p;
    p.dwFlags = PSP_USETITLE;
    p.hInstance = Host_Instance();
    p.pszTemplate = MAKEINTRESOURCEW(kScPageDialog);
    p.pszTitle = App_String(titles[i]);
    p.pfnDlgProc = Sc_PageProc;
    p.lParam = reinterpret_cast<LPARAM>(records[i]);
    // A page that can't be made is left out and the handles stay packed, so the sheet can still
    // open with the other one.
    if (HPROPSHEETPAGE page = CreatePropertySheetPageW(&p)) made[count++] = page;
  }
  if (count == 0) return 1;
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  // Without an Apply button the choice is made only as the sheet closes.
  header.dwFlags = PSH_NOAPPLYNOW;
  header.hwndParent = owner;
  header.hInstance = Host_Instance();
  header.pszCaption = App_String(kScSheetCaption);
  header.nPages = count;
  header.phpage = made;
  PropertySheetW(&header);
  // A page that was never shown has had no WM_DESTROY; for one that had, the vector is already
  // empty.
  Sc_FreeAll(&synths);
  Sc_FreeAll(&rewire);
  return ((synths.flags | rewire.flags) & KVSYNTHCHOOSER_CHOSEN) ? 0 : 1;
}

struct ScReWireProbe {
  bool found;
};

// Asks only ReWire drivers, and only for their first device: one S_OK is enough to know that
// something is on offer.
HRESULT Sc_ProbeReWire(IKvSoftSynthClass* driver, void* context) {
  auto* probe = static_cast<ScReWireProbe*>(context);
  if (driver->GetSynthKind() != KVSYNTH_KIND_REWIRE) return S_OK;
  tKVSYNTHDEVICEINFO info{};
  const HRESULT hr = driver->GetDeviceInfo(0, &info);
  if (hr != KVERR_NOTENABLED && hr == S_OK) probe->found = true;
  KvDeviceInfo_FreeStrings(&info);
  return probe->found ? S_FALSE : S_OK;
}

}  // namespace

UINT SoftSynthChooser_TypeString(const tKVSYNTHDEVICEINFO& d) {
  switch (d.kind) {
    case KVSYNTH_KIND_DLS: return kScDls;
    case KVSYNTH_KIND_VST: return kScVsti;
    case KVSYNTH_KIND_REWIRE: {
      // Both fields are negative: nonzero means the stream is absent. With inactive 0 and
      // reserved3[0] 1 the device carries MIDI only, which gives 2373.
      const bool noMidi = d.inactive != 0, noAudio = d.reserved3[0] != 0;
      if (!noMidi && !noAudio) return kScAudioMidi;
      if (noMidi && !noAudio) return kScAudio;
      if (!noMidi && noAudio) return kScMidi;
      return kScUnknown;
    }
    default: return kScUnknown;
  }
}

BOOL SoftSynthChooser_NoReWireDevices() {
  ScReWireProbe probe{false};
  // Having no drivers at all counts as no ReWire devices; any other outcome is judged by what the
  // probe found.
  if (SoftSynth_ForEachDriver(Sc_ProbeReWire, &probe) == KVERR_NOSYNTHDRIVERS) return TRUE;
  return probe.found ? FALSE : TRUE;
}

LONG SoftSynthChooser_Choose(HWND owner, tKVSYNTHINFO* result) {
  if (!result) return 1;
  if (!SoftSynthChooser_NoReWireDevices()) return Sc_RunSheet(owner, result);
  ScChooser single{{}, result, FALSE, FALSE, KVSYNTHCHOOSER_DLS | KVSYNTHCHOOSER_VSTI, owner};
  // A dialog that couldn't be created answers neither IDOK nor kScAskSheet, and so ends as
  // cancelled.
  const INT_PTR answer = DialogBoxParamW(Host_Instance(), MAKEINTRESOURCEW(kScSingleDialog), owner, Sc_DialogProc,
                                         reinterpret_cast<LPARAM>(&single));
  Sc_FreeAll(&single);
  if (answer == kScAskSheet) return Sc_RunSheet(owner, result);
  return answer == IDOK ? 0 : 1;
}

void SoftSynthChooser_SetPrefsOpener(KVSYNTHCHOOSERPREFSPROC opener) { g_scPrefs = opener; }

HRESULT SoftSynthChooser_ForUi(HWND owner, tKVSYNTHINFO* choice) {
  return SoftSynthChooser_Choose(owner, choice) == 0 ? S_OK : S_FALSE;
}
