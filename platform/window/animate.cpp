// The animation control: opens a clip from a module's "AVI" resource or a
// file, shows its current frame (centred with ACS_CENTER; with
// ACS_TRANSPARENT the frame's first pixel's colour shows the parent's
// background) and steps through frames on a timer, telling the parent
// ACN_START and ACN_STOP.
#include "platform/window/animate.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/gdi.h"
#include "platform/modules/resource.h"
#include "platform/window.h"
#include "platform/window/animate_clip.h"
#include "platform/window/commctrl_internal.h"
#include "platform/window/dialog.h"
#include "platform/window/wndclass_internal.h"

namespace {

// Implements the animation control as a window procedure over a heap-allocated AnimateState, whose
// pointer is kept in the window's extra bytes from WM_NCCREATE to WM_NCDESTROY. Opening stops
// playback, loads the bytes and has them decoded into frames; playing sets the frame range and
// starts a timer. Each tick moves the frame index and invalidates the window, and painting draws
// whatever frame the index names. Since starting and stopping send the parent a notice
// synchronously, its handler can call back into the control in the middle of these steps.
constexpr UINT_PTR kAnimateTimer = 1;

struct AnimateState {
  PlatAnimClip clip;
  int frame = 0;
  // First and last frame of the range being played, both included.
  int from = 0, to = 0;
  int repeats = 0;  // plays left after this one; -1: for ever
  bool playing = false;
};

AnimateState* AnimateStateOf(HWND h) { return reinterpret_cast<AnimateState*>(GetWindowLongPtrW(h, 0)); }

void AnimateTell(HWND h, WORD code) {
  if (HWND parent = GetParent(h))
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), reinterpret_cast<LPARAM>(h));
}

void AnimateStop(HWND h, AnimateState* st) {
  if (!st->playing) return;
  // Cleared before the parent is told, so a stop request from its ACN_STOP handler returns at once
  // and sends no second notice.
  st->playing = false;
  KillTimer(h, kAnimateTimer);
  AnimateTell(h, ACN_STOP);
}

bool AnimateLoad(HWND h, WPARAM instance, LPCWSTR name, std::vector<BYTE>* bytes) {
  auto* module = instance ? reinterpret_cast<HMODULE>(instance)
                          : reinterpret_cast<HMODULE>(GetWindowLongPtrW(h, GWLP_HINSTANCE));
  // The module is searched before the file system. A resource that is found but cannot be locked
  // fails the load; the name is not then tried as a file.
  if (HRSRC res = FindResourceW(module, name, u"AVI")) {
    const auto* p = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
    if (!p) return false;
    bytes->assign(p, p + SizeofResource(module, res));
    return true;
  }
  // An integer id is not a pointer to text, so it must not reach the path conversion.
  if (IS_INTRESOURCE(name)) return false;
  std::ifstream in(Plat_LinuxPathOf(name), std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

BOOL AnimateOpen(HWND h, AnimateState* st, WPARAM instance, LPCWSTR name) {
  // Stopping comes first, so the timer is gone and the parent has been told before the frames are
  // dropped. If loading then fails, the control is left with an empty clip and paints only its
  // background.
  AnimateStop(h, st);
  st->clip = PlatAnimClip{};
  st->frame = 0;
  InvalidateRect(h, nullptr, TRUE);
  if (!name) return TRUE;  // closes the clip
  std::vector<BYTE> bytes;
  if (!AnimateLoad(h, instance, name, &bytes) || !PlatAnimClipRead(bytes.data(), bytes.size(), &st->clip)) return FALSE;
  if (!(GetWindowLongW(h, GWL_STYLE) & ACS_CENTER))
    SetWindowPos(h, nullptr, 0, 0, st->clip.width, st->clip.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (GetWindowLongW(h, GWL_STYLE) & ACS_AUTOPLAY) SendMessageW(h, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF));
  return TRUE;
}

BOOL AnimatePlay(HWND h, AnimateState* st, int repeats, int from, int to) {
  const int last = static_cast<int>(st->clip.frames.size()) - 1;
  if (last < 0) return FALSE;
  if (to == 0xFFFF || to > last) to = last;
  // With 10 frames, a request for 12 to 0xFFFF has its end clamped to 9 and is refused here,
  // before any current playback is stopped.
  if (from > to) return FALSE;
  AnimateStop(h, st);
  st->from = from;
  st->to = to;
  st->frame = from;
  // Counts the plays after the first: 3 is stored as 2, while 0 and 1 both give a single play.
  st->repeats = repeats < 0 ? -1 : std::max(0, repeats - 1);
  InvalidateRect(h, nullptr, FALSE);
  if (from == to && repeats >= 0) return TRUE;  // one frame: shown, nothing to play
  st->playing = true;
  AnimateTell(h, ACN_START);
  // Microseconds become whole milliseconds, so 66667 gives 66; anything under 1000 is raised to 1.
  SetTimer(h, kAnimateTimer, std::max<UINT>(1, st->clip.microsPerFrame / 1000), nullptr);
  return TRUE;
}

void AnimateStep(HWND h, AnimateState* st) {
  if (!st->playing) return;
  // For frames 0 to 2 played twice (repeats stored as 1), the ticks show 1, 2, 0, 1, 2 and the
  // sixth stops, leaving frame 2 on display. A repeats of -1 is never counted down, so it loops
  // until stopped.
  if (st->frame < st->to) {
    ++st->frame;
  } else if (st->repeats != 0) {
    if (st->repeats > 0) --st->repeats;
    st->frame = st->from;
  } else {
    AnimateStop(h, st);
    return;
  }
  InvalidateRect(h, nullptr, FALSE);
}

void AnimatePaint(HWND h, AnimateState* st) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT client{};
  GetClientRect(h, &client);
  const DWORD style = GetWindowLongW(h, GWL_STYLE);
  HBRUSH back = GetSysColorBrush(COLOR_BTNFACE);
  if (HWND parent = GetParent(h))
    if (auto b = reinterpret_cast<HBRUSH>(
            SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h))))
      back = b;
  FillRect(dc, &client, back);
  if (!st->clip.frames.empty()) {
    const PlatAnimClip& c = st->clip;
    // A copy, because transparency below overwrites keyed pixels and the stored frame must keep
    // its key colour for the next paint.
    std::vector<uint32_t> pixels = c.frames[static_cast<size_t>(std::clamp(st->frame, 0, static_cast<int>(c.frames.size()) - 1))];
    const int x = (style & ACS_CENTER) ? (client.right - c.width) / 2 : 0;
    const int y = (style & ACS_CENTER) ? (client.bottom - c.height) / 2 : 0;
    if (style & ACS_TRANSPARENT) {
      // The key is the first pixel's colour; keyed pixels keep what is under them.
      const uint32_t key = pixels[0];
      for (int row = 0; row < c.height; ++row)
        for (int col = 0; col < c.width; ++col) {
          uint32_t& px = pixels[static_cast<size_t>(row) * c.width + col];
          if (px != key) continue;
          // Reads back the background that FillRect has just drawn, so the fill must come first.
          // COLORREF keeps red in the low byte and the frame keeps it in bits 16 to 23: RGB(10,
          // 20, 30) becomes 0x000A141E.
          const COLORREF under = GetPixel(dc, x + col, y + row);
          px = (static_cast<uint32_t>(GetRValue(under)) << 16) | (static_cast<uint32_t>(GetGValue(under)) << 8) |
               GetBValue(under);
        }
    }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = c.width;
    // A negative height marks the rows as top-down, which is how the clip's frames are stored.
    bi.bmiHeader.biHeight = -c.height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(c.width), static_cast<DWORD>(c.height), 0, 0, 0,
                      static_cast<UINT>(c.height), pixels.data(), &bi, DIB_RGB_COLORS);
  }
  EndPaint(h, &ps);
}

LRESULT CALLBACK AnimateProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  AnimateState* st = AnimateStateOf(h);
  switch (m) {
    case WM_NCCREATE: {
      auto* made = new (std::nothrow) AnimateState();
      // FALSE from WM_NCCREATE makes the window's creation fail.
      if (!made) return FALSE;
      SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(made));
      return DefWindowProcW(h, m, w, l);
    }
    case WM_NCDESTROY:
      delete st;
      SetWindowLongPtrW(h, 0, 0);
      return DefWindowProcW(h, m, w, l);
    default: break;
  }
  // Messages that arrive before WM_NCCREATE or after WM_NCDESTROY have no state and get default
  // handling.
  if (!st) return DefWindowProcW(h, m, w, l);
  switch (m) {
    case ACM_OPENW: return AnimateOpen(h, st, w, reinterpret_cast<LPCWSTR>(l));
    case ACM_PLAY:
      return AnimatePlay(h, st, static_cast<int>(static_cast<INT_PTR>(w)), LOWORD(l), HIWORD(l));
    case ACM_STOP: AnimateStop(h, st); return TRUE;
    case ACM_ISPLAYING: return st->playing;
    case WM_TIMER:
      if (w == kAnimateTimer) AnimateStep(h, st);
      return 0;
    case WM_DESTROY: AnimateStop(h, st); return 0;
    // Nothing is erased here because AnimatePaint fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: AnimatePaint(h, st); return 0;
    case WM_NCHITTEST: return HTTRANSPARENT;
    default: return DefWindowProcW(h, m, w, l);
  }
}

}  // namespace

void PlatRegisterAnimateClass() {
  // The sizeof(LONG_PTR) extra bytes hold the state pointer that AnimateStateOf reads at offset 0.
  PlatRegisterSystemClass(ANIMATE_CLASSW, AnimateProc, 0, sizeof(LONG_PTR), LoadCursorW(nullptr, IDC_ARROW), nullptr);
}
