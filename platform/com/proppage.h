// OLE property pages: a page that edits one or more objects and the site
// that hosts it in a frame (a dialog's page area).
#pragma once

#include <cstring>
#include <string>

#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "platform/types.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"

inline constexpr IID IID_IPropertyPageSite = {0xB196B28C, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IPropertyPage = {0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// What a page says of itself. Title, doc string and help file are allocated
// with CoTaskMemAlloc by the page and freed by the caller.
struct PROPPAGEINFO {
  ULONG cb;
  LPOLESTR pszTitle;
  SIZE size;
  LPOLESTR pszDocString;
  LPOLESTR pszHelpFile;
  DWORD dwHelpContext;
};
typedef PROPPAGEINFO* LPPROPPAGEINFO;

// Page status flags of IPropertyPageSite::OnStatusChange.
#define PROPPAGESTATUS_DIRTY 0x01
#define PROPPAGESTATUS_VALIDATE 0x02
#define PROPPAGESTATUS_CLEAN 0x04

struct IPropertyPageSite : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) = 0;
  virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) = 0;
};
PLAT_INTERFACE(IPropertyPageSite, IID_IPropertyPageSite, IUnknown);

struct IPropertyPage : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) = 0;
  virtual HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) = 0;
  virtual HRESULT STDMETHODCALLTYPE Deactivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) = 0;
  virtual HRESULT STDMETHODCALLTYPE Show(UINT command) = 0;
  virtual HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsPageDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE Apply() = 0;
  virtual HRESULT STDMETHODCALLTYPE Help(LPCOLESTR helpFolder) = 0;
  virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) = 0;
};
PLAT_INTERFACE(IPropertyPage, IID_IPropertyPage, IUnknown);

// Fills a page's answer to GetPageInfo: its title (a copy the caller frees
// with CoTaskMemFree) and size, every other field empty.
inline HRESULT PlatFillPageInfo(PROPPAGEINFO* info, const char16_t* title, SIZE size) {
  if (!info) return E_POINTER;
  *info = PROPPAGEINFO{};
  info->cb = sizeof(PROPPAGEINFO);
  const size_t bytes = (std::char_traits<char16_t>::length(title) + 1) * sizeof(char16_t);
  info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!info->pszTitle) return E_OUTOFMEMORY;
  std::memcpy(info->pszTitle, title, bytes);
  info->size = size;
  return S_OK;
}

// A page window's procedure: the page object rides in the window's creation
// parameter and answers Handle(window, message, wParam, lParam) once the
// window holds it.
template <class Page>
LRESULT CALLBACK PlatPageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    return TRUE;
  }
  auto* page = reinterpret_cast<Page*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return page ? page->Handle(window, message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}
