/*
 * Gives window tests a class that records its messages, a message pump, a choice of backend and
 * pixel readings through ImageMagick. LogProc adds each message to a shared log before the test's
 * handler or DefWindowProcW answers it, and tests compare copies of that log afterwards. One mutex
 * guards the log and the handler, as windows of several threads may record while a test reads.
 * Reset returns this shared state to its start between tests.
 */
#include "win_support.h"

#include "platform/window/backend.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace win_test {
namespace {

std::mutex g_lock;
std::vector<Logged> g_log;
Handler g_handler = nullptr;

LRESULT CALLBACK LogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Copied under the lock but called after its release: a handler may cause further messages that
  // re-enter LogProc on this thread, and std::mutex cannot be locked twice.
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_log.push_back(Logged{h, m, w, l});
    handler = g_handler;
  }
  LRESULT r = 0;
  if (handler && handler(h, m, w, l, &r)) return r;
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

std::vector<Logged> Log() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_log;
}

void ClearLog() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_log.clear();
}

// A null hwnd accepts the messages of every window.
std::vector<UINT> LoggedOf(const std::vector<UINT>& which, HWND hwnd) {
  std::vector<UINT> out;
  for (const Logged& l : Log())
    if ((!hwnd || l.hwnd == hwnd) && std::find(which.begin(), which.end(), l.msg) != which.end()) out.push_back(l.msg);
  return out;
}

void SetHandler(Handler h) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_handler = h;
}

LPCWSTR LogClass() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = LogProc;
    wc.cbWndExtra = 16;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = u"WinTestLog";
    RegisterClassExW(&wc);
    registered = true;
  }
  return u"WinTestLog";
}

HWND MakeTop(int x, int y, int w, int h, DWORD style) {
  return CreateWindowExW(0, LogClass(), u"Test", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
}

HWND MakeChild(HWND parent, int x, int y, int w, int h, int id) {
  return CreateWindowExW(0, LogClass(), u"", WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

int Pump() {
  MSG m;
  int n = 0;
  // Messages posted during a dispatch are taken too, since the loop ends only on an empty queue.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
    ++n;
  }
  return n;
}

std::string PixelOfPng(const std::string& png, int x, int y) {
  // Channels read as 0 to 1, so 255 * v + 0.5 cut to an integer rounds: 0.5 gives 128. If convert
  // fails, the result is empty text.
  std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
  std::string cmd = "convert '" + png + "' -format '%[fx:int(255*" + at + ".r+0.5)],%[fx:int(255*" + at +
                    ".g+0.5)],%[fx:int(255*" + at + ".b+0.5)]' info: 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[64] = {0};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  return std::string(buf, n);
}

// A backend already in use is kept, so the display and tool checks run only on a change to another
// one.
bool UseWindowBackend(const char* name, std::string* why) {
  if (std::string(Plat_WindowBackend()->Name()) == name) return true;  // the suite's earlier cases chose it
  // Back to the virtual screen after a suite of the same process took the
  // real display: its pointer would wander into this suite's windows.
  if (std::string(name) == kHeadless) return Plat_SelectWindowBackend(name);
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    *why = "no X display";
    return false;
  }
  if (std::system("command -v import >/dev/null 2>&1") != 0) {
    *why = "ImageMagick's import is not installed";
    return false;
  }
  if (!Plat_SelectWindowBackend(name)) {
    *why = std::string("the ") + name + " backend does not start";
    return false;
  }
  return true;
}

bool OnSdl() { return std::string(Plat_WindowBackend()->Name()) == kSdl; }

// On SDL, (10, 20) becomes (730, 580).
POINT TestOrigin(int x, int y) { return OnSdl() ? POINT{x + 720, y + 560} : POINT{x, y}; }

std::string ScreenPixelOnceShown(int x, int y, const std::string& want) {
  char shot[] = "/tmp/win_support_screen_XXXXXX.png";
  // The 4 is the length of ".png", which stays behind the replaced X's.
  const int fd = mkstemps(shot, 4);
  if (fd < 0) return "";
  close(fd);
  std::string read;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Each round pumps for 200 ms before its shot, so that painting can go on; a failed import ends
  // the wait early.
  while (read != want && std::chrono::steady_clock::now() < end) {
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < settle) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      Pump();
    }
    if (std::system((std::string("import -window root '") + shot + "' 2>/dev/null").c_str()) != 0) break;
    read = PixelOfPng(shot, x, y);
  }
  unlink(shot);
  return read;
}

void Reset() {
  // Cleared first, so the test's handler does not see the messages of the destruction below.
  SetHandler(nullptr);
  // Gathered before any is destroyed, so the list of windows does not change during its
  // enumeration.
  std::vector<HWND> tops;
  EnumWindows([](HWND h, LPARAM p) {
    reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&tops));
  for (HWND h : tops) DestroyWindow(h);
  ReleaseCapture();
  Pump();
  // Last, because destroying and pumping log messages of their own.
  ClearLog();
}

}  // namespace win_test
