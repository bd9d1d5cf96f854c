// The plug-in host pages: the hosted page made at WM_INITDIALOG over the
// page's client area, its status changes through PrefsPageSite, and the
// sheet's apply passed on to it.
#include "dialogs/prefs/prefs_plugins.h"

#include <cstring>

#include "dialogs/prefsheet.h"
#include "mixer/plugintree.h"
#include "platform/com/taskmem.h"
#include "platform/window/listview.h"
#include "platform/window/sysmessages.h"
#include "playback/enginehost.h"
#include "project/project.h"
#include "project/softsynths.h"
#include "tarnk/core/help/help.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/fxhost/pluginlist.h"

namespace {

// The pages exist once per sheet: one record each.
struct tKVPLUGINPAGESTATE {
  // The record owns this reference. It stays null when creation failed, and the size, apply and
  // destroy paths test it first.
  IPropertyPage* page;
  // GetPageInfo fills this with strings the hosted page allocates; PluginPages_FreeInfo gives them
  // back.
  PROPPAGEINFO info;
  // Set after Activate and Show have run; PluginPages_Destroy reads it to decide whether to hide
  // and deactivate first.
  BOOL shown;
};

// The values index both kPluginPageRows and g_pluginPages, so the rows must keep this order; the
// last value is the array size.
enum PluginPageKind { kPluginPageVstFx, kPluginPageVsti, kPluginPageReWire, kPluginPageKinds };

struct tKVPLUGINPAGEROW {
  UINT dialogId;
  DWORD synthKind;  // the driver kind that supplies the page; 0 for the effect wrapper
  // The sheet's flag for this page: PrefsPageSite sets it on a status change, and PSN_APPLY tests
  // and clears it.
  BOOL tKVPREFSHEET::* word;
};
constexpr tKVPLUGINPAGEROW kPluginPageRows[kPluginPageKinds] = {
    {IDD_PREFS_VSTFX, 0, &tKVPREFSHEET::fVstChanged},
    {IDD_PREFS_VSTI, KVSYNTHKIND_VSTI, &tKVPREFSHEET::fVstiChanged},
    {IDD_PREFS_REWIRE, KVSYNTHKIND_REWIRE, &tKVPREFSHEET::fReWireChanged},
};

tKVPLUGINPAGESTATE g_pluginPages[kPluginPageKinds];
// Starts zeroed, so the program's own functions are used until PluginPages_SetEngine fills an
// entry.
tKVPLUGINPAGEENGINE g_pluginPageEngine{};

HRESULT PluginPages_MidiDrivers(IKvMIDIDriverManager** out) {
  if (g_pluginPageEngine.midiDrivers) return g_pluginPageEngine.midiDrivers(out);
  return Engine_QueryInterface(IID_IKvMIDIDriverManager, reinterpret_cast<void**>(out));
}

// Runs after the hosted page has stored its settings. The effect page rebuilds the plug-in list;
// both synth pages refresh the project's soft synths, which does nothing when no project is
// current.
void PluginPages_ExtraApply(PluginPageKind kind) {
  if (kind == kPluginPageVstFx) {
    if (g_pluginPageEngine.rebuildPlugInList) g_pluginPageEngine.rebuildPlugInList();
    else PlugInList_Rebuild();
    return;
  }
  if (g_pluginPageEngine.refreshSoftSynths) g_pluginPageEngine.refreshSoftSynths();
  else if (tKVPROJECT* project = Project_GetCurrent()) Project_GetSoftSynthTypeCount(project, TRUE);
}

// CoTaskMemFree accepts null and the record is zeroed afterwards, so this may be called on an
// empty record or twice in a row.
void PluginPages_FreeInfo(PROPPAGEINFO* info) {
  CoTaskMemFree(info->pszTitle);
  CoTaskMemFree(info->pszDocString);
  CoTaskMemFree(info->pszHelpFile);
  *info = PROPPAGEINFO{};
}

// The first driver of `synthKind` as an object its page can be given; the
// others are let go as the walk passes them.
HRESULT PluginPages_FindDriver(DWORD synthKind, IKvSoftSynthClass** out) {
  *out = nullptr;
  PlatComPtr<IKvMIDIDriverManager> manager;
  if (FAILED(PluginPages_MidiDrivers(manager.put())) || !manager) return E_NOINTERFACE;
  PlatComPtr<IKvEnumMIDIDrivers> drivers;
  if (FAILED(manager->EnumDrivers(drivers.put())) || !drivers) return E_NOINTERFACE;
  // Each pass declares its own pointers, so a driver that is skipped is released before the next
  // is fetched. The walk ends when Next returns anything but S_OK, as it does at the end of the
  // list.
  for (;;) {
    PlatComPtr<IKvSoftSynthDriver> driver;
    ULONG fetched = 0;
    if (drivers->Next(1, driver.put(), &fetched) != S_OK || fetched != 1 || !driver) return E_NOINTERFACE;
    PlatComPtr<IKvSoftSynthClass> synth;
    // A driver without the soft-synth interface is passed over and does not end the search.
    if (FAILED(driver->QueryInterface(IID_IKvSoftSynthClass, synth.putVoid())) || !synth) continue;
    if (synth->GetSynthKind() != synthKind) continue;
    *out = synth.Detach();
    return S_OK;
  }
}

// Makes the hosted page with the site attached and its objects set.
HRESULT PluginPages_MakePage(const tKVPLUGINPAGEROW& row, PrefsPageSite* site, IPropertyPage** out) {
  *out = nullptr;
  // The effect wrapper takes the site when it creates its page, so the attaching steps below apply
  // to driver pages alone.
  if (row.synthKind == 0) {
    if (g_pluginPageEngine.createVstPage) return g_pluginPageEngine.createVstPage(site, out);
    return KvPlugIn_CreateVstPrefsPage(site, out);
  }
  PlatComPtr<IKvSoftSynthClass> driver;
  HRESULT hr = PluginPages_FindDriver(row.synthKind, driver.put());
  if (FAILED(hr)) return hr;
  PlatComPtr<IPropertyPage> page;
  hr = driver->CreatePropertyPage(IID_IPropertyPage, page.putVoid());
  // A success code without a page is turned into an error, so a caller testing the result is not
  // misled.
  if (FAILED(hr) || !page) return FAILED(hr) ? hr : E_NOINTERFACE;
  IUnknown* objects[] = {driver.get()};
  // The site goes in before the objects. If either call fails both are cleared again, so the
  // abandoned page keeps no reference to the driver or the site.
  if (FAILED(hr = page->SetPageSite(site)) || FAILED(hr = page->SetObjects(1, objects))) {
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    return hr;
  }
  *out = page.Detach();
  return S_OK;
}

// Builds the hosted page and records it only when making it, reading its info and activating it
// have all succeeded. On failure state.page stays null and the dialog is left empty.
void PluginPages_Create(HWND dialog, tKVPREFSHEET* sheet, PluginPageKind kind) {
  tKVPLUGINPAGESTATE& state = g_pluginPages[kind];
  if (state.page) state.page->Release();
  PluginPages_FreeInfo(&state.info);
  state = tKVPLUGINPAGESTATE{};
  const tKVPLUGINPAGEROW& row = kPluginPageRows[kind];
  auto site = PlatComPtr<PrefsPageSite>::Adopt(new PrefsPageSite(dialog, sheet, row.word));
  PlatComPtr<IPropertyPage> page;
  RECT client{};
  GetClientRect(dialog, &client);
  // Once ok is false the later steps are skipped, so page is not touched when MakePage gave none.
  bool ok = SUCCEEDED(PluginPages_MakePage(row, site.get(), page.put())) && page;
  ok = ok && SUCCEEDED(page->GetPageInfo(&state.info));
  ok = ok && SUCCEEDED(page->Activate(dialog, &client, FALSE));
  if (ok) {
    page->Show(SW_SHOWNORMAL);
    state.page = page.Detach();
    state.shown = TRUE;
  } else if (page) {
    // Clearing objects and site makes the page drop its references before ours goes; info may
    // already hold strings if Activate was the step that failed.
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    page = nullptr;
    PluginPages_FreeInfo(&state.info);
  }
  // The hosted page holds its own reference to the site.
  site = nullptr;
}

// Undoes PluginPages_Create in reverse: hide, deactivate, drop objects and site, then release. It
// must run while the dialog still exists, since the hosted window is its child.
void PluginPages_Destroy(PluginPageKind kind) {
  tKVPLUGINPAGESTATE& state = g_pluginPages[kind];
  if (!state.page) return;
  if (state.shown) {
    state.page->Show(SW_HIDE);
    state.page->Deactivate();
  }
  state.page->SetObjects(0, nullptr);
  state.page->SetPageSite(nullptr);
  state.page->Release();
  PluginPages_FreeInfo(&state.info);
  state = tKVPLUGINPAGESTATE{};
}

// Sets handled to FALSE for notifications the page leaves to default processing; otherwise the
// return value is the answer.
LRESULT PluginPages_OnNotify(HWND dialog, tKVPREFSHEET* sheet, PluginPageKind kind, const NMHDR* hdr,
                             BOOL* handled) {
  tKVPLUGINPAGESTATE& state = g_pluginPages[kind];
  const tKVPLUGINPAGEROW& row = kPluginPageRows[kind];
  *handled = TRUE;
  switch (hdr->code) {
    case TCN_SELCHANGE:
      if (!state.page) {
        *handled = FALSE;
        return 0;
      }
      if (state.shown) {
        state.page->Show(SW_HIDE);
        state.page->Deactivate();
      } else {
        RECT client{};
        GetClientRect(dialog, &client);
        state.page->Activate(dialog, &client, FALSE);
        state.page->Show(SW_SHOWNORMAL);
      }
      return 1;
    case PSN_APPLY:
      // The pages share one sheet block, so the first page told to apply writes the working copy
      // and clears fDirty, and later ones skip this.
      if (sheet->fDirty) {
        Prefs_Apply(sheet->pPrefs, sheet->pPrefsLive);
        sheet->fApplied = TRUE;
        sheet->fDirty = FALSE;
      }
      // The hosted page applies first: the plug-in list and the synth count
      // are built again from what it has just stored.
      if (state.page) state.page->Apply();
      if (sheet->*row.word) PluginPages_ExtraApply(kind);
      sheet->*row.word = FALSE;
      return PSNRET_NOERROR;
    // FALSE lets the sheet leave this page.
    case PSN_KILLACTIVE: return FALSE;
    case PSN_SETACTIVE:
      Prefs_SetLastPage(row.dialogId);
      return 0;
    default:
      *handled = FALSE;
      return 0;
  }
}

INT_PTR PluginPages_DlgProc(PluginPageKind kind, HWND dialog, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    tKVPREFSHEET* sheet = PrefsPage_Init(dialog, reinterpret_cast<const PROPSHEETPAGEW*>(lParam));
    PluginPages_Create(dialog, sheet, kind);
    return TRUE;
  }
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when there is no sheet block to work
  // with.
  tKVPREFSHEET* sheet = PrefsPage_Sheet(dialog);
  if (!sheet) return FALSE;
  switch (msg) {
    case WM_NOTIFY: {
      BOOL handled = FALSE;
      const LRESULT result = PluginPages_OnNotify(dialog, sheet, kind, reinterpret_cast<const NMHDR*>(lParam), &handled);
      if (!handled) return FALSE;
      // The tab change is answered through the procedure's own return value; the sheet's
      // notifications are answered through DWLP_MSGRESULT, where the property sheet looks.
      if (reinterpret_cast<const NMHDR*>(lParam)->code == TCN_SELCHANGE) return result;
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
      return TRUE;
    }
    case WM_SIZE:
      // The sheet sizes every page to its largest: the hosted page follows.
      if (IPropertyPage* hosted = g_pluginPages[kind].page) {
        RECT client{};
        GetClientRect(dialog, &client);
        hosted->Move(&client);
      }
      return FALSE;
    case WM_DESTROY:
      PluginPages_Destroy(kind);
      return FALSE;
    case WM_HELP: {
      // The hosted page answers for its own controls; the page's own are
      // only the placeholder.
      const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      if (info) KvHelp_ContextPopupHelp(0, dialog, 0, info->iCtrlId, nullptr, nullptr);
      return TRUE;
    }
    default: return FALSE;
  }
}

// Walks from the bottom up, so with rows 1 and 3 of five selected it tests row 4, then returns row
// 3's data. A missing list, no selection and a failed read all give 0, the same as an item whose
// data is 0.
LPARAM PluginList_LastSelected(HWND dialog, int listId) {
  HWND list = GetDlgItem(dialog, listId);
  if (!list) return 0;
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = count - 1; i >= 0; --i) {
    if (!(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED) & LVIS_SELECTED)) continue;
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
    return item.lParam;
  }
  return 0;
}

}  // namespace

// Tells the property sheet, the parent of the page, to enable Apply, then sets the flag that makes
// PSN_APPLY run PluginPages_ExtraApply.
HRESULT PrefsPageSite::OnStatusChange(DWORD) {
  SendMessageW(GetParent(page_), PSM_CHANGED, reinterpret_cast<WPARAM>(page_), 0);
  if (sheet_) sheet_->*word_ = TRUE;
  return S_OK;
}

HRESULT PrefsPageSite::GetLocaleID(LCID* locale) {
  if (!locale) return E_POINTER;
  *locale = 1024;
  return S_OK;
}

// S_FALSE counts as success, so the pointer is cleared for callers that test only for failure.
HRESULT PrefsPageSite::GetPageContainer(IUnknown** container) {
  if (container) *container = nullptr;
  return S_FALSE;
}

HRESULT PrefsPageSite::TranslateAccelerator(MSG*) { return S_FALSE; }

// Copies the table, so the caller's need not outlive the call; null restores the program's own
// functions.
void PluginPages_SetEngine(const tKVPLUGINPAGEENGINE* engine) {
  g_pluginPageEngine = engine ? *engine : tKVPLUGINPAGEENGINE{};
}

// A dialog procedure receives no page kind, so each dialog has its own entry point that supplies
// it.
INT_PTR CALLBACK VstFxPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  return PluginPages_DlgProc(kPluginPageVstFx, page, msg, wParam, lParam);
}
INT_PTR CALLBACK VstiPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  return PluginPages_DlgProc(kPluginPageVsti, page, msg, wParam, lParam);
}
INT_PTR CALLBACK ReWirePage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  return PluginPages_DlgProc(kPluginPageReWire, page, msg, wParam, lParam);
}

LPARAM PluginList_GetSelectedData(HWND dialog) { return PluginList_LastSelected(dialog, IDC_PLUGINLIST_AVAILABLE); }
LPARAM PlugInPref_GetSelected(HWND dialog) { return PluginList_LastSelected(dialog, IDC_PLUGINLIST_CURRENT); }
