// Windows of the program's other processes.
//
// Each process with top-level windows keeps a list of them (handle, class,
// title) in a folder only its user can enter, and answers requests on a
// local socket there. Only peers of the same user are answered.
#include "platform/window/remote.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/lasterror.h"
#include "platform/threads/clock.h"
#include "platform/unicode.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"

namespace {

// The largest WM_COPYDATA payload accepted from another process.
constexpr uint32_t kMaxCopyData = 16u << 20;

enum : uint32_t { kSend = 1, kPost = 2 };

struct Listed {
  HWND hwnd;
  std::u16string cls;
  std::u16string title;
};

std::string Folder() {
  static std::string folder = [] {
    // Test programs run side by side give each process a folder of its own
    // (and to the processes it starts), so one never finds another's windows.
    if (const char* own = std::getenv("TARN_WINDOWS_DIR"); own && *own) {
      mkdir(own, 0700);
      return std::string(own);
    }
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::string f = (base && *base ? std::string(base) : std::string("/tmp")) + "/tarn-windows-" +
                    std::to_string(getuid());
    mkdir(f.c_str(), 0700);
    return f;
  }();
  return folder;
}

// The folder is trusted only when it is ours and closed to others.
bool FolderSafe() {
  struct stat st;
  return stat(Folder().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0;
}

std::string SocketPath(uint32_t pid) { return Folder() + "/" + std::to_string(pid) + ".sock"; }
std::string ListPath(uint32_t pid) { return Folder() + "/" + std::to_string(pid) + ".list"; }

uint32_t PidOf(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h) >> 32); }

std::string Hex(const std::u16string& s) {
  std::string out;
  char buf[8];
  for (char16_t c : s) {
    std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

std::u16string Unhex(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i + 4 <= s.size(); i += 4) out += static_cast<char16_t>(std::strtoul(s.substr(i, 4).c_str(), nullptr, 16));
  return out;
}

std::vector<Listed> ReadList(uint32_t pid) {
  std::vector<Listed> out;
  FILE* f = std::fopen(ListPath(pid).c_str(), "r");
  if (!f) return out;
  char line[8192];
  while (std::fgets(line, sizeof line, f)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    size_t a = l.find(' '), b = l.find(' ', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    Listed e;
    e.hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(l.substr(0, a).c_str(), nullptr, 16)));
    e.cls = Unhex(l.substr(a + 1, b - a - 1));
    e.title = Unhex(l.substr(b + 1));
    if (PidOf(e.hwnd) == pid) out.push_back(e);
  }
  std::fclose(f);
  return out;
}

// Other processes with a list, oldest pid first; lists of ended processes
// are removed.
std::vector<uint32_t> Peers() {
  std::vector<uint32_t> pids;
  if (!FolderSafe()) return pids;
  DIR* d = opendir(Folder().c_str());
  if (!d) return pids;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() < 6 || n.substr(n.size() - 5) != ".list") continue;
    uint32_t pid = static_cast<uint32_t>(std::strtoul(n.c_str(), nullptr, 10));
    if (!pid || pid == static_cast<uint32_t>(getpid())) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      unlink(ListPath(pid).c_str());
      unlink(SocketPath(pid).c_str());
      continue;
    }
    pids.push_back(pid);
  }
  closedir(d);
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool ReadAll(int fd, void* p, size_t n) {
  auto* b = static_cast<char*>(p);
  while (n) {
    ssize_t r = recv(fd, b, n, 0);
    if (r <= 0) return false;
    b += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const void* p, size_t n) {
  auto* b = static_cast<const char*>(p);
  while (n) {
    ssize_t r = send(fd, b, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    b += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

#pragma pack(push, 1)
struct Request {
  uint32_t kind;
  uint64_t hwnd;
  uint32_t msg;
  uint64_t wParam;
  uint64_t lParam;
  uint64_t dwData;
  uint32_t cbData;
};
struct Reply {
  int64_t result;
  uint8_t ok;
};
#pragma pack(pop)

void Serve(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) return;
  Request q{};
  if (!ReadAll(fd, &q, sizeof q) || q.cbData > kMaxCopyData) return;
  std::vector<uint8_t> data(q.cbData);
  if (q.cbData && !ReadAll(fd, data.data(), q.cbData)) return;
  Reply r{0, 0};
  auto hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(q.hwnd));
  if (PidOf(hwnd) == static_cast<uint32_t>(getpid()) && IsWindow(hwnd)) {
    if (q.kind == kSend && q.msg == WM_COPYDATA) {
      COPYDATASTRUCT cds{static_cast<ULONG_PTR>(q.dwData), q.cbData, data.empty() ? nullptr : data.data()};
      r.result = SendMessageW(hwnd, WM_COPYDATA, static_cast<WPARAM>(q.wParam), reinterpret_cast<LPARAM>(&cds));
      r.ok = 1;
    } else if (q.kind == kSend) {
      r.result = SendMessageW(hwnd, q.msg, static_cast<WPARAM>(q.wParam), static_cast<LPARAM>(q.lParam));
      r.ok = 1;
    } else if (q.kind == kPost) {
      r.ok = PostMessageW(hwnd, q.msg, static_cast<WPARAM>(q.wParam), static_cast<LPARAM>(q.lParam)) ? 1 : 0;
    }
  }
  WriteAll(fd, &r, sizeof r);
}

std::once_flag g_listenOnce;

void StartListener() {
  if (!FolderSafe()) return;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = SocketPath(static_cast<uint32_t>(getpid()));
  if (path.size() >= sizeof addr.sun_path) {
    close(fd);
    return;
  }
  std::strcpy(addr.sun_path, path.c_str());
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return;
  }
  std::thread([fd] {
    for (;;) {
      int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Each request on a thread of its own, answered by the window's own
      // thread: a request may come while that thread waits for an answer
      // from the process that asks.
      std::thread([c] {
        Serve(c);
        close(c);
      }).detach();
    }
  }).detach();
  std::atexit([] {
    unlink(SocketPath(static_cast<uint32_t>(getpid())).c_str());
    unlink(ListPath(static_cast<uint32_t>(getpid())).c_str());
  });
}

// One request on its way: a worker thread talks to the peer while the
// asking thread waits on its queue.
struct Pending {
  std::mutex lock;
  int fd = -1;  // open while the worker talks; -1 once it is done with it
  bool done = false;
  bool ok = false;
  Reply reply{};
};

bool Exchange(int fd, HWND hwnd, const Request& q, const std::vector<uint8_t>& data, Reply* r) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = SocketPath(PidOf(hwnd));
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && WriteAll(fd, &q, sizeof q) &&
         (data.empty() || WriteAll(fd, data.data(), data.size())) && ReadAll(fd, r, sizeof *r);
}

// Sends a request and waits up to `timeoutMs` (platform clock) for the
// reply, answering messages sent to this thread meanwhile. False on failure
// or timeout (`*timedOut` tells which).
bool Call(HWND hwnd, const Request& q, const void* data, DWORD timeoutMs, Reply* r, bool* timedOut) {
  *timedOut = false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  auto pending = std::make_shared<Pending>();
  pending->fd = fd;
  PlatMsgQueueRef queue = PlatQueueCurrent();
  // The payload is the worker's own: the caller may be gone before it ends.
  std::vector<uint8_t> payload(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + (data ? q.cbData : 0));
  std::thread([pending, queue, fd, hwnd, q, payload = std::move(payload)] {
    Reply reply{};
    bool ok = Exchange(fd, hwnd, q, payload, &reply);
    {
      std::lock_guard<std::mutex> lock(pending->lock);
      pending->fd = -1;
      pending->done = true;
      pending->ok = ok;
      pending->reply = reply;
    }
    close(fd);
    std::lock_guard<std::mutex> lock(Plat_DispatchLock());
    queue->replyArrived = true;
    Plat_WakeWaiters(queue.get());
  }).detach();
  const int64_t start = Plat_NowMs();
  for (;;) {
    DWORD wait = INFINITE;
    {
      std::lock_guard<std::mutex> lock(pending->lock);
      if (pending->done) {
        *r = pending->reply;
        return pending->ok;
      }
      if (timeoutMs != INFINITE) {
        int64_t left = start + static_cast<int64_t>(timeoutMs) - Plat_NowMs();
        if (left <= 0) {
          // The worker's calls end at once; the peer's late answer is lost.
          shutdown(pending->fd, SHUT_RDWR);
          *timedOut = true;
          return false;
        }
        wait = static_cast<DWORD>(left);
      }
    }
    // A reply flag taken by a nested wait must not strand this one: on the
    // real clock the wait looks again now and then.
    if (Plat_ClockIsReal() && wait > 100) wait = 100;
    PlatQueueWait(0, false, wait);
  }
}

}  // namespace

bool Plat_IsRemoteWindow(HWND hwnd) {
  auto v = reinterpret_cast<uintptr_t>(hwnd);
  if ((v >> 32) == 0 || (v >> 32) == 0xFFFFFFFFu) return false;
  return static_cast<uint32_t>(v >> 32) != static_cast<uint32_t>(getpid());
}

bool Plat_RemoteIsWindow(HWND hwnd) {
  if (!FolderSafe() || kill(static_cast<pid_t>(PidOf(hwnd)), 0) != 0) return false;
  for (const Listed& e : ReadList(PidOf(hwnd)))
    if (e.hwnd == hwnd) return true;
  return false;
}

HWND Plat_RemoteFindWindow(HWND after, LPCWSTR className, LPCWSTR name) {
  bool passed = after == nullptr;
  for (uint32_t pid : Peers()) {
    for (const Listed& e : ReadList(pid)) {
      if (!passed) {
        passed = e.hwnd == after;
        continue;
      }
      if (className && (IS_INTRESOURCE(className) || Plat_CompareNoCase(e.cls.c_str(), className) != 0)) continue;
      if (name && e.title != name) continue;
      return e.hwnd;
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

bool Plat_RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result) {
  *result = 0;
  Request q{kSend, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd)), msg, wParam,
            static_cast<uint64_t>(lParam), 0, 0};
  const void* data = nullptr;
  if (msg == WM_COPYDATA) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!cds || cds->cbData > kMaxCopyData || (cds->cbData && !cds->lpData)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    q.lParam = 0;
    q.dwData = cds->dwData;
    q.cbData = cds->cbData;
    data = cds->lpData;
  }
  Reply r{};
  bool timedOut = false;
  if (!Call(hwnd, q, data, timeoutMs, &r, &timedOut) || !r.ok) {
    SetLastError(timedOut ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *result = static_cast<LRESULT>(r.result);
  return true;
}

BOOL Plat_RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Request q{kPost, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd)), msg, wParam,
            static_cast<uint64_t>(lParam), 0, 0};
  Reply r{};
  bool timedOut = false;
  return Call(hwnd, q, nullptr, 5000, &r, &timedOut) && r.ok ? TRUE : FALSE;
}

void Plat_RemotePublish() {
  if (!FolderSafe()) return;
  std::string text;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef d = PlatWndGet(PlatDesktop());
    for (HWND h : d->children) {
      PlatWndRef w = PlatWndGet(h);
      if (!w || w->destroying) continue;
      char buf[32];
      std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
      text += std::string(buf) + " " + Hex(w->cls->name) + " " + Hex(w->text) + "\n";
    }
  }
  if (!text.empty()) std::call_once(g_listenOnce, StartListener);
  std::string path = ListPath(static_cast<uint32_t>(getpid()));
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  std::rename(tmp.c_str(), path.c_str());
}
