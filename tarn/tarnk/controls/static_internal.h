// The static control's instance record and the pieces its files share
// (messages, packed DIBs, layout and painting).
#pragma once

#include <cstddef>

#include "platform/gdi/dib.h"
#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/controls/static.h"

// Extra window bytes: the first four are unused, the record pointer follows.
#define KVSTATIC_RECORD_INDEX 4
#define KVSTATIC_EXTRA_BYTES (4 + static_cast<int>(sizeof(void*)))

// Characters of window text the control reads and shows.
#define KVSTATIC_TEXTMAX 511

struct tKVSTATIC {
  HWND hwnd;
  HBITMAP bitmap;  // owned
  HFONT font;      // the given font, or the control's own underlined copy
  HDRAWDIB drawDib;
  BITMAPINFOHEADER* dib;  // packed copy (LocalAlloc), owned
  HPALETTE palette;       // owned
  BOOL fontOwned;
  BOOL textColorSet;
  COLORREF textColor;
};

// Where the parts of a packed DIB lie and how many bytes it spans.
struct tKVPACKEDDIB {
  DWORD colours;    // colour-table entries
  DWORD maskBytes;  // the three masks of BI_BITFIELDS after a 40-byte header
  DWORD imageBytes;
  size_t total;  // header + masks + colour table + pixels
};

// The largest packed DIB the control copies.
#define KVSTATIC_DIB_LIMIT (64u << 20)

// Checks the header of a packed DIB and works out its layout; false for a
// header the control cannot draw or whose sizes do not add up (pixels
// shorter than the rows need, more than the limit).
bool Static_MeasureDib(const BITMAPINFOHEADER* header, tKVPACKEDDIB* out);
// Pixels of a packed DIB copied by the control.
inline void* Static_DibBits(BITMAPINFOHEADER* dib) {
  return reinterpret_cast<BYTE*>(dib) + dib->biSize + (dib->biCompression == BI_BITFIELDS ? 12 : 0) +
         sizeof(RGBQUAD) * dib->biClrUsed;
}

// Destination of a DIB of bw x bh in a client area of w x h (left, top,
// right, bottom); of a GDI bitmap in the content rectangle.
RECT Static_DibRect(DWORD style, int w, int h, int bw, int bh);
RECT Static_BitmapRect(DWORD style, const RECT& content, int bw, int bh);

tKVSTATIC* Static_Record(HWND hwnd);
void Static_Paint(HWND hwnd, tKVSTATIC* rec, HDC dc);
// The shared checkerboard brush of the disabled look.
HBRUSH Static_DitherBrush();
