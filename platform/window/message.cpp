// Posting, sending, retrieving and dispatching messages.
#include "platform/window/message.h"

#include <algorithm>

#include "platform/lasterror.h"
#include "platform/threads/clock.h"
#include "platform/threads/thread.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"
#include "platform/window/hooks_internal.h"
#include "platform/window/input.h"
#include "platform/window/input_state.h"
#include "platform/window/remote.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"

namespace {

// Holds the last message this thread took with PM_REMOVE. PeekMessageW sets it and GetMessageTime
// and GetMessagePos read it, so a look with PM_NOREMOVE leaves both answers unchanged.
thread_local MSG t_last{};

// Time and cursor position are those of the moment of this call. A posted message therefore
// carries when it was posted, while WM_QUIT, WM_PAINT and WM_TIMER, built during retrieval, carry
// when they were read.
MSG Make(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  GetCursorPos(&m.pt);
  return m;
}

// Returns a copy of the list, so a broadcast can walk it with no lock held while the window
// procedures it runs create or destroy windows.
std::vector<HWND> TopLevels() {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef d = PlatWndGet(PlatDesktop());
  return d ? d->children : std::vector<HWND>{};
}

bool PostTo(PlatMsgQueue* q, const MSG& m) {
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  if (!q->alive) return false;
  q->posted.push_back(m);
  PlatQueueSignal(*q, QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
  return true;
}

// The queue of a window's thread, or null (error set) when there is none.
PlatMsgQueueRef QueueOfWindow(HWND hwnd, DWORD* tid = nullptr) {
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return nullptr;
  if (tid) *tid = w->tid;
  // The window does not keep its queue alive. The reference gained here does, for as long as the
  // caller works with the queue, even if the owning thread ends meanwhile.
  PlatMsgQueueRef q = w->queue.lock();
  if (!q) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return q;
}

// A message crossing threads carries only values: a pointer to the
// sender's memory may not outlive the send.
bool PointerMessage(UINT msg) {
  return msg == WM_SETTEXT || msg == WM_GETTEXT || msg == WM_COPYDATA || msg == WM_CREATE || msg == WM_NCCREATE ||
         msg == WM_WINDOWPOSCHANGING || msg == WM_WINDOWPOSCHANGED || msg == WM_NCCALCSIZE ||
         msg == WM_GETMINMAXINFO;
}

// Sends to another thread's window and waits (serving this thread's own
// sent messages meanwhile) for the answer or the timeout.
bool SendAcross(PlatMsgQueue* target, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                LRESULT* result) {
  // Sender and target queue share ownership of this record, because either may let go first: the
  // sender on a timeout, the target once it has served the message.
  auto sm = std::make_shared<PlatSentMsg>();
  sm->hwnd = hwnd;
  sm->msg = msg;
  sm->wParam = wParam;
  sm->lParam = lParam;
  sm->sender = PlatQueueCurrent();
  {
    std::lock_guard<std::mutex> lock(Plat_DispatchLock());
    if (!target->alive) {
      *result = 0;
      return true;
    }
    target->sent.push_back(sm);
    PlatQueueSignal(*target, QS_SENDMESSAGE);
  }
  const int64_t start = Plat_NowMs();
  for (;;) {
    DWORD left = INFINITE;
    {
      std::lock_guard<std::mutex> lock(Plat_DispatchLock());
      if (sm->done) {
        *result = sm->result;
        return true;
      }
      // Cleared under the lock that ReplyMessage holds when it sets done and this flag. A reply
      // arriving after the check above raises the flag again, so it is not lost before the wait
      // begins.
      sm->sender->replyArrived = false;
      if (timeoutMs != INFINITE) {
        // With start 1000 and a timeout of 500, a pass at 1200 has 300 left and a pass at 1500 has
        // 0, which gives up. The signed 64-bit sum lets a missed deadline come out negative
        // instead of wrapping.
        int64_t l = start + static_cast<int64_t>(timeoutMs) - Plat_NowMs();
        if (l <= 0) {
          // Still waiting in the target's queue: it is not delivered late.
          auto& s = target->sent;
          s.erase(std::remove(s.begin(), s.end(), sm), s.end());
          if (sm->done) {
            *result = sm->result;
            return true;
          }
          // The target may already be serving this message and still hold the record. With no
          // sender in it, a late ReplyMessage stores its result but wakes nobody.
          sm->sender = nullptr;
          return false;
        }
        left = static_cast<DWORD>(l);
      }
    }
    // Whatever ends this wait, the loop goes back to test done and the time left, so an unrelated
    // wakeup does no harm.
    PlatQueueWait(0, false, left);
  }
}

// A window filter of -1 asks for the thread's own messages (no window) only.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(-1);

// A null filter accepts everything, thread messages included. Any other window filter accepts that
// window and its descendants.
bool WindowMatches(HWND hwnd, HWND filter) {
  if (filter == kThreadMessagesOnly) return hwnd == nullptr;
  return !filter || hwnd == filter || IsChild(filter, hwnd);
}

bool Matches(const MSG& m, HWND filter, UINT first, UINT last) {
  if (!WindowMatches(m.hwnd, filter)) return false;
  // Both bounds zero means no range at all. Otherwise the range is inclusive at both ends, so 0 to
  // 5 admits messages 0 through 5 only.
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

// The first window of this thread that wants painting, parents before their
// children. Window lock held.
HWND FindPaint(HWND root, DWORD tid, HWND filter) {
  PlatWndRef w = PlatWndGet(root);
  if (!w) return nullptr;
  // The thread test guards only the answer, not the descent: children of a window owned by another
  // thread are still searched, since they may belong to this one.
  if (w->needsPaint && w->tid == tid && (!filter || root == filter || IsChild(filter, root))) return root;
  for (HWND c : w->children)
    if (HWND h = FindPaint(c, tid, filter)) return h;
  return nullptr;
}

}  // namespace

// The procedure pointer is read under the window lock but called after its release. The procedure
// may run for long, send to other threads or destroy its own window, and other threads must be
// able to use the window tree meanwhile. A window that is gone answers 0.
LRESULT PlatCallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndGet(hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

extern "C" LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

extern "C" BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), msg, wParam, lParam);
  if (hwnd == HWND_BROADCAST) {
    // Each top-level window gets its own post, and single failures do not change the TRUE returned
    // for the broadcast.
    for (HWND h : TopLevels()) PostMessageW(h, msg, wParam, lParam);
    return TRUE;
  }
  if (Plat_IsRemoteWindow(hwnd)) return Plat_RemotePost(hwnd, msg, wParam, lParam);
  PlatMsgQueueRef q = QueueOfWindow(hwnd);
  if (!q) return FALSE;
  return PostTo(q.get(), Make(hwnd, msg, wParam, lParam)) ? TRUE : FALSE;
}

extern "C" BOOL PostThreadMessageW(DWORD tid, UINT msg, WPARAM wParam, LPARAM lParam) {
  PlatMsgQueueRef q = PlatQueueOf(tid);
  // The message has no window, so DispatchMessageW finds no window procedure for it; the thread's
  // own loop has to act on it.
  if (!q || !PostTo(q.get(), Make(nullptr, msg, wParam, lParam))) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}

// Quitting is a flag on the queue, not a queued message. TakeQuit turns it into WM_QUIT once
// posted messages and input have nothing to offer. A second call before that replaces the exit
// code and still yields one WM_QUIT.
extern "C" void PostQuitMessage(int code) {
  PlatMsgQueueRef q = PlatQueueCurrent();
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  q->quit = true;
  q->quitCode = code;
  PlatQueueSignal(*q, QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
}

extern "C" LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                                       PDWORD_PTR result) {
  LRESULT r = 0;
  if (hwnd == HWND_BROADCAST) {
    // The windows are served one after another, each with the full timeout: three unresponsive
    // windows of other threads at 200 ms each can hold the caller for 600 ms.
    for (HWND h : TopLevels()) SendMessageTimeoutW(h, msg, wParam, lParam, 0, timeoutMs, nullptr);
    if (result) *result = 0;
    return 1;
  }
  if (Plat_IsRemoteWindow(hwnd)) {
    bool ok = Plat_RemoteSend(hwnd, msg, wParam, lParam, timeoutMs, &r);
    if (result) *result = static_cast<DWORD_PTR>(r);
    return ok ? 1 : 0;
  }
  DWORD tid = 0;
  PlatMsgQueueRef q = QueueOfWindow(hwnd, &tid);
  if (!q) return 0;
  // A window of the calling thread is called directly, like a plain function, so the timeout has
  // no effect here. Queueing the message would make the thread wait for itself.
  if (tid == GetCurrentThreadId()) {
    PlatCallSendHooks(hwnd, msg, wParam, lParam, true);
    r = PlatCallProc(hwnd, msg, wParam, lParam);
  } else if (!SendAcross(q.get(), hwnd, msg, wParam, lParam, timeoutMs, &r)) {
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  if (result) *result = static_cast<DWORD_PTR>(r);
  return 1;
}

extern "C" LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Starts at zero because a failed send leaves it untouched; the caller then sees 0, the same as
  // a procedure that answered 0.
  DWORD_PTR r = 0;
  SendMessageTimeoutW(hwnd, msg, wParam, lParam, SMTO_NORMAL, INFINITE, &r);
  return static_cast<LRESULT>(r);
}

extern "C" BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    for (HWND h : TopLevels()) SendNotifyMessageW(h, msg, wParam, lParam);
    return TRUE;
  }
  DWORD tid = 0;
  PlatMsgQueueRef q = QueueOfWindow(hwnd, &tid);
  if (!q) return FALSE;
  if (tid == GetCurrentThreadId()) {
    PlatCallSendHooks(hwnd, msg, wParam, lParam, true);
    PlatCallProc(hwnd, msg, wParam, lParam);
    return TRUE;
  }
  // Tested only after the same-thread case, where the call finishes before returning and pointers
  // stay valid. Across threads nobody waits, so the caller's memory could be gone when the message
  // is served.
  if (PointerMessage(msg)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  auto sm = std::make_shared<PlatSentMsg>();
  sm->hwnd = hwnd;
  sm->msg = msg;
  sm->wParam = wParam;
  sm->lParam = lParam;
  // No sender is recorded, as nobody waits for the answer. InSendMessageEx reports such a message
  // as ISMEX_NOTIFY.
  sm->notify = true;
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  if (!q->alive) return FALSE;
  q->sent.push_back(sm);
  PlatQueueSignal(*q, QS_SENDMESSAGE);
  return TRUE;
}

// Answers the message at the back of the serving list and releases its sender at once, while the
// window procedure goes on running. Only the first reply counts; a later one returns FALSE.
extern "C" BOOL ReplyMessage(LRESULT result) {
  PlatMsgQueueRef q = PlatQueueCurrent();
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  if (q->serving.empty()) return FALSE;
  PlatSentMsg& sm = *q->serving.back();
  if (sm.done) return FALSE;
  sm.result = result;
  sm.done = true;
  if (sm.sender) {
    sm.sender->replyArrived = true;
    Plat_WakeWaiters(sm.sender.get());
  }
  return TRUE;
}

extern "C" DWORD InSendMessageEx(LPVOID) {
  PlatMsgQueueRef q = PlatQueueCurrent();
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  if (q->serving.empty()) return ISMEX_NOSEND;
  const PlatSentMsg& sm = *q->serving.back();
  DWORD r = sm.notify ? ISMEX_NOTIFY : ISMEX_SEND;
  if (sm.done && !sm.notify) r |= ISMEX_REPLIED;
  return r;
}

extern "C" BOOL InSendMessage() {
  DWORD r = InSendMessageEx(nullptr);
  // Tests the kind of send and not ISMEX_REPLIED, so the answer stays TRUE after ReplyMessage for
  // as long as the message is being served.
  return (r & (ISMEX_SEND | ISMEX_NOTIFY)) ? TRUE : FALSE;
}

namespace {

// What one look at the queue asks for.
struct PeekRequest {
  HWND filter;
  UINT first, last;
  UINT kinds;  // QS_ bits of the message sources to look at
  bool take;   // PM_REMOVE
  DWORD tid;
  int64_t now;
  // The range test for messages generated on demand, which have no queue entry for Matches to
  // examine. It follows the same rule: 0 and 0 admit everything.
  bool Wants(UINT msg) const { return (first == 0 && last == 0) || (msg >= first && msg <= last); }
};

// The message sources, in the order they answer. Each takes (or with
// PM_NOREMOVE only reads) the first message it has for the request. Window
// lock and dispatch lock held.

bool TakeFromList(std::deque<MSG>& list, const PeekRequest& r, MSG* m) {
  // The oldest match wins and entries that do not match keep their place, so a filtered read can
  // overtake earlier messages without losing them.
  for (auto it = list.begin(); it != list.end(); ++it)
    if (Matches(*it, r.filter, r.first, r.last)) {
      *m = *it;
      if (r.take) list.erase(it);
      return true;
    }
  return false;
}

bool TakePosted(PlatMsgQueue& q, const PeekRequest& r, MSG* m) {
  return (r.kinds & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) && TakeFromList(q.posted, r, m);
}

// Keys typed ahead go where the keyboard is when they are read: one whose
// window went meanwhile (a dialog closed under the typing) reaches the
// window of this queue that has the focus now, else its active window.
void RetargetOrphanKeys(PlatMsgQueue& q) {
  // Looked up at the first orphan key and reused for the rest, so all orphans of one pass go to
  // the same window. If neither focus nor active window belongs to this queue, the keys stay as
  // they are.
  HWND now = nullptr;
  for (MSG& k : q.input) {
    if (k.message < WM_KEYFIRST || k.message > WM_KEYLAST || PlatWndGet(k.hwnd)) continue;
    if (!now) {
      const PlatInputState& s = PlatInput();
      for (HWND h : {s.focus, s.active}) {
        PlatWndRef w = h ? PlatWndGet(h) : nullptr;
        if (w && w->queue.lock().get() == &q) {
          now = h;
          break;
        }
      }
      if (!now) return;
    }
    k.hwnd = now;
  }
}

bool TakeInput(PlatMsgQueue& q, const PeekRequest& r, MSG* m) {
  if (!(r.kinds & QS_INPUT)) return false;
  // Must come before the search, so that the window filter is tested against the window a key will
  // now reach. The rewrite is kept in the queue even when the look is PM_NOREMOVE.
  RetargetOrphanKeys(q);
  return TakeFromList(q.input, r, m);
}

bool TakeQuit(PlatMsgQueue& q, const PeekRequest& r, MSG* m) {
  // The message range can hold WM_QUIT back but the window filter cannot: a loop filtered to one
  // window still learns that it must end.
  if (!q.quit || !(r.kinds & QS_POSTMESSAGE) || !r.Wants(WM_QUIT)) return false;
  *m = Make(nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
  if (r.take) q.quit = false;
  return true;
}

bool TakePaint(PlatMsgQueue& q, const PeekRequest& r, MSG* m) {
  // The count spares a walk of the whole window tree when nothing wants painting. Paint messages
  // always belong to a window, so a request for thread messages alone is turned away too.
  if (!(r.kinds & QS_PAINT) || q.paintCount <= 0 || !r.Wants(WM_PAINT) || r.filter == kThreadMessagesOnly) return false;
  if (HWND h = FindPaint(PlatDesktop(), r.tid, r.filter)) {
    *m = Make(h, WM_PAINT, 0, 0);
    PlatWndRef w = PlatWndGet(h);
    // A paint asked for without an update region comes once.
    if (r.take && w->internalPaint) {
      w->internalPaint = false;
      PlatPaintStateChanged(*w);
    }
    return true;
  }
  if (!r.filter) {
    if (HWND h = FindPaint(PlatMessageRoot(), r.tid, nullptr)) {
      *m = Make(h, WM_PAINT, 0, 0);
      return true;
    }
  }
  return false;
}

// The timer due longest; taking it sets its next time.
bool TakeTimer(PlatMsgQueue& q, const PeekRequest& r, MSG* m) {
  if (!(r.kinds & QS_TIMER) || !r.Wants(WM_TIMER)) return false;
  PlatTimer* best = nullptr;
  for (PlatTimer& t : q.timers) {
    if (t.due > r.now || !WindowMatches(t.hwnd, r.filter)) continue;
    // On equal due times the timer earlier in the list wins, as only a strictly earlier one
    // replaces it.
    if (!best || t.due < best->due) best = &t;
  }
  if (!best) return false;
  *m = Make(best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc));
  // The next time counts from now, not from the missed due time, so late periods merge. A 100 ms
  // timer due at 1000 and read at 1350 gives one message and is next due at 1450.
  if (r.take) best->due = r.now + best->elapse;
  return true;
}

}  // namespace

extern "C" BOOL PeekMessageW(LPMSG out, HWND filter, UINT first, UINT last, UINT remove) {
  PlatMsgQueueRef q = PlatQueueCurrent();
  // Sent messages come before anything queued. They are served before the locks below are taken,
  // because their window procedures may post or send, which needs the same non-recursive dispatch
  // lock.
  PlatServeSentMessages();
  // The upper 16 bits of the remove argument choose the sources: PM_REMOVE with QS_INPUT shifted
  // left by 16 looks at input only and takes what it finds. The clock is filled in later, under
  // the lock.
  PeekRequest r{filter, first, last, 0, (remove & PM_REMOVE) != 0, GetCurrentThreadId(), 0};
  // The high word of the remove flags narrows the sources (QS_ bits).
  r.kinds = (remove >> 16) ? (remove >> 16) : QS_ALLINPUT;
  MSG m{};
  bool found = false;
  bool rawInput = false;
  {
    // The window lock is taken before the dispatch lock. Code that needs both must keep this
    // order, or two threads could each hold one and wait for the other.
    std::lock_guard<std::recursive_mutex> wlock(PlatWndLock());
    std::lock_guard<std::mutex> lock(Plat_DispatchLock());
    r.now = Plat_NowMs();
    // Any look marks the queue as seen, even one that finds nothing or whose filter skips
    // messages. Later waits without MWMO_INPUTAVAILABLE then answer only to what arrives after it.
    q->changed = 0;
    q->lookedAt = r.now;
    if (TakePosted(*q, r, &m)) {
      found = true;
    } else if (TakeInput(*q, r, &m)) {
      found = rawInput = true;
    } else {
      found = TakeQuit(*q, r, &m) || TakePaint(*q, r, &m) || TakeTimer(*q, r, &m);
    }
  }
  if (!found) return FALSE;
  // An eaten click is gone; the next message answers instead.
  if (rawInput && !Plat_CookInput(m, r.take)) return PeekMessageW(out, filter, first, last, remove);
  if (r.take) t_last = m;
  if (out) *out = m;
  return TRUE;
}

extern "C" BOOL GetMessageW(LPMSG out, HWND filter, UINT first, UINT last) {
  // Read into a local because out may be null while the WM_QUIT test below still needs the
  // message. The wait covers all sources, so an arrival that the filter rejects just causes
  // another look.
  MSG m{};
  while (!PeekMessageW(&m, filter, first, last, PM_REMOVE)) PlatQueueWait(QS_ALLINPUT, false, INFINITE);
  if (out) *out = m;
  return m.message == WM_QUIT ? FALSE : TRUE;
}

extern "C" BOOL WaitMessage() {
  PlatQueueWait(QS_ALLINPUT, false, INFINITE);
  return TRUE;
}

extern "C" LONG GetMessageTime() { return static_cast<LONG>(t_last.time); }

extern "C" DWORD GetMessagePos() {
  // Each coordinate keeps its low 16 bits, x in the low word: (100, 200) gives 0x00C80064. An x of
  // -5 is stored as 0xFFFB, so readers must sign-extend both halves.
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(t_last.pt.x), static_cast<WORD>(t_last.pt.y)));
}

extern "C" LRESULT DispatchMessageW(const MSG* m) {
  if (!m) return 0;
  // TakeTimer puts the timer's callback in lParam. This case precedes the window test because such
  // a timer may have no window; the callback gets the timer id and a fresh tick count.
  if (m->message == WM_TIMER && m->lParam) {
    reinterpret_cast<TIMERPROC>(m->lParam)(m->hwnd, WM_TIMER, m->wParam, GetTickCount());
    return 0;
  }
  if (!m->hwnd) return 0;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndCheck(m->hwnd);
    if (!w) return 0;
    // Only the owning thread may run a window's procedure this way. The lock is dropped before the
    // call, and PlatCallProc looks the window up again in case it vanished in between.
    if (w->tid != GetCurrentThreadId()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  return PlatCallProc(m->hwnd, m->message, m->wParam, m->lParam);
}

extern "C" DWORD GetQueueStatus(UINT flags) {
  PlatMsgQueueRef q = PlatQueueCurrent();
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  DWORD current = q->CurrentBits(Plat_NowMs()) & flags;
  DWORD changed = q->changed & flags;
  // Only the bits asked about are cleared. If QS_TIMER (0x10) is both pending and new, the first
  // call gives 0x00100010 and the next, with no further news, 0x00100000.
  q->changed &= ~flags;
  return (current << 16) | changed;
}

extern "C" BOOL GetInputState() {
  PlatMsgQueueRef q = PlatQueueCurrent();
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  return (q->CurrentBits(Plat_NowMs()) & QS_INPUT) ? TRUE : FALSE;
}

extern "C" DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeoutMs, DWORD mask,
                                             DWORD flags) {
  // One slot is reserved for the thread's queue, so with MAXIMUM_WAIT_OBJECTS at 64 a caller may
  // pass at most 63 handles.
  if (count >= MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  PlatWaitableRef objs[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    objs[i] = Plat_WaitableFromHandle(handles[i]);
    if (!objs[i]) return WAIT_FAILED;
  }
  PlatMsgQueueRef q = PlatQueueCurrent();
  // The queue sits right after the caller's handles, which is why a message is reported as
  // WAIT_OBJECT_0 + count.
  objs[count] = q;
  const bool available = (flags & MWMO_INPUTAVAILABLE) != 0;
  const bool all = (flags & MWMO_WAITALL) != 0;
  // One deadline for the whole call: the waits below end at it, however
  // late they start.
  const int64_t deadline =
      timeoutMs == INFINITE ? kPlatWaitForever : Plat_NowMs() + static_cast<int64_t>(timeoutMs);
  for (;;) {
    // Sent messages are answered here; they end the wait only when the
    // caller asked for them. What counts is what was answered, not what was
    // queued a moment before: one that came in between may be the one that
    // ends the caller's loop.
    if (PlatServeSentMessages() && (mask & QS_SENDMESSAGE) && !all) return WAIT_OBJECT_0 + count;
    int64_t until = deadline;
    {
      std::lock_guard<std::mutex> lock(Plat_DispatchLock());
      // The mask is set and the bits are read under one hold of the lock that PostTo signals
      // under. A post therefore lands either before the look, and is seen, or after the mask is in
      // place.
      q->waitMask = mask & ~QS_SENDMESSAGE;
      q->waitAvailable = available;
      q->replyArrived = false;
      int64_t now = Plat_NowMs();
      DWORD bits = available ? q->CurrentBits(now) : q->changed;
      bool timerNews = false;
      // A timer is news if it came due since the last look. With a look at 1000, a due time of
      // 1050 and now 1060 it counts, and moving lookedAt to 1060 stops it from counting again.
      for (const PlatTimer& t : q->timers)
        if (t.due > q->lookedAt && t.due <= now) timerNews = true;
      if (timerNews && !available) bits |= QS_TIMER;
      if (timerNews) q->lookedAt = now;  // the news is told once
      // With MWMO_WAITALL and at least one handle, messages alone do not end the call; the handles
      // must be signalled as well.
      if ((bits & mask & ~QS_SENDMESSAGE) && (!all || count == 0)) {
        if (count == 0 || !all) return WAIT_OBJECT_0 + count;
      }
      // Shortens this round to the next timer. With a deadline of 5000 and a timer due at 3200 the
      // wait times out at 3200, and the loop then finds the timer.
      if (mask & QS_TIMER)
        for (const PlatTimer& t : q->timers)
          if (t.due > now && t.due < until) until = t.due;
    }
    DWORD r = Plat_WaitObjectsUntil(objs, count + 1, all, until);
    if (r == WAIT_FAILED) return r;
    // A result for one of the caller's handles goes straight back. One for the queue only means
    // something happened there, so the loop examines its bits again.
    if (r != WAIT_TIMEOUT && r != WAIT_OBJECT_0 + count && r != WAIT_ABANDONED_0 + count) return r;
    if (r == WAIT_TIMEOUT && deadline != kPlatWaitForever && Plat_NowMs() >= deadline) {
      // The last look may still find news.
      std::lock_guard<std::mutex> lock(Plat_DispatchLock());
      int64_t now = Plat_NowMs();
      for (const PlatTimer& t : q->timers)
        if ((mask & QS_TIMER) && t.due > q->lookedAt && t.due <= now) {
          q->lookedAt = now;
          return WAIT_OBJECT_0 + count;
        }
      return WAIT_TIMEOUT;
    }
  }
}

extern "C" DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs,
                                           DWORD mask) {
  // MWMO_INPUTAVAILABLE is not passed, so messages already seen but left in the queue do not end
  // this wait; only newer ones do.
  return MsgWaitForMultipleObjectsEx(count, handles, timeoutMs, mask, waitAll ? MWMO_WAITALL : 0);
}

extern "C" UINT RegisterWindowMessageW(LPCWSTR name) { return Plat_RegisterAtomName(name); }
