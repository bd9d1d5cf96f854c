// The selected plug-in's property pages in the effect chain window: the
// plug-in's page list, one page shown at a time in the page site window,
// a row of page tabs when there are two or more, and the plug-in's help.
// Every call into a page runs under the "FxView" fault guard; a faulting
// page is dropped and its chain gets no more calls.
#include <algorithm>
#include <cstddef>

#include "host/services.h"
#include "mixer/fxview_internal.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "prefs/prefids.h"
#include "project/projprefs.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/fxhost/proppages.h"

#include <cfenv>

namespace {

// A plug-in's page list is loaded first, then one page of it is shown and released at a time.
// Loading describes the pages into the shared page record and fills the tabs; activating releases
// the shown page, stores the new index and shows that page inside the site window. Small context
// structs carry arguments and results through the fault guard, since a guarded function takes a
// single pointer. Once the view's fault flag is set, loading, activating and help return without
// calling the plug-in. Teardown runs the other way round: the shown page goes first, then the
// list, then the windows.
constexpr LPCWSTR kFxpSiteClass = u"KV.PropPageSite";
constexpr UINT kFxpNoHelp = 1507;  // "The %s plug-in does not include help information."
constexpr LONG kFxpTabTitle = 31;

// Context for the guarded page calls. The filter is read only when describing and may be null
// otherwise; ok is set only by describing and showing, so it starts FALSE and stays so if the call
// faults.
struct FxpCall {
  tKVFXVIEWPAGES* pages;
  IBaseFilter* filter;
  BOOL ok;
};

void Fxp_Register() {
  WNDCLASSEXW wc{};
  if (GetClassInfoExW(Host_Instance(), kFxpSiteClass, &wc)) return;
  // The query above may have written to the struct, so it is cleared before being filled for
  // registration.
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = FxPageSite_WndProc;
  wc.hInstance = Host_Instance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Windows expects a system colour index plus one here, so that index 0 is not taken for a null
  // brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kFxpSiteClass;
  RegisterClassExW(&wc);
}

void Fxp_DescribeGuarded(void* context) {
  auto* c = static_cast<FxpCall*>(context);
  SIZE largest{};
  LONG count = 0;
  // A plug-in that answers with zero pages counts as a failure, so the caller releases the list
  // and no tabs are filled.
  c->ok = SUCCEEDED(KvFx_DescribePropertyPages(c->filter, &c->pages->list, &count, &largest)) && count > 0;
  c->pages->count = count;
  c->pages->largest = largest;
}

void Fxp_ShowGuarded(void* context) {
  auto* c = static_cast<FxpCall*>(context);
  tKVFXVIEWPAGES* p = c->pages;
  tKVPROPPAGE& page = p->list[p->current];
  // Reads p->current, so the caller must store a valid index before the guarded call.
  page.show = TRUE;
  c->ok = KvFx_ShowPropertyPage(&page, p->site, POINT{0, 0});
}

void Fxp_HideGuarded(void* context) {
  tKVFXVIEWPAGES* p = static_cast<FxpCall*>(context)->pages;
  tKVPROPPAGE& page = p->list[p->current];
  page.show = FALSE;
  // Only the page itself is released. Its entry stays in the list, so the same index can be
  // activated again later.
  KvFx_ReleasePropertyPage(&page);
}

void Fxp_FreeGuarded(void* context) {
  tKVFXVIEWPAGES* p = static_cast<FxpCall*>(context)->pages;
  // Each page is released before the list that holds the entries is freed; the other order would
  // read freed memory.
  for (LONG i = 0; i < p->count; ++i) KvFx_ReleasePropertyPage(&p->list[i]);
  KvFx_FreePropertyPages(p->list, p->count);
}

// The page tabs: one per page, titled by the page (at most 31 characters).
void Fxp_FillTabs(tKVFXVIEWPAGES* p) {
  if (!p->tabs) return;
  // Room for a variable number of tabs: the entries begin inside the head and run on into the
  // space after it. That space alone holds KVFXVIEW_STRIP_MAX entries, so the capped count fits.
  struct FxpTabBlock {
    tKVTABSETUP head;
    tKVTABENTRY more[KVFXVIEW_STRIP_MAX];
  };
  FxpTabBlock block{};
  // Pages beyond the strip's maximum get no tab, though they remain in the list.
  const LONG n = std::min<LONG>(p->count, KVFXVIEW_STRIP_MAX);
  block.head.cbSize = sizeof block;
  block.head.count = static_cast<DWORD>(n);
  auto* entries = reinterpret_cast<tKVTABENTRY*>(reinterpret_cast<BYTE*>(&block) + offsetof(tKVTABSETUP, entries));
  for (LONG i = 0; i < n; ++i) {
    tKVTABENTRY& e = *(entries + i);
    FxView_CopyName(e.text, p->list[i].info.pszTitle, kFxpTabTitle + 1);
    // The tab carries its page's index: three pages give 0, 1 and 2.
    e.data = static_cast<DWORD>(i);
  }
  SendMessageW(p->tabs, KVTCM_SETITEMS, 0, reinterpret_cast<LPARAM>(&block));
}

// A colon counts too, so a drive-relative name such as "C:echo.chm" is not joined to the help
// folder.
bool Fxp_HasFolderPart(LPCWSTR file) {
  for (LONG i = 0; file[i]; ++i)
    if (file[i] == u'\\' || file[i] == u'/' || file[i] == u':') return true;
  return false;
}

// Two dots in a row anywhere count, so "a..b.hlp" is refused as well as "..\b.hlp". Looking one
// character ahead reaches the terminator at most.
bool Fxp_HasParentStep(LPCWSTR file) {
  for (LONG i = 0; file[i]; ++i)
    if (file[i] == u'.' && file[i + 1] == u'.') return true;
  return false;
}

// Only the text is folded, and only A to Z, so the tail must be passed in lower case. "GUIDE.CHM"
// matches ".chm": n is 9, m is 4, and comparing starts at index 5.
bool Fxp_EndsWithNoCase(LPCWSTR text, LPCWSTR tail) {
  LONG n = 0, m = 0;
  while (text[n]) ++n;
  while (tail[m]) ++m;
  if (m > n) return false;
  for (LONG i = 0; i < m; ++i) {
    WCHAR a = text[n - m + i], b = tail[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<WCHAR>(a - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

struct FxpHelpCall {
  IPropertyPage* page;
  LPCWSTR folder;
  HRESULT hr;
};

void Fxp_HelpGuarded(void* context) {
  auto* c = static_cast<FxpHelpCall*>(context);
  c->hr = c->page->Help(c->folder);
}

}  // namespace

void FxViewPages_Release(tKVFXVIEWPAGES* p, BOOL* faulted) {
  if (!p) return;
  if (p->list) {
    FxpCall c{p, nullptr, FALSE};
    FxView_Guarded(Fxp_FreeGuarded, &c, faulted);
  }
  // The record is reset even when freeing faulted, so a broken list is never handed to the plug-in
  // a second time.
  p->list = nullptr;
  p->count = 0;
  p->current = 0;
  p->active = FALSE;
  p->largest = SIZE{};
  if (p->site) ShowWindow(p->site, SW_HIDE);
  if (p->tabs) ShowWindow(p->tabs, SW_HIDE);
}

void FxViewPages_Layout(tKVFXVIEWPAGES* p, const RECT& page, const RECT& tabs) {
  if (p->site)
    MoveWindow(p->site, page.left, page.top, std::max<LONG>(page.right - page.left, 0),
               std::max<LONG>(page.bottom - page.top, 0), TRUE);
  if (p->tabs)
    MoveWindow(p->tabs, tabs.left, tabs.top, std::max<LONG>(tabs.right - tabs.left, 0),
               std::max<LONG>(tabs.bottom - tabs.top, 0), TRUE);
}

LRESULT CALLBACK FxPageSite_WndProc(HWND window, UINT msg, WPARAM w, LPARAM l) {
  tKVFXVIEW* v = FxView_Record();
  if (msg == WM_DESTROY) {
    // WM_DESTROY reaches a parent before its children are destroyed, so the page is released while
    // its window still exists. The check keeps another site window from clearing this record.
    if (v && v->pages.site == window) {
      FxView_ReleasePage(v);
      v->pages.site = nullptr;
    }
    return 0;
  }
  return DefWindowProcW(window, msg, w, l);
}

void FxView_CreatePageWindows(tKVFXVIEW* v) {
  // An existing site window means both windows were made already, so repeated calls are harmless.
  if (!v->inner || v->pages.site) return;
  Fxp_Register();
  // Both windows start hidden at a token size; the layout places them and FxView_ShowPageArea
  // decides whether they are seen. WS_EX_CONTROLPARENT lets keyboard navigation enter the page's
  // controls.
  v->pages.site = CreateWindowExW(WS_EX_CONTROLPARENT | 0x10000, kFxpSiteClass, nullptr,
                                  WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 10, 10, v->inner,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVFXVIEW_ID_PAGESITE)),
                                  Host_Instance(), nullptr);
  tKVTABSETUP setup{};
  setup.cbSize = sizeof setup;
  setup.count = KVFXVIEW_STRIP_MAX;
  setup.flags = KVTCF_TOOLTIPS;
  v->pages.tabs = CreateWindowExW(0, KVTABCONTROL_CLASS, nullptr, WS_CHILD | KVTCS_BOTTOM, 0, 0, 10, 10, v->inner,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVFXVIEW_ID_PAGETABS)),
                                  Host_Instance(), &setup);
}

void FxView_DestroyPages(tKVFXVIEW* v) {
  // The shown page must go before its list is freed and its parent window is destroyed. The site's
  // own WM_DESTROY then finds no active page and has nothing left to release.
  FxView_ReleasePage(v);
  FxViewPages_Release(&v->pages, nullptr);
  if (v->pages.site && IsWindow(v->pages.site)) DestroyWindow(v->pages.site);
  if (v->pages.tabs && IsWindow(v->pages.tabs)) DestroyWindow(v->pages.tabs);
  v->pages.site = v->pages.tabs = nullptr;
}

void FxView_LoadPages(tKVFXVIEW* v, IBaseFilter* filter) {
  tKVFXVIEWPAGES* p = &v->pages;
  // The previous plug-in's list is always put away first, even when there is no new filter. A
  // fault during that also stops the new load.
  FxViewPages_Release(p, &v->faulted);
  if (!filter || v->faulted) return;
  FxpCall c{p, filter, FALSE};
  if (!FxView_Guarded(Fxp_DescribeGuarded, &c, &v->faulted) || !c.ok) {
    // Describing may have stored a list before it failed, so the partial result is released as
    // well.
    FxViewPages_Release(p, &v->faulted);
    return;
  }
  Fxp_FillTabs(p);
}

void FxView_ReleasePage(tKVFXVIEW* v) {
  tKVFXVIEWPAGES* p = &v->pages;
  // Without a shown page at a valid index there is nothing to call, and only the flag is cleared.
  // This makes repeated calls harmless.
  if (!p->active || !p->list || p->current < 0 || p->current >= p->count) {
    p->active = FALSE;
    return;
  }
  FxpCall c{p, nullptr, FALSE};
  FxView_Guarded(Fxp_HideGuarded, &c, &v->faulted);
  p->active = FALSE;
}

void FxView_ActivatePage(tKVFXVIEW* v, LONG index) {
  tKVFXVIEWPAGES* p = &v->pages;
  // Has to run before current changes, because it releases the page at the old index. With an
  // invalid new index the view is left with no page shown.
  FxView_ReleasePage(v);
  if (p->list && !v->faulted && index >= 0 && index < p->count && p->site) {
    // Stays at this index even if showing fails, so FxView_ShowPlugInHelp can still find the
    // page's help file.
    p->current = index;
    // Some plug-ins leave the floating-point unit in a state others trip on.
    if (ProjPrefs_GetDword(kPrefResetFPUParanoia)) std::feupdateenv(FE_DFL_ENV);
    FxpCall c{p, nullptr, FALSE};
    if (FxView_Guarded(Fxp_ShowGuarded, &c, &v->faulted) && c.ok) {
      p->active = TRUE;
      if (p->tabs) SendMessageW(p->tabs, KVTCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
  }
  FxView_ShowPageArea(v, p->active);
}

void FxView_ShowPageArea(tKVFXVIEW* v, BOOL active) {
  tKVFXVIEWPAGES* p = &v->pages;
  const BOOL muted = FxView_IsTargetMuted(v);
  // Muting hides the page area without releasing the page.
  const bool show = active && !muted && !v->faulted;
  // SW_SHOWNA shows the window without activating it, so the keyboard focus is not pulled away.
  if (p->site) ShowWindow(p->site, show && p->list ? SW_SHOWNA : SW_HIDE);
  if (p->tabs) ShowWindow(p->tabs, show && p->count >= 2 ? SW_SHOWNA : SW_HIDE);
  if (muted && FxView_HasTarget(v)) {
    FxView_MakeMutedLabel(v);
    // The new label has to be placed, so the window is laid out again.
    FxView_Layout(v);
  } else if (v->mutedLabel) {
    DestroyWindow(v->mutedLabel);
    v->mutedLabel = nullptr;
  }
}

// Answers the folder's length in characters, 0 when none is found. The HelpDir value is taken as
// it is; failing that, the folder is cut from the server module's path.
LONG FxView_GetPlugInHelpPath(REFCLSID clsid, LPWSTR buffer, LONG length) {
  if (!buffer || length <= 0) return 0;
  buffer[0] = 0;
  WCHAR id[CHARS_IN_GUID];
  if (StringFromGUID2(clsid, id, CHARS_IN_GUID) != CHARS_IN_GUID) return 0;
  WCHAR key[64] = u"CLSID\\";
  LONG n = 6;
  // The prefix takes 6 characters and the identifier 38, so the name ends at 44, well inside the
  // 64.
  for (LONG i = 0; id[i] && n < 63; ++i) key[n++] = id[i];
  key[n] = 0;
  HKEY clsKey = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &clsKey) != ERROR_SUCCESS) return 0;
  // Reads the subkey's default value into the caller's buffer. Anything but a non-empty REG_SZ
  // counts as missing and leaves the buffer empty for the next attempt.
  auto read = [&](LPCWSTR sub) -> bool {
    HKEY subKey = nullptr;
    if (RegOpenKeyExW(clsKey, sub, 0, KEY_READ, &subKey) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    // The registry counts bytes, not characters: a 260-character buffer is passed as 520.
    DWORD bytes = static_cast<DWORD>(length) * sizeof(WCHAR);
    const bool ok = RegQueryValueExW(subKey, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes) ==
                        ERROR_SUCCESS &&
                    type == REG_SZ;
    RegCloseKey(subKey);
    // A registry string may be stored without its terminator, so the last character is forced to
    // zero.
    buffer[length - 1] = 0;
    if (!ok) buffer[0] = 0;
    return ok && buffer[0];
  };
  if (!read(u"HelpDir") && read(u"InprocServer32")) {
    // The server module's folder.
    LONG cut = -1;
    for (LONG i = 0; buffer[i]; ++i)
      if (buffer[i] == u'\\' || buffer[i] == u'/') cut = i;
    // "C:\Fx\echo.dll" is cut at index 5 and leaves "C:\Fx"; a bare "echo.dll" has no folder and
    // leaves an empty string.
    buffer[cut >= 0 ? cut : 0] = 0;
  }
  RegCloseKey(clsKey);
  LONG len = 0;
  while (buffer[len]) ++len;
  return len;
}

BOOL FxView_JoinHelpPath(LPCWSTR folder, LPCWSTR file, LPWSTR out, LONG length) {
  if (!out || length <= 0) return FALSE;
  out[0] = 0;
  // A name that steps out of a folder is not opened; a name with a folder
  // of its own stands as given; only a bare name joins the help folder.
  if (!file || !file[0] || Fxp_HasParentStep(file)) return FALSE;
  LONG n = 0;
  if (!Fxp_HasFolderPart(file)) {
    for (; folder && folder[n] && n < length - 1; ++n) out[n] = folder[n];
    // "C:\Fx" and "echo.chm" join as "C:\Fx\echo.chm". With an empty folder no separator is added
    // and the bare name stands alone. One character stays reserved for the terminator throughout.
    if (n > 0 && out[n - 1] != u'\\' && n < length - 1) out[n++] = u'\\';
  }
  LONG i = 0;
  for (; file[i] && n < length - 1; ++i) out[n++] = file[i];
  out[n] = 0;
  // A folder that was itself cut fills the buffer, so no character of the file fits and this test
  // catches that case too.
  if (file[i]) {
    out[0] = 0;  // cut short: not the file the page named
    return FALSE;
  }
  return TRUE;
}

void FxView_ShowPlugInHelp(tKVFXVIEW* v) {
  tKVFXVIEWPAGES* p = &v->pages;
  if (!p->list || p->current < 0 || p->current >= p->count || v->faulted) return;
  tKVPROPPAGE& page = p->list[p->current];
  WCHAR folder[MAX_PATH];
  // The result is not checked: with no folder found the buffer holds an empty string, which the
  // steps below accept.
  FxView_GetPlugInHelpPath(page.clsid, folder, MAX_PATH);
  // The page's own help comes first. If it fails or faults, the help file named in the page's
  // description is tried.
  if (page.page) {
    FxpHelpCall call{page.page, folder, E_FAIL};
    if (FxView_Guarded(Fxp_HelpGuarded, &call, &v->faulted) && SUCCEEDED(call.hr)) return;
  }
  LPCWSTR file = page.info.pszHelpFile;
  if (!file || !file[0]) {
    // The title is an argument: a '%' in it shows as it is.
    LPCWSTR form = App_String(kFxpNoHelp);
    KvMsgBox(FxView_Owner(), MB_ICONEXCLAMATION, form && *form ? form : u"The %s plug-in does not include help information.",
             page.info.pszTitle ? page.info.pszTitle : u"");
    return;
  }
  WCHAR path[MAX_PATH];
  if (!FxView_JoinHelpPath(folder, file, path, MAX_PATH)) return;
  // Compiled HTML help is opened without a topic; any other file is opened as WinHelp at the
  // page's help context.
  if (Fxp_EndsWithNoCase(path, u".chm"))
    KvHelp_ContextHelp(KVHELP_HTMLHELP, FxView_Owner(), 0, 0, path);
  else
    KvHelp_ContextHelp(KVHELP_WINHELP, FxView_Owner(), page.info.dwHelpContext, HELP_CONTEXT, path);
}
