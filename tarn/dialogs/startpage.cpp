// The start page dialog: hosts the browser, follows its navigation, keeps
// "Show at Startup" and lays its controls out when resized.
#include "dialogs/startpage.h"

#include <cstdlib>
#include <cstring>

#include "dialogs/menucopy.h"
#include "host/services.h"
#include "platform/com/connpoint.h"
#include "platform/com/unknown.h"
#include "platform/web/axhost.h"
#include "platform/web/webbrowser.h"
#include "platform/win32.h"
#include "platform/window/dialog.h"
#include "platform/window/sysmessages.h"
#include "prefs/prefs.h"
#include "shell/appstate.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/ui/wndcenter.h"

BOOL g_kvStartPageOpen = FALSE;

// The browser's event interface: a dispatch interface answered under its
// own id only (the sink is no general automation object).
struct DWebBrowserEvents2 : IDispatch {};
PLAT_INTERFACE(DWebBrowserEvents2, DIID_DWebBrowserEvents2, IUnknown);

// Receives the browser's events and copies the address of each completed navigation into the page
// record. It does not own that record. The reference count starts at 0, so whoever creates a sink
// must take the first reference.
struct tKVSTARTPAGESINK final : PlatComObject<DWebBrowserEvents2> {
  explicit tKVSTARTPAGESINK(tKVSTARTPAGE* p) : PlatComObject(0), page(p) {}

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    // The interface id argument of Invoke is reserved and has to be IID_NULL.
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    // Automation passes arguments in reverse order, so the address, the last parameter of this
    // event, is element 0.
    if (id == DISPID_NAVIGATECOMPLETE2 && (flags & DISPATCH_METHOD) && params && params->rgvarg &&
        params->cArgs >= 1) {
      // The address: a string reached through a VARIANT reference, or a
      // string reference.
      const VARIANT* v = &params->rgvarg[0];
      // One level of indirection is removed here; the tests below then see the inner variant's
      // type.
      if (v->vt == (VT_VARIANT | VT_BYREF) && v->pvarVal) v = v->pvarVal;
      LPCWSTR address = nullptr;
      if (v->vt == VT_BSTR) address = v->bstrVal;
      // The members of a VARIANT share their storage, so the pointer read here is the reference to
      // the string.
      if (v->vt == (VT_BSTR | VT_BYREF) && v->pvarVal) address = *reinterpret_cast<BSTR*>(v->pvarVal);
      // StartPage_SetUrl takes its own copy, so the event's string need not outlive this call. The
      // page is null once StartPage_Disconnect has run, and later events are then ignored.
      if (address && page) StartPage_SetUrl(page, address);
    }
    return DISP_E_MEMBERNOTFOUND;
  }

  // Borrowed pointer, set to null by StartPage_Disconnect because others may hold the sink longer
  // than the page exists.
  tKVSTARTPAGE* page;
};

namespace {

// Closes the dialog in the way it was created: EndDialog for a modal one, DestroyWindow for a
// modeless one. Using EndDialog on a modeless dialog would only hide it.
void StartPage_End(tKVSTARTPAGE* page) {
  if (!page->modeless) {
    EndDialog(page->dialog, 0);
    return;
  }
  // The keyboard goes back to the owner, not to a window that is gone.
  HWND focus = GetFocus();
  HWND owner = GetWindow(page->dialog, GW_OWNER);
  // The focus moves only if nobody has it or it lies in this dialog; a focus the user has put
  // elsewhere is left alone. This must come before the destruction, while the dialog and its
  // children can still be compared.
  if (owner && (!focus || focus == page->dialog || IsChild(page->dialog, focus))) SetFocus(owner);
  DestroyWindow(page->dialog);
}

RECT WindowRect(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

// A child's rectangle in its parent's client coordinates.
RECT ChildRect(HWND child) {
  RECT r = WindowRect(child);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Keeps the grip in the lower right corner of the client area, sized like the corner between two
// scroll bars. It runs once at initialisation and again on every size change.
void PlaceGrip(HWND dialog) {
  HWND grip = GetDlgItem(dialog, KVSTARTPAGE_GRIP);
  if (!grip) return;
  RECT c{};
  GetClientRect(dialog, &c);
  const int w = GetSystemMetrics(SM_CXVSCROLL), h = GetSystemMetrics(SM_CYHSCROLL);
  SetWindowPos(grip, nullptr, c.right - w, c.bottom - h, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Everything the browser set-up took, released in reverse.
void StartPage_Disconnect(tKVSTARTPAGE* page) {
  // A cookie of 0 means that no event connection was made, so there is nothing to unadvise. The
  // browser pointer is needed here, which is why StartPage_OnDestroy releases it only afterwards.
  if (page->browser && page->cookie) {
    PlatComPtr<IConnectionPointContainer> container;
    if (SUCCEEDED(page->browser->QueryInterface(IID_IConnectionPointContainer, container.putVoid()))) {
      PlatComPtr<IConnectionPoint> point;
      if (SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.put())))
        point->Unadvise(page->cookie);
    }
  }
  page->cookie = 0;
  if (page->sink) {
    // Cut before the reference is dropped: if someone still holds the sink, its events no longer
    // reach the page record.
    page->sink->page = nullptr;
    PlatComClear(page->sink);
  }
}

// Returns FALSE if the host, the browser control, the external object or the first navigation
// fails. Trouble with the context menu setting or the event sink is tolerated; without events the
// stored address merely stops following the browser. What was taken before a failure stays in the
// page record, and StartPage_OnDestroy releases it.
BOOL StartPage_SetUpBrowser(tKVSTARTPAGE* page) {
  PlatComPtr<IUnknown> hostUnknown;
  if (FAILED(Plat_AxGetHost(page->browserHost, hostUnknown.put()))) return FALSE;
  PlatComPtr<IAxWinHostWindow> host;
  HRESULT hr = hostUnknown->QueryInterface(IID_IAxWinHostWindow, host.putVoid());
  // The reference obtained here belongs to the page record until StartPage_OnDestroy clears it.
  if (SUCCEEDED(hr)) hr = host->QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(&page->browser));
  if (SUCCEEDED(hr)) hr = host->SetExternalDispatch(page->external);
  host = nullptr;
  if (FAILED(hr)) return FALSE;
  PlatComPtr<IAxWinAmbientDispatch> ambient;
  if (SUCCEEDED(hostUnknown->QueryInterface(IID_IAxWinAmbientDispatch, ambient.putVoid())))
    ambient->put_AllowContextMenu(VARIANT_FALSE);
  ambient = nullptr;
  hostUnknown = nullptr;

  auto* sink = new (std::nothrow) tKVSTARTPAGESINK(page);
  if (sink) {
    // This is the page's own reference, released in StartPage_Disconnect. The count was 0 until
    // now, so without it a release by the connection point could delete the sink while the page
    // still points to it.
    sink->AddRef();
    page->sink = sink;
    PlatComPtr<IConnectionPointContainer> container;
    if (SUCCEEDED(page->browser->QueryInterface(IID_IConnectionPointContainer, container.putVoid()))) {
      // The connection is made before Navigate2 below, so the completion of the very first
      // navigation is reported as well.
      PlatComPtr<IConnectionPoint> point;
      if (SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.put())))
        point->Advise(static_cast<IDispatch*>(sink), &page->cookie);
    }
  }

  VARIANT address;
  VariantInit(&address);
  address.vt = VT_BSTR;
  address.bstrVal = SysAllocString(page->url ? page->url : u"");
  // An empty variant stands for an omitted optional argument: flags, target frame, post data and
  // headers.
  VARIANT empty;
  VariantInit(&empty);
  hr = address.bstrVal ? page->browser->Navigate2(&address, &empty, &empty, &empty, &empty) : E_OUTOFMEMORY;
  // Also frees the address string allocated above.
  VariantClear(&address);
  return SUCCEEDED(hr);
}

}  // namespace

HRESULT StartPage_SetUrl(tKVSTARTPAGE* page, LPCWSTR address) {
  if (!page) return E_INVALIDARG;
  size_t n = 0;
  if (address)
    while (address[n]) ++n;
  // One extra character holds the terminator: "abc" takes 4. A null address is stored as an empty
  // string.
  auto* copy = static_cast<WCHAR*>(std::malloc((n + 1) * sizeof(WCHAR)));
  if (!copy) return E_OUTOFMEMORY;
  if (n) std::memcpy(copy, address, n * sizeof(WCHAR));
  copy[n] = 0;
  // The old string goes only after the copy is complete, so passing the page's own address back in
  // works.
  std::free(page->url);
  page->url = copy;
  return S_OK;
}

// Keeps at most 259 characters plus the terminator and cuts longer text; null gives an empty
// title. StartPage_OnInitDialog reads the title once, so a later call does not change the caption
// of an open window.
void StartPage_SetTitle(tKVSTARTPAGE* page, LPCWSTR text) {
  if (!page) return;
  int i = 0;
  for (; text && text[i] && i < KVSTARTPAGE_TITLE_MAX - 1; ++i) page->title[i] = text[i];
  page->title[i] = 0;
}

// Releases the address but not the record itself. The pointer is cleared, so a second call frees
// nothing.
void StartPage_Free(tKVSTARTPAGE* page) {
  if (!page) return;
  std::free(page->url);
  page->url = nullptr;
}

IDispatch* StartPage_CreateSink(tKVSTARTPAGE* page) { return new (std::nothrow) tKVSTARTPAGESINK(page); }

BOOL StartPage_OnInitDialog(tKVSTARTPAGE* page, HWND dialog) {
  page->dialog = dialog;
  page->browserHost = GetDlgItem(dialog, KVSTARTPAGE_BROWSER);
  KvWndCenter(dialog, GetParent(dialog), nullptr, KVWNDCENTER_CENTER);
  CheckDlgButton(dialog, KVSTARTPAGE_SHOWATSTARTUP, g_kvPrefs.showGettingStartedTutor ? BST_CHECKED : BST_UNCHECKED);
  if (page->title[0]) SetWindowTextW(dialog, page->title);
  PlaceGrip(dialog);
  // The size at this moment becomes both the smallest allowed size and the base from which
  // StartPage_OnSize measures its first change.
  page->minRect = page->lastRect = WindowRect(dialog);

  // For a modeless dialog StartPage_End destroys the window on the spot, so nothing after this may
  // touch it.
  if (!StartPage_SetUpBrowser(page)) {
    StartPage_End(page);
    return TRUE;
  }

  const LONG style = GetWindowLongW(dialog, GWL_STYLE);
  // WS_CAPTION consists of two bits, so the whole mask is compared; a plain non-zero test would
  // accept a window that has only a border.
  if ((style & (WS_CAPTION | WS_THICKFRAME)) != (WS_CAPTION | WS_THICKFRAME)) {
    SetWindowLongW(dialog, GWL_STYLE, style | WS_CAPTION | WS_THICKFRAME);
    // Windows caches the frame, and a style changed by SetWindowLongW takes effect only after a
    // call with SWP_FRAMECHANGED.
    SetWindowPos(dialog, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  }
  HWND frame = GetParent(dialog);
  if (HMENU mine = GetSystemMenu(dialog, FALSE); mine && frame)
    if (HMENU theirs = GetSystemMenu(frame, FALSE)) Menu_CopyItem(SC_SIZE, mine, theirs);
  return TRUE;
}

// Works from the change since the last layout, not from absolute positions. A window going from
// 600 to 650 wide gives dx = 50: the browser grows by dx and dy, the check box moves down by dy,
// and the button moves down and is centred again.
void StartPage_OnSize(tKVSTARTPAGE* page) {
  HWND dialog = page->dialog;
  const RECT now = WindowRect(dialog);
  const int dx = (now.right - now.left) - (page->lastRect.right - page->lastRect.left);
  const int dy = (now.bottom - now.top) - (page->lastRect.bottom - page->lastRect.top);
  // Must be updated on every pass, or the next size message would apply the same change a second
  // time.
  page->lastRect = now;
  PlaceGrip(dialog);
  RECT browserBefore{};
  if (HWND host = GetDlgItem(dialog, KVSTARTPAGE_BROWSER)) {
    browserBefore = ChildRect(host);
    SetWindowPos(host, nullptr, 0, 0, (browserBefore.right - browserBefore.left) + dx,
                 (browserBefore.bottom - browserBefore.top) + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (HWND check = GetDlgItem(dialog, KVSTARTPAGE_SHOWATSTARTUP)) {
    const RECT r = ChildRect(check);
    SetWindowPos(check, nullptr, r.left, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (HWND close = GetDlgItem(dialog, IDOK)) {
    // Centred on the browser as it is now: centring on its width before the
    // change would leave the button off-centre after every resize.
    const RECT r = ChildRect(close);
    const int w = r.right - r.left;
    // With the browser at 10, formerly 400 wide, dx = 50 and a button 80 wide, x is 10 + (450 -
    // 80) / 2 = 195.
    const int x = browserBefore.left + ((browserBefore.right - browserBefore.left) + dx - w) / 2;
    SetWindowPos(close, nullptr, x, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The controls moved over what the browser drew: everything is drawn again.
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The path for WM_CLOSE and IDOK, and the only one that stores the check box in the preferences.
// IDCANCEL ends the dialog without saving it.
void StartPage_OnClose(tKVSTARTPAGE* page) {
  g_kvPrefs.showGettingStartedTutor = IsDlgButtonChecked(page->dialog, KVSTARTPAGE_SHOWATSTARTUP) == BST_CHECKED;
  StartPage_End(page);
}

// The order matters: the event connection is undone through the browser, then the browser
// reference is released, and the host window goes last.
void StartPage_OnDestroy(tKVSTARTPAGE* page) {
  g_kvStartPageOpen = FALSE;
  StartPage_Disconnect(page);
  PlatComClear(page->browser);
  if (page->browserHost && DestroyWindow(page->browserHost)) page->browserHost = nullptr;
}

INT_PTR CALLBACK StartPage_DlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the record. Windows sends some messages, such as
  // WM_GETMINMAXINFO, before that, so the cases below test it.
  auto* page = reinterpret_cast<tKVSTARTPAGE*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      page = reinterpret_cast<tKVSTARTPAGE*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      return page ? StartPage_OnInitDialog(page, dialog) : FALSE;
    case WM_SIZE:
      if (page && page->dialog) StartPage_OnSize(page);
      return TRUE;
    case WM_GETMINMAXINFO:
      // An empty rectangle means the initial size has not been measured yet, and the system's
      // default limits then stay in force.
      if (page && page->minRect.right > page->minRect.left) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize.x = page->minRect.right - page->minRect.left;
        info->ptMinTrackSize.y = page->minRect.bottom - page->minRect.top;
      }
      return TRUE;
    case WM_CLOSE:
      if (page) StartPage_OnClose(page);
      return TRUE;
    case WM_COMMAND:
      if (!page) return FALSE;
      if (LOWORD(wParam) == IDOK) {
        StartPage_OnClose(page);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        if (page->modeless)
          DestroyWindow(dialog);
        else
          EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (page) StartPage_OnDestroy(page);
      return FALSE;
    default: return FALSE;
  }
}

HWND StartPage_CreateModeless(tKVSTARTPAGE* page, HWND owner) {
  if (!page) return nullptr;
  Plat_AxWinInit();
  // Set before creation, because a failed browser set-up already calls StartPage_End during
  // WM_INITDIALOG, and that function chooses its way of closing by this flag.
  page->modeless = TRUE;
  page->dialog = nullptr;
  const LPARAM param = reinterpret_cast<LPARAM>(page);
  HWND dialog;
  if (HKVLANG lang = Host_Language())
    dialog = KvCreateDialogParam(lang, MAKEINTRESOURCEW(KVSTARTPAGE_DIALOG), owner, StartPage_DlgProc, param);
  else
    dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(KVSTARTPAGE_DIALOG), owner,
                                StartPage_DlgProc, param);
  // The dialog may have destroyed itself during WM_INITDIALOG, so the handle is checked before it
  // is handed out.
  return dialog && IsWindow(dialog) ? dialog : nullptr;
}
