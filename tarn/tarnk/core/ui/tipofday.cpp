/*
 * Shows the tip dialog modally from a template built in memory and moves the caller's record on to
 * the next tip. The record is the shared state: TipProc keeps its address in DWLP_USER, and
 * PanelProc, which replaces the procedure of the panel control, reaches it through the parent
 * dialog. A tip travels as the panel's window text: ShowTip sets it, WM_SETTEXT invalidates the
 * panel, and PaintPanel reads it back and draws it beside the band with the picture.
 */
#include "tarnk/core/ui/tipofday.h"

#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "tarnk/core/language/langimages.h"
#include "tarnk/core/startup/kernelstate.h"
#include "tarnk/core/text/wintext.h"
#include "tarnk/core/ui/dlgtemplate.h"
#include "tarnk/core/ui/uibitmap.h"
#include "tarnk/core/ui/uibrush.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

enum : WORD { kCloseId = 1001, kNextId = 1002, kShowId = 1003, kPanelId = 1004 };
enum : UINT {
  kHeadingString = 48198,
  kTitleString = 48202,
  kShowString = 48203,
  kNextString = 48204,
  kCloseString = 48205,
};
constexpr UINT kPictureId = 2;
constexpr int kHeadingFont = 134, kTipFont = 130;
constexpr int kTipChars = 1024;
constexpr DWORD kTipCentreFlags = 0x8001;
// UI colour ids of the panel (system colours).
constexpr int kWindowColour = COLOR_WINDOW, kBandColour = COLOR_ACTIVECAPTION;
constexpr int kShadowColour = COLOR_BTNSHADOW, kHighlightColour = COLOR_BTNHIGHLIGHT;

// The dialog's description; its texts are string ids of the kernel's
// language handle.
const tKVDLGDESC kTipDialog = {0x90C800C4, 0, 4, 0, 0, 280, 158, 0, 0, kTitleString, 0, 0};
// KvCreateDialogTemplate reads as many entries as kTipDialog's count says, so the 4 there and this
// array change together.
const tKVDLGCTLDESC kTipControls[] = {
    {0x50030001, WS_EX_NOPARENTNOTIFY, 222, 136, 50, 14, kCloseId, KVDLG_BUTTON, kCloseString},
    {0x50030000, WS_EX_NOPARENTNOTIFY, 162, 136, 50, 14, kNextId, KVDLG_BUTTON, kNextString},
    {0x50030003, WS_EX_NOPARENTNOTIFY, 8, 140, 103, 10, kShowId, KVDLG_BUTTON, kShowString},
    {0x50030007, WS_EX_NOPARENTNOTIFY, 8, 4, 264, 126, kPanelId, KVDLG_BUTTON, 0},
};

// NULL until WM_INITDIALOG has stored the record, so messages sent earlier must cope without it.
KvTipOfDayInfo* InfoOf(HWND dialog) {
  return reinterpret_cast<KvTipOfDayInfo*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void ShowTip(HWND dialog, KvTipOfDayInfo* info) {
  // A tip with '%' or '$' is formatted without arguments; others show as stored.
  KvSetDlgItemText(dialog, kPanelId, KvGetString(info->lang, info->currentId));
  // An id without a string leaves the panel empty rather than with the tip before it.
  if (!KvGetString(info->lang, info->currentId)) SetDlgItemTextW(dialog, kPanelId, u"");
}

void Advance(KvTipOfDayInfo* info) {
  ++info->currentId;
  if (info->currentId > info->lastId) info->currentId = info->firstId;
}

void Line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

// Lays the panel out from its client size: a colour band an eighth wide at the left and a heading
// strip a quarter high at the top. A panel of 400 by 200 gives a band and a strip of 50 each.
void PaintPanel(HWND panel, HDC dc, const KvTipOfDayInfo* info) {
  RECT r;
  GetClientRect(panel, &r);
  const int band = (r.right - r.left) / 8, strip = (r.bottom - r.top) / 4;
  // Only these first returns are kept: they are the context's own objects, put back at the end.
  HGDIOBJ oldBrush = SelectObject(dc, KvGetUIBrush(kWindowColour));
  HGDIOBJ oldPen = SelectObject(dc, KvGetUIPenWithStyle(kWindowColour, KVUIPEN_SOLID));
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kHeadingFont));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, KvGetUIBrush(kBandColour));
  SelectObject(dc, KvGetUIPenWithStyle(kBandColour, KVUIPEN_SOLID));
  Rectangle(dc, r.left, r.top, r.left + band, r.bottom);
  Line(dc, r.left, r.top + strip, r.right, r.top + strip);
  SelectObject(dc, KvGetUIPenWithStyle(kShadowColour, KVUIPEN_SOLID));
  Line(dc, r.left, r.top, r.right, r.top);
  Line(dc, r.left, r.top, r.left, r.bottom);
  SelectObject(dc, KvGetUIPenWithStyle(kHighlightColour, KVUIPEN_SOLID));
  Line(dc, r.left, r.bottom - 1, r.right, r.bottom - 1);
  Line(dc, r.right - 1, r.top, r.right - 1, r.bottom);

  if (info && info->picture) {
    BITMAP bm{};
    GetObjectW(info->picture, sizeof bm, &bm);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, info->picture);
    // This recolours the loaded picture itself, swapping the colour of its top left pixel for the
    // caption colour; once that pixel reads back as the caption colour, later paints return from
    // the call early.
    KvBitmapColorTranslate(mem, &bm, GetSysColor(COLOR_ACTIVECAPTION));
    BitBlt(dc, r.left + (band - bm.bmWidth) / 2, r.top + 16, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
  }

  LPCWSTR heading = KvGetString(KvKernelLang(), kHeadingString);
  if (!heading) heading = u"";
  const SIZE* cell = KvGetUIFontSize(kHeadingFont);
  int cellHeight = cell ? cell->cy : 0;
  RECT headingRect{r.left + band, r.top + 1, r.right - 1, r.top + strip - 1};
  // Centres the text in the strip: 50 high with a 20 high cell starts 1 + (48 - 20) / 2 = 15 below
  // the top.
  ExtTextOutW(dc, r.left + band + 8, r.top + 1 + (strip - 2 - cellHeight) / 2, ETO_OPAQUE | ETO_CLIPPED, &headingRect,
              heading, static_cast<UINT>(lstrlenW(heading)), nullptr);

  WCHAR tip[kTipChars] = {};
  GetWindowTextW(panel, tip, kTipChars);
  SelectObject(dc, KvGetUIFont(kTipFont));
  int oldMode = SetBkMode(dc, TRANSPARENT);
  RECT tipRect{r.left + band + 8, r.top + strip + 9, r.right - 9, r.bottom - 1};
  DrawTextW(dc, tip, -1, &tipRect, DT_WORDBREAK | DT_EXPANDTABS);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
}

LRESULT CALLBACK PanelProc(HWND panel, UINT msg, WPARAM wParam, LPARAM lParam) {
  KvTipOfDayInfo* info = InfoOf(GetParent(panel));
  WNDPROC previous = info ? info->panelProc : DefWindowProcW;
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(panel, &ps);
      RECT r;
      GetClientRect(panel, &r);
      // Drawn off screen, then copied at once; straight on the window when
      // no memory context can be had.
      HDC mem = CreateCompatibleDC(dc);
      // Made from the window's context: a new memory context holds a monochrome bitmap, and one
      // compatible with it would lose the colours.
      HBITMAP bitmap = mem ? CreateCompatibleBitmap(dc, r.right, r.bottom) : nullptr;
      if (mem && bitmap) {
        HGDIOBJ old = SelectObject(mem, bitmap);
        PaintPanel(panel, mem, info);
        BitBlt(dc, 0, 0, r.right, r.bottom, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
      } else {
        PaintPanel(panel, dc, info);
      }
      if (bitmap) DeleteObject(bitmap);
      if (mem) DeleteDC(mem);
      EndPaint(panel, &ps);
      return 1;
    }
    // DefWindowProcW stores the text without the button procedure's own drawing; the invalidated
    // panel shows the new tip at its next WM_PAINT.
    case WM_SETTEXT:
      InvalidateRect(panel, nullptr, FALSE);
      return DefWindowProcW(panel, msg, wParam, lParam);
    case WM_DESTROY:
      // The old procedure goes back first and still receives this message through the call below.
      SetWindowLongPtrW(panel, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      break;
  }
  return CallWindowProcW(previous, panel, msg, wParam, lParam);
}

INT_PTR CALLBACK TipProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  KvTipOfDayInfo* info = InfoOf(dialog);
  switch (msg) {
    case WM_INITDIALOG: {
      info = reinterpret_cast<KvTipOfDayInfo*>(lParam);
      // Stored before the panel's procedure is replaced, because PanelProc looks the record up
      // here.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      KvWndCenter(dialog, nullptr, nullptr, kTipCentreFlags);
      CheckDlgButton(dialog, kShowId, info->showAtStartup ? BST_CHECKED : BST_UNCHECKED);
      HWND panel = GetDlgItem(dialog, kPanelId);
      info->panelProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(panel, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PanelProc)));
      info->picture = KvLoadBitmap(KvKernelLang(), MAKEINTRESOURCEW(kPictureId));
      if (info->currentId > info->lastId) info->currentId = info->firstId;
      ShowTip(dialog, info);
      return TRUE;
    }
    case WM_COMMAND:
      if (!info) return FALSE;
      switch (LOWORD(wParam)) {
        case kNextId:
          Advance(info);
          ShowTip(dialog, info);
          return TRUE;
        case kShowId:
          // Written at once: closing by any means keeps the choice.
          info->showAtStartup = IsDlgButtonChecked(dialog, kShowId) == BST_CHECKED;
          return TRUE;
        case IDOK:
        case IDCANCEL:
        case kCloseId:
          EndDialog(dialog, LOWORD(wParam));
          return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // Clearing the field keeps a late panel paint from using the deleted picture, and the record
      // from carrying a dead handle onwards.
      if (info && info->picture) {
        DeleteObject(info->picture);
        info->picture = nullptr;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

extern "C" UINT KvTipOfDay(HWND owner, KvTipOfDayInfo* info, BOOL force) {
  if (!info || (!force && !info->showAtStartup)) return 0;
  // Ids below the range are raised here; TipProc handles those above it when the dialog starts.
  if (info->currentId < info->firstId) info->currentId = info->firstId;
  LPDLGTEMPLATEW tmpl = KvCreateDialogTemplate(KvKernelLang(), &kTipDialog, kTipControls);
  if (tmpl) {
    HINSTANCE instance = owner ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE))
                               : KvKernel_State()->module;
    DialogBoxIndirectParamW(instance, tmpl, owner, TipProc, reinterpret_cast<LPARAM>(info));
    GlobalFree(tmpl);
  }
  // Next Tip may have moved currentId, so this counts from the last tip shown. With ids 10 to 12,
  // ending on 12 returns 13 but stores 10.
  UINT advanced = info->currentId + 1;
  info->currentId = advanced > info->lastId ? info->firstId : advanced;
  return advanced;
}
