// The Video page: the frame-number list, the device list, the details of
// the chosen device, and its property pages hosted in a site window of the
// page's own with a tab strip when there are two or more. Default All saves
// the device's settings first so that Cancel can give them back.
#include "dialogs/prefs/prefs_video.h"

#include <cstring>
#include <new>

#include "dialogs/prefsheet.h"
#include "platform/com/proppage.h"
#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "platform/gdi.h"
#include "platform/gdi/edge.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/wnd.h"
#include "prefs/prefids.h"
#include "shell/pagesite.h"
#include "shell/strings.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/core/settings/reghelpers.h"
#include "tarnk/core/ui/uifont.h"
#include "video/videodevices.h"

namespace {

// Shows the chosen video device inside a preferences page and hosts the device's own COM property
// pages there. Video_Init attaches a tKVVIDEOPAGE to the window, which the other functions share
// until WM_DESTROY frees it. Each new choice goes through Video_ShowDevice, which releases the old
// pages before Video_MakePages creates, lays out and activates the new ones. Device calls go
// through the table returned by Video_Devices. Preferences wait in the working copy until
// PSN_APPLY, but a device reset takes effect at once, so PSN_RESET has to hand the saved settings
// back.
constexpr LPCWSTR kVideoSiteClass = u"KvExtMon_PropPageSite";
constexpr LPCWSTR kVideoProp = u"KvVideoPage";
constexpr UINT kVideoNone = 1997;           // "(None)"
// Video_Init loads four strings with consecutive ids from here, in the order of the list's
// entries.
constexpr UINT kVideoFrameTexts = 1387;     // "None", "Frame numbers", ...
constexpr UINT kVideoRecompress = 1364, kVideoNoRecompress = 1996, kVideoHotPlug = 1363;
constexpr UINT kVideoConnected = 1365, kVideoUnavailable = 1366, kVideoWrong = 1367;
constexpr DWORD kVideoFlagHotPlug = 0x1, kVideoFlagRecompress = 0x2, kVideoFlagConnected = 0x200,
                kVideoFlagWrong = 0x400;
// The device the list never shows.
constexpr GUID kVideoHidden = {0x8637B6A2, 0x792E, 0x4DA4, {0xBD, 0xAD, 0x40, 0xBB, 0x5A, 0x36, 0xF0, 0xDD}};
// kVideoBorder is the frame Video_SiteProc takes from the site window on each side, so
// Video_Layout adds it twice to a page's height.
constexpr int kVideoSiteGap = 12, kVideoBorder = 2;

// Null selects the program's own table. Only the pointer is kept, so a table set here has to
// outlive the page that uses it.
const tKVVIDEOPAGEDEVICES* g_videoDevices = nullptr;

// One hosted page. The strings in info belong to this entry and are freed by Video_ReleasePages.
// `active` is true only between a successful Activate and the matching Deactivate.
struct tKVHOSTEDPAGE {
  PlatComPtr<IPropertyPage> page;
  PROPPAGEINFO info;
  bool active;
};

// The state of one Video page. Only the first cPages entries of pages are filled, and current is
// -1 while none of them has been activated.
struct tKVVIDEOPAGE {
  BOOL dirty;
  CKvPropertyPageSite* site;
  HWND siteWindow;
  HWND tabs;
  tKVHOSTEDPAGE pages[KVVIDEOPAGE_MAXPAGES];
  int cPages;
  int current;
  LONG device;   // the device index of the pages, -1 for none
  BYTE* saved;   // the device's settings before Default All
  // Kept beside the block because the list may show another device by the time of a Cancel.
  LONG savedDevice;
};

// Returns null before Video_Init has attached the state and after Video_Destroy has removed it, so
// callers test the result.
tKVVIDEOPAGE* Video_State(HWND page) { return reinterpret_cast<tKVVIDEOPAGE*>(GetPropW(page, kVideoProp)); }

// --- the program's devices ---

LONG VideoProgram_Count() { return VideoDevices_GetCount(); }
// On FALSE the name and the flags are left untouched, which is why callers clear them beforehand.
BOOL VideoProgram_Info(LONG index, GUID* guid, LPWSTR name, int length, DWORD* flags) {
  if (!VideoDevice_GetGuid(index, guid)) return FALSE;
  VideoDevice_GetName(index, name, length);
  *flags = static_cast<DWORD>(VideoDevice_GetFlags(index));
  return TRUE;
}
IUnknown* VideoProgram_Object(LONG index) { return VideoDevice_GetObject(index); }
HRESULT VideoProgram_GetSettings(LONG index, BYTE** block, DWORD* size) {
  return VideoDevice_GetSettings(index, block, size);
}
// The page tests each entry before calling it, so a null one, like the last here, just leaves that
// step out.
const tKVVIDEOPAGEDEVICES kVideoProgramDevices = {
    VideoProgram_Count, VideoProgram_Info,        VideoDevice_GetPageCount, VideoDevice_CreatePage,
    VideoProgram_Object, VideoProgram_GetSettings, VideoDevice_SetSettings, VideoDevice_DefaultAll,
    nullptr,
};
const tKVVIDEOPAGEDEVICES& Video_Devices() { return g_videoDevices ? *g_videoDevices : kVideoProgramDevices; }

// --- the site window ---

LRESULT CALLBACK Video_SiteProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCALCSIZE: {
      // lParam is either a RECT or an NCCALCSIZE_PARAMS, whose first member is the window
      // rectangle, so this cast fits both. Shrinking it makes the two-pixel frame non-client area.
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (r) InflateRect(r, -kVideoBorder, -kVideoBorder);
      return 0;
    }
    case WM_NCPAINT: {
      HDC dc = GetWindowDC(hwnd);
      RECT r{};
      GetWindowRect(hwnd, &r);
      // A window DC has its origin at the window's corner, so the screen rectangle is moved to 0,0
      // before drawing.
      OffsetRect(&r, -r.left, -r.top);
      tKVVIDEOPAGE* state = Video_State(GetParent(hwnd));
      if (state && state->cPages > 0) {
        DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
      } else {
        HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
        RECT in = r;
        InflateRect(&in, -kVideoBorder, -kVideoBorder);
        // Without pages the frame must not show, so it is filled with the dialog colour: top and
        // bottom over the full width, left and right between them.
        for (RECT band : {RECT{r.left, r.top, r.right, in.top}, RECT{r.left, in.bottom, r.right, r.bottom},
                          RECT{r.left, in.top, in.left, in.bottom}, RECT{in.right, in.top, r.right, in.bottom}})
          FillRect(dc, &band, face);
      }
      ReleaseDC(hwnd, dc);
      return 0;
    }
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

void Video_RegisterSite(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // The class stays registered after a page closes, and registering it a second time would fail.
  if (GetClassInfoExW(instance, kVideoSiteClass, &existing)) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Video_SiteProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kVideoSiteClass;
  RegisterClassExW(&wc);
}

// --- hosted pages ---

void Video_ReleasePages(tKVVIDEOPAGE* state) {
  for (int i = 0; i < state->cPages; ++i) {
    tKVHOSTEDPAGE& h = state->pages[i];
    // The page lets go of its site and is deactivated before its reference is dropped, as neither
    // call is possible afterwards.
    h.page->SetPageSite(nullptr);
    if (h.active) h.page->Deactivate();
    h.page = nullptr;
    // GetPageInfo hands its caller strings from the COM task allocator, so they are freed here.
    // CoTaskMemFree accepts null.
    CoTaskMemFree(h.info.pszTitle);
    CoTaskMemFree(h.info.pszDocString);
    CoTaskMemFree(h.info.pszHelpFile);
    h = tKVHOSTEDPAGE{};
  }
  // With the count at 0 a second call finds nothing to release, so this can run both on a new
  // choice and on destroy.
  state->cPages = 0;
  state->current = -1;
  state->device = -1;
}

// Does not deactivate the page shown before; Video_SwitchTab does that. On failure the state is
// unchanged and the result is false.
bool Video_ActivatePage(tKVVIDEOPAGE* state, int index) {
  if (index < 0 || index >= state->cPages) return false;
  RECT r{};
  GetClientRect(state->siteWindow, &r);
  InflateRect(&r, -kVideoBorder, -kVideoBorder);
  if (FAILED(state->pages[index].page->Activate(state->siteWindow, &r, FALSE))) return false;
  state->pages[index].active = true;
  state->current = index;
  // The strip is set from here too, so it goes back to the old tab when a switch fails and the old
  // page is shown again.
  if (state->tabs) SendMessageW(state->tabs, KVTCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  return true;
}

void Video_SwitchTab(tKVVIDEOPAGE* state, int index) {
  if (index == state->current || index < 0 || index >= state->cPages) return;
  const int old = state->current;
  if (old >= 0) {
    // Both pages would fill the same site window, so the old one goes first. If the new one cannot
    // be activated, the old one is brought back.
    state->pages[old].page->Deactivate();
    state->pages[old].active = false;
  }
  if (!Video_ActivatePage(state, index) && old >= 0) Video_ActivatePage(state, old);
}

void Video_Layout(HWND page, tKVVIDEOPAGE* state) {
  RECT details{};
  GetWindowRect(GetDlgItem(page, IDC_VIDEO_DETAILS), &details);
  // Two points make up a RECT, so one call converts both corners from screen to page coordinates.
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&details), 2);
  // The first page's height sets the site's size for all the tabs: 100 pixels give a site of 104,
  // and no pages give 0.
  const int height = state->cPages > 0 ? static_cast<int>(state->pages[0].info.size.cy) + 2 * kVideoBorder : 0;
  const int top = details.bottom + kVideoSiteGap, width = details.right - details.left;
  SetWindowPos(state->siteWindow, nullptr, details.left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  const SIZE* font = KvGetUIFontSize(100);
  const SIZE* tabFont = KvGetUIFontSize(104);
  const int tabHeight = (tabFont ? tabFont->cy : 8) + 5;
  const bool tabs = state->tabs && state->cPages >= 2;
  // The check box keeps a line's gap below the site, or below the tabs
  // along its lower edge when they show.
  const int below = top + height + (tabs ? tabHeight - 2 : 0) + (font ? font->cy : 8);
  SetWindowPos(GetDlgItem(page, IDC_VIDEO_RECOMPRESS), nullptr, details.left, below, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (state->tabs) {
    // The strip starts two pixels above the site's lower edge and lies on top of it, covering that
    // part of the frame.
    SetWindowPos(state->tabs, HWND_TOP, details.left, top + height - 2, width - 1, tabHeight, SWP_NOACTIVATE);
    ShowWindow(state->tabs, tabs ? SW_SHOW : SW_HIDE);
  }
}

// Appends at cPages, so Video_ReleasePages has to run first. The first page that fails ends the
// loop, and the pages made before it are kept.
void Video_MakePages(HWND page, tKVVIDEOPAGE* state, LONG device) {
  const tKVVIDEOPAGEDEVICES& d = Video_Devices();
  const LONG count = d.pageCount ? d.pageCount(device) : 0;
  IUnknown* object = d.object ? d.object(device) : nullptr;
  for (LONG i = 0; i < count && state->cPages < KVVIDEOPAGE_MAXPAGES; ++i) {
    PlatComPtr<IPropertyPage> p;
    if (!d.createPage || FAILED(d.createPage(device, i, p.put())) || !p) break;
    tKVHOSTEDPAGE& h = state->pages[state->cPages];
    h.page = p;
    p->SetPageSite(state->site);
    if (object) p->SetObjects(1, &object);
    h.info.cb = sizeof h.info;
    if (FAILED(p->GetPageInfo(&h.info))) {
      // This entry is not counted yet, so Video_ReleasePages would not reach it and it is cleaned
      // up here.
      p->SetPageSite(nullptr);
      h = tKVHOSTEDPAGE{};
      break;
    }
    ++state->cPages;
  }
  state->device = device;
  // One tab per page, its title cut to the strip's length.
  const size_t bytes = sizeof(tKVTABSETUP) + sizeof(tKVTABENTRY) * (state->cPages > 0 ? state->cPages - 1 : 0);
  // The struct already has room for one entry, so three pages need two more. If the allocation
  // fails, only the tab texts are missing and the pages still show.
  auto* setup = static_cast<tKVTABSETUP*>(::operator new(bytes, std::nothrow));
  if (setup && state->tabs) {
    memset(setup, 0, bytes);
    setup->cbSize = static_cast<DWORD>(8 + sizeof(tKVTABENTRY) * (state->cPages > 0 ? state->cPages : 1));
    setup->count = static_cast<DWORD>(state->cPages);
    for (int i = 0; i < state->cPages; ++i) {
      lstrcpynW(setup->entries[i].text, state->pages[i].info.pszTitle ? state->pages[i].info.pszTitle : u"",
                KVTAB_TEXTLEN);
      setup->entries[i].data = static_cast<DWORD>(i);
    }
    SendMessageW(state->tabs, KVTCM_SETITEMS, 0, reinterpret_cast<LPARAM>(setup));
  }
  ::operator delete(setup);
  // The layout has to come before the activation, because Video_ActivatePage takes the page's size
  // from the site window.
  Video_Layout(page, state);
  if (state->cPages > 0) Video_ActivatePage(state, 0);
  // SWP_FRAMECHANGED makes Windows recalculate the frame, whose look depends on whether there are
  // pages now.
  SetWindowPos(state->siteWindow, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// The device index the list's choice names, -1 for "(None)", -2 for none.
LONG Video_ChosenDevice(HWND page) {
  HWND combo = GetDlgItem(page, IDC_VIDEO_DEVICE);
  const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (sel == CB_ERR) return -2;
  // The item data holds the device index. The list position would not do, since it also counts
  // "(None)" and the list leaves devices out.
  return static_cast<LONG>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
}

void Video_ShowFrameNums(HWND page, const tKVPREFS* p) {
  // Entry 0 means no frame numbers, so a format sits one entry further down: format 2 selects
  // entry 3.
  const LRESULT index = p->drawVideoFrameNums ? static_cast<LRESULT>(p->videoFrameNumFormat) + 1 : 0;
  SendDlgItemMessageW(page, IDC_VIDEO_FRAMENUMS, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// `room` is the whole buffer in characters with the terminator. A line break goes in only after
// earlier text, and a line that does not fit is cut.
void Video_AddLine(LPWSTR text, int room, UINT id) {
  int n = lstrlenW(text);
  if (n > 0 && n + 2 < room) {
    lstrcpynW(text + n, u"\r\n", 3);
    n += 2;
  }
  if (n < room) lstrcpynW(text + n, App_String(id), room - n);
}

void Video_ShowDevice(HWND page, tKVPREFSHEET* sheet, tKVVIDEOPAGE* state, bool reset) {
  Video_ShowFrameNums(page, sheet->pPrefs);
  const LONG device = Video_ChosenDevice(page);
  // With no selection at all, the pages already shown stay.
  if (device == -2) return;
  Video_ReleasePages(state);
  HWND check = GetDlgItem(page, IDC_VIDEO_RECOMPRESS);
  CheckDlgButton(page, IDC_VIDEO_RECOMPRESS, BST_UNCHECKED);
  EnableWindow(check, FALSE);
  if (device < 0) {
    SetDlgItemTextW(page, IDC_VIDEO_DETAILS, u"");
    // "(None)" takes the same path, so that the tab strip and the layout are redone as well.
    Video_MakePages(page, state, -1);
    return;
  }
  Video_MakePages(page, state, device);
  const tKVVIDEOPAGEDEVICES& d = Video_Devices();
  if (reset) {
    // The settings before the reset, for Cancel; the first saved are kept.
    BYTE* block = nullptr;
    DWORD size = 0;
    // A second Default All finds `saved` set and skips this; otherwise it would replace the user's
    // settings with those of the first reset. The reset itself runs in any case.
    if (!state->saved && d.getSettings && SUCCEEDED(d.getSettings(device, &block, &size)) && block && size) {
      state->saved = new (std::nothrow) BYTE[size];
      if (state->saved) memcpy(state->saved, block, size);
      state->savedDevice = device;
    }
    if (d.reset) d.reset(device);
  }
  GUID guid{};
  WCHAR name[KVVIDEOPAGE_NAMECHARS] = {};
  DWORD flags = 0;
  if (d.info) d.info(device, &guid, name, KVVIDEOPAGE_NAMECHARS, &flags);
  WCHAR text[1024] = {};
  // The text follows the flags: 0x203 gives three lines, namely recompress, hot plug and
  // connected.
  Video_AddLine(text, 1024, (flags & kVideoFlagRecompress) ? kVideoRecompress : kVideoNoRecompress);
  if (flags & kVideoFlagHotPlug) {
    Video_AddLine(text, 1024, kVideoHotPlug);
    Video_AddLine(text, 1024, (flags & kVideoFlagConnected) ? kVideoConnected : kVideoUnavailable);
  }
  if (flags & kVideoFlagWrong) Video_AddLine(text, 1024, kVideoWrong);
  SetDlgItemTextW(page, IDC_VIDEO_DETAILS, text);
}

void Video_FillDevices(HWND page, const tKVPREFS* p) {
  HWND combo = GetDlgItem(page, IDC_VIDEO_DEVICE);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const LRESULT none = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(App_String(kVideoNone)));
  // Video_ChosenDevice passes this -1 on, and Video_ShowDevice takes a negative index as no
  // device.
  SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(none), -1);
  // A stored text that is no GUID chooses "(None)", as does a device that is gone.
  GUID stored{};
  const bool parsed = SUCCEEDED(KvGuidFromString(p->externalMonitorDeviceGUID, &stored));
  LRESULT chosen = none;
  const tKVVIDEOPAGEDEVICES& d = Video_Devices();
  const LONG count = d.count ? d.count() : 0;
  for (LONG i = 0; i < count; ++i) {
    GUID guid{};
    WCHAR name[KVVIDEOPAGE_NAMECHARS] = {};
    DWORD flags = 0;
    // A skipped device still uses up its index, so the item data below stores i and not the
    // position in the list.
    if (!d.info || !d.info(i, &guid, name, KVVIDEOPAGE_NAMECHARS, &flags) || guid == kVideoHidden) continue;
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
    if (parsed && guid == stored) chosen = at;
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE, so Video_Init has to call Video_ShowDevice itself.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

void Video_Changed(HWND page, tKVPREFSHEET* sheet, tKVVIDEOPAGE* state) {
  // PSN_APPLY looks at this flag and not at the sheet's, so changes made on other pages do not
  // make this one apply.
  state->dirty = TRUE;
  PrefsPage_MarkChanged(page, sheet);
}

void Video_Init(HWND page, const PROPSHEETPAGEW* sheetPage) {
  tKVPREFSHEET* sheet = PrefsPage_Init(page, sheetPage);
  auto* state = new (std::nothrow) tKVVIDEOPAGE{};
  // Without the state no property is set, and VideoPage_DlgProc then leaves later messages
  // unhandled.
  if (!state) return;
  state->current = -1;
  state->device = -1;
  state->savedDevice = -1;
  // Set before the site window is created, as Video_SiteProc looks the state up through its parent
  // when it paints.
  SetPropW(page, kVideoProp, state);
  sheet->fInitializing = TRUE;
  HWND frames = GetDlgItem(page, IDC_VIDEO_FRAMENUMS);
  for (UINT i = 0; i < 4; ++i)
    SendMessageW(frames, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(App_String(kVideoFrameTexts + i)));
  Video_FillDevices(page, sheet->pPrefs);
  state->site = new (std::nothrow) CKvPropertyPageSite(sheet);
  auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(page, GWLP_HINSTANCE));
  Video_RegisterSite(instance);
  // WS_EX_CONTROLPARENT lets the Tab key move into the controls of the hosted page.
  state->siteWindow = CreateWindowExW(WS_EX_CONTROLPARENT, kVideoSiteClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                      0, 0, 0, 0, page, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_VIDEO_SITE)),
                                      instance, nullptr);
  state->tabs = CreateWindowExW(0, KVTABCONTROL_CLASS, u"", WS_CHILD | KVTCS_BOTTOM, 0, 0, 0, 0, page,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_VIDEO_TABS)), instance, nullptr);
  Video_ShowDevice(page, sheet, state, false);
  sheet->fInitializing = FALSE;
}

void Video_OnCommand(HWND page, tKVPREFSHEET* sheet, tKVVIDEOPAGE* state, UINT id, UINT code) {
  if (sheet->fInitializing) return;
  tKVPREFS* p = sheet->pPrefs;
  switch (id) {
    case IDC_VIDEO_TABS:
      // For the tab strip the notification code is itself the index of the tab.
      Video_SwitchTab(state, static_cast<int>(code));
      return;
    case IDC_VIDEO_FRAMENUMS: {
      if (code != CBN_SELCHANGE) return;
      const LRESULT index = SendDlgItemMessageW(page, IDC_VIDEO_FRAMENUMS, CB_GETCURSEL, 0, 0);
      if (index == CB_ERR) return;
      p->drawVideoFrameNums = index > 0;
      // Choosing entry 0 leaves the format as it was, so it is still known when frame numbers are
      // turned on again.
      if (index > 0) p->videoFrameNumFormat = static_cast<LONG>(index - 1);
      Video_Changed(page, sheet, state);
      return;
    }
    case IDC_VIDEO_DEVICE: {
      if (code != CBN_SELCHANGE) return;
      Video_ShowDevice(page, sheet, state, false);
      GUID guid{};
      WCHAR name[KVVIDEOPAGE_NAMECHARS];
      DWORD flags = 0;
      const LONG device = Video_ChosenDevice(page);
      const tKVVIDEOPAGEDEVICES& d = Video_Devices();
      // For "(None)" nothing is asked, and the cleared GUID is what gets stored as text.
      if (device >= 0 && d.info) d.info(device, &guid, name, KVVIDEOPAGE_NAMECHARS, &flags);
      KvGuidToString(guid, p->externalMonitorDeviceGUID, KVPREFS_PATHCHARS);
      Video_Changed(page, sheet, state);
      return;
    }
    case IDC_VIDEO_DEFAULT_ALL:
      if (code != BN_CLICKED) return;
      p->videoFrameNumFormat = g_kvPrefsDefaults.videoFrameNumFormat;
      Prefs_Validate(p);
      InvalidateRect(page, nullptr, TRUE);
      // `true` asks for the device reset, with its settings saved beforehand.
      Video_ShowDevice(page, sheet, state, true);
      Video_Changed(page, sheet, state);
      return;
    default:
      if (code == EN_CHANGE) Video_Changed(page, sheet, state);
      return;
  }
}

LRESULT Video_OnNotify(tKVPREFSHEET* sheet, tKVVIDEOPAGE* state, const NMHDR* hdr) {
  switch (hdr->code) {
    case PSN_SETACTIVE:
      Prefs_SetLastPage(KVPREFPAGE_VIDEO);
      return 0;
    case PSN_APPLY:
      if (state && state->dirty) {
        // IsPageDirty answers S_FALSE for an unchanged page, which is a success code too, so the
        // test has to be for S_OK.
        if (state->current >= 0 && state->pages[state->current].page->IsPageDirty() == S_OK) {
          state->pages[state->current].page->Apply();
          if (Video_Devices().showFrame) Video_Devices().showFrame();
        }
        Prefs_Apply(sheet->pPrefs, sheet->pPrefsLive);
        state->dirty = FALSE;
        sheet->fApplied = TRUE;
        sheet->fDirty = FALSE;
      }
      return PSNRET_NOERROR;
    case PSN_RESET:
      memcpy(static_cast<void*>(sheet->pPrefs), sheet->pPrefsLive, sizeof(tKVPREFS));
      // Copying the preferences back does not undo a device reset, so the device gets its saved
      // block here, before that block is freed.
      if (state && state->saved && state->savedDevice >= 0 && Video_Devices().setSettings)
        Video_Devices().setSettings(state->savedDevice, state->saved);
      if (state) {
        delete[] state->saved;
        state->saved = nullptr;
        state->dirty = FALSE;
      }
      Prefs_Validate(sheet->pPrefs);
      sheet->fDirty = FALSE;
      return 0;
    default: return 0;
  }
}

void Video_Destroy(HWND page, tKVVIDEOPAGE* state) {
  // Removed first, so that a paint of the site window during the teardown finds no state.
  RemovePropW(page, kVideoProp);
  if (!state) return;
  // The pages live in the site window and hold the site object, so they are released before either
  // goes away.
  Video_ReleasePages(state);
  if (state->siteWindow) DestroyWindow(state->siteWindow);
  if (state->tabs) DestroyWindow(state->tabs);
  delete[] state->saved;
  delete state->site;
  delete state;
}

}  // namespace

void VideoPage_SetDevices(const tKVVIDEOPAGEDEVICES* devices) { g_videoDevices = devices; }

INT_PTR CALLBACK VideoPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    Video_Init(page, reinterpret_cast<const PROPSHEETPAGEW*>(lParam));
    return TRUE;
  }
  tKVPREFSHEET* sheet = PrefsPage_Sheet(page);
  tKVVIDEOPAGE* state = Video_State(page);
  // Messages sent before WM_INITDIALOG find neither block and go to the default handling.
  if (!sheet || !state) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      Video_OnCommand(page, sheet, state, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY:
      SetWindowLongPtrW(page, DWLP_MSGRESULT, Video_OnNotify(sheet, state, reinterpret_cast<const NMHDR*>(lParam)));
      return TRUE;
    case WM_DESTROY:
      Video_Destroy(page, state);
      return FALSE;
    default: return FALSE;
  }
}
