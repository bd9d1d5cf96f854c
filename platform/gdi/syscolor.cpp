// System colours: the classic scheme, changeable through SetSysColors.
#include "platform/gdi/syscolor.h"

#include <mutex>

#include "platform/gdi/brush.h"

namespace {

constexpr int kCount = 31;

// The two arrays run in parallel: brush[k] is the cached brush for colour[k] and stays null until
// somebody asks for it.
struct Scheme {
  COLORREF colour[kCount] = {
      RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128), RGB(212, 208, 200),
      RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
      RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255),
      RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
      RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),       RGB(255, 255, 225),
      RGB(180, 180, 180), RGB(0, 0, 128),     RGB(166, 202, 240), RGB(192, 192, 192), RGB(49, 106, 197),
      RGB(212, 208, 200)};
  HBRUSH brush[kCount] = {};
};

Scheme& Colours() {
  static Scheme s;
  return s;
}

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

}  // namespace

// Values 1 to 31 are colour indexes plus one, not handles: 6 becomes index 5, which starts out
// white. Null and larger values come back as they are.
HBRUSH GdiResolveBrush(HBRUSH brush) {
  auto v = reinterpret_cast<uintptr_t>(brush);
  if (v >= 1 && v <= kCount) return GetSysColorBrush(static_cast<int>(v - 1));
  return brush;
}

extern "C" {

// An index out of range gives 0, which a caller can't tell from black.
DWORD GetSysColor(int index) {
  if (index < 0 || index >= kCount) return 0;
  std::lock_guard<std::mutex> lock(Lock());
  return Colours().colour[index];
}

// Makes the brush on first request and returns the same handle from then on. It reads the colour
// table directly because GetSysColor takes the same non-recursive mutex and would deadlock here.
HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= kCount) return nullptr;
  std::lock_guard<std::mutex> lock(Lock());
  HBRUSH& b = Colours().brush[index];
  if (!b) {
    b = GdiNewSolidBrush(Colours().colour[index]);
    GdiFind(b)->stock = true;
  }
  return b;
}

// Indexes out of range are skipped and the call still succeeds. A zero count is valid even with
// null arrays.
BOOL SetSysColors(int count, const INT* indexes, const COLORREF* colours) {
  if (count < 0 || (count && (!indexes || !colours))) return FALSE;
  std::lock_guard<std::mutex> lock(Lock());
  for (int i = 0; i < count; ++i) {
    int k = indexes[i];
    if (k < 0 || k >= kCount) continue;
    Colours().colour[k] = colours[i] & 0xFFFFFF;
    // The cached brush is recoloured in place, so handles already given out stay valid and show
    // the new colour. A brush not made yet picks it up from the table later.
    if (GdiBrush* b = GdiGet<GdiBrush>(Colours().brush[k], GdiKind::Brush)) b->colour = colours[i] & 0xFFFFFF;
  }
  return TRUE;
}

}  // extern "C"
