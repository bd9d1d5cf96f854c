// The driver settings host: which driver class gives the page, the site,
// and dialog 1676 laid out around the page's own size.
#include "dialogs/prefs/driverpage.h"

#include "dialogs/prefsheet.h"
#include "host/services.h"
#include "platform/com/taskmem.h"
#include "platform/modules/module.h"
#include "platform/window/dialog.h"
#include "shell/appstate.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/wndcenter.h"
#include "tarnk/devices/idrivers.h"

namespace {

// Hosts a driver's COM property page in a modal dialog and reports whether its settings changed.
// DriverPage_Classes asks the model for its driver classes, and one of them creates the page.
// DriverPage_ShowDialog then gives the page a site, reads its size and hands it the driver object
// before the dialog opens, because the layout needs that size and activates the page. After
// closing, it collects the dirty state, detaches the page and frees what the page handed out.
constexpr int kDriverPageGap = 8;
constexpr DWORD kDriverPageCentreFlags = KVWNDCENTER_PARENT | 1;
constexpr DWORD kDriverPageMode = 1;
constexpr DWORD kDriverPageModeShift = 0x8001;

// The page and its size, handed to the dialog.
struct tKVDRIVERPAGEHOST {
  // Borrowed: the smart pointer in DriverPage_ShowDialog holds the reference and must outlast the
  // dialog.
  IPropertyPage* page;
  // Its size drives the layout; its strings are freed by DriverPage_FreeInfo.
  PROPPAGEINFO info;
};

// The two driver classes of a model: the plug-in class and the built-in
// (multi-port device) class; a model with only the latter is asked it for
// the former. The plug-in class is told the sheet's mode.
struct DriverPageClasses {
  PlatComPtr<IKvAudioDriverClass> plugin;
  PlatComPtr<IKvMultiPortDevice> builtin;
  bool Any() const { return plugin || builtin; }
  // Prefers builtin just as MakePage does, so the page is given the same object that created it.
  // The pointer carries no reference of its own and is good only while this struct lives.
  IUnknown* Object() const {
    return builtin ? static_cast<IUnknown*>(builtin.get()) : static_cast<IUnknown*>(plugin.get());
  }
  // Call only when Any() is true: with both pointers empty the last line would go through a null
  // plugin.
  HRESULT MakePage(IPropertyPage** out) const {
    *out = nullptr;
    if (builtin) return builtin->CreatePropertyPage(IID_IPropertyPage, reinterpret_cast<void**>(out));
    return plugin->CreatePropertyPage(IID_IPropertyPage, reinterpret_cast<void**>(out));
  }
};

DriverPageClasses DriverPage_Classes(const tKVPREFSHEET* sheet, IMixerDriverModel* model) {
  DriverPageClasses c;
  if (!model) return c;
  // The results of these queries are not checked; a pointer left empty is what marks a class as
  // absent.
  model->QueryInternalInterface(IID_IKvAudioDriverClass, c.plugin.putVoid());
  model->QueryInternalInterface(IID_IKvMultiPortDevice, c.builtin.putVoid());
  if (c.builtin && !c.plugin) c.builtin->QueryInterface(IID_IKvAudioDriverClass, c.plugin.putVoid());
  // With Shift held the mode is 0x8001, which is the usual 1 plus the bit 0x8000; a null sheet
  // counts as Shift not held. This runs for DriverPage_HasPage too, before the page is created.
  if (c.plugin) c.plugin->Reserved1(0, sheet && sheet->fShiftHeld ? kDriverPageModeShift : kDriverPageMode);
  return c;
}

// GetPageInfo leaves its strings to the caller to free. CoTaskMemFree accepts null, so a zeroed
// info is fine here, and the reset keeps a second call from freeing twice.
void DriverPage_FreeInfo(PROPPAGEINFO* info) {
  CoTaskMemFree(info->pszTitle);
  CoTaskMemFree(info->pszDocString);
  CoTaskMemFree(info->pszHelpFile);
  *info = PROPPAGEINFO{};
}

// The page fills the client area's top-left corner; the line and OK go
// below it, and the dialog's client area becomes the page's width.
void DriverPage_Layout(HWND dialog, tKVDRIVERPAGEHOST* host) {
  const int cx = host->info.size.cx, cy = host->info.size.cy;
  RECT page{0, 0, cx, cy};
  if (HWND place = GetDlgItem(dialog, IDC_DRIVERPAGE_PLACE))
    SetWindowPos(place, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
  HWND line = GetDlgItem(dialog, IDC_DRIVERPAGE_LINE);
  RECT lineRect{};
  // These are screen coordinates, so only the differences are used. A missing line or button
  // leaves an empty rectangle and counts as size 0.
  if (line) GetWindowRect(line, &lineRect);
  const int lineHeight = lineRect.bottom - lineRect.top;
  const int lineTop = cy + kDriverPageGap;
  if (line) SetWindowPos(line, nullptr, kDriverPageGap, lineTop, cx - 2 * kDriverPageGap, lineHeight, SWP_NOZORDER);
  HWND ok = GetDlgItem(dialog, IDOK);
  RECT okRect{};
  if (ok) GetWindowRect(ok, &okRect);
  const int okW = okRect.right - okRect.left, okH = okRect.bottom - okRect.top;
  const int okTop = lineTop + lineHeight + kDriverPageGap;
  if (ok) SetWindowPos(ok, nullptr, cx - kDriverPageGap - okW, okTop, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  // The frame around the wanted client area.
  RECT window{}, client{};
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  // The difference between window and client size is the border and caption; adding it makes the
  // client area, not the window, come out at the wanted size.
  const int extraW = (window.right - window.left) - (client.right - client.left);
  const int extraH = (window.bottom - window.top) - (client.bottom - client.top);
  SetWindowPos(dialog, nullptr, 0, 0, cx + extraW, okTop + okH + kDriverPageGap + extraH,
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  host->page->Activate(dialog, &page, FALSE);
  host->page->Show(SW_SHOWNORMAL);
}

INT_PTR CALLBACK DriverPage_DlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* host = reinterpret_cast<tKVDRIVERPAGEHOST*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      // The value fetched above is still null at this point, as DWLP_USER is only set on the next
      // line.
      host = reinterpret_cast<tKVDRIVERPAGEHOST*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      KvDlgInitFont(dialog, nullptr);
      if (host) DriverPage_Layout(dialog, host);
      // Follows the layout because that resizes the dialog without moving it; centring earlier
      // would use the template's size.
      KvWndCenter(dialog, GetParent(dialog), nullptr, kDriverPageCentreFlags);
      SetFocus(GetDlgItem(dialog, IDOK));
      return FALSE;  // the focus is set
    case WM_SETFONT:
      KvDlgInitFont(dialog, reinterpret_cast<HFONT>(wParam));
      return FALSE;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      if (!hdr) return FALSE;
      // A result in DWLP_MSGRESULT counts only when the procedure returns TRUE; 0 lets the apply
      // or the page change go ahead.
      if (hdr->code == static_cast<UINT>(PSN_APPLY) || hdr->code == static_cast<UINT>(PSN_KILLACTIVE)) {
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      if (hdr->code == static_cast<UINT>(PSN_SETACTIVE)) SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
      return FALSE;
    }
    case WM_COMMAND:
      // Both buttons close the dialog alike; DriverPage_ShowDialog ignores which one it was and
      // looks at the dirty state instead.
      if (host && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        // The page goes with the dialog's children; it is told first.
        host->page->Deactivate();
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR DriverPage_Run(HWND owner, tKVDRIVERPAGEHOST* host) {
  const LPARAM param = reinterpret_cast<LPARAM>(host);
  if (HKVLANG lang = Host_Language())
    return KvDialogBoxParam(lang, MAKEINTRESOURCEW(IDD_DRIVERPAGE), owner, DriverPage_DlgProc, param);
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_DRIVERPAGE), owner, DriverPage_DlgProc,
                         param);
}

}  // namespace

BOOL DriverPage_HasPage(void*, const tKVPREFSHEET* sheet, IMixerDriverModel* model) {
  DriverPageClasses c = DriverPage_Classes(sheet, model);
  if (!c.Any()) return FALSE;
  PlatComPtr<IPropertyPage> page;
  // Creates a real page to find out and releases it on return; success without a page counts as
  // none.
  return SUCCEEDED(c.MakePage(page.put())) && page ? TRUE : FALSE;
}

BOOL DriverPage_ShowDialog(HWND owner, const tKVPREFSHEET* sheet, IMixerDriverModel* model) {
  DriverPageClasses c = DriverPage_Classes(sheet, model);
  if (!c.Any()) return FALSE;
  auto site = PlatComPtr<DriverPageSite>::Adopt(new DriverPageSite);
  tKVDRIVERPAGEHOST host{};
  PlatComPtr<IPropertyPage> page;
  IUnknown* object = c.Object();
  const HRESULT made = c.MakePage(page.put());
  host.page = page.get();
  // The order matters: the site comes first, and each step runs only if the one before it
  // succeeded.
  if (FAILED(made) || !host.page || FAILED(host.page->SetPageSite(site.get())) ||
      FAILED(host.page->GetPageInfo(&host.info)) || FAILED(host.page->SetObjects(1, &object))) {
    // Detaching the site makes the page drop its reference to it before the page itself is
    // released.
    if (host.page) host.page->SetPageSite(nullptr);
    page = nullptr;
    DriverPage_FreeInfo(&host.info);
    return FALSE;
  }
  DriverPage_Run(owner, &host);
  // Closing by the close box is Cancel: the dirty state counts all the same.
  const bool pageDirty = host.page->IsPageDirty() == S_OK;
  host.page->SetObjects(0, nullptr);
  host.page->SetPageSite(nullptr);
  // The site can still be asked after the page has let go of it, since this function holds its own
  // reference.
  bool changed = site->Dirty();
  if (c.builtin && pageDirty) {
    host.page->Apply();
    changed = true;
  }
  // Clears the last use of the page here, while the driver classes in c are still held.
  page = nullptr;
  DriverPage_FreeInfo(&host.info);
  return changed ? TRUE : FALSE;
}
