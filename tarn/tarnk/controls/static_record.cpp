// The static control's class, instance record and messages.
#include <cstring>

#include "platform/gdi.h"
#include "platform/gdi/resimage.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "platform/window/commctrl.h"
#include "platform/window/dialog.h"
#include "tarnk/controls/static_internal.h"
#include "tarnk/core/language/langimages.h"
#include "tarnk/core/ui/uicursor.h"

namespace {

// Kernel cursor: the pointing hand.
constexpr int kHandCursor = 4;

// One brush for all controls of the class, made by StaticInitialize and deleted by
// StaticTerminate; PaintBitmap borrows it and must not delete it.
HBRUSH g_ditherBrush = nullptr;

void DropBitmap(tKVSTATIC* rec) {
  if (rec->bitmap) DeleteObject(rec->bitmap);
  rec->bitmap = nullptr;
}

void DropDib(tKVSTATIC* rec) {
  if (rec->dib) LocalFree(rec->dib);
  rec->dib = nullptr;
}

LRESULT OnCreate(HWND hwnd) {
  // LPTR zeroes the record, so each handle starts as null and the drop functions can test it.
  // Returning -1 from WM_CREATE makes the window's creation fail.
  auto* rec = static_cast<tKVSTATIC*>(LocalAlloc(LPTR, sizeof(tKVSTATIC)));
  if (!rec) return -1;
  rec->hwnd = hwnd;
  SetWindowLongPtrW(hwnd, KVSTATIC_RECORD_INDEX, reinterpret_cast<LONG_PTR>(rec));
  return 0;
}

void OnDestroy(HWND hwnd, tKVSTATIC* rec) {
  DropBitmap(rec);
  DropDib(rec);
  if (rec->drawDib) {
    // DrawDib is ended and closed before the palette is deleted, because it was given that palette
    // in SetDib.
    DrawDibEnd(rec->drawDib);
    DrawDibClose(rec->drawDib);
  }
  if (rec->palette) DeleteObject(rec->palette);
  if (rec->fontOwned && rec->font) DeleteObject(rec->font);
  LocalFree(rec);
  // Messages that arrive after WM_DESTROY, such as WM_NCDESTROY, then find no record and go to the
  // default procedure instead of freed memory.
  SetWindowLongPtrW(hwnd, KVSTATIC_RECORD_INDEX, 0);
}

// Copies the packed DIB and hands its palette to DrawDib; 1 when the copy
// was made. A null or malformed DIB is refused and leaves the control as it
// was.
LRESULT SetDib(HWND hwnd, tKVSTATIC* rec, const BITMAPINFOHEADER* src) {
  tKVPACKEDDIB layout;
  // Measured before anything is dropped, which is what lets a refused DIB leave the old picture in
  // place.
  if (!Static_MeasureDib(src, &layout)) return 0;
  DropBitmap(rec);
  DropDib(rec);
  if (!rec->drawDib)
    rec->drawDib = DrawDibOpen();
  else
    DrawDibEnd(rec->drawDib);
  // From here on a failure returns 0 with the old bitmap and DIB already gone, so the next paint
  // shows the window text.
  if (!rec->drawDib) return 0;
  auto* copy = static_cast<BITMAPINFOHEADER*>(LocalAlloc(LPTR, layout.total));
  if (!copy) return 0;
  std::memcpy(copy, src, layout.total);
  // Stores the worked-out count for Static_DibBits. An 8-bit DIB that states 0 colours gets 256,
  // which puts its pixels at 40 + 4 * 256 = 1064 behind a 40-byte header.
  copy->biClrUsed = layout.colours;
  copy->biSizeImage = layout.imageBytes;
  rec->dib = copy;
  if (layout.colours >= 1) {
    const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(copy) + copy->biSize +
                                                         layout.maskBytes);
    // LOGPALETTE declares a single entry, so the size is counted from where the entries start: 256
    // colours take 4 + 4 * 256 = 1028 bytes.
    const size_t bytes = offsetof(LOGPALETTE, palPalEntry) + sizeof(PALETTEENTRY) * layout.colours;
    auto* lp = static_cast<LOGPALETTE*>(LocalAlloc(LPTR, bytes));
    // The palette is optional: if it cannot be made, the DIB is kept and the call still returns 1.
    if (lp) {
      lp->palVersion = 0x300;
      // The cast loses nothing, because Static_MeasureDib keeps only 16 bits of the colour count.
      lp->palNumEntries = static_cast<WORD>(layout.colours);
      for (DWORD i = 0; i < layout.colours; ++i)
        lp->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, PC_RESERVED};
      HPALETTE palette = CreatePalette(lp);
      LocalFree(lp);
      if (palette) {
        if (rec->palette) DeleteObject(rec->palette);
        DrawDibSetPalette(rec->drawDib, palette);
        rec->palette = palette;
      }
    }
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  return 1;
}

// The caller keeps ownership of the font it passes; only the underlined copy made for a link is
// the control's to delete. If that copy cannot be made, the given font stays in use without an
// underline.
void SetFont(HWND hwnd, tKVSTATIC* rec, HFONT font) {
  if (rec->fontOwned && rec->font) DeleteObject(rec->font);
  rec->fontOwned = FALSE;
  rec->font = font;
  if (!(GetWindowLongW(hwnd, GWL_STYLE) & KVSS_LINK) || !font) return;
  LOGFONTW lf;
  if (GetObjectW(font, sizeof lf, &lf) != static_cast<int>(sizeof lf)) return;
  lf.lfUnderline = 1;
  if (HFONT underlined = CreateFontIndirectW(&lf)) {
    rec->font = underlined;
    rec->fontOwned = TRUE;
  }
}

void Notify(HWND hwnd) {
  // The header may live on the stack because SendMessageW returns only after the parent has
  // handled it.
  NMHDR hdr{};
  hdr.hwndFrom = hwnd;
  hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  hdr.code = static_cast<UINT>(KVSTN_CLICKED);
  SendMessageW(GetParent(hwnd), WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

HINSTANCE CreatorOf(HWND hwnd) { return reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE)); }

LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) return OnCreate(hwnd);
  // Null for messages sent before WM_CREATE and after WM_DESTROY.
  tKVSTATIC* rec = Static_Record(hwnd);
  if (!rec) return DefWindowProcW(hwnd, msg, wParam, lParam);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  switch (msg) {
    case WM_DESTROY:
      OnDestroy(hwnd, rec);
      break;
    case WM_SETTEXT: {
      DropBitmap(rec);
      const auto* text = reinterpret_cast<LPCWSTR>(lParam);
      // The text "#LOGO" loads the bitmap resource LOGO from the module that created the window.
      // The break leads to the default procedure, which stores the text itself, so a failed load
      // shows it as written.
      if (text && text[0] == u'#') rec->bitmap = LoadBitmapW(CreatorOf(hwnd), text + 1);
      InvalidateRect(hwnd, nullptr, TRUE);
      break;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) Static_Paint(hwnd, rec, dc);
      EndPaint(hwnd, &ps);
      break;
    }
    case WM_ERASEBKGND:
      // Nothing is erased here since PaintInto fills the whole client area; erasing first would
      // flicker.
      return 0;
    case WM_SETCURSOR:
      if (!(style & KVSS_LINK)) break;
      SetCursor(KvGetUICursor(kHandCursor));
      // Returning 1 ends the cursor handling; passing the message on would let the class arrow
      // replace the hand.
      return 1;
    case WM_SETFONT:
      SetFont(hwnd, rec, reinterpret_cast<HFONT>(wParam));
      break;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(rec->font);
    case WM_NCHITTEST:
      // HTTRANSPARENT hands the mouse to the window beneath, so a link gets its cursor and clicks
      // only if it also has KVSS_HITTEST.
      return (style & KVSS_HITTEST) ? HTCLIENT : HTTRANSPARENT;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_LBUTTONDOWN:
      if (style & KVSS_LINK) Notify(hwnd);
      break;
    case KVSTM_LOADBITMAP: {
      DropBitmap(rec);
      HINSTANCE module = wParam ? reinterpret_cast<HINSTANCE>(wParam) : CreatorOf(hwnd);
      rec->bitmap = LoadBitmapW(module, reinterpret_cast<LPCWSTR>(lParam));
      InvalidateRect(hwnd, nullptr, TRUE);
      return rec->bitmap ? 1 : 0;
    }
    case KVSTM_SETBITMAP:
      DropBitmap(rec);
      // Ownership passes to the control: the caller must not delete the bitmap afterwards. Zero
      // just removes the old one.
      rec->bitmap = reinterpret_cast<HBITMAP>(lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return rec->bitmap ? 1 : 0;
    case KVSTM_SETDIB:
      return SetDib(hwnd, rec, reinterpret_cast<const BITMAPINFOHEADER*>(lParam));
    case KVSTM_SETTEXTCOLOR:
      // Nothing is invalidated, so the colour appears with the next paint.
      rec->textColorSet = static_cast<BOOL>(wParam != 0);
      rec->textColor = static_cast<COLORREF>(lParam);
      return 1;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

tKVSTATIC* Static_Record(HWND hwnd) {
  return reinterpret_cast<tKVSTATIC*>(GetWindowLongPtrW(hwnd, KVSTATIC_RECORD_INDEX));
}

HBRUSH Static_DitherBrush() { return g_ditherBrush; }

extern "C" BOOL StaticInitialize(HINSTANCE module, LPCWSTR className) {
  if (!g_ditherBrush) {
    // Rows alternate 0x55 and 0xAA: a one-pixel checkerboard.
    const DWORD rows[4] = {0xAAAA5555, 0xAAAA5555, 0xAAAA5555, 0xAAAA5555};
    // Each row of a monochrome bitmap is padded to 16 bits, so eight rows fill the four DWORDs.
    // The brush keeps its own copy of the pattern, and the bitmap can go at once.
    if (HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows)) {
      g_ditherBrush = CreatePatternBrush(pattern);
      DeleteObject(pattern);
    }
  }
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = StaticWndProc;
  wc.cbWndExtra = KVSTATIC_EXTRA_BYTES;
  wc.hInstance = module;
  wc.hCursor = KvLoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = className;
  return RegisterClassW(&wc) != 0;
}

// Call this after the last control is gone: UnregisterClassW fails while windows of the class
// exist, and the dither brush is deleted in any case.
extern "C" BOOL StaticTerminate(HINSTANCE module, LPCWSTR className) {
  if (g_ditherBrush) DeleteObject(g_ditherBrush);
  g_ditherBrush = nullptr;
  return UnregisterClassW(className, module);
}
