// Packed DIBs handed to the kernel's static control: the header is checked
// against the block's real length, a DIB the control takes is copied and
// painted, any other is refused.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gdi.h"
#include "platform/window.h"
#include "tarnk/controls/static.h"
#include "tarnk/controls/static_internal.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/core/startup/kernelstate.h"

namespace {

HWND StaticForFuzz() {
  static HWND window = [] {
    KvControls_Initialize(KvKernel_State()->module, FALSE);
    return CreateWindowExW(0, KVSTATIC_CLASS, u"", WS_POPUP | KVSS_ZOOMDIB, 0, 0, 48, 32, nullptr, nullptr, nullptr,
                           nullptr);
  }();
  return window;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(BITMAPINFOHEADER)) return 0;
  HWND s = StaticForFuzz();
  if (!s) return 0;
  BITMAPINFOHEADER header;
  std::memcpy(&header, data, sizeof header);
  tKVPACKEDDIB layout{};
  // The message carries no length: a caller hands only what its header
  // describes, so a block shorter than that is not a packed DIB.
  if (!Static_MeasureDib(&header, &layout) || layout.total > size || layout.total > (1u << 20)) return 0;
  std::vector<uint8_t> block(data, data + layout.total);
  if (SendMessageW(s, KVSTM_SETDIB, 0, reinterpret_cast<LPARAM>(block.data())) != 1) __builtin_trap();
  block.assign(block.size(), 0xEE);  // the control keeps its own copy
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 48, 32);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  Static_Paint(s, Static_Record(s), dc);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return 0;
}
