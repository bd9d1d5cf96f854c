/*
 * Saves a window's position as a binary metric and restores it later. Saving runs
 * GetWindowPlacement, Store and KvSetMetricBinary; restoring runs KvLoadWindowPlacement,
 * KvFixWindowPlacement and SetWindowPlacement, so that a position saved on another desktop layout
 * is corrected before use. The restoring paths return 0 for a stored record, 1 when there was none
 * to use and E_FAIL when the window refuses the placement.
 */
#include "tarnk/core/ui/winplacement.h"

#include <cstdint>

#include "platform/window.h"
#include "tarnk/core/ui/desktoprect.h"

namespace {

// The record is eleven little-endian 32-bit fields in the system's order.
void Store(const WINDOWPLACEMENT& wp, uint8_t* out) {
  const uint32_t fields[11] = {wp.length,
                               wp.flags,
                               wp.showCmd,
                               static_cast<uint32_t>(wp.ptMinPosition.x),
                               static_cast<uint32_t>(wp.ptMinPosition.y),
                               static_cast<uint32_t>(wp.ptMaxPosition.x),
                               static_cast<uint32_t>(wp.ptMaxPosition.y),
                               static_cast<uint32_t>(wp.rcNormalPosition.left),
                               static_cast<uint32_t>(wp.rcNormalPosition.top),
                               static_cast<uint32_t>(wp.rcNormalPosition.right),
                               static_cast<uint32_t>(wp.rcNormalPosition.bottom)};
  // Shifting fixes the byte order whatever the machine's own is. The loop writes 44 bytes, so out
  // must have room for them.
  for (int i = 0; i < 11; ++i)
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(fields[i] >> (8 * b));
}

void Load(const uint8_t* in, WINDOWPLACEMENT* wp) {
  uint32_t f[11];
  for (int i = 0; i < 11; ++i)
    f[i] = static_cast<uint32_t>(in[i * 4]) | static_cast<uint32_t>(in[i * 4 + 1]) << 8 |
           static_cast<uint32_t>(in[i * 4 + 2]) << 16 | static_cast<uint32_t>(in[i * 4 + 3]) << 24;
  // Coordinates can be negative, left of or above the primary screen: -8 is stored as F8 FF FF FF
  // and must come back as -8.
  auto s = [&](int i) { return static_cast<LONG>(static_cast<int32_t>(f[i])); };
  wp->length = f[0];
  wp->flags = f[1];
  wp->showCmd = f[2];
  wp->ptMinPosition = POINT{s(3), s(4)};
  wp->ptMaxPosition = POINT{s(5), s(6)};
  wp->rcNormalPosition = RECT{s(7), s(8), s(9), s(10)};
}

void DefaultPlacement(WINDOWPLACEMENT* wp) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Leaves a margin of one sixteenth on each side: a work area of 1920 x 1040 at the origin gives
  // 120 and 65, so the window spans (120, 65) to (1800, 975).
  const LONG dx = (work.right - work.left) / 16, dy = (work.bottom - work.top) / 16;
  *wp = WINDOWPLACEMENT{};
  wp->length = KVWP_BYTES;
  wp->showCmd = SW_SHOWNORMAL;
  wp->ptMinPosition = POINT{-1, -1};
  wp->ptMaxPosition = POINT{-1, -1};
  wp->rcNormalPosition = RECT{work.left + dx, work.top + dy, work.right - dx, work.bottom - dy};
}

HRESULT Apply(HWND window, const WINDOWPLACEMENT& wp, HRESULT result) {
  return SetWindowPlacement(window, &wp) ? result : E_FAIL;
}

}  // namespace

extern "C" int KvLoadWindowPlacement(HKVMETRIC metric, LONG id, int mode, WINDOWPLACEMENT* placement) {
  if (!placement) return 1;
  uint8_t bytes[KVWP_BYTES] = {};
  // A record of another size counts as missing, and placement then stays as the caller had it
  // unless the default is asked for.
  const bool whole = KvGetMetricBinary(metric, id, bytes, KVWP_BYTES) == KVWP_BYTES;
  if (whole) Load(bytes, placement);
  if (mode != KVWP_RESTORE_OR_DEFAULT) return whole ? 0 : 1;
  // Only a record whose maximised position is unset (negative) is used.
  if (whole && placement->ptMaxPosition.x < 0 && placement->ptMaxPosition.y < 0) return 0;
  // Replaces every field, including those Load has just filled from a rejected record.
  DefaultPlacement(placement);
  return 1;
}

extern "C" void KvFixWindowPlacement(WINDOWPLACEMENT* placement) {
  if (!placement) return;
  // A window saved while minimised comes back at its normal size instead of as an icon.
  if (placement->showCmd == SW_SHOWMINIMIZED) placement->showCmd = SW_SHOWNORMAL;
  if (!KvIsWindowCaptionVisible(&placement->rcNormalPosition))
    KvForceRectOntoDesktop(&placement->rcNormalPosition, 0, 0);
}

extern "C" HRESULT KvWindowPlacement(HWND window, HKVMETRIC metric, LONG id, int mode) {
  WINDOWPLACEMENT wp{};
  // GetWindowPlacement requires the length to be set before the call.
  wp.length = KVWP_BYTES;
  switch (mode) {
    case KVWP_SAVE: {
      if (!GetWindowPlacement(window, &wp)) return E_FAIL;
      wp.length = KVWP_BYTES;
      uint8_t bytes[KVWP_BYTES];
      Store(wp, bytes);
      return KvSetMetricBinary(metric, id, bytes, KVWP_BYTES);
    }
    case KVWP_RESTORE:
      // Without a record the window is left untouched. The 1 is a success code in HRESULT terms,
      // so callers have to compare with S_OK to tell the cases apart.
      if (KvLoadWindowPlacement(metric, id, mode, &wp) != 0) return 1;
      KvFixWindowPlacement(&wp);
      return Apply(window, wp, S_OK);
    case KVWP_RESTORE_OR_DEFAULT: {
      const int result = KvLoadWindowPlacement(metric, id, mode, &wp);
      KvFixWindowPlacement(&wp);
      // Here 1 means that the default placement was applied.
      return Apply(window, wp, result);
    }
    default:
      return E_FAIL;
  }
}
