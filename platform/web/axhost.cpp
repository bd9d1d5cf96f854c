// The control host window and its host object.
#include "platform/web/axhost.h"

#include <mutex>

#include "platform/win32.h"
#include "platform/window/wndclass_internal.h"

namespace {

// Pairs a window with a COM object. WM_CREATE makes an AxHost, keeps its pointer in the window's
// extra bytes and has it create the control whose class id is the window text. WM_SIZE and
// WM_SETFOCUS then reach the control's child window through that pointer. WM_DESTROY clears the
// slot, lets go of the control and the external object, and gives up the window's reference. A
// caller still holding a reference from Plat_AxGetHost then has a live object with nothing hosted.
class AxHost final : public PlatComObject<IAxWinHostWindow, IAxWinAmbientDispatch> {
 public:
  AxHost() = default;

  HRESULT STDMETHODCALLTYPE QueryControl(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return control_ ? control_->QueryInterface(iid, out) : E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE SetExternalDispatch(IDispatch* external) override {
    // AddRef comes before Release so that setting the same object again cannot drop its last
    // reference.
    if (external) external->AddRef();
    if (external_) external_->Release();
    external_ = external;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE put_AllowContextMenu(VARIANT_BOOL allow) override {
    allowContextMenu_ = allow;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowContextMenu(VARIANT_BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = allowContextMenu_;
    return S_OK;
  }

  // Makes the control named by the window text and its window.
  void Create(HWND window, LPCWSTR text) {
    CLSID clsid{};
    // Text that is no class id leaves the host empty, but WM_CREATE still returns 0 and the window
    // is made.
    if (!text || FAILED(CLSIDFromString(text, &clsid))) return;
    IUnknown* control = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&control))))
      return;
    IPlatAxControl* windowed = nullptr;
    HWND child = nullptr;
    // A control without this interface is still kept and answers QueryControl; it just has no
    // child window to size or focus.
    if (SUCCEEDED(control->QueryInterface(IID_IPlatAxControl, reinterpret_cast<void**>(&windowed)))) {
      windowed->CreateControlWindow(window, static_cast<IAxWinHostWindow*>(this), &child);
      windowed->Release();
    }
    // Takes over the reference from CoCreateInstance, which Detach releases. Until this line
    // QueryControl answers E_NOINTERFACE, even to a control asking from inside
    // CreateControlWindow.
    control_ = control;
    child_ = child;
  }

  void Fit(HWND window) {
    // The child's window may already be gone while the host's window lives on.
    if (!child_ || !IsWindow(child_)) return;
    RECT r{};
    GetClientRect(window, &r);
    MoveWindow(child_, 0, 0, r.right, r.bottom, TRUE);
  }

  HWND Child() const { return child_; }

  // The window goes: the control and the external object are let go.
  void Detach() {
    child_ = nullptr;
    // The field is emptied before Release, so code that calls back meanwhile finds nothing hosted,
    // and the destructor's second Detach does nothing.
    if (control_) std::exchange(control_, nullptr)->Release();
    if (external_) std::exchange(external_, nullptr)->Release();
  }

 private:
  ~AxHost() override { Detach(); }

  IUnknown* control_ = nullptr;
  IDispatch* external_ = nullptr;
  HWND child_ = nullptr;
  VARIANT_BOOL allowContextMenu_ = VARIANT_TRUE;
};

AxHost* HostOf(HWND h) { return reinterpret_cast<AxHost*>(GetWindowLongPtrW(h, 0)); }

LRESULT CALLBACK AxHostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_CREATE: {
      auto* host = new AxHost();
      SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(host));
      host->Create(h, reinterpret_cast<CREATESTRUCTW*>(l)->lpszName);
      host->Fit(h);
      return 0;
    }
    case WM_SIZE:
      if (AxHost* host = HostOf(h)) host->Fit(h);
      return 0;
    case WM_SETFOCUS:
      if (AxHost* host = HostOf(h); host && host->Child()) SetFocus(host->Child());
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_DESTROY:
      if (AxHost* host = HostOf(h)) {
        // Cleared first: messages that arrive while the control is being released find no host.
        SetWindowLongPtrW(h, 0, 0);
        host->Detach();
        host->Release();
      }
      return 0;
    default: return DefWindowProcW(h, m, w, l);
  }
}

}  // namespace

BOOL Plat_AxWinInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The extra bytes hold one pointer at offset 0, the slot HostOf reads.
    PlatRegisterSystemClass(PLAT_AXHOST_CLASS, AxHostProc, 0, sizeof(LONG_PTR), LoadCursorW(nullptr, IDC_ARROW),
                            nullptr);
  });
  return TRUE;
}

HRESULT Plat_AxGetHost(HWND host, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  WCHAR name[32] = {};
  if (!host || !IsWindow(host) || !GetClassNameW(host, name, 32)) return E_INVALIDARG;
  // The class must match before HostOf runs, since another class's extra bytes would not hold an
  // AxHost pointer.
  if (std::u16string_view(name) != std::u16string_view(PLAT_AXHOST_CLASS)) return E_INVALIDARG;
  AxHost* object = HostOf(host);
  if (!object) return E_FAIL;
  *out = static_cast<IAxWinHostWindow*>(object);
  (*out)->AddRef();
  return S_OK;
}
