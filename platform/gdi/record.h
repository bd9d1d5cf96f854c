// Recording DCs for tests: every drawing call on the DC is logged with its
// arguments (logical coordinates as passed) while it still draws.
#pragma once

#include "platform/gdi/gdidefs.h"

struct PLATGDIRECORD {
  const char* call;  // "FillRect", "BitBlt", "ExtTextOut", ...
  int argCount;
  const LONG* args;  // valid until the DC is deleted or cleared
  LPCWSTR text;      // text calls only, else null
  int textLength;
};

extern "C" {
// A memory DC on a fresh 32-bit white bitmap of that size, recording.
PLATAPI HDC Plat_CreateRecordingDC(int width, int height);
// Starts or stops recording on any DC (a surface DC in a paint, say).
PLATAPI BOOL Plat_GdiRecord(HDC dc, BOOL on);
PLATAPI int Plat_GdiRecordCount(HDC dc);
PLATAPI BOOL Plat_GdiRecordGet(HDC dc, int index, PLATGDIRECORD* out);
PLATAPI void Plat_GdiRecordClear(HDC dc);
}
