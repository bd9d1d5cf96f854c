// Modal loops and scripted modal answers.
#include "platform/window/modal.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/msgbox.h"
#include "platform/window/backend.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/rect.h"
#include "platform/window/wnd.h"

namespace {

// Runs nested message loops for modal states and for moving or sizing a window, and keeps a queue
// of prepared answers that can stand in for a user. The plain modal loop is a wrapper that
// disables the owner around the idle loop, which does the pumping. Answers and their usage counts
// share one lock and may be touched from different threads. A loop that meets WM_QUIT posts it
// again, so that the loops outside it end as well.
std::mutex g_modalLock;
// Kinds are mixed in one queue in the order pushed. With a Menu answer 5 ahead of a Dialog answer
// 1, taking a Dialog answer yields 1 and leaves the 5 in place.
std::deque<std::pair<PlatModalKind, INT_PTR>> g_answers;
// Indexed by the value of PlatModalKind, so a new kind needs a larger array and a matching reset
// in Plat_ClearModalAnswers.
int g_used[3] = {0, 0, 0};

// Scripted answers also answer message boxes, through the box's hook.
int ScriptedBox(HWND, LPCWSTR, LPCWSTR, UINT type) {
  INT_PTR a;
  // Once the script has run out, the box still isn't shown: the default answer for its type is
  // returned.
  if (Plat_TakeModalAnswer(PlatModalKind::MessageBox, &a)) return static_cast<int>(a);
  return Plat_DefaultMessageBoxAnswer(type);
}

}  // namespace

// The hook is installed after the lock is released, and it stays installed until
// Plat_ClearModalAnswers, even when no answers are left.
void Plat_PushModalAnswer(PlatModalKind kind, INT_PTR answer) {
  {
    std::lock_guard<std::mutex> lock(g_modalLock);
    g_answers.emplace_back(kind, answer);
  }
  if (kind == PlatModalKind::MessageBox) Plat_SetMessageBoxHook(ScriptedBox);
}

bool Plat_TakeModalAnswer(PlatModalKind kind, INT_PTR* answer) {
  std::lock_guard<std::mutex> lock(g_modalLock);
  for (auto it = g_answers.begin(); it != g_answers.end(); ++it)
    if (it->first == kind) {
      // The value is read before the erase, which invalidates the iterator; the function then
      // returns without touching it again. A null answer pointer still consumes the entry.
      if (answer) *answer = it->second;
      g_answers.erase(it);
      ++g_used[static_cast<int>(kind)];
      return true;
    }
  return false;
}

void Plat_ClearModalAnswers() {
  {
    std::lock_guard<std::mutex> lock(g_modalLock);
    g_answers.clear();
    g_used[0] = g_used[1] = g_used[2] = 0;
  }
  Plat_SetMessageBoxHook(nullptr);
}

int Plat_ModalAnswersUsed(PlatModalKind kind) {
  std::lock_guard<std::mutex> lock(g_modalLock);
  return g_used[static_cast<int>(kind)];
}

bool Plat_RunModalLoop(HWND owner, const volatile bool* done, HWND dialog) {
  // An owner that was already disabled, for example by an outer modal loop, must stay disabled
  // when this one ends.
  const bool reenable = owner && IsWindowEnabled(owner);
  if (reenable) EnableWindow(owner, FALSE);
  bool ended =
      Plat_RunModalLoopIdle(owner, dialog ? MSGF_DIALOGBOX : 0, reinterpret_cast<LPARAM>(dialog), done, dialog);
  if (reenable) EnableWindow(owner, TRUE);
  return ended;
}

bool Plat_RunModalLoopIdle(HWND idleTo, WPARAM idleKind, LPARAM idleParam, const volatile bool* done, HWND dialog) {
  MSG m;
  // One message is handled per pass, so the flag is checked again after each one.
  while (!*done) {
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(m.wParam));
        return false;
      }
      if (dialog && IsDialogMessageW(dialog, &m)) continue;
      TranslateMessage(&m);
      DispatchMessageW(&m);
      continue;
    }
    // PeekMessageW also runs messages sent from other threads, so the flag may have been set
    // although no message was returned.
    if (*done) break;
    if (idleTo) SendMessageW(idleTo, WM_ENTERIDLE, idleKind, idleParam);
    // The WM_ENTERIDLE handler may have ended the loop too; without this check the endless wait
    // below could sleep with the work already done.
    if (*done) break;
    // Sent messages end this wait too: one of them may end the loop.
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return true;
}

namespace {

// A window sized by the mouse keeps within its tracking sizes
// (WM_GETMINMAXINFO); the dragged edges give way, the others stay.
void ClampTrackSize(HWND hwnd, UINT edge, RECT* r) {
  MINMAXINFO mmi{};
  SIZE s = Plat_ScreenSize();
  // These defaults stand if the window leaves WM_GETMINMAXINFO unanswered; the procedure may
  // overwrite them in place.
  mmi.ptMaxSize = POINT{s.cx, s.cy};
  mmi.ptMaxTrackSize = POINT{s.cx + 12, s.cy + 12};
  mmi.ptMinTrackSize = POINT{112, 27};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  const LONG minW = mmi.ptMinTrackSize.x, minH = mmi.ptMinTrackSize.y;
  // Raising each maximum to at least the minimum keeps std::clamp defined, as it needs its lower
  // bound not to exceed the upper.
  const LONG maxW = std::max(minW, mmi.ptMaxTrackSize.x), maxH = std::max(minH, mmi.ptMaxTrackSize.y);
  const LONG w = std::clamp(r->right - r->left, minW, maxW), h = std::clamp(r->bottom - r->top, minH, maxH);
  // Edges 1, 4 and 7 include the left side, so the right side is the anchor: left 300 and right
  // 350 with a minimum width of 112 gives left 238.
  if (edge == 1 || edge == 4 || edge == 7)
    r->left = r->right - w;
  else
    r->right = r->left + w;
  if (edge == 3 || edge == 4 || edge == 5)
    r->top = r->bottom - h;
  else
    r->bottom = r->top + h;
}

}  // namespace

void Plat_MoveSizeLoop(HWND hwnd, UINT command) {
  RECT start;
  if (!GetWindowRect(hwnd, &start)) return;
  POINT origin;
  GetCursorPos(&origin);
  // The low four bits carry the edge, so they are masked off before the comparison: 0xF002 is
  // SC_SIZE with edge 2.
  const bool sizing = (command & 0xFFF0) == SC_SIZE;
  const UINT edge = command & 0x000F;  // 1 left, 2 right, 3 top, 4 top-left, ...
  // Positions are in the parent's client coordinates.
  POINT parentOrigin{0, 0};
  if (HWND p = GetParent(hwnd); p && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) ClientToScreen(p, &parentOrigin);
  // Capture keeps mouse messages coming to this window after the pointer leaves it.
  SetCapture(hwnd);
  SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  RECT r = start;
  MSG m;
  for (;;) {
    // The quit message is posted again and the loop is left by break, so the capture and
    // WM_EXITSIZEMOVE steps below still run.
    if (!GetMessageW(&m, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
      r = start;
      SetWindowPos(hwnd, nullptr, r.left - parentOrigin.x, r.top - parentOrigin.y, r.right - r.left,
                   r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    // The loop also ends when another window has taken the capture. The last position set is kept.
    if (m.message == WM_LBUTTONUP || m.message == WM_CAPTURECHANGED || GetCapture() != hwnd) break;
    if (m.message != WM_MOUSEMOVE) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
      continue;
    }
    POINT now;
    GetCursorPos(&now);
    int dx = now.x - origin.x, dy = now.y - origin.y;
    // Each move starts again from the original rectangle with the total distance from the origin,
    // so clamping or changes made by the window in one step don't add up in the next.
    r = start;
    if (!sizing) {
      OffsetRect(&r, dx, dy);
      SendMessageW(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
    } else {
      if (edge == 1 || edge == 4 || edge == 7) r.left += dx;
      if (edge == 2 || edge == 5 || edge == 8) r.right += dx;
      if (edge == 3 || edge == 4 || edge == 5) r.top += dy;
      if (edge == 6 || edge == 7 || edge == 8) r.bottom += dy;
      // Clamping comes before WM_SIZING, so the window sees an allowed size and can still adjust
      // the rectangle that is then applied.
      ClampTrackSize(hwnd, edge, &r);
      SendMessageW(hwnd, WM_SIZING, edge, reinterpret_cast<LPARAM>(&r));
    }
    SetWindowPos(hwnd, nullptr, r.left - parentOrigin.x, r.top - parentOrigin.y, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}
