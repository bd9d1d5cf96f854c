// The tab control's class, instance record and messages.
#include <algorithm>
#include <cstring>

#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "platform/window/commctrl.h"
#include "platform/window/dialog.h"
#include "tarnk/controls/tabcontrol_internal.h"
#include "tarnk/core/language/langimages.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/skins/xptheme.h"

namespace {

// Creates one record per window, keeps its pointer in GWLP_USERDATA and routes the window's
// messages through it. TabWndProc sends mouse messages to the tooltip and then to Tab_Mouse, the
// control's own message range to ControlMessage, and the rest through its switch. The record is
// allocated once in OnCreate, so the capacity chosen there limits what SetItems can store later.
// New items or texts are written to the record first, then laid out, then invalidated for
// repainting. OnDestroy frees the record, and without one messages go to DefWindowProcW.
constexpr UINT kDefaultCapacity = 8;
constexpr DWORD kEntriesOffset = offsetof(tKVTABSETUP, entries);
constexpr DWORD kHeaderBytes = 8;  // the room formula counts from here
constexpr DWORD kGetItemsMinimum = kEntriesOffset + sizeof(tKVTABENTRY);
constexpr UINT kFirstMessage = 0x0600;
constexpr UINT kLastMessage = 0x0664;
constexpr UINT kLastMouseMessage = 0x020D;

// Callers must rule out a cbSize below kHeaderBytes first, because the unsigned subtraction would
// wrap to a huge room. Counting starts at byte 8 and not at the entries, so the last entry counted
// may end past cbSize.
DWORD RoomOf(const tKVTABSETUP* block) { return (block->cbSize - kHeaderBytes) / sizeof(tKVTABENTRY); }

// Only the focus and deferred painting bits of keep survive. The others are rebuilt from the
// style, so a style bit that is now clear also clears its flag.
DWORD FlagsFromStyle(DWORD keep, DWORD style) {
  DWORD f = keep & (KVTCF_REC_HASFOCUS | KVTCF_REC_DEFERPAINT);
  if (style & KVTCS_BOTTOM) f |= KVTCF_REC_BOTTOM;
  if (style & KVTCS_FOCUSRECT) f |= KVTCF_REC_FOCUSRECT;
  if (style & KVTCS_FOCUSONCLICK) f |= KVTCF_REC_FOCUSONCLICK;
  if (style & KVTCS_FLAT) f |= KVTCF_REC_FLAT;
  if (style & KVTCS_NOBOLD) f |= KVTCF_REC_NOBOLD;
  if (style & KVTCS_DOUBLEBUFFER) f |= KVTCF_REC_DOUBLEBUFFER;
  return f;
}

// Copies at most 31 characters and terminates; returns the length.
int CopyTabText(WCHAR* dst, LPCWSTR src) {
  int n = 0;
  // A null source leaves an empty text and a length of 0.
  if (src)
    while (n < KVTAB_TEXTLEN - 1 && src[n]) dst[n] = src[n], ++n;
  dst[n] = 0;
  return n;
}

// WPARAM is unsigned, so an index of -1 arrives as a huge number and fails the comparison like one
// past the end.
bool ValidIndex(const tKVTABCTRL* rec, WPARAM index) { return index < rec->count; }

// Replaces the tabs from a caller's block and returns how many were stored, or -1 for a null block
// or one too short to hold its count.
LRESULT SetItems(HWND hwnd, tKVTABCTRL* rec, const tKVTABSETUP* block) {
  if (!block || block->cbSize < kHeaderBytes) return -1;
  // Fields past the block's stated size are never read.
  const DWORD flags = block->cbSize >= kEntriesOffset ? block->flags : 0;
  // The smallest of three limits wins: a count of 12 in a block with room for 10 and a record with
  // capacity 8 stores 8 tabs.
  const UINT n = std::min<UINT>({block->count, RoomOf(block), rec->capacity});
  // A block too short for its flags field arrives here with flags 0, which turns all three options
  // off.
  rec->reorder = (flags & KVTCF_REORDER) != 0;
  rec->checkBoxes = (flags & KVTCF_CHECKBOXES) != 0;
  rec->tooltips = (flags & KVTCF_TOOLTIPS) != 0;
  for (UINT i = 0; i < n; ++i) {
    const tKVTABENTRY& e = block->entries[i];
    tKVTABITEM& t = rec->tabs[i];
    WCHAR text[KVTAB_TEXTLEN];
    std::memcpy(text, e.text, sizeof text);
    text[KVTAB_TEXTLEN - 1] = 0;
    CopyTabText(t.text, text);
    t.data = e.data;
    // The end of entry i in bytes from the start of the block. If it passes cbSize the check value
    // is not read and the tab gets 1.
    const size_t checkEnd = kEntriesOffset + sizeof(tKVTABENTRY) * i + sizeof(tKVTABENTRY);
    t.check = checkEnd <= block->cbSize ? e.check : 1;
  }
  rec->count = n;
  Tab_Layout(hwnd, rec, false);
  InvalidateRect(hwnd, nullptr, TRUE);
  return n;
}

// A null block asks for the number of tabs. Otherwise the result is still the full number even if
// fewer fit: with 5 tabs and room for 3, block->count becomes 3 and the call returns 5.
LRESULT GetItems(tKVTABCTRL* rec, tKVTABSETUP* block) {
  if (!block) return rec->count;
  if (block->cbSize < kGetItemsMinimum) return -1;
  const UINT n = std::min<UINT>(rec->count, RoomOf(block));
  // Text and data only: the check value of the last entry may lie past the
  // block's stated size.
  for (UINT i = 0; i < n; ++i) {
    std::memcpy(block->entries[i].text, rec->tabs[i].text, sizeof block->entries[i].text);
    block->entries[i].data = rec->tabs[i].data;
  }
  // With no tabs the caller's count field keeps its old value, so the return value of 0 is what
  // tells.
  if (rec->count) block->count = n;
  return rec->count;
}

// Finds the tab by its data value, not its index. The low word of wParam is compared with the
// whole DWORD, so data above 0xFFFF cannot match, and among duplicates the first tab wins.
LRESULT GetItemRect(const tKVTABCTRL* rec, WPARAM wParam, RECT* out) {
  if (!out) return 0;
  const DWORD data = LOWORD(wParam);
  for (UINT i = 0; i < rec->count; ++i) {
    if (rec->tabs[i].data != data) continue;
    if (HIWORD(wParam)) {
      *out = rec->tabs[i].rect;
    } else {
      // With a visible width of 200, a tab from 180 to 240 is reported as 180 to 200. A tab wholly
      // outside gives an empty rectangle, yet the call still returns 1.
      RECT visible{0, 0, rec->visibleWidth, rec->visibleHeight};
      IntersectRect(out, &rec->tabs[i].rect, &visible);
    }
    return 1;
  }
  return 0;
}

POINT ClientPointOf(HWND hwnd, LPARAM screen) {
  // The macros keep the sign, so points on a monitor left of or above the primary one convert
  // correctly.
  POINT pt{GET_X_LPARAM(screen), GET_Y_LPARAM(screen)};
  ScreenToClient(hwnd, &pt);
  return pt;
}

LRESULT ControlMessage(HWND hwnd, tKVTABCTRL* rec, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case KVTCM_GETCURSEL:
      return rec->selected;
    case KVTCM_SETCURSEL: {
      const int previous = rec->selected;
      // An invalid index, -1 included, clears the selection and is not refused.
      Tab_Select(hwnd, rec, ValidIndex(rec, wParam) ? static_cast<int>(wParam) : -1);
      return previous;
    }
    case KVTCM_GETITEMTEXT: {
      if (!ValidIndex(rec, wParam) || !lParam) return -1;
      // The message carries no buffer size, so the caller's buffer must hold KVTAB_TEXTLEN
      // characters.
      return CopyTabText(reinterpret_cast<LPWSTR>(lParam), rec->tabs[wParam].text);
    }
    case KVTCM_SETITEMTEXT: {
      if (!ValidIndex(rec, wParam)) return -1;
      const int n = CopyTabText(rec->tabs[wParam].text, reinterpret_cast<LPCWSTR>(lParam));
      Tab_Layout(hwnd, rec, false);
      Tab_Refresh(hwnd, rec, TRUE);
      return n;
    }
    case KVTCM_GETITEMDATA:
      return ValidIndex(rec, wParam) ? static_cast<LRESULT>(rec->tabs[wParam].data) : -1;
    case KVTCM_SETITEMDATA:
      if (!ValidIndex(rec, wParam)) return -1;
      rec->tabs[wParam].data = static_cast<DWORD>(lParam);
      return 0;
    case KVTCM_GETITEMS:
      return GetItems(rec, reinterpret_cast<tKVTABSETUP*>(lParam));
    case KVTCM_SETITEMS:
      return SetItems(hwnd, rec, reinterpret_cast<const tKVTABSETUP*>(lParam));
    case KVTCM_SETDEFERPAINT: {
      const LRESULT previous = (rec->flags & KVTCF_REC_DEFERPAINT) ? 1 : 0;
      if (wParam)
        rec->flags |= KVTCF_REC_DEFERPAINT;
      else
        rec->flags &= ~KVTCF_REC_DEFERPAINT;
      return previous;
    }
    case KVTCM_SETSTYLE:
      // The old flags are passed in so that a style change does not lose the focus or deferred
      // painting state.
      rec->flags = FlagsFromStyle(rec->flags, static_cast<DWORD>(lParam));
      InvalidateRect(hwnd, nullptr, TRUE);
      return GetWindowLongW(hwnd, GWL_STYLE);
    case KVTCM_HITTEST: {
      POINT pt = ClientPointOf(hwnd, lParam);
      return Tab_HitTest(rec, pt.x, pt.y);
    }
    case KVTCM_DROPINDEX: {
      POINT pt = ClientPointOf(hwnd, lParam);
      return Tab_DropIndex(hwnd, rec, pt.x, pt.y);
    }
    case KVTCM_SHOWINSERTMARK:
      return Tab_ShowInsertMark(hwnd, rec, static_cast<int>(wParam));
    case KVTCM_HIDEINSERTMARK:
      return Tab_ShowInsertMark(hwnd, rec, -1);
    case KVTCM_SETREORDER: {
      const LRESULT previous = rec->reorder;
      rec->reorder = wParam != 0;
      return previous;
    }
    case KVTCM_ISDRAGGING:
      return rec->reorder && rec->mouseState == KVTC_MOUSE_DRAGGING ? 1 : 0;
    case KVTCM_SETUSERVALUE:
      rec->userValue = static_cast<DWORD>(lParam);
      return 0;
    case KVTCM_GETCOUNT:
      return rec->count;
    case KVTCM_GETITEMRECT:
      return GetItemRect(rec, wParam, reinterpret_cast<RECT*>(lParam));
    case KVTCM_GETSCROLLBUTTONSRECT:
      if (!lParam) return 0;
      // The result is 0 when both button rectangles are empty.
      return UnionRect(reinterpret_cast<RECT*>(lParam), &rec->leftButton, &rec->rightButton);
    default:
      return 0;
  }
}

LRESULT OnCreate(HWND hwnd, const CREATESTRUCTW* cs) {
  const auto* block = static_cast<const tKVTABSETUP*>(cs->lpCreateParams);
  // A block that does not reach its count field counts as none.
  const bool hasCount = block && block->cbSize >= kHeaderBytes;
  const bool hasFlags = block && block->cbSize >= kEntriesOffset;
  UINT capacity = kDefaultCapacity;
  // Capacity is 8 or the block's count if larger: a count of 5 gives 8, a count of 20 gives 20. A
  // block of just 8 bytes carries no entries and keeps the default.
  if (hasCount && block->cbSize > kHeaderBytes && block->count >= kDefaultCapacity) capacity = block->count;

  if (!XPTheme_GetDefault()) XPTheme_Initialize(XPTheme_KernelRecord(), hwnd, TRUE);
  tKVXPTHEME* theme = XPTheme_GetDefault();
  // A stored theme state that differs from the system's is corrected by a posted message, which is
  // handled after creation, when the record exists.
  if (XPTheme_IsEnabled() && theme->IsThemeActive && (theme->IsThemeActive() ? 1u : 0u) != theme->active)
    PostMessageW(hwnd, WM_THEMECHANGED, 0, 0);

  // Zero filling matters: OnDestroy tests the image list and tooltip handles for null. GMEM_FIXED
  // makes the returned handle usable as a pointer.
  auto* rec = static_cast<tKVTABCTRL*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, TabRecordSize(capacity)));
  if (!rec) return -1;
  rec->capacity = capacity;
  // Index 0 is a real tab, so "none" has to be set explicitly after the zero fill.
  rec->selected = -1;
  rec->insertMark = -1;
  // Stored before the items are sent below, since TabWndProc finds the record through this slot.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(rec));
  SetWindowTextW(hwnd, u"");
  // The fonts must be fetched before Tab_TooltipCreate, which hands boldFont to the tooltip
  // window.
  rec->font = KvGetUIFont(100);
  rec->boldFont = KvGetUIFont(104);
  rec->tooltips = hasFlags && (block->flags & KVTCF_TOOLTIPS);
  if (rec->tooltips) Tab_TooltipCreate(hwnd, rec);
  rec->flags = FlagsFromStyle(0, static_cast<DWORD>(cs->style));
  InvalidateRect(hwnd, nullptr, TRUE);
  // SetItems does its own layout, even for a count of 0, so Tab_Layout is called directly only
  // without a usable block.
  if (hasCount)
    SendMessageW(hwnd, KVTCM_SETITEMS, 0, reinterpret_cast<LPARAM>(block));
  else
    Tab_Layout(hwnd, rec, false);
  return 0;
}

// The insertion mark goes first, while the record is still whole. The slot is cleared before the
// memory is freed, so messages that follow WM_DESTROY find no record.
void OnDestroy(HWND hwnd, tKVTABCTRL* rec) {
  if (rec->insertMark >= 0) Tab_ShowInsertMark(hwnd, rec, -1);
  if (rec->pieces) ImageList_Destroy(rec->pieces);
  // The tooltip is a separate popup window and may already be gone, hence the IsWindow test.
  if (rec->tooltip && IsWindow(rec->tooltip)) DestroyWindow(rec->tooltip);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  GlobalFree(rec);
}

void DrawFocusNow(HWND hwnd, tKVTABCTRL* rec) {
  HDC dc = GetDC(hwnd);
  if (!dc) return;
  Tab_DrawFocus(hwnd, rec, dc);
  ReleaseDC(hwnd, dc);
}

LRESULT CALLBACK TabWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Handled before the lookup because the record does not exist yet.
  if (msg == WM_CREATE) return OnCreate(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
  tKVTABCTRL* rec = Tab_Record(hwnd);
  if (!rec) return DefWindowProcW(hwnd, msg, wParam, lParam);
  if (msg >= WM_MOUSEFIRST && msg <= kLastMouseMessage) {
    Tab_TooltipRelay(hwnd, rec, msg, wParam, lParam);
    Tab_Mouse(hwnd, rec, msg, wParam, lParam);
    return 0;
  }
  if (msg >= kFirstMessage && msg <= kLastMessage) return ControlMessage(hwnd, rec, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY:
      OnDestroy(hwnd, rec);
      return 0;
    case WM_SIZE:
      Tab_Layout(hwnd, rec, false);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_SYSCOLORCHANGE:
      Tab_Layout(hwnd, rec, true);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
      rec->flags |= KVTCF_REC_HASFOCUS;
      DrawFocusNow(hwnd, rec);
      return 0;
    case WM_KILLFOCUS:
      // The flag is cleared after drawing here but set before drawing in WM_SETFOCUS, so
      // Tab_DrawFocus runs with it set both times.
      DrawFocusNow(hwnd, rec);
      rec->flags &= ~KVTCF_REC_HASFOCUS;
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      UpdateWindow(hwnd);
      return 0;
    case WM_ERASEBKGND: {
      // With double buffering nothing is erased here, which leaves the background to Tab_Paint.
      if (rec->flags & KVTCF_REC_DOUBLEBUFFER) return 0;
      HDC dc = reinterpret_cast<HDC>(wParam);
      RECT client;
      GetClientRect(hwnd, &client);
      const COLORREF old = SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
      SetBkColor(dc, old);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) {
        Tab_Paint(hwnd, rec, dc);
        // Drawn after the tabs so that they do not cover the focus mark.
        Tab_DrawFocus(hwnd, rec, dc);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_GETDLGCODE:
      // While the mouse is captured and reordering is off, the dialog manager must not take keys
      // such as Escape for itself.
      if (!rec->reorder && GetCapture() == hwnd) return DLGC_WANTALLKEYS;
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
      Tab_Key(hwnd, rec, static_cast<UINT>(wParam));
      return 0;
    case WM_CANCELMODE:
      return Tab_CancelDrag(hwnd, rec) ? 1 : 0;
    case WM_NOTIFY:
      if (Tab_TooltipText(rec, lParam)) return 0;
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_THEMECHANGED:
      XPTheme_Handle_WM_THEMECHANGED(nullptr, hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

tKVTABCTRL* Tab_Record(HWND hwnd) { return reinterpret_cast<tKVTABCTRL*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// The area is always invalidated. Deferred painting only skips the immediate UpdateWindow, so the
// repaint waits for the next WM_PAINT.
void Tab_Refresh(HWND hwnd, tKVTABCTRL* rec, BOOL erase) {
  InvalidateRect(hwnd, nullptr, erase);
  if (!(rec->flags & KVTCF_REC_DEFERPAINT)) UpdateWindow(hwnd);
}

// The index must be -1 or below count, as it is not checked here. The window text follows the
// selected tab's text and is empty without a selection.
void Tab_Select(HWND hwnd, tKVTABCTRL* rec, int index) {
  rec->selected = index;
  if (index >= 0) {
    rec->selectedRect = rec->tabs[index].rect;
    SetWindowTextW(hwnd, rec->tabs[index].text);
  } else {
    SetRectEmpty(&rec->selectedRect);
    SetWindowTextW(hwnd, u"");
  }
  Tab_Position(hwnd, rec, true);
  Tab_Refresh(hwnd, rec, TRUE);
}

void Tab_NotifyCommand(HWND hwnd, tKVTABCTRL* rec) {
  // Only the low word of the data fits: 0x12345 is sent as 0x2345. 0xFFFF stands for no selection,
  // so a tab with that low word looks the same to the parent.
  const WORD data = Tab_HasSelection(rec) ? LOWORD(rec->tabs[rec->selected].data) : 0xFFFF;
  SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), data), reinterpret_cast<LPARAM>(hwnd));
}

// The two values directly follow the NMHDR. The structure lives on the stack, so the parent may
// use it only during the call.
void Tab_Notify(HWND hwnd, UINT code, int first, int second) {
  struct {
    NMHDR hdr;
    INT values[2];
  } note{};
  note.hdr.hwndFrom = hwnd;
  note.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  note.hdr.code = code;
  note.values[0] = first;
  note.values[1] = second;
  SendMessageW(GetParent(hwnd), WM_NOTIFY, note.hdr.idFrom, reinterpret_cast<LPARAM>(&note));
}

extern "C" BOOL TabControlInitialize(HINSTANCE module, LPCWSTR className) {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = TabWndProc;
  wc.hInstance = module;
  wc.hCursor = KvLoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = className;
  return RegisterClassW(&wc) != 0;
}

// Fails while a window of the class still exists.
extern "C" BOOL TabControlTerminate(HINSTANCE module, LPCWSTR className) { return UnregisterClassW(className, module); }
