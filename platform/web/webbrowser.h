// The web browser control: shows local HTML pages (file: addresses and the
// res: pages of a module's resources) drawn through the GDI layer. Other
// addresses are refused, and pages run no scripts. A clicked link to an
// address it may open navigates there; the control tells its sinks of each
// finished navigation (DWebBrowserEvents2, NavigateComplete2).
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/types.h"

inline constexpr CLSID CLSID_WebBrowser = {0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
inline constexpr IID IID_IWebBrowser2 = {0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
inline constexpr IID DIID_DWebBrowserEvents2 = {
    0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};

// NavigateComplete2(IDispatch* browser, VARIANT* address): the address, a
// string reached through a VARIANT reference, is the first argument in
// DISPPARAMS order (rgvarg[0]).
#define DISPID_NAVIGATECOMPLETE2 252

struct IWebBrowser2 : IDispatch {
  // Opens the address (a VT_BSTR, or a reference to one). The other
  // arguments may be null or empty. E_ACCESSDENIED for an address the
  // control does not open, E_FAIL for a page that cannot be read.
  virtual HRESULT STDMETHODCALLTYPE Navigate2(VARIANT* address, VARIANT* flags, VARIANT* target, VARIANT* postData,
                                              VARIANT* headers) = 0;
  // The shown page's address; an empty string before the first page.
  virtual HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* address) = 0;
};
PLAT_INTERFACE(IWebBrowser2, IID_IWebBrowser2, IDispatch);
