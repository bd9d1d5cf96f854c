// The selected plug-in's property pages in the effect chain window: the
// plug-in's page list, one page shown at a time in the page site window,
// a row of page tabs when there are two or more. Every call into a page runs
// under the "FxView" fault guard; a faulting page is dropped.
#include "mixer/fxview_pages.h"

#include <algorithm>
#include <cstddef>

#include "platform/crash.h"
#include "platform/window/commctrl.h"
#include "shell/appstate.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/fxhost/proppages.h"

namespace {

constexpr LPCWSTR kFxpSiteClass = u"KV.PropPageSite";
constexpr int kFxpSiteId = 200;
constexpr int kFxpTabsId = 201;
constexpr LONG kFxpTabsHeight = 22;

struct FxpCall {
  tKVFXVIEWPAGES* pages;
  IBaseFilter* filter;
  BOOL ok;
};

void Fxp_Register() {
  WNDCLASSEXW wc{};
  if (GetClassInfoExW(App_State().instance, kFxpSiteClass, &wc)) return;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = App_State().instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kFxpSiteClass;
  RegisterClassExW(&wc);
}

void Fxp_DescribeGuarded(void* context) {
  auto* c = static_cast<FxpCall*>(context);
  SIZE largest{};
  LONG count = 0;
  c->ok = SUCCEEDED(KvFx_DescribePropertyPages(c->filter, &c->pages->list, &count, &largest)) && count > 0;
  c->pages->count = count;
  c->pages->largest = largest;
}

void Fxp_ShowGuarded(void* context) {
  auto* c = static_cast<FxpCall*>(context);
  tKVFXVIEWPAGES* p = c->pages;
  tKVPROPPAGE& page = p->list[p->current];
  page.show = TRUE;
  c->ok = KvFx_ShowPropertyPage(&page, p->site, POINT{0, 0});
}

void Fxp_ReleaseGuarded(void* context) {
  tKVFXVIEWPAGES* p = static_cast<FxpCall*>(context)->pages;
  for (LONG i = 0; i < p->count; ++i) KvFx_ReleasePropertyPage(&p->list[i]);
  KvFx_FreePropertyPages(p->list, p->count);
}

bool Fxp_Guarded(void (*call)(void*), FxpCall* c, BOOL* faulted) {
  EXCEPTION_RECORD record{};
  if (Plat_GuardedCall(call, c, &record)) return true;
  if (faulted) *faulted = TRUE;
  EXCEPTION_POINTERS pointers{&record, nullptr};
  App_CrashReport(&pointers, "FxView");
  return false;
}

void Fxp_FillTabs(tKVFXVIEWPAGES* p) {
  if (!p->tabs) return;
  if (p->count < 2) {
    ShowWindow(p->tabs, SW_HIDE);
    return;
  }
  const LONG n = std::min<LONG>(p->count, 32);
  struct FxpTabBlock {
    tKVTABSETUP head;
    tKVTABENTRY more[31];
  };
  FxpTabBlock block{};
  static_assert(offsetof(FxpTabBlock, more) == sizeof(tKVTABSETUP));
  block.head.cbSize = static_cast<DWORD>(12 + sizeof(tKVTABENTRY) * static_cast<size_t>(n));
  block.head.count = static_cast<DWORD>(n);
  // The entries run on past the header's one declared entry.
  auto* entries = reinterpret_cast<tKVTABENTRY*>(reinterpret_cast<BYTE*>(&block) + offsetof(tKVTABSETUP, entries));
  for (LONG i = 0; i < n; ++i) {
    tKVTABENTRY& e = *(entries + i);
    LPCWSTR title = p->list[i].info.pszTitle;
    LONG c = 0;
    for (; title && title[c] && c < KVTAB_TEXTLEN - 1; ++c) e.text[c] = title[c];
    e.text[c] = 0;
    e.data = static_cast<DWORD>(i);
  }
  SendMessageW(p->tabs, KVTCM_SETITEMS, 0, reinterpret_cast<LPARAM>(&block));
  SendMessageW(p->tabs, KVTCM_SETCURSEL, static_cast<WPARAM>(p->current), 0);
  ShowWindow(p->tabs, SW_SHOW);
}

}  // namespace

void FxViewPages_Release(tKVFXVIEWPAGES* p, BOOL* faulted) {
  if (!p || !p->list) {
    if (p) p->count = 0;
    return;
  }
  FxpCall c{p, nullptr, FALSE};
  Fxp_Guarded(Fxp_ReleaseGuarded, &c, faulted);
  p->list = nullptr;
  p->count = 0;
  p->current = 0;
  if (p->site) ShowWindow(p->site, SW_HIDE);
  if (p->tabs) ShowWindow(p->tabs, SW_HIDE);
}

void FxViewPages_Destroy(tKVFXVIEWPAGES* p) {
  FxViewPages_Release(p, nullptr);
  if (p->site && IsWindow(p->site)) DestroyWindow(p->site);
  if (p->tabs && IsWindow(p->tabs)) DestroyWindow(p->tabs);
  p->site = p->tabs = nullptr;
}

BOOL FxViewPages_Show(tKVFXVIEWPAGES* p, HWND parent, IBaseFilter* filter, const RECT& area, BOOL* faulted) {
  FxViewPages_Release(p, faulted);
  if (!filter || !parent) return FALSE;
  if (!p->site) {
    Fxp_Register();
    p->site = CreateWindowExW(WS_EX_CONTROLPARENT, kFxpSiteClass, nullptr, WS_CHILD | WS_CLIPCHILDREN, 0, 0, 10, 10,
                              parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFxpSiteId)),
                              App_State().instance, nullptr);
    p->tabs = CreateWindowExW(0, KVTABCONTROL_CLASS, nullptr, WS_CHILD, 0, 0, 10, 10, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFxpTabsId)), App_State().instance,
                              nullptr);
  }
  if (!p->site) return FALSE;
  FxpCall c{p, filter, FALSE};
  if (!Fxp_Guarded(Fxp_DescribeGuarded, &c, faulted) || !c.ok) {
    FxViewPages_Release(p, faulted);
    return FALSE;
  }
  FxViewPages_Layout(p, area);
  Fxp_FillTabs(p);
  return FxViewPages_Activate(p, 0, faulted);
}

BOOL FxViewPages_Activate(tKVFXVIEWPAGES* p, LONG index, BOOL* faulted) {
  if (!p->list || index < 0 || index >= p->count) return FALSE;
  FxpCall c{p, nullptr, FALSE};
  // The page shown before is put away first.
  if (p->list[p->current].page) {
    p->list[p->current].show = FALSE;
    tKVPROPPAGE* old = &p->list[p->current];
    struct Hide {
      static void Run(void* x) { KvFx_ReleasePropertyPage(static_cast<tKVPROPPAGE*>(x)); }
    };
    EXCEPTION_RECORD record{};
    if (!Plat_GuardedCall(Hide::Run, old, &record)) {
      if (faulted) *faulted = TRUE;
      EXCEPTION_POINTERS pointers{&record, nullptr};
      App_CrashReport(&pointers, "FxView");
    }
  }
  p->current = index;
  if (!Fxp_Guarded(Fxp_ShowGuarded, &c, faulted) || !c.ok) {
    ShowWindow(p->site, SW_HIDE);
    return FALSE;
  }
  if (p->tabs) SendMessageW(p->tabs, KVTCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  ShowWindow(p->site, SW_SHOW);
  return TRUE;
}

void FxViewPages_Layout(tKVFXVIEWPAGES* p, const RECT& area) {
  RECT r = area;
  if (p->tabs && p->count >= 2) {
    MoveWindow(p->tabs, r.left, r.top, std::max<LONG>(r.right - r.left, 0), kFxpTabsHeight, TRUE);
    r.top += kFxpTabsHeight;
  }
  if (p->site) MoveWindow(p->site, r.left, r.top, std::max<LONG>(r.right - r.left, 0), std::max<LONG>(r.bottom - r.top, 0), TRUE);
}
