/*
 * Shows one borderless-looking start-up picture at a time and lets a timer, a click or the program
 * take it down. App_CreateSplash registers the class and makes the window with no size; WM_CREATE
 * then loads the picture, sizes and places the window by it and starts the timer. The picture is
 * painted while the background is erased. Whichever way the window goes, WM_DESTROY frees the
 * picture and clears the handle kept in the application state and the kernel. The keep-alive flag
 * lives in the window's extra bytes, where the timer reads it.
 */
#include "shell/splash.h"

#include "platform/gdi.h"
#include "platform/gdi/dib.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "shell/appstate.h"
#include "prefs/prefs.h"
#include "shell/standins/neighbours.h"
#include "shell/strings.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/desktoprect.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/pngio.h"
#include "tarnk/kernel/kernel.h"

namespace {

constexpr DWORD kSplashExStyle = 0x188;       // topmost tool window with an edge
constexpr DWORD kSplashStyle = 0x90880000;    // visible bordered popup
constexpr int kSplashTextLeft = 285;
constexpr int kSplashTextBottomMargin = 8;
constexpr int kSplashNameFont = 104;
constexpr int kSplashVersionFont = 100;
constexpr int kSplashLegalFont = 110;
constexpr UINT kSplashMakerSentence = 2901;
constexpr UINT kSplashRightsReserved = 2680;

// The picture of the splash that is up (one at a time).
BITMAPINFOHEADER* g_splashPicture;

SIZE Splash_PictureSize(const BITMAPINFOHEADER* picture) {
  // A DIB stored top-down has a negative height, so 300 rows may come as -300; sizes and placement
  // need the positive count.
  LONG h = picture->biHeight < 0 ? -picture->biHeight : picture->biHeight;
  return SIZE{picture->biWidth, h};
}

// The area the splash centres in: with a maximised frame on one of several
// monitors, that monitor's work area, else the desktop.
RECT Splash_Area(const WINDOWPLACEMENT* placement) {
  RECT area{};
  // Flag 2 marks a window that will be restored to maximised, so a frame saved while minimised
  // counts as maximised too.
  const bool maximised = placement && ((placement->flags & 2) || placement->showCmd == SW_SHOWMAXIMIZED);
  if (maximised && GetSystemMetrics(SM_CMONITORS) > 1) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // The monitor is the one nearest the frame's normal rectangle; if it cannot be queried, the
    // desktop's area is used.
    if (GetMonitorInfoW(MonitorFromRect(&placement->rcNormalPosition, MONITOR_DEFAULTTONEAREST), &info))
      return info.rcWork;
  }
  GetClientRect(GetDesktopWindow(), &area);
  return area;
}

// Moves `bottom` up by the line's height and draws there, so calls stack lines upwards: with 392
// and a 14-pixel line, the text starts at 378 and the next line ends there. An empty text takes no
// room.
void Splash_TextLine(HDC dc, int font, LPCWSTR text, int* bottom) {
  if (!text || !*text) return;
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(font));
  SIZE size{};
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
  *bottom -= size.cy;
  TextOutW(dc, kSplashTextLeft, *bottom, text, lstrlenW(text));
  SelectObject(dc, old);
}

LRESULT Splash_OnCreate(HWND hwnd, const CREATESTRUCTW* cs) {
  tKVAPPSTATE& s = App_State();
  BITMAPINFOHEADER* picture = nullptr;
  // Returning -1 makes CreateWindowExW give null, so App_CreateSplash leaves quietly and start-up
  // goes on without a splash.
  if (FAILED(KvLoadPngDib(s.lang, MAKEINTRESOURCEW(KVPIC_SPLASH), 0, &picture)) || !picture) return -1;
  g_splashPicture = picture;
  const SIZE size = Splash_PictureSize(picture);
  const RECT r = Splash_PlaceRect(Splash_Area(static_cast<const WINDOWPLACEMENT*>(cs->lpCreateParams)), size);
  SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // The extra word starts at 0, which means not kept alive.
  SetWindowLongW(hwnd, 0, 0);
  SetTimer(hwnd, KVSPLASH_TIMER, static_cast<UINT>(Prefs_SplashTimeMs()), nullptr);
  return 0;
}

LRESULT CALLBACK Splash_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      return Splash_OnCreate(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
    case WM_TIMER:
      if (wParam != KVSPLASH_TIMER) break;
      // Setting a timer with the same id replaces the old one. With a splash time of 3000 ms and
      // the flag set, the checks come at about 3000, 3100, 3200 and so on, and the first one that
      // finds the flag cleared closes the window.
      if (GetWindowLongW(hwnd, 0)) SetTimer(hwnd, KVSPLASH_TIMER, KVSPLASH_KEEPALIVE_MS, nullptr);
      else DestroyWindow(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND:
      if (g_splashPicture) Splash_Paint(reinterpret_cast<HDC>(wParam), g_splashPicture);
      // The erase step draws everything, so it reports the background as done and the class brush
      // is not painted over the picture.
      return 1;
    case WM_DESTROY: {
      KillTimer(hwnd, KVSPLASH_TIMER);
      if (g_splashPicture) KvDibFree(g_splashPicture, 0);
      g_splashPicture = nullptr;
      tKVAPPSTATE& s = App_State();
      // Closed by its timer or a click: the kernel must not hide a window
      // that is gone (its handle may come back for another).
      if (s.splash == hwnd) {
        s.splash = nullptr;
        KvKernel_SetSplash(nullptr);
      }
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool Splash_Register(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // A class left from an earlier splash is reused, since registering the same name again would
  // fail.
  if (GetClassInfoExW(instance, KVSPLASH_CLASS, &existing)) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Splash_WndProc;
  // Four bytes hold the one LONG that SetWindowLongW and GetWindowLongW use at offset 0.
  wc.cbWndExtra = 4;  // the keep-alive word
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(16));
  wc.lpszClassName = KVSPLASH_CLASS;
  return RegisterClassExW(&wc) != 0;
}

}  // namespace

RECT Splash_PlaceRect(const RECT& area, SIZE size) {
  const LONG areaW = area.right - area.left, areaH = area.bottom - area.top;
  RECT r;
  if (areaW <= 0 || areaH <= 0) {
    // No desktop to measure: a 640 x 480 screen.
    r.left = (640 - size.cx) / 2;
    r.top = (480 - size.cy) / 2;
  } else {
    r.left = area.left + (areaW - size.cx) / 2;
    // A third of the free height puts the picture above the middle. For an area of 1920 x 1040 at
    // the origin and a picture of 600 x 400, left is 1320 / 2 = 660 and top is 640 / 3 = 213.
    r.top = area.top + (areaH - size.cy) / 3;
  }
  r.right = r.left + size.cx;
  r.bottom = r.top + size.cy;
  if (areaW > 0 && areaH > 0) KvForceRectOntoDesktop(&r, 0, 0);
  return r;
}

void Splash_Paint(HDC dc, BITMAPINFOHEADER* picture) {
  tKVAPPSTATE& s = App_State();
  const SIZE size = Splash_PictureSize(picture);
  void* bits = KvDibBitsOrDefault(picture, nullptr);
  // DrawDib is tried first; without its handle, or when it fails, plain GDI draws the same
  // picture.
  if (!s.drawDib || !DrawDibDraw(s.drawDib, dc, 0, 0, size.cx, size.cy, picture, bits, 0, 0, size.cx, size.cy,
                                  DDF_HALFTONE))
    StretchDIBits(dc, 0, 0, size.cx, size.cy, 0, 0, size.cx, size.cy, bits,
                  reinterpret_cast<const BITMAPINFO*>(picture), DIB_RGB_COLORS, SRCCOPY);
  // The background mode, text colour and alignment are put back at the end, because the DC belongs
  // to the caller.
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(dc, RGB(255, 255, 255));
  const UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
  WCHAR maker[96] = {};
  KvFormatWithText(maker, 96, App_String(kSplashMakerSentence), u"Halvern");
  // Counted up from the picture's bottom: the legal notice, then the
  // version, then the name.
  int bottom = size.cy - kSplashTextBottomMargin;
  Splash_TextLine(dc, kSplashLegalFont, App_String(kSplashRightsReserved), &bottom);
  Splash_TextLine(dc, kSplashLegalFont, maker, &bottom);
  Splash_TextLine(dc, kSplashVersionFont, s.versionText, &bottom);
  Splash_TextLine(dc, kSplashNameFont, s.displayName, &bottom);
  SetTextAlign(dc, oldAlign);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
}

void App_CreateSplash(const WINDOWPLACEMENT* framePlacement) {
  tKVAPPSTATE& s = App_State();
  // A second call while a splash is up does nothing, which keeps the single g_splashPicture tied
  // to one window.
  if (s.splash || !App_HasMode(APPMODE_SPLASH) || App_HasMode(APPMODE_NOWINDOW)) return;
  if (Prefs_SplashTimeMs() == 0 || !Splash_Register(s.instance)) return;
  HWND splash = CreateWindowExW(kSplashExStyle, KVSPLASH_CLASS, nullptr, kSplashStyle, 0, 0, 0, 0, nullptr, nullptr,
                                s.instance, const_cast<WINDOWPLACEMENT*>(framePlacement));
  if (!splash) return;
  // The handle is stored only after creation succeeded, so a window that failed in WM_CREATE never
  // reaches the state or the kernel.
  s.splash = splash;
  // Forces the erase, and with it the painting, before this returns; start-up may not reach a
  // message loop for a while.
  RedrawWindow(splash, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  KvKernel_SetSplash(splash);
}

void App_HideSplash() {
  tKVAPPSTATE& s = App_State();
  HWND splash = s.splash;
  if (!splash) return;
  ShowWindow(splash, SW_HIDE);
  // WM_DESTROY runs inside this call and frees the picture. A window can be destroyed only by the
  // thread that created it, so call this on that thread.
  DestroyWindow(splash);
  s.splash = nullptr;
  KvKernel_SetSplash(nullptr);
}

void App_SetSplashKeepAlive(BOOL keep) {
  HWND splash = App_State().splash;
  // This only sets the word: clearing it does not close the splash at once, but lets the next
  // timer message do so.
  if (splash) SetWindowLongW(splash, 0, keep ? 1 : 0);
}

void App_SetSplashTopmost(BOOL topmost) {
  HWND splash = App_State().splash;
  if (splash)
    SetWindowPos(splash, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}
