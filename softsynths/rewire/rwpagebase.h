// What the ReWire mixer host's two property pages share: the page frame
// (site, pane window of its own class, title and size, dirty flag) and
// adding a list view's columns. A page gives its pane's class name and
// size, builds its controls in Build and answers its messages in Handle.
#pragma once

#include <cstring>

#include "platform/com/proppage.h"
#include "platform/com/taskmem.h"
#include "platform/window.h"
#include "platform/window/listview.h"
#include "softsynths/vstsynths/vstipagebase.h"

// A frame for property pages built as a base template: Page supplies the class name, Build and
// Forget, and Activate and Deactivate call them around the life of the pane window. window_ is
// null while no pane exists, and Show and Move then succeed without doing anything. MarkDirty sets
// dirty_ and tells the site if there is one; Apply clears it.
inline constexpr char16_t kRwPageTitle[] = u"ReWire Soft Synth";
inline constexpr LONG kRwPageWidth = 460;
inline constexpr LONG kRwPageHeight = 320;

template <class Page>
class RwPageBase : public PlatComObject<IPropertyPage> {
 public:
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    site_ = PlatComPtr<IPropertyPageSite>(site);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    if (!rect) return E_POINTER;
    // One pane at a time: a second Activate needs a Deactivate first.
    if (window_) return E_UNEXPECTED;
    // Each instantiation of the template has its own flag, so each Page registers its own window
    // class.
    static bool registered = false;
    if (!registered) {
      WNDCLASSW c{};
      c.lpfnWndProc = PlatPageWindowProc<Page>;
      c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      c.lpszClassName = Page::kClassName;
      RegisterClassW(&c);
      registered = true;
    }
    // The cast to Page* happens before the pointer becomes a void pointer, which keeps no type to
    // adjust from later. The rectangle holds edges, so left 10 and right 470 give a width of 460.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, Page::kClassName, u"", WS_CHILD | WS_VISIBLE, rect->left,
                              rect->top, rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, nullptr,
                              static_cast<Page*>(this));
    if (!window_) return E_FAIL;
    static_cast<Page*>(this)->Build();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    // Forget comes after DestroyWindow, which also destroys the child controls, so control handles
    // are dead by then.
    static_cast<Page*>(this)->Forget();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    return PlatFillPageInfo(info, kRwPageTitle, SIZE{kRwPageWidth, kRwPageHeight});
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
  // S_FALSE is a success code too, so a caller has to compare with S_OK rather than use SUCCEEDED.
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override {
    dirty_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

 protected:
  void MarkDirty() {
    dirty_ = true;
    if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
  }
  static void AddColumns(HWND list, const char16_t* const* titles, int count) {
    for (int i = 0; i < count; ++i) {
      LVCOLUMNW c{};
      c.mask = LVCF_TEXT | LVCF_WIDTH;
      c.pszText = const_cast<LPWSTR>(titles[i]);
      c.cx = 80;
      SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
    }
  }
  // The row must already exist, since LVM_SETITEMTEXTW changes an item's text and inserts none.
  static void SetCell(HWND list, int row, int column, LPCWSTR text) {
    LVITEMW sub{};
    sub.iSubItem = column;
    sub.pszText = const_cast<LPWSTR>(text);
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
  }
  // Widths come from the header and the cell text present at the time, so call this after the
  // cells are filled.
  static void FitColumns(HWND list, int count) {
    for (int c = 0; c < count; ++c)
      SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c), LVSCW_AUTOSIZE_USEHEADER);
  }

  PlatComPtr<IPropertyPageSite> site_;
  HWND window_ = nullptr;
  bool dirty_ = false;
};
