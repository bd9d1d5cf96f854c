// Middle-button auto-scroll: the origin marker window holds the capture and
// the timer, and scrolls the target toward the pointer.
#include "platform/win32.h"
#include "tarnk/core/ui/uicursor.h"
#include "tarnk/skins/kvwheel.h"

#include "tarnk/skins/kvwheel_internal.h"

namespace {

// Runs a scroll session in which a small popup window, centred on the click point, takes focus,
// mouse capture and a timer on behalf of the target. Each timer tick reads the pointer, turns its
// distance beyond the origin square into steps, and scrolls the target or calls the caller's
// procedure. All state lives in the caller's record, which the popup reaches through its user
// data, so the record must outlive the popup. Init fills the defaults and origin before creating
// the popup and starting the timer; clicks, keys, wheel turns or lost capture lead to Terminate,
// which undoes this and zeroes the record.
const WCHAR kOriginIconClass[] = u"KV.OriginIcon";
const int kMarkerSize = 32;
const UINT_PTR kAutoScrollTimer = KVWHEEL_DEFAULT;

// Cursor ids by [horizontal, vertical or both][row 0 above, 1 inside, 2 below][column].
const int kBothCursors[3][3] = {{45, 39, 43}, {42, 49, 40}, {46, 41, 44}};
// With one scrollable axis the position along the other has no effect: here the three rows are
// equal, and in the vertical table the three columns are.
const int kHorzCursors[3][3] = {{42, 48, 40}, {42, 48, 40}, {42, 48, 40}};
const int kVertCursors[3][3] = {{39, 39, 39}, {47, 47, 47}, {41, 41, 41}};

// Null until AsShowMarker has stored the record and again once AsRemoveMarker has cleared it.
tKVAUTOSCROLL* AsRecordOf(HWND marker) { return reinterpret_cast<tKVAUTOSCROLL*>(GetWindowLongPtrW(marker, GWLP_USERDATA)); }

// Asks for the live pointer position because a timer message carries none, and converts it to the
// target's client coordinates, the system that rec->origin uses.
POINT PointerInTarget(const tKVAUTOSCROLL* rec) {
  POINT pt = {};
  GetCursorPos(&pt);
  ScreenToClient(rec->target, &pt);
  return pt;
}

// Steps beyond the origin area along one axis: 0 inside, negative before.
int AsStepsBeyond(int at, int lo, int hi, int divisor, UINT* direction) {
  // The count is positive on both sides, and direction (1 before, 2 after) tells them apart. With
  // lo 84, hi 116 and divisor 25, position 30 gives 54 / 25 = 2 steps, and position 80 gives 0,
  // raised to 1 so that leaving the origin scrolls at once.
  if (at < lo) {
    *direction = 1;
    int steps = (lo - at) / divisor;
    return steps < 1 ? 1 : steps;
  }
  // hi is exclusive, so position hi is already one pixel out: with hi 116 and divisor 25, position
  // 165 gives 50 / 25 = 2.
  if (at >= hi) {
    *direction = 2;
    int steps = (at - hi + 1) / divisor;
    return steps < 1 ? 1 : steps;
  }
  return 0;
}

// The axes are handled separately: a pointer outside the square but level with it on one axis
// scrolls along the other only.
void AsTick(tKVAUTOSCROLL* rec) {
  POINT pt = PointerInTarget(rec);
  if (KvWheel_AutoScrollPtInOrigin(rec, pt.x, pt.y)) return;
  UINT direction = 0;
  if (rec->horizontal) {
    int steps = AsStepsBeyond(pt.x, rec->origin.left, rec->origin.right, rec->divisor, &direction);
    if (steps > 0) {
      if (rec->scrollProc) {
        rec->scrollProc(rec->target, 1, direction, steps);
      } else if (++rec->hTicks >= rec->hTickDivider) {
        rec->hTicks = 0;
        for (int i = 0; i < steps; ++i) {
          // Marked dirty before each single step, so that the area under the marker is repainted
          // rather than carried along with the scrolled pixels; the UpdateWindow after the loop
          // paints it without waiting for the queue.
          if (rec->invalidateOrigin) InvalidateRect(rec->target, &rec->origin, FALSE);
          KvWheel_ScrollWindow(rec->target, 1, direction, 1);
        }
        if (rec->invalidateOrigin) UpdateWindow(rec->target);
      }
    }
  }
  if (rec->vertical) {
    int steps = AsStepsBeyond(pt.y, rec->origin.top, rec->origin.bottom, rec->divisor, &direction);
    if (steps > 0) {
      if (rec->scrollProc) rec->scrollProc(rec->target, 2, direction, steps);
      else KvWheel_ScrollWindow(rec->target, 2, direction, static_cast<UINT>(steps));
    }
  }
}

LRESULT CALLBACK OriginIconProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVAUTOSCROLL* rec = AsRecordOf(hwnd);
  // Messages sent while the window is being created or destroyed find no record and get default
  // handling.
  if (!rec) return DefWindowProcW(hwnd, msg, wParam, lParam);
  bool holding = GetCapture() == hwnd;
  switch (msg) {
    case WM_TIMER:
      if (wParam == kAutoScrollTimer && rec->active) AsTick(rec);
      return 0;
    case WM_MOUSEMOVE:
      // Windows sends no WM_SETCURSOR while the mouse is captured, so the cursor has to follow the
      // pointer from here.
      if (rec->active) KvWheel_AutoScrollSetCursor(rec);
      return 0;
    case WM_SETCURSOR:
      KvWheel_AutoScrollSetCursor(rec);
      return TRUE;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: {
      // The position is relative to the marker and may be negative under capture, hence the signed
      // macros. It goes through screen coordinates to the target's, as both the origin test and
      // the posted message need those.
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(hwnd, &pt);
      ScreenToClient(rec->target, &pt);
      if (rec->active && holding) {
        // A middle click released inside the origin keeps it running.
        if (!KvWheel_AutoScrollPtInOrigin(rec, pt.x, pt.y) || msg != WM_MBUTTONUP) KvWheel_AutoScrollTerminate(rec);
      } else {
        // Without a running session the click belongs to the target, so it is passed on in the
        // target's own coordinates.
        PostMessageW(rec->target, msg, wParam, MAKELPARAM(pt.x, pt.y));
      }
      return 0;
    }
    case WM_MOUSEWHEEL:
      // Terminate destroys this window and zeroes the record, so nothing after it may use rec or
      // hwnd.
      KvWheel_AutoScrollTerminate(rec);
      return 0;
    case WM_KEYDOWN:
      if (holding) KvWheel_AutoScrollTerminate(rec);
      return 0;
    case WM_CAPTURECHANGED:
      // Another window took the capture. Terminate's own release also arrives here, but active is
      // 0 by then and it is not entered twice.
      if (rec->active) KvWheel_AutoScrollTerminate(rec);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (rec->markerDc) BitBlt(dc, 0, 0, kMarkerSize, kMarkerSize, rec->markerDc, 0, 0, SRCCOPY);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// The marker window is cut to the image's pixels that are not magenta
// (runs per row); without any, a white disc with a black rim carries the
// image.
void AsShapeMarker(tKVAUTOSCROLL* rec, HWND marker) {
  HRGN shape = CreateRectRgn(0, 0, 0, 0);
  bool any = false;
  for (int y = 0; y < kMarkerSize && shape; ++y) {
    int start = -1;
    // x runs one past the last column so that a run touching the right edge is closed too: opaque
    // pixels 30 and 31 give start 30 and end at x 32. The test for kMarkerSize comes first, so
    // GetPixel is not asked for that column.
    for (int x = 0; x <= kMarkerSize; ++x) {
      bool key = x == kMarkerSize || GetPixel(rec->markerDc, x, y) == RGB(255, 0, 255);
      if (!key && start < 0) start = x;
      if (key && start >= 0) {
        HRGN run = CreateRectRgn(start, y, x, y + 1);
        if (run) {
          CombineRgn(shape, shape, run, RGN_OR);
          DeleteObject(run);
          any = true;
        }
        start = -1;
      }
    }
  }
  if (shape && any) {
    // The system owns the region once it is set on the window, so it is not deleted on this path.
    SetWindowRgn(marker, shape, FALSE);
    return;
  }
  if (shape) DeleteObject(shape);
  RECT all = {0, 0, kMarkerSize, kMarkerSize};
  FillRect(rec->markerDc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // The hollow brush lets the ellipse add its rim without painting over the white fill.
  HGDIOBJ oldBrush = SelectObject(rec->markerDc, GetStockObject(HOLLOW_BRUSH));
  Ellipse(rec->markerDc, 0, 0, kMarkerSize - 1, kMarkerSize - 1);
  SelectObject(rec->markerDc, oldBrush);
  DrawIconEx(rec->markerDc, 0, 0, rec->markerImage, kMarkerSize, kMarkerSize, 0, nullptr, DI_NORMAL);
  SetWindowRgn(marker, CreateEllipticRgn(0, 0, kMarkerSize, kMarkerSize), FALSE);
}

void AsShowMarker(tKVAUTOSCROLL* rec) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  // The class is registered once for a module and found again by later sessions.
  if (!GetClassInfoExW(rec->module, kOriginIconClass, &wc)) {
    wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = OriginIconProc;
    wc.hInstance = rec->module;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
    wc.lpszClassName = kOriginIconClass;
    RegisterClassExW(&wc);
  }
  POINT at = {rec->originX, rec->originY};
  ClientToScreen(rec->target, &at);
  // Half the marker size is subtracted so that its centre lies on the origin point. The target is
  // the owner, which keeps the popup above it.
  HWND marker = CreateWindowExW(WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOPARENTNOTIFY,
                                kOriginIconClass, u"", WS_POPUP, at.x - kMarkerSize / 2, at.y - kMarkerSize / 2,
                                kMarkerSize, kMarkerSize, rec->target, nullptr, rec->module, nullptr);
  if (!marker) return;
  rec->marker = marker;
  SetWindowLongPtrW(marker, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(rec));

  int image = rec->horizontal && rec->vertical ? 52 : rec->horizontal ? 51 : 50;
  rec->markerImage = KvGetUICursor(image);
  rec->targetDc = GetDC(rec->target);
  rec->markerDc = CreateCompatibleDC(rec->targetDc);
  // Made from the target's DC: a new memory DC holds a monochrome bitmap, and one compatible with
  // it would lose the magenta key.
  rec->markerBitmap = CreateCompatibleBitmap(rec->targetDc, kMarkerSize, kMarkerSize);
  if (rec->markerDc && rec->markerBitmap) {
    rec->oldBitmap = static_cast<HBITMAP>(SelectObject(rec->markerDc, rec->markerBitmap));
    // The image on the transparent key; the marker shows only its own pixels.
    HBRUSH key = CreateSolidBrush(RGB(255, 0, 255));
    RECT all = {0, 0, kMarkerSize, kMarkerSize};
    FillRect(rec->markerDc, &all, key);
    DeleteObject(key);
    DrawIconEx(rec->markerDc, 0, 0, rec->markerImage, kMarkerSize, kMarkerSize, 0, nullptr, DI_NORMAL);
    AsShapeMarker(rec, marker);
  }
  // Shown without activation; focus is moved by the explicit call below, after the previous holder
  // is noted, so that key presses reach the marker and end the session.
  ShowWindow(marker, SW_SHOWNA);
  UpdateWindow(marker);
  if (rec->active) {
    rec->previousFocus = GetFocus();
    SetFocus(marker);
  }
}

void AsRemoveMarker(tKVAUTOSCROLL* rec) {
  if (rec->active && rec->previousFocus && IsWindow(rec->previousFocus)) SetFocus(rec->previousFocus);
  rec->previousFocus = nullptr;
  HWND marker = rec->marker;
  rec->marker = nullptr;
  if (marker) {
    // The link is cut before the window goes, so messages sent during destruction cannot act on
    // the record.
    SetWindowLongPtrW(marker, GWLP_USERDATA, 0);
    DestroyWindow(marker);
  }
  if (rec->markerDc) {
    // A bitmap cannot be deleted while selected in a DC, so the old one goes back first.
    if (rec->oldBitmap) SelectObject(rec->markerDc, rec->oldBitmap);
    DeleteDC(rec->markerDc);
  }
  if (rec->markerBitmap) DeleteObject(rec->markerBitmap);
  if (rec->targetDc) ReleaseDC(rec->target, rec->targetDc);
  rec->markerDc = nullptr;
  rec->markerBitmap = nullptr;
  rec->oldBitmap = nullptr;
  rec->targetDc = nullptr;
}

}  // namespace

extern "C" BOOL KvWheel_AutoScrollInit(tKVAUTOSCROLL* rec) {
  if (!rec || !IsWindow(rec->target) || !rec->module || !rec->active) return FALSE;
  // Whatever the caller put in vertical and horizontal is replaced by what the target can really
  // scroll.
  rec->vertical = KvWheel_CanScroll(rec->target, SB_VERT) ? 1 : 0;
  rec->horizontal = KvWheel_CanScroll(rec->target, SB_HORZ) ? 1 : 0;
  if (!rec->vertical && !rec->horizontal) return FALSE;
  // Holding Shift when both axes are possible limits the session to horizontal scrolling.
  if (rec->vertical && rec->horizontal && GetKeyState(VK_SHIFT) < 0) rec->vertical = 0;
  if (rec->halfSize == KVWHEEL_DEFAULT) rec->halfSize = 16;
  if (rec->periodMs == KVWHEEL_DEFAULT) rec->periodMs = 75;
  if (rec->divisor == KVWHEEL_DEFAULT) rec->divisor = 25;
  if (rec->hTickDivider == KVWHEEL_DEFAULT) rec->hTickDivider = 3;
  // A zero divisor would divide by zero on the first tick.
  if (rec->divisor <= 0) rec->divisor = 25;
  if (rec->hTickDivider <= 0) rec->hTickDivider = 1;
  // Origin 100 with half size 16 gives 84 to 116, the right and bottom edges excluded.
  rec->origin = {rec->originX - rec->halfSize, rec->originY - rec->halfSize, rec->originX + rec->halfSize,
                 rec->originY + rec->halfSize};
  rec->markerBitmap = nullptr;
  rec->targetDc = nullptr;
  rec->markerDc = nullptr;
  rec->oldBitmap = nullptr;
  rec->markerImage = nullptr;
  rec->marker = nullptr;
  rec->previousFocus = nullptr;
  rec->hTicks = 0;
  KvWheel_AutoScrollOriginIcon(rec, 1);
  if (!rec->marker) {
    *rec = {};
    return FALSE;
  }
  KvWheel_AutoScrollSetCursor(rec);
  SetCapture(rec->marker);
  SetTimer(rec->marker, kAutoScrollTimer, rec->periodMs, nullptr);
  return TRUE;
}

// Also clears an inactive record. The target and module are wiped as well, so the caller must fill
// the record again before another Init.
extern "C" BOOL KvWheel_AutoScrollTerminate(tKVAUTOSCROLL* rec) {
  if (!rec) return FALSE;
  if (rec->active) {
    HWND marker = rec->marker;
    if (marker) KillTimer(marker, kAutoScrollTimer);
    if (rec->previousFocus && IsWindow(rec->previousFocus)) SetFocus(rec->previousFocus);
    rec->previousFocus = nullptr;
    // Inactive first: releasing the capture sends WM_CAPTURECHANGED back here.
    rec->active = 0;
    if (marker && GetCapture() == marker) ReleaseCapture();
    KvWheel_AutoScrollOriginIcon(rec, 2);
  }
  *rec = {};
  return FALSE;
}

extern "C" BOOL KvWheel_AutoScrollInProgress(const tKVAUTOSCROLL* rec) {
  return rec && rec->active && rec->marker && GetCapture() == rec->marker;
}

extern "C" BOOL KvWheel_AutoScrollPtInOrigin(const tKVAUTOSCROLL* rec, int x, int y) {
  return rec && x >= rec->origin.left && x < rec->origin.right && y >= rec->origin.top && y < rec->origin.bottom;
}

// The pointer's column and row around the origin pick the cursor: with origin 84 to 116 on both
// axes, point (130, 70) is column 2, row 0, which is cursor 43 when both axes scroll.
extern "C" void KvWheel_AutoScrollSetCursor(tKVAUTOSCROLL* rec) {
  if (!rec || !IsWindow(rec->target)) return;
  POINT pt = PointerInTarget(rec);
  int col = pt.x < rec->origin.left ? 0 : pt.x >= rec->origin.right ? 2 : 1;
  int row = pt.y < rec->origin.top ? 0 : pt.y >= rec->origin.bottom ? 2 : 1;
  const int(*table)[3] = rec->horizontal && rec->vertical ? kBothCursors : rec->horizontal ? kHorzCursors : kVertCursors;
  SetCursor(KvGetUICursor(table[row][col]));
}

// Mode 1 overwrites the record's handles, so it needs a fresh record or a preceding mode 2. Modes
// 3 and 4 change visibility only and leave capture, timer and drawing objects alone.
extern "C" void KvWheel_AutoScrollOriginIcon(tKVAUTOSCROLL* rec, int mode) {
  if (!rec) return;
  switch (mode) {
    case 1: AsShowMarker(rec); break;
    case 2: AsRemoveMarker(rec); break;
    case 3:
      if (rec->marker) ShowWindow(rec->marker, SW_HIDE);
      break;
    case 4:
      if (rec->marker) ShowWindow(rec->marker, SW_SHOWNA);
      break;
    default: break;
  }
}
