// The process-wide visual-styles record: the theme library is bound by name
// at run time, never linked, and every themed drawing path first asks
// whether a record is in force and active.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

#ifndef WM_THEMECHANGED
#define WM_THEMECHANGED 0x031A
#endif

typedef HANDLE HTHEME;

// Application theme properties (GetThemeAppProperties).
#define KV_STAP_ALLOW_NONCLIENT 0x1u
#define KV_STAP_ALLOW_CONTROLS 0x2u
#define KV_STAP_ALLOW_WEBCONTENT 0x4u

// Theme parts and states the kernel's controls draw.
#define KVTP_BUTTON_PUSH 1
#define KVTP_BUTTON_RADIO 2
#define KVTP_BUTTON_CHECK 3
#define KVTS_PUSH_NORMAL 1
#define KVTS_PUSH_HOT 2
#define KVTS_CHECK_UNCHECKED 1
#define KVTS_CHECK_CHECKED 5
#define KVTP_SCROLL_ARROW 1
// Left arrow normal, pressed and disabled; the right arrow's states follow
// four later.
#define KVTS_ARROW_LEFT_NORMAL 9
#define KVTS_ARROW_LEFT_PRESSED 11
#define KVTS_ARROW_LEFT_DISABLED 12
#define KVTS_ARROW_RIGHT_OFFSET 4

// The classes whose theme handles the record holds, in this order.
enum {
  KVTHEME_WINDOW,
  KVTHEME_BUTTON,
  KVTHEME_REBAR,
  KVTHEME_TOOLBAR,
  KVTHEME_STATUS,
  KVTHEME_LISTVIEW,
  KVTHEME_HEADER,
  KVTHEME_PROGRESS,
  KVTHEME_TAB,
  KVTHEME_TRACKBAR,
  KVTHEME_TOOLTIP,
  KVTHEME_TREEVIEW,
  KVTHEME_SPIN,
  KVTHEME_SCROLLBAR,
  KVTHEME_EDIT,
  KVTHEME_COMBOBOX,
  KVTHEME_EXPLORERBAR,
  KVTHEME_COUNT
};

// The theme library's entry points, in binding order: (name, result,
// parameters); those nothing here calls are bound as void ().
#define KV_XPTHEME_FUNCTIONS(X)                                                          \
  X(OpenThemeData, HTHEME, (HWND, LPCWSTR))                                              \
  X(CloseThemeData, HRESULT, (HTHEME))                                                   \
  X(DrawThemeBackground, HRESULT, (HTHEME, HDC, int, int, const RECT*, const RECT*))     \
  X(DrawThemeText, void, ())                                                             \
  X(GetThemeBackgroundContentRect, HRESULT, (HTHEME, HDC, int, int, const RECT*, RECT*)) \
  X(GetThemeBackgroundExtent, void, ())                                                  \
  X(GetThemePartSize, void, ())                                                          \
  X(GetThemeTextExtent, void, ())                                                        \
  X(GetThemeTextMetrics, void, ())                                                       \
  X(GetThemeBackgroundRegion, void, ())                                                  \
  X(HitTestThemeBackground, void, ())                                                    \
  X(DrawThemeEdge, void, ())                                                             \
  X(DrawThemeIcon, void, ())                                                             \
  X(IsThemePartDefined, void, ())                                                        \
  X(IsThemeBackgroundPartiallyTransparent, BOOL, (HTHEME, int, int))                     \
  X(GetThemeColor, void, ())                                                             \
  X(GetThemeMetric, void, ())                                                            \
  X(GetThemeMargins, void, ())                                                           \
  X(GetThemeString, void, ())                                                            \
  X(GetThemeBool, void, ())                                                              \
  X(GetThemeInt, void, ())                                                               \
  X(GetThemeEnumValue, void, ())                                                         \
  X(GetThemePosition, void, ())                                                          \
  X(GetThemeFont, void, ())                                                              \
  X(GetThemeRect, void, ())                                                              \
  X(GetThemeIntList, void, ())                                                           \
  X(GetThemePropertyOrigin, void, ())                                                    \
  X(SetWindowTheme, void, ())                                                            \
  X(GetThemeFilename, void, ())                                                          \
  X(GetThemeSysColor, void, ())                                                          \
  X(GetThemeSysColorBrush, void, ())                                                     \
  X(GetThemeSysBool, void, ())                                                           \
  X(GetThemeSysSize, void, ())                                                           \
  X(GetThemeSysFont, void, ())                                                           \
  X(GetThemeSysString, void, ())                                                         \
  X(GetThemeSysInt, void, ())                                                            \
  X(IsThemeActive, BOOL, ())                                                             \
  X(IsAppThemed, void, ())                                                               \
  X(GetWindowTheme, void, ())                                                            \
  X(EnableThemeDialogTexture, void, ())                                                  \
  X(IsThemeDialogTextureEnabled, void, ())                                               \
  X(GetThemeAppProperties, DWORD, ())                                                    \
  X(SetThemeAppProperties, void, (DWORD))                                                \
  X(GetCurrentThemeName, void, ())                                                       \
  X(GetThemeDocumentationProperty, void, ())                                             \
  X(DrawThemeParentBackground, HRESULT, (HWND, HDC, const RECT*))                        \
  X(EnableTheming, void, ())

// The theme record: flags, the open theme handles, the library and its
// bound entry points.
struct tKVXPTHEME {
  DWORD active;   // themed drawing is in use
  DWORD enabled;  // the application wants themes
  HTHEME themes[KVTHEME_COUNT];
  HMODULE library;
#define KV_XPTHEME_FIELD(name, result, params) result(WINAPI* name) params;
  KV_XPTHEME_FUNCTIONS(KV_XPTHEME_FIELD)
#undef KV_XPTHEME_FIELD
};

extern "C" {
// Zeroes the kernel's default record, keeps `enabled` in it and leaves no
// record in force.
KVAPI void XPTheme_Default(BOOL enabled);
// 0 on success, 1 when the theme library cannot be loaded, E_UNEXPECTED
// when one of its entry points is missing.
KVAPI HRESULT XPTheme_Initialize(tKVXPTHEME* record, HWND window, BOOL followSystem);
// The record in force, or null.
KVAPI tKVXPTHEME* XPTheme_GetDefault();
KVAPI LRESULT XPTheme_Handle_WM_THEMECHANGED(tKVXPTHEME* record, HWND window);
KVAPI LRESULT XPTheme_Cleanup(tKVXPTHEME* record);
// Themed check box or radio button for a DFCS_ state; only while themed
// drawing is active.
KVAPI HRESULT XPTheme_DrawFrameControl(HDC dc, const RECT* rect, UINT state);
}

// The kernel library's own record (the one XPTheme_Default resets).
tKVXPTHEME* XPTheme_KernelRecord();
// Themed drawing is on: a record is in force and active.
bool XPTheme_IsActive();
// The application wants themes: a record is in force and enabled.
bool XPTheme_IsEnabled();
// The record in force is active and has its handle for `theme` open; null
// otherwise.
tKVXPTHEME* XPTheme_ActiveWith(int theme);
// Makes `record` the one in force (tests put a hand-filled record in force).
void XPTheme_SetInForce(tKVXPTHEME* record);
