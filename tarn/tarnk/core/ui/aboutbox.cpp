/*
 * Shows a modal property sheet about the program, with pages chosen by a bit mask. KvAboutBox
 * copies the caller's record into an AboutWork on its stack, builds a page for each chosen type
 * that has a template, and runs the sheet. PageProc serves them all: on WM_INITDIALOG it stores
 * the shared AboutWork and the page's type in the window, then InitPage fills the controls by
 * PageKind. The page active last is noted in the work record and kept in a global after the sheet
 * closes, so that the next call can open there.
 */
#include "tarnk/core/ui/aboutbox.h"

#include <cstring>
#include <vector>

#include "platform/gdi.h"
#include "platform/modules/resource.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/edit.h"
#include "platform/window/propsheet.h"
#include "tarnk/controls/static.h"
#include "tarnk/core/help/mail.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/settings/reghelpers.h"
#include "tarnk/core/startup/kernelstate.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/wintext.h"
#include "tarnk/core/ui/computerreport.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/sheetbuttons.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/core/ui/wndcenter.h"
#include "tarnk/skins/dibbits.h"

namespace {

// Controls the pages fill.
enum : int {
  kSkinTitle = 53004,
  kSkinAuthor = 53005,
  kSkinCopyright = 53006,
  kSkinDescription = 53007,
  kPictureFrame = 53008,
  kAppName = 53009,
  kVersion = 53010,
  kCopyright = 53011,
  kLegal = 53015,
  kComments = 53016,
  kReport = 53017,
  kLink = 53018,
  kRecordPicture = 53021,
  kComponents = 53022,
  kDevices = 53039,
  kTextFile = 53040,
};

constexpr UINT kCaptionString = 48201;
constexpr UINT kLegalFirst = 48199, kLegalSecond = 48200;
constexpr WORD kTextFileId = 24028;
constexpr DWORD kDefaultMask = KVABOUT_GENERAL | KVABOUT_COMPUTER | KVABOUT_PERFORMANCE;
constexpr DWORD kCentreFlags = 0x8001;  // over the parent, in its upper third
constexpr int kAboutReportFont = 102;
constexpr int kPictureX = 8, kPictureY = 13;

// The working record every page receives.
struct AboutWork {
  // Holds the caller's pointers, not copies of what they point to, so the texts and pictures must
  // stay valid until the sheet closes.
  KvAboutInfo info;
  HWND owner;
  // Set while a page fills its own controls, so that the EN_CHANGE this may raise is not taken for
  // a user's edit.
  BOOL initialising;
  // The first page to be initialised centres the sheet and clears this; pages created later must
  // not move it again.
  BOOL centrePending;
  DWORD lastPageId;
  const BITMAPINFOHEADER* aboutPicture;
  int aboutWidth;
  int aboutHeight;
};

enum class PageKind { General, Computer, Performance, Credits, Skin, Components, Devices, TextFile };

struct PageType {
  WORD dialogId;
  DWORD reportedId;  // what the page reports when active; 0: its dialog id
  PageKind kind;
};

// By page type (the mask's bit number).
constexpr PageType kPageTypes[] = {
    {24001, 24001, PageKind::General},    {24002, 24002, PageKind::Computer},
    {24003, 24003, PageKind::Performance}, {24014, 0, PageKind::Credits},
    {24015, 0, PageKind::Credits},        {24005, 0, PageKind::Credits},
    {24008, 0, PageKind::Credits},        {24006, 24003, PageKind::Skin},
    {24004, 0, PageKind::Credits},        {24007, 24001, PageKind::General},
    {24016, 24016, PageKind::Components}, {24026, 24026, PageKind::Devices},
    {24027, 24002, PageKind::TextFile},
};
// The order pages stand in the sheet.
constexpr int kSheetOrder[] = {0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12};

DWORD g_rememberedPage = 0;  // GUI thread only

// A page's record: the sheet's page record and its type behind it.
struct AboutPage {
  // Must stay first: the sheet hands back a PROPSHEETPAGEW pointer, which PageProc casts to
  // AboutPage to reach the type.
  PROPSHEETPAGEW psp;
  int type;
};

// Null until WM_INITDIALOG has stored the pointer. Messages can arrive before that, so the
// handlers test the result.
AboutWork* WorkOf(HWND page) { return reinterpret_cast<AboutWork*>(GetWindowLongPtrW(page, GWLP_USERDATA)); }
int TypeOf(HWND page) { return static_cast<int>(GetWindowLongPtrW(page, DWLP_USER)); }

LPCWSTR OrEmpty(LPCWSTR text) { return text ? text : u""; }

// The about picture of the shared locale, from the kernel's resources.
void LoadAboutPicture(AboutWork* w) {
  w->aboutPicture = nullptr;
  w->aboutWidth = w->aboutHeight = 0;
  DWORD locale = KvGetLocale();
  // Locales 0 and 1 select bitmaps 24023 and 24024; with another locale the picture stays null and
  // is not drawn.
  if (locale > 1) return;
  DWORD size = 0;
  auto* dib = static_cast<const BITMAPINFOHEADER*>(
      KvLoadResourceCustom(KvKernelLang(), MAKEINTRESOURCEW(24023 + locale), RT_BITMAP, &size));
  if (!dib || size < sizeof(BITMAPINFOHEADER)) return;
  w->aboutPicture = dib;
  w->aboutWidth = dib->biWidth;
  // A negative height marks a DIB stored top row first, so -200 becomes a drawing height of 200.
  w->aboutHeight = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
}

void InitGeneral(HWND page, AboutWork* w) {
  KvDlgInitFont(page, nullptr);
  w->initialising = TRUE;
  const KvAboutInfo& i = w->info;
  SetDlgItemTextW(page, kAppName, OrEmpty(i.appName));
  SetDlgItemTextW(page, kVersion, OrEmpty(i.version));
  SetDlgItemTextW(page, kCopyright, OrEmpty(i.copyright));
  SetDlgItemTextW(page, kComments, OrEmpty(i.comments));
  SetDlgItemTextW(page, kLink, OrEmpty(i.linkText));
  HKVLANG lang = KvKernelLang();
  // The two legal strings go in as arguments, so a '%' inside them is not read as a format.
  // OrEmpty keeps a null pointer away from "%s".
  KvSetDlgItemText(page, kLegal, u"%s %s", OrEmpty(KvGetString(lang, kLegalFirst)),
                   OrEmpty(KvGetString(lang, kLegalSecond)));
  HWND recordFrame = GetDlgItem(page, kRecordPicture);
  // Hidden but not destroyed: PaintGeneral still measures this control to place the caller's
  // picture.
  if (recordFrame) ShowWindow(recordFrame, SW_HIDE);
  // The placeholder gives way when PaintGeneral will draw a picture in its place, so this
  // condition must match the drawing cases there.
  if (w->aboutPicture || (i.picture && !recordFrame)) ShowWindow(GetDlgItem(page, kPictureFrame), SW_HIDE);
  KvSheet_SingleOkButton(page);
  w->initialising = FALSE;
}

void DrawDib(HDC dc, const BITMAPINFOHEADER* dib, int x, int y, int width, int height) {
  // Source and target sizes are equal, so the picture is drawn unscaled.
  StretchDIBits(dc, x, y, width, height, 0, 0, width, height, KvDibGetBits(dib),
                reinterpret_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS, SRCCOPY);
}

void PaintGeneral(HWND page, AboutWork* w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(page, &ps);
  HWND recordFrame = GetDlgItem(page, kRecordPicture);
  const KvAboutInfo& i = w->info;
  if (i.picture) {
    int x = kPictureX, y = kPictureY;
    if (recordFrame) {
      RECT client, frame, self;
      GetClientRect(recordFrame, &client);
      GetWindowRect(recordFrame, &frame);
      GetWindowRect(page, &self);
      // Centres the picture across the frame: a frame 300 wide and a picture 200 wide give 8 +
      // (300 - 200 - 4) / 2 = 56.
      x = kPictureX + (client.right - i.pictureWidth - 4) / 2;
      // Aligns the picture with the frame's bottom. Both tops are screen coordinates, so their
      // difference is relative to the page: a frame 120 down and 150 high with a picture 100 high
      // gives 13 + 120 + 150 - 100 = 183.
      y = kPictureY + (frame.top - self.top) + client.bottom - i.pictureHeight;
    }
    DrawDib(dc, i.picture, x, y, i.pictureWidth, i.pictureHeight);
  }
  // Without a record frame the caller's picture takes this same spot and replaces the about
  // picture; with one, both are drawn.
  if (w->aboutPicture && !(i.picture && !recordFrame))
    DrawDib(dc, w->aboutPicture, kPictureX, kPictureY, w->aboutWidth, w->aboutHeight);
  EndPaint(page, &ps);
}

// An edit page: cleared, in the report font.
HWND ClearedEdit(HWND page, int id) {
  HWND edit = GetDlgItem(page, id);
  // A null format makes KvMEditPrintF clear the control.
  KvMEditPrintF(edit, nullptr);
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kAboutReportFont)), FALSE);
  return edit;
}

// Bypasses KvMEditPrintF, so the text is neither formatted nor limited to its 2,048-character
// buffer.
void AppendUnchanged(HWND edit, LPCWSTR text) {
  SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(-1), -1);
  SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(OrEmpty(text)));
}

void InitTextFile(HWND page) {
  DWORD size = 0;
  auto* text = static_cast<const WCHAR*>(
      KvLoadResourceCustom(KvKernelLang(), MAKEINTRESOURCEW(kTextFileId), u"TEXTFILE", &size));
  if (!text) return;
  // The size is in bytes and the resource need not end in a zero, so a zeroed extra character
  // terminates the copy. Seven bytes give three characters and the terminator; the odd byte is
  // dropped.
  std::vector<WCHAR> copy(size / 2 + 1, 0);
  std::memcpy(copy.data(), text, (size / 2) * sizeof(WCHAR));
  SetDlgItemTextW(page, kTextFile, copy.data());
}

void InitPage(HWND page, AboutWork* w, int type) {
  switch (kPageTypes[type].kind) {
    case PageKind::General: InitGeneral(page, w); break;
    case PageKind::Computer:
      w->initialising = TRUE;
      KvAbout_WriteComputerReport(GetDlgItem(page, kReport), w->info.computerSupplement,
                                  GetAsyncKeyState(VK_SHIFT) < 0);
      KvSheet_SingleOkButton(page);
      w->initialising = FALSE;
      break;
    case PageKind::Performance: KvSheet_SingleOkButton(page); break;
    case PageKind::Skin:
      SetDlgItemTextW(page, kSkinTitle, OrEmpty(w->info.skinTitle));
      SetDlgItemTextW(page, kSkinAuthor, OrEmpty(w->info.skinAuthor));
      SetDlgItemTextW(page, kSkinCopyright, OrEmpty(w->info.skinCopyright));
      SetDlgItemTextW(page, kSkinDescription, OrEmpty(w->info.skinDescription));
      break;
    case PageKind::Components:
      KvMEditPrintF(ClearedEdit(page, kComponents), u"%s", OrEmpty(w->info.components));
      KvSheet_SingleOkButton(page);
      break;
    case PageKind::Devices:
      AppendUnchanged(ClearedEdit(page, kDevices), w->info.devices);
      KvSheet_SingleOkButton(page);
      break;
    case PageKind::TextFile:
      KvSheet_SingleOkButton(page);
      InitTextFile(page);
      break;
    case PageKind::Credits:
      KvDlgInitFont(page, nullptr);
      KvSheet_SingleOkButton(page);
      break;
  }
}

INT_PTR CALLBACK PageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto* p = reinterpret_cast<AboutPage*>(lParam);
      auto* w = reinterpret_cast<AboutWork*>(p->psp.lParam);
      SetWindowLongPtrW(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
      SetWindowLongPtrW(page, DWLP_USER, p->type);
      if (w->centrePending) {
        KvWndCenter(GetParent(page), nullptr, nullptr, kCentreFlags);
        w->centrePending = FALSE;
      }
      // Must precede InitPage, because InitGeneral checks aboutPicture to decide whether to hide
      // the frame.
      LoadAboutPicture(w);
      InitPage(page, w, p->type);
      return TRUE;
    }
    case WM_PAINT: {
      AboutWork* w = WorkOf(page);
      if (!w || kPageTypes[TypeOf(page)].kind != PageKind::General) return FALSE;
      PaintGeneral(page, w);
      return TRUE;
    }
    case WM_NOTIFY: {
      AboutWork* w = WorkOf(page);
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (!w || !hdr) return FALSE;
      int type = TypeOf(page);
      if (hdr->code == PSN_SETACTIVE) {
        DWORD reported = kPageTypes[type].reportedId;
        // Runs at each page change, so the value left when the sheet closes is that of the last
        // active page. A Credits page has 0 here and reports its own dialog id, such as 24014.
        w->lastPageId = reported ? reported : kPageTypes[type].dialogId;
        return TRUE;
      }
      if (hdr->code == PSN_APPLY) {
        SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
      }
      if (hdr->code == PSN_RESET) return TRUE;
      if (kPageTypes[type].kind == PageKind::General && hdr->idFrom == kLink &&
          static_cast<int>(hdr->code) == KVSTN_CLICKED) {
        // Outside text: only web and mail addresses open.
        if (w->info.linkAddress) Internet_BrowseWebPage(page, w->info.linkAddress);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND: {
      AboutWork* w = WorkOf(page);
      if (w && HIWORD(wParam) == EN_CHANGE && !w->initialising) SendMessageW(GetParent(page), PSM_CHANGED,
                                                                              reinterpret_cast<WPARAM>(page), 0);
      return FALSE;
    }
  }
  return FALSE;
}

}  // namespace

DWORD KvAbout_RememberedPage() { return g_rememberedPage; }
void KvAbout_SetRememberedPage(DWORD id) { g_rememberedPage = id; }

extern "C" HRESULT KvAboutBox(HWND owner, const KvAboutInfo* info, DWORD size) {
  AboutWork work{};
  // Copies no more than the caller's size, so a shorter record is accepted and the fields beyond
  // it stay zero, which the pages treat as absent.
  if (info) std::memcpy(&work.info, info, size < sizeof(KvAboutInfo) ? size : sizeof(KvAboutInfo));
  work.owner = owner;
  work.centrePending = TRUE;
  DWORD mask = work.info.pageMask ? work.info.pageMask : kDefaultMask;

  std::vector<int> types;
  // Walks the sheet order, not the bit order: mask 0x203 has bits 0, 1 and 9 and yields types 0,
  // 9, 1.
  for (int type : kSheetOrder)
    if (mask & (1u << type)) types.push_back(type);
  DWORD selector = work.info.startPage;
  if (selector >= 1 && selector <= 3) {
    // Start pages 1 to 3 stand for types 0 to 2. If the mask leaves that type out, no sheet is
    // shown and the call still returns S_OK.
    int required = static_cast<int>(selector) - 1;
    bool present = false;
    for (int t : types) present = present || t == required;
    if (!present) return S_OK;
  }

  HKVLANG lang = KvKernelLang();
  HINSTANCE kernel = KvKernel_State()->module;
  std::vector<AboutPage> records(types.size());
  std::vector<HPROPSHEETPAGE> pages;
  std::vector<int> madeTypes;
  for (size_t k = 0; k < types.size(); ++k) {
    const void* tmpl =
        KvLoadResourceCustom(lang, MAKEINTRESOURCEW(kPageTypes[types[k]].dialogId), RT_DIALOG, nullptr);
    if (!tmpl) continue;
    AboutPage& r = records[k];
    // The size of the whole AboutPage makes the sheet copy the type along with its own record;
    // with sizeof(PROPSHEETPAGEW), PageProc would read past the copy.
    r.psp.dwSize = sizeof(AboutPage);
    r.psp.dwFlags = PSP_DLGINDIRECT;
    r.psp.hInstance = kernel;
    r.psp.pResource = static_cast<LPCDLGTEMPLATEW>(tmpl);
    r.psp.pfnDlgProc = PageProc;
    // Points to a local, which works because PropertySheetW is modal here and returns only after
    // the pages are gone.
    r.psp.lParam = reinterpret_cast<LPARAM>(&work);
    r.type = types[k];
    if (HPROPSHEETPAGE page = CreatePropertySheetPageW(&r.psp)) {
      pages.push_back(page);
      // Grows in step with pages, so an index found in madeTypes is also the page's position in
      // the sheet, even after a skipped template.
      madeTypes.push_back(types[k]);
    }
  }
  if (pages.empty()) return S_OK;

  UINT start = 0;
  if (selector >= 1 && selector <= 3) {
    start = selector - 1;
  } else {
    for (size_t k = 0; k < madeTypes.size(); ++k)
      if (kPageTypes[madeTypes[k]].dialogId == g_rememberedPage) {
        start = static_cast<UINT>(k);
        break;
      }
  }
  // Skipped pages can leave fewer than the start index expects; the sheet then opens on its first
  // page.
  if (start >= pages.size()) start = 0;

  WCHAR caption[256];
  LPCWSTR format = KvGetString(lang, kCaptionString);
  // The name is inserted as text, never read as a format.
  KvFormatWithText(caption, 256, OrEmpty(format), OrEmpty(work.info.appName));

  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_NOAPPLYNOW;
  header.hwndParent = owner;
  header.hInstance = kernel;
  header.pszCaption = caption;
  header.nPages = static_cast<UINT>(pages.size());
  header.nStartPage = start;
  header.phpage = pages.data();
  PropertySheetW(&header);
  // Stays 0 if no page became active. That matches no dialog id, so the next sheet opens on its
  // first page unless a start page is given.
  g_rememberedPage = work.lastPageId;
  return S_OK;
}
