// The VST preferences page: it shows the folders searched for VST effects
// and how many the cache lists, and offers to scan the folders again when
// the preferences are applied.
#include <cstring>
#include <new>
#include <string>

#include "platform/com/classfactory.h"
#include "platform/com/proppage.h"
#include "platform/com/taskmem.h"
#include "platform/unicode.h"
#include "platform/vst/vstwrap_internal.h"
#include "platform/window.h"
#include "platform/window/dialog.h"

namespace {

// A COM property page bound to one wrapper object. SetObjects hands it the wrapper, and Activate
// builds a page window holding a text and a check box. The text is composed once, at that moment,
// so a wrapper bound later does not change it. The check box is itself the page's dirty state:
// IsPageDirty and Apply both read it, and Apply runs the rescan through the bound wrapper.
// Deactivate destroys the windows, and the destructor calls it too.
constexpr int kVstPageWidth = 300;
constexpr int kVstPageHeight = 140;
constexpr int kVstRescanId = 1001;
constexpr char16_t kVstPageTitle[] = u"VST Effects";

class VstPage final : public PlatComObject<IPropertyPage> {
 public:
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    site_ = PlatComPtr<IPropertyPageSite>(site);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    if (!rect) return E_POINTER;
    // A second Activate without a Deactivate would overwrite the handle of a window that still
    // exists.
    if (window_) return E_UNEXPECTED;
    // Created without WS_VISIBLE: the page and the controls inside it stay hidden until Show is
    // called.
    window_ = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | SS_LEFT, rect->left, rect->top, rect->right - rect->left,
                              rect->bottom - rect->top, parent, nullptr, nullptr, nullptr);
    if (!window_) return E_FAIL;
    CreateWindowExW(0, u"STATIC", Summary().c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 8, 8, kVstPageWidth - 16, 90,
                    window_, nullptr, nullptr, nullptr);
    // The text ends at 8 + 90 = 98, so the box at 104 to 124 sits below it and within the page's
    // 140.
    rescan_ = CreateWindowExW(0, u"BUTTON", u"Scan the VST folders again", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                              8, 104, kVstPageWidth - 16, 20, window_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kVstRescanId)), nullptr, nullptr);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    // Destroying the page window destroyed the check box with it, so its handle must not be used
    // again.
    rescan_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    return PlatFillPageInfo(info, kVstPageTitle, SIZE{kVstPageWidth, kVstPageHeight});
  }
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    // An empty list unbinds the page and drops its reference to the wrapper.
    if (count == 0) {
      wrapper_ = PlatComPtr<IUnknown>();
      return S_OK;
    }
    // The page edits the wrapper's preferences: it must be handed the wrapper
    // (anything else is refused and the page stays bound as it was).
    if (count != 1 || !objects || !Vst_IsWrapper(objects[0])) return E_INVALIDARG;
    wrapper_ = PlatComPtr<IUnknown>(objects[0]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Show(UINT command) override {
    if (window_) ShowWindow(window_, static_cast<int>(command));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override {
    if (!rect) return E_POINTER;
    if (window_) MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return RescanChecked() ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override {
    // Checked before the wrapper, so applying an unmarked page succeeds even when nothing is
    // bound.
    if (!RescanChecked()) return S_OK;
    if (!wrapper_) return E_UNEXPECTED;
    const HRESULT hr = Vst_WrapperRescan(wrapper_.get());
    // The mark goes only after success: a failed rescan leaves the page dirty, and Apply can be
    // tried again.
    if (SUCCEEDED(hr)) SendMessageW(rescan_, BM_SETCHECK, BST_UNCHECKED, 0);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  ~VstPage() override { Deactivate(); }

  // Without a window there is no check box, and the page counts as unchanged.
  bool RescanChecked() const { return rescan_ && SendMessageW(rescan_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

  std::u16string Summary() const {
    std::u16string text = u"VST effects are looked for in:";
    for (const std::string& folder : Vst_Folders()) text += u"\n" + Plat_FromUtf8(folder);
    std::u16string path;
    std::vector<VstPlugInInfo> plugIns;
    // With no wrapper or no cache path the list stays empty and the page reports 0 effects.
    if (wrapper_ && Vst_WrapperCachePath(wrapper_.get(), &path)) VstCache_Read(path, &plugIns);
    text += u"\n\nEffects found: " + Plat_FromUtf8(std::to_string(plugIns.size()));
    return text;
  }

  PlatComPtr<IPropertyPageSite> site_;
  PlatComPtr<IUnknown> wrapper_;
  HWND window_ = nullptr;
  HWND rescan_ = nullptr;
};

}  // namespace

HRESULT Vst_CreatePage(REFIID iid, void** out) { return PlatCreateObject<VstPage>(iid, out); }
