// The control host window: a child window whose window text names a COM
// class by its id in braces. The host makes the control, places the
// control's window over its whole client area and offers the control's
// container the host's interfaces: the control itself, the object a page
// may script (its external object) and the ambient properties.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/types.h"

// The host's window class, for dialog templates and CreateWindowExW.
#define PLAT_AXHOST_CLASS u"PlatAxHost"

inline constexpr IID IID_IAxWinHostWindow = {0xB6EA2050, 0x048A, 0x11D1, {0x82, 0xB9, 0x00, 0xC0, 0x4F, 0xB9, 0x94, 0x2E}};
inline constexpr IID IID_IAxWinAmbientDispatch = {
    0xB6EA2051, 0x048A, 0x11D1, {0x82, 0xB9, 0x00, 0xC0, 0x4F, 0xB9, 0x94, 0x2E}};
// How a host asks a control for its window; the layer's own interface.
inline constexpr IID IID_IPlatAxControl = {0x4A7925B3, 0x007F, 0x410D, {0x8B, 0x69, 0xFF, 0xE3, 0x3E, 0x6B, 0x49, 0xB0}};

struct IAxWinHostWindow : IUnknown {
  // The hosted control's interface; E_NOINTERFACE when nothing is hosted.
  virtual HRESULT STDMETHODCALLTYPE QueryControl(REFIID iid, void** out) = 0;
  // The object pages may reach as their external object; the host holds a
  // reference until it is replaced or the host goes. Null clears it.
  virtual HRESULT STDMETHODCALLTYPE SetExternalDispatch(IDispatch* external) = 0;
};
PLAT_INTERFACE(IAxWinHostWindow, IID_IAxWinHostWindow, IUnknown);

// Ambient properties the host keeps for its control.
struct IAxWinAmbientDispatch : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE put_AllowContextMenu(VARIANT_BOOL allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowContextMenu(VARIANT_BOOL* allow) = 0;
};
PLAT_INTERFACE(IAxWinAmbientDispatch, IID_IAxWinAmbientDispatch, IDispatch);

// A control that draws in a window of its own: the host hands it its parent
// and itself (the control may ask the host for the ambient properties).
struct IPlatAxControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateControlWindow(HWND parent, IUnknown* host, HWND* out) = 0;
};
PLAT_INTERFACE(IPlatAxControl, IID_IPlatAxControl, IUnknown);

extern "C" {
// Registers the host's window class; TRUE when it is registered.
PLATAPI BOOL Plat_AxWinInit();
// The host object of a host window (IAxWinHostWindow, IAxWinAmbientDispatch),
// with a reference for the caller. E_INVALIDARG for another window.
PLATAPI HRESULT Plat_AxGetHost(HWND host, IUnknown** out);
}
