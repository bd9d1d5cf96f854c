// The driver's settings page: the extra stereo ports (shown as ports, kept
// as channels), the extra mono channels and the audio thread's priority.
// The page edits the device's settings; the driver class saves them.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/com/proppage.h"
#include "platform/com/taskmem.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "rwaudiodevice.h"
#include "rwlinkblock.h"

namespace {

// Shows the link's extra channel counts and thread priority in three fields and writes edits
// straight into the device's settings. SetObjects supplies the device and Activate builds the
// window, in either order; Fill copies the settings into the controls once both are there. From
// then on window messages go through Handle to Command, which limits the input, stores it and
// tells the page site when a setting really changed. Without a device the page still shows, but
// edits are ignored.
constexpr int kRwPageStereoLabel = 1253;
constexpr int kRwPageStereo = 1251;
constexpr int kRwPageMonoLabel = 1254;
constexpr int kRwPageMono = 1255;
constexpr int kRwPagePriorityLabel = 1003;
constexpr int kRwPagePriority = 1007;
constexpr int kRwPageWidth = 204;
constexpr int kRwPageHeight = 204;
constexpr char16_t kRwPageClass[] = u"KV.ReWireDriverPage";
constexpr char16_t kRwPageTitle[] = u"ReWire Driver";

struct RwPagePriority {
  const char16_t* text;
  int value;
};
// The row order is also the combo box's: Activate adds the texts in this order, and Fill and
// Command use the row number as the index here.
constexpr RwPagePriority kRwPagePriorities[] = {{u"Time Critical", 15}, {u"Highest", 2},  {u"Above Normal", 1},
                                                {u"Normal", 0},         {u"Below Normal", -1}, {u"Lowest", -2},
                                                {u"Idle", -15}};


// The number a field holds, or `kept` when it holds none.
int32_t RwPage_Parse(HWND field, int32_t kept) {
  WCHAR text[32] = {};
  GetWindowTextW(field, text, 32);
  std::string digits = Plat_ToUtf8(text);
  char* end = nullptr;
  // strtol stops at the first character that does not belong to the number, so "12x" gives 12; end
  // stays at the start only when no number was found, as for an empty field. A value too large for
  // long saturates and is then limited by Command.
  long value = std::strtol(digits.c_str(), &end, 10);
  return end == digits.c_str() ? kept : static_cast<int32_t>(value);
}

void RwPage_Show(HWND field, int32_t value) {
  SetWindowTextW(field, Plat_FromUtf8(std::to_string(value)).c_str());
}

class RwSettingsPage final : public PlatComObject<IPropertyPage> {
 public:
  ~RwSettingsPage() override {
    // The window goes first: messages sent while it is destroyed can still reach Command, which
    // uses device_.
    Deactivate();
    if (device_) device_->Release();
  }
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    site_ = PlatComPtr<IPropertyPageSite>(site);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    if (!rect) return E_POINTER;
    if (window_) return E_UNEXPECTED;
    // A window class is registered once per process, so the static does it for the first page
    // only. If that fails, CreateWindowExW below fails too and Activate reports it.
    static const bool registered = [] {
      WNDCLASSW page{};
      page.lpfnWndProc = PlatPageWindowProc<RwSettingsPage>;
      page.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      page.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
      page.lpszClassName = kRwPageClass;
      return RegisterClassW(&page) != 0;
    }();
    (void)registered;
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kRwPageClass, u"", WS_CHILD | WS_VISIBLE, rect->left, rect->top,
                              rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, nullptr, this);
    if (!window_) return E_UNEXPECTED;
    // Labels are created directly before their fields, because the & shortcut in a static text
    // moves the focus to the next control that can take it.
    Control(u"STATIC", u"&Number of extra stereo ports: (Max 26)", SS_LEFT, 8, 8, 188, 14, kRwPageStereoLabel);
    Control(u"Edit", u"", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 8, 24, 60, 20, kRwPageStereo);
    Control(u"STATIC", u"Number of extra &mono ports: (Max 32)", SS_LEFT, 8, 52, 188, 14, kRwPageMonoLabel);
    Control(u"Edit", u"", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 8, 68, 60, 20, kRwPageMono);
    Control(u"STATIC", u"Priorit&y", SS_LEFT, 8, 96, 188, 14, kRwPagePriorityLabel);
    HWND combo = Control(u"ComboBox", u"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 8, 112, 120, 160,
                         kRwPagePriority);
    Control(u"STATIC", u"Note: These changes will be available after a restart of the ReWire Mixer application.",
            SS_LEFT, 8, 144, 188, 40, -1);
    for (const RwPagePriority& p : kRwPagePriorities)
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.text));
    Fill();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    return PlatFillPageInfo(info, kRwPageTitle, SIZE{kRwPageWidth, kRwPageHeight});
  }
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    // The old device is let go before the arguments are checked, so a failed call leaves the page
    // without one.
    if (device_) device_->Release();
    device_ = nullptr;
    if (count == 0) return S_OK;
    if (count != 1) return E_UNEXPECTED;
    if (!objects || !objects[0]) return E_POINTER;
    IKvMultiPortDevice* device = nullptr;
    if (FAILED(objects[0]->QueryInterface(IID_IKvMultiPortDevice, reinterpret_cast<void**>(&device))))
      return E_NOINTERFACE;
    // The page needs the concrete class for its settings. The cast takes no reference of its own:
    // device_ keeps the one from QueryInterface, and after a failed cast that one must be given
    // back.
    device_ = dynamic_cast<RwAudioDevice*>(device);
    if (!device_) {
      device->Release();
      return E_NOINTERFACE;
    }
    if (window_) Fill();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Show(UINT command) override {
    if (window_) ShowWindow(window_, static_cast<int>(command));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override {
    if (!rect) return E_POINTER;
    if (window_)
      SetWindowPos(window_, nullptr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
  }
  // Settings take effect through the driver's save, never through Apply;
  // the host still learns that they changed.
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COMMAND) return DefWindowProcW(window, message, wParam, lParam);
    Command(LOWORD(wParam), HIWORD(wParam));
    return 0;
  }
  // The edit fields are read when they lose the focus, not at each keystroke, so a half-typed
  // number is not rewritten while the user is still typing.
  void Command(int id, int code) {
    if (!device_) return;
    RwDeviceSettings s = device_->Settings();
    HWND field = GetDlgItem(window_, id);
    if (id == kRwPageStereo && code == EN_KILLFOCUS) {
      int32_t ports = RwPage_Parse(field, s.extraStereo / 2);
      // Ports are stereo pairs: 30 typed becomes 26, shown as 26 and stored as 52 channels.
      ports = ports < 0 ? 0 : ports > kRwMaxExtraStereo / 2 ? kRwMaxExtraStereo / 2 : ports;
      RwPage_Show(field, ports);
      s.extraStereo = 2 * ports;
    } else if (id == kRwPageMono && code == EN_KILLFOCUS) {
      int32_t mono = RwPage_Parse(field, s.extraMono);
      mono = mono < 0 ? 0 : mono > kRwMaxExtraMono ? kRwMaxExtraMono : mono;
      // Odd counts go up to the next even one, 7 to 8. Because the limit of 32 is even, rounding
      // after the clamp cannot exceed it.
      mono += mono % 2;
      RwPage_Show(field, mono);
      s.extraMono = mono;
    } else if (id == kRwPagePriority && code == CBN_SELCHANGE) {
      LRESULT row = SendMessageW(field, CB_GETCURSEL, 0, 0);
      if (row < 0 || row >= static_cast<LRESULT>(std::size(kRwPagePriorities))) return;
      s.priority = kRwPagePriorities[row].value;
    } else {
      return;
    }
    const RwDeviceSettings before = device_->Settings();
    device_->SetSettings(s);
    // The settings are read back, so the comparison sees what the device kept rather than what was
    // typed; leaving a field unchanged does not mark the page dirty.
    const RwDeviceSettings after = device_->Settings();
    if (after.extraStereo == before.extraStereo && after.extraMono == before.extraMono &&
        after.priority == before.priority)
      return;
    dirty_ = true;
    if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
  }

 private:
  HWND Control(const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int w, int h, int id) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, window_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  void Fill() {
    if (!device_) return;
    RwDeviceSettings s = device_->Settings();
    RwPage_Show(GetDlgItem(window_, kRwPageStereo), s.extraStereo / 2);
    RwPage_Show(GetDlgItem(window_, kRwPageMono), s.extraMono);
    // A priority that is not in the table shows as row 0; the stored value stays until the user
    // picks a row, as CB_SETCURSEL sends no CBN_SELCHANGE.
    WPARAM row = 0;
    for (size_t i = 0; i < std::size(kRwPagePriorities); ++i)
      if (kRwPagePriorities[i].value == s.priority) row = i;
    SendMessageW(GetDlgItem(window_, kRwPagePriority), CB_SETCURSEL, row, 0);
  }

  PlatComPtr<IPropertyPageSite> site_;
  RwAudioDevice* device_ = nullptr;
  HWND window_ = nullptr;
  bool dirty_ = false;
};

}  // namespace

HRESULT RwSettingsPage_Create(REFIID iid, void** out) {
  auto* page = new (std::nothrow) RwSettingsPage;
  if (!page) return E_OUTOFMEMORY;
  HRESULT hr = page->QueryInterface(iid, out);
  // Drops the creator's reference: the caller's from QueryInterface remains, or, if that failed,
  // the page is deleted.
  page->Release();
  return hr;
}
