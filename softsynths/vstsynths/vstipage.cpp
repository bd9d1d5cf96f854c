// The instrument's property page: the presets combo (the plug-in's
// programs, renamed in place), the program and bank commands, the Enable
// switch and the site the plug-in's own editor belongs in. Messages 0x8002
// (idle) and 0x8003 (size or display change) come from the device, posted
// from whichever thread it runs on.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/backend.h"
#include "platform/window/combobox.h"
#include "platform/window/commctrl.h"
#include "platform/window/dialog.h"
#include "softsynths/common/synthglyphs.h"
#include "softsynths/common/synthhelp.h"
#include "softsynths/vstsynths/vstidevice.h"
#include "softsynths/vstsynths/vstifilecmds.h"
#include "softsynths/vstsynths/vstipagebase.h"

namespace kvvsti {
namespace {

// Shows one hosted instrument in a property page and passes what the user does there straight to
// the device object. SetObjects supplies the device; Activate then builds the window, the combo,
// the toolbar and the site, fills them from that device and opens the plug-in's editor in the
// site. Deactivate destroys the window, and WM_DESTROY closes the editor on the way. Window
// messages arrive in Handle, which passes clicks and combo notices to Command and calls the
// device's RefreshPage on a timer and on the messages the device posts.
constexpr int kVstiPgPresetsLabel = 1242;
constexpr int kVstiPgPresets = 1237;
constexpr int kVstiPgLine = 1239;
constexpr int kVstiPgSite = 1238;
constexpr int kVstiPgEnable = 300;
constexpr int kVstiPgToolbar = 1282;
constexpr int kVstiPgSavePreset = 200;
constexpr int kVstiPgOpenPreset = 201;
constexpr int kVstiPgSaveBank = 202;
constexpr int kVstiPgOpenBank = 203;
constexpr int kVstiPgWidth = 400;
constexpr int kVstiPgRowHeight = 24;
constexpr int kVstiPgSiteHeight = 260;
constexpr int kVstiPgNameChars = 25;
// The plug-in's editor draws and takes its input when idled.
constexpr UINT_PTR kVstiPgIdleTimer = 1;
// About 20 ticks a second while an editor is open; a longer interval makes the editor draw and
// answer input more slowly.
constexpr UINT kVstiPgIdleMs = 50;
constexpr char16_t kVstiPgClass[] = u"KV.VSTiUIPage";
constexpr char16_t kVstiPgSiteClass[] = u"KV.VSTiUIPageSite";

LRESULT CALLBACK VstiPgSiteProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      // The create parameter is the page pointer that Activate passes as the last argument of
      // CreateWindowExW. The handler must return TRUE, since FALSE here makes window creation
      // fail.
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
      return TRUE;
    // Claims the background is already erased, so the default procedure does not paint under the
    // plug-in's editor and make it flicker.
    case WM_ERASEBKGND: return 1;
    case WM_CREATE:
    case WM_SIZE:
    case WM_DESTROY: return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}


// Declared early because VstiPgRegister names the class as a template argument before its
// definition.
class CKvVstiEditorPage;

// Registers both window classes once per process; later calls return at the flag. Activate calls
// it before it creates any window, as creation by class name fails for an unregistered class.
void VstiPgRegister() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSW page{};
  page.lpfnWndProc = PlatPageWindowProc<CKvVstiEditorPage>;
  page.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  page.lpszClassName = kVstiPgClass;
  RegisterClassW(&page);
  WNDCLASSW site{};
  site.lpfnWndProc = VstiPgSiteProc;
  site.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour used as a class brush is given as its index plus one, so that index 0 is not
  // mistaken for no brush.
  site.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  site.lpszClassName = kVstiPgSiteClass;
  RegisterClassW(&site);
  registered = true;
}

// The page has two independent states: attached to a device (device_ set) and active (window_
// set). Either can come without the other, so methods test the pointer they need before using it.
class CKvVstiEditorPage final : public PlatComObject<IPropertyPage> {
 public:
  ~CKvVstiEditorPage() override {
    // Closes an open editor and gives the device back while the members it needs still exist. The
    // glyphs go last, since they outlive each toolbar and belong to the page.
    Detach();
    SynthGlyphs_Free(&glyphs_);
  }

  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    site_ = PlatComPtr<IPropertyPageSite>(site);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    if (!rect) return E_POINTER;
    // A second Activate without a Deactivate is refused, because it would overwrite the handles of
    // the live window and its controls.
    if (window_) return E_UNEXPECTED;
    VstiPgRegister();
    // The page passes itself as the create parameter, which is how the window procedure learns
    // which object gets the messages. WS_EX_CONTROLPARENT lets Tab move into the child controls.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kVstiPgClass, u"", WS_CHILD | WS_VISIBLE, rect->left, rect->top,
                              rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, nullptr, this);
    if (!window_) return E_FAIL;
    CreateWindowExW(0, u"STATIC", u"&Presets:", WS_CHILD | WS_VISIBLE | SS_LEFT, 8, 10, 50, 14, window_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kVstiPgPresetsLabel)), nullptr, nullptr);
    combo_ = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN | WS_VSCROLL, 62,
                             6, 150, 220, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kVstiPgPresets)),
                             nullptr, nullptr);
    MakeToolbar();
    CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, 8, kVstiPgRowHeight + 6,
                    kVstiPgWidth - 16, 1, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kVstiPgLine)), nullptr,
                    nullptr);
    // Created without WS_VISIBLE and shown at the end of Activate, so the site is not seen at its
    // default size before OpenEditor fits it to the editor.
    site_window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kVstiPgSiteClass, u"", WS_CHILD, 8, kVstiPgRowHeight + 8,
                                   kVstiPgWidth - 16, kVstiPgSiteHeight, window_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kVstiPgSite)), nullptr, this);
    // The combo is filled before the device learns of the window. FillPresets may switch programs
    // to name them, and the page need not react to that.
    FillPresets();
    UpdateButtons();
    if (device_) device_->AttachPage(window_);
    OpenEditor();
    if (site_window_) ShowWindow(site_window_, SW_SHOW);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    // WM_DESTROY reaches the parent before its children are destroyed, so CloseEditor runs while
    // the site that holds the editor still exists.
    if (window_) DestroyWindow(window_);  // closes the plug-in's editor first
    if (device_) device_->AttachPage(nullptr);
    window_ = combo_ = site_window_ = toolbar_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    // OpenEditor may have enlarged page_size_, so the size reported after activation can be larger
    // than the one reported before it.
    return VstiPageInfo(info, page_size_);
  }
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    // The old device goes first whatever the new arguments are. A count of 0 is therefore the way
    // to make the page let go, and a failed call leaves it with no device.
    Detach();
    if (count == 0) return S_OK;
    if (!objects || !objects[0]) return E_POINTER;
    IKvSoftSynthDevice* device = nullptr;
    if (FAILED(objects[0]->QueryInterface(IID_IKvSoftSynthDevice, reinterpret_cast<void**>(&device))) || !device)
      return E_NOINTERFACE;
    // The page needs the concrete class for calls such as VstiDispatch, so another implementation
    // of the interface is turned away. The reference from QueryInterface is kept on success, for
    // Detach to release, and released here on failure.
    device_ = dynamic_cast<CKvVstiDevice*>(device);
    if (!device_) {
      device->Release();
      return E_NOINTERFACE;
    }
    if (window_) device_->AttachPage(window_);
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
  // Nothing waits for Apply: a chosen program or the Enable switch goes to the device at once, and
  // a new name when the combo loses focus.
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_COMMAND: Command(LOWORD(wParam), HIWORD(wParam)); return 0;
      case WM_HELP: {
        static constexpr tKVHELPMAP kMap[] = {
            {kVstiPgPresets, kVstiPgPresets},       {kVstiPgSite, kVstiPgSite},         {kVstiPgOpenPreset, kVstiPgOpenPreset},
            {kVstiPgSavePreset, kVstiPgSavePreset}, {kVstiPgOpenBank, kVstiPgOpenBank}, {kVstiPgSaveBank, kVstiPgSaveBank},
            {kVstiPgEnable, kVstiPgEnable},         {0, 0}};
        SynthPage_ContextHelp(window_, toolbar_, lParam, kMap);
        return TRUE;
      }
      case WM_NOTIFY: {
        auto* tip = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        // The returned text is a string literal, so the pointer stays valid after the handler
        // returns. The cast only meets the field's type.
        if (tip && tip->hdr.code == TTN_GETDISPINFOW)
          if (const char16_t* text = Tooltip(tip->hdr.idFrom)) tip->lpszText = const_cast<LPWSTR>(text);
        return 0;
      }
      case WM_TIMER:
        // A tick already queued when the editor closes is dropped by the editor_open_ test.
        if (wParam == kVstiPgIdleTimer && device_ && editor_open_) device_->RefreshPage(1);
        return 0;
      case WM_DESTROY: CloseEditor(); return 0;
      case kVstiPageIdle:
        // HasEditor dereferences device_, so the device test must come first here and below.
        if (device_ && HasEditor()) device_->RefreshPage(1);
        return 0;
      case kVstiPageChanged:
        if (device_ && HasEditor()) {
          // wParam and lParam carry the width and height the plug-in asked for. A plain display
          // change posts 0 and 0, which refreshes the program name and leaves the site's size
          // alone.
          RefreshCurrent();
          // A size of nothing in either direction is not a size.
          if (wParam && lParam && site_window_)
            SetWindowPos(site_window_, nullptr, 0, 0, static_cast<int>(wParam), static_cast<int>(lParam),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
          device_->RefreshPage(1);
        }
        return 0;
      default: return DefWindowProcW(window, message, wParam, lParam);
    }
  }

 private:
  // The order matters: the editor is closed while the device can still be called, and the device
  // forgets the window before the page drops its reference, because others may keep the device
  // alive after that.
  void Detach() {
    if (!device_) return;
    CloseEditor();
    device_->AttachPage(nullptr);
    device_->Release();
    device_ = nullptr;
  }
  // The plug-in's editor opens in a native window over the site, when the
  // screen has native windows: without one there is nothing to open it in.
  void OpenEditor() {
    if (!device_ || !site_window_ || !HasEditor()) return;
    const uintptr_t native = Plat_GetNativeWindow(site_window_);
    if (!native) return;
    device_->VstiDispatch(kVstEffEditOpen, 0, 0, reinterpret_cast<void*>(native), 0.0f);
    // The flag is set right after the open call, so the returns below, taken when the plug-in
    // gives no usable rectangle, still leave an editor that CloseEditor will close.
    editor_open_ = true;
    SetTimer(window_, kVstiPgIdleTimer, kVstiPgIdleMs, nullptr);
    // Stays null when the plug-in does not answer; the site then keeps its default size.
    VstEditorRect* bounds = nullptr;
    device_->VstiDispatch(kVstEffEditGetRect, 0, 0, &bounds, 0.0f);
    if (!bounds) return;
    const int width = bounds->right - bounds->left;
    const int height = bounds->bottom - bounds->top;
    if (width <= 0 || height <= 0) return;
    SetWindowPos(site_window_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The page grows to hold the controls' row, the line and the editor.
    page_size_ = SIZE{std::max(kVstiPgWidth, width + 16), std::max(page_size_.cy, kVstiPgRowHeight + 16 + height)};
    RECT page{};
    GetWindowRect(window_, &page);
    // The window is only ever enlarged here; a dimension that is already big enough keeps its
    // value.
    if (page.right - page.left < page_size_.cx || page.bottom - page.top < page_size_.cy)
      SetWindowPos(window_, nullptr, 0, 0, std::max<int>(page.right - page.left, page_size_.cx),
                   std::max<int>(page.bottom - page.top, page_size_.cy), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void CloseEditor() {
    if (!editor_open_) return;
    // Cleared before the close call, so a second CloseEditor, from Detach after WM_DESTROY for
    // instance, does nothing and the plug-in gets one close for each open.
    editor_open_ = false;
    KillTimer(window_, kVstiPgIdleTimer);
    if (device_) device_->VstiDispatch(kVstEffEditClose, 0, 0, nullptr, 0.0f);
  }
  bool HasEditor() const { return device_->Effect() && (device_->Effect()->flags & kVstFlagHasEditor); }
  int32_t Programs() const { return device_ && device_->Effect() ? device_->Effect()->numPrograms : 0; }
  void Changed() {
    if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
  }

  // Rebuilds the whole list from the plug-in. Each item's data holds its program number, which the
  // other methods use instead of the item's position.
  void FillPresets() {
    if (!combo_) return;
    SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
    const int32_t programs = Programs();
    EnableWindow(combo_, programs > 0);
    if (programs <= 0) return;
    SendMessageW(combo_, CB_LIMITTEXT, kVstiPgNameChars, 0);
    // Remembered because naming an unnamed program below has to select it first; the last line of
    // the method selects this one again.
    const intptr_t current = device_->VstiDispatch(kVstEffGetProgram, 0, 0, nullptr, 0.0f);
    for (int32_t i = 0; i < programs; ++i) {
      char text[256] = {};
      std::u16string name;
      if (device_->VstiDispatch(kVstEffGetProgramNameIndexed, i, -1, text, 0.0f) && text[0]) {
        // The buffer is larger than a name should need, to leave room for plug-ins that write too
        // much, and the name is then cut to 31 characters.
        text[31] = 0;
        name = Plat_FromAnsi(text);
      } else {
        // An unnamed program is given the name it is shown with.
        name = u"Preset " + Plat_FromUtf8(std::to_string(i + 1));
        device_->VstiDispatch(kVstEffSetProgram, 0, i, nullptr, 0.0f);
        device_->VstiSetString(kVstEffSetProgramName, name.c_str(), 24);
      }
      const LRESULT item = SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
      SendMessageW(combo_, CB_SETITEMDATA, static_cast<WPARAM>(item), i);
      if (i == current) SendMessageW(combo_, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    }
    device_->VstiDispatch(kVstEffSetProgram, 0, current, nullptr, 0.0f);
  }

  // Reads the current program's name again without rebuilding the list, then moves the selection
  // to the item whose data matches that program.
  void RefreshCurrent() {
    if (!combo_ || Programs() <= 0) return;
    const intptr_t current = device_->VstiDispatch(kVstEffGetProgram, 0, 0, nullptr, 0.0f);
    // Remains "default" when VstiGetString copies nothing, as it leaves the buffer untouched for
    // an empty name or a fault.
    char16_t name[32] = u"default";
    device_->VstiGetString(kVstEffGetProgramName, name, 32);
    const LRESULT selected = SendMessageW(combo_, CB_GETCURSEL, 0, 0);
    if (selected >= 0) {
      // A combo has no message to change an item's text, so the item is deleted and inserted
      // again. Its data would be lost with it and is read first.
      const LRESULT data = SendMessageW(combo_, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0);
      SendMessageW(combo_, CB_DELETESTRING, static_cast<WPARAM>(selected), 0);
      SendMessageW(combo_, CB_INSERTSTRING, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(name));
      SendMessageW(combo_, CB_SETITEMDATA, static_cast<WPARAM>(selected), data);
    }
    // Deleting the selected item also cleared the selection, so it is set again, by program
    // number.
    const LRESULT count = SendMessageW(combo_, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
      if (SendMessageW(combo_, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == current) {
        SendMessageW(combo_, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        break;
      }
  }

  // The program and bank commands and the Enable switch, with the kernel's
  // soft-synth glyphs.
  void MakeToolbar() {
    // CCS_NORESIZE keeps the toolbar at the given place beside the combo; without it the control
    // would size itself to the parent's width.
    toolbar_ = CreateWindowExW(0, TOOLBARCLASSNAMEW, u"",
                               WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE | CCS_NODIVIDER,
                               214, 3, 170, 24, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kVstiPgToolbar)),
                               nullptr, nullptr);
    if (!toolbar_) return;
    // Has to come before any button is added, since it tells the control which TBBUTTON layout to
    // read.
    SendMessageW(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // Loaded once and kept in glyphs_, because a new toolbar is made on each activation.
    if (!glyphs_.lists[0]) SynthGlyphs_Load(&glyphs_);
    SynthGlyphs_SetOnToolbar(&glyphs_, toolbar_);
    struct Item {
      int command, image;
      BYTE style;
    };
    const Item items[6] = {{kVstiPgOpenPreset, kSynthGlyphOpen, BTNS_BUTTON},
                           {kVstiPgSavePreset, kSynthGlyphSave, BTNS_BUTTON},
                           {kVstiPgOpenBank, kSynthGlyphOpenBank, BTNS_BUTTON},
                           {kVstiPgSaveBank, kSynthGlyphSaveBank, BTNS_BUTTON},
                           {0, 0, BTNS_SEP},
                           {kVstiPgEnable, kSynthGlyphEnable, BTNS_CHECK}};
    TBBUTTON buttons[6] = {};
    for (int i = 0; i < 6; ++i) {
      buttons[i].iBitmap = items[i].image;
      buttons[i].idCommand = items[i].command;
      buttons[i].fsState = TBSTATE_ENABLED;
      buttons[i].fsStyle = items[i].style;
    }
    SendMessageW(toolbar_, TB_ADDBUTTONSW, 6, reinterpret_cast<LPARAM>(buttons));
  }

  static const char16_t* Tooltip(UINT_PTR command) {
    switch (command) {
      case kVstiPgOpenPreset: return u"Open Effect Preset...";
      case kVstiPgSavePreset: return u"Save Effect Preset As...";
      case kVstiPgOpenBank: return u"Open Effect Bank...";
      case kVstiPgSaveBank: return u"Save Effect Bank As...";
      case kVstiPgEnable: return u"Enable";
      default: return nullptr;
    }
  }

  void UpdateButtons() {
    if (!toolbar_ || !device_) return;
    // The check mark is taken from the device's flags and not from the click, so the button shows
    // the state the device really has.
    SendMessageW(toolbar_, TB_CHECKBUTTON, kVstiPgEnable, MAKELONG((device_->Flags() & kVstiEnabled) != 0, 0));
    for (int command : {kVstiPgOpenPreset, kVstiPgSavePreset, kVstiPgOpenBank, kVstiPgSaveBank})
      SendMessageW(toolbar_, TB_ENABLEBUTTON, static_cast<WPARAM>(command), Programs() > 0);
  }

  // Without a device each command is ignored. Opening a preset touches one program, so
  // RefreshCurrent is enough; a bank may replace them all, so the list is refilled.
  void Command(int id, int code) {
    if (!device_) return;
    switch (id) {
      case kVstiPgSavePreset: SavePresetCommand(window_, device_); return;
      case kVstiPgOpenPreset:
        OpenPresetCommand(window_, device_);
        RefreshCurrent();
        Changed();
        return;
      case kVstiPgSaveBank:
        SaveBankCommand(window_, device_);
        Changed();
        return;
      case kVstiPgOpenBank:
        OpenBankCommand(window_, device_);
        FillPresets();
        Changed();
        return;
      default: break;
    }
    if (id == kVstiPgEnable) {
      device_->SetEnabled(!(device_->Flags() & kVstiEnabled));
      UpdateButtons();
      return;
    }
    if (id != kVstiPgPresets) return;
    if (code == CBN_SELCHANGE) {
      const LRESULT selected = SendMessageW(combo_, CB_GETCURSEL, 0, 0);
      const LRESULT program = selected >= 0 ? SendMessageW(combo_, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0) : -1;
      // A missing selection gives -1, and the plug-in may now have fewer programs than the list
      // shows; neither number is sent on.
      if (program >= 0 && program < Programs()) {
        device_->VstiDispatch(kVstEffSetProgram, 0, program, nullptr, 0.0f);
        device_->RefreshPage(1);
      }
      Changed();
    } else if (code == CBN_EDITCHANGE) {
      edited_ = true;
      Changed();
    } else if (code == CBN_KILLFOCUS && edited_) {
      // Leaving the field renames the current program, but only after typing, so merely tabbing
      // through the combo writes nothing.
      WCHAR text[64] = {};
      GetWindowTextW(combo_, text, 64);
      std::u16string name(text);
      if (name.empty()) {
        const intptr_t current = device_->VstiDispatch(kVstEffGetProgram, 0, 0, nullptr, 0.0f);
        // An emptied name becomes the default one, counted from 1: program 4 is called "Preset 5".
        name = u"Preset " + Plat_FromUtf8(std::to_string(current + 1));
      }
      device_->VstiSetString(kVstEffSetProgramName, name.c_str(), 24);
      // The names are read back from the plug-in, so the list shows what it kept and not what was
      // typed.
      FillPresets();
      edited_ = false;
      Changed();
    }
  }

  PlatComPtr<IPropertyPageSite> site_;
  CKvVstiDevice* device_ = nullptr;  // one reference, from SetObjects
  HWND window_ = nullptr;
  HWND combo_ = nullptr;
  tKVSYNTHGLYPHS glyphs_;
  HWND toolbar_ = nullptr;
  HWND site_window_ = nullptr;
  bool edited_ = false;
  bool editor_open_ = false;
  SIZE page_size_{kVstiPgWidth, kVstiPgRowHeight + 16 + kVstiPgSiteHeight};
};

}  // namespace

HRESULT CKvVstiDevice::CreatePropertyPage(REFIID iid, void** out) {
  // The page starts with one reference, which VstiMakePage drops after the query. If iid is not
  // supported, that release destroys the page.
  return VstiMakePage<CKvVstiEditorPage>(iid, out);
}

}  // namespace kvvsti
