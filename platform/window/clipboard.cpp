// The clipboard. One per process; it belongs to the window (or thread) that
// last emptied it.
#include "platform/window/clipboard.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/lasterror.h"
#include "platform/memory.h"
#include "platform/threads/thread.h"
#include "platform/unicode.h"
#include "platform/window/backend.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"

namespace {

// The clipboard owns the data handle: it is freed when the entry is replaced or the clipboard is
// emptied.
struct Entry {
  UINT format;
  HANDLE data;  // null: promised, rendered on request
};

// Guards the state below. It is released before a message goes to an owner, because the handler
// may run on another thread and call back into these functions.
std::recursive_mutex g_clipboardLock;
std::vector<Entry> g_entries;
HWND g_owner = nullptr;
HWND g_openWindow = nullptr;
// An opening belongs to a thread, not to the window named with it; the window merely becomes the
// owner if the clipboard is emptied.
DWORD g_openThread = 0;
bool g_open = false;
// A format being rendered right now (WM_RENDERFORMAT may set its data while
// the clipboard is open by someone else).
UINT g_rendering = 0;

// The desktop's side: the text last handed to it or taken from it (UTF-8),
// and whether this opening changed our clipboard.
std::string g_desktopText;
// Set by emptying or setting data, and read by CloseClipboard, so an opening that just reads
// leaves the desktop's clipboard alone.
bool g_changed = false;

// Call with the clipboard lock held.
bool OpenedByCaller() { return g_open && g_openThread == GetCurrentThreadId(); }

bool IsOpen() {
  std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
  return g_open;
}

// Call with the lock held. The pointer goes into g_entries, so it is good only until that vector
// changes.
Entry* Find(UINT format) {
  for (Entry& e : g_entries)
    if (e.format == format) return &e;
  return nullptr;
}

HANDLE GlobalCopy(const void* data, size_t bytes) {
  HANDLE h = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!h) return nullptr;
  if (void* p = GlobalLock(h)) {
    std::memcpy(p, data, bytes);
    GlobalUnlock(h);
  }
  return h;
}

// Our text as the desktop takes it: Unicode text, else ANSI text, without
// the terminator; false when neither is there (a promise is not rendered).
bool OurText(std::string* utf8) {
  std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
  for (UINT format : {CF_UNICODETEXT, CF_TEXT}) {
    Entry* e = Find(format);
    if (!e || !e->data) continue;
    const void* p = GlobalLock(e->data);
    if (!p) continue;
    // The block may be larger than its text or lack a terminator, so the scans below stop at the
    // first zero or at the block's end. A 10-byte block holding "Hi" and a zero gives two
    // characters.
    SIZE_T size = GlobalSize(e->data);
    if (format == CF_UNICODETEXT) {
      const auto* w = static_cast<const char16_t*>(p);
      size_t n = 0;
      while (n < size / 2 && w[n]) ++n;
      *utf8 = Plat_ToUtf8(std::u16string_view(w, n));
    } else {
      const auto* a = static_cast<const char*>(p);
      size_t n = 0;
      while (n < size && a[n]) ++n;
      *utf8 = Plat_ToUtf8(Plat_FromAnsi(std::string_view(a, n)));
    }
    GlobalUnlock(e->data);
    return true;
  }
  return false;
}

// Text copied on the desktop since we last looked replaces our clipboard,
// offered as Unicode and ANSI text.
void TakeDesktopText() {
  // Call without the lock, since the old owner is sent a message at the end.
  PlatWindowBackend* backend = Plat_WindowBackend();
  if (!backend->HasDesktopClipboard()) return;
  std::string text;
  if (!backend->GetDesktopClipboardText(&text)) return;
  HWND oldOwner;
  std::vector<Entry> old;
  {
    std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
    // The same text as last time means the desktop has nothing new. Our entries then stay,
    // including formats other than text.
    if (text == g_desktopText) return;
    g_desktopText = text;
    std::u16string wide = Plat_FromUtf8(text);
    std::string ansi = Plat_ToAnsi(wide);
    // The terminator is copied too: "abc" takes 8 bytes here and 4 as ANSI text.
    HANDLE w = GlobalCopy(wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    HANDLE a = GlobalCopy(ansi.c_str(), ansi.size() + 1);
    if (!w || !a) {
      if (w) GlobalFree(w);
      if (a) GlobalFree(a);
      return;
    }
    old.swap(g_entries);
    g_entries.push_back(Entry{CF_UNICODETEXT, w});
    g_entries.push_back(Entry{CF_TEXT, a});
    oldOwner = g_owner;
    // No window in the program stands behind this text, and both entries hold real data, so there
    // is nothing to render later.
    g_owner = nullptr;
  }
  // The old owner hears of the loss before its data is freed below.
  if (oldOwner && IsWindow(oldOwner)) SendMessageW(oldOwner, WM_DESTROYCLIPBOARD, 0, 0);
  for (Entry& e : old)
    if (e.data) GlobalFree(e.data);
}

// Our text goes to the desktop when an opening changed it.
void GiveDesktopText() {
  PlatWindowBackend* backend = Plat_WindowBackend();
  if (!backend->HasDesktopClipboard()) return;
  std::string text;
  if (!OurText(&text)) return;
  {
    std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
    // Remembered as already seen, so the next TakeDesktopText does not take our own text back and
    // drop the other formats.
    g_desktopText = text;
  }
  backend->SetDesktopClipboardText(text);
}

}  // namespace

extern "C" BOOL OpenClipboard(HWND owner) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
    if (g_open && g_openThread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // The thread that has it open may open it again: just the window changes, and the change flag
    // and the contents are kept. One CloseClipboard still ends it.
    bool already = g_open;
    g_open = true;
    g_openThread = GetCurrentThreadId();
    g_openWindow = owner;
    if (already) return TRUE;
    g_changed = false;
  }
  TakeDesktopText();
  return TRUE;
}

extern "C" BOOL CloseClipboard() {
  bool changed;
  {
    std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
    if (!OpenedByCaller()) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return FALSE;
    }
    g_open = false;
    g_openWindow = nullptr;
    g_openThread = 0;
    // Taken and cleared under the lock, so the text can be handed to the desktop after the lock is
    // released.
    changed = g_changed;
    g_changed = false;
  }
  if (changed) GiveDesktopText();
  return TRUE;
}

extern "C" BOOL EmptyClipboard() {
  HWND oldOwner;
  std::vector<Entry> old;
  {
    std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
    if (!OpenedByCaller()) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return FALSE;
    }
    oldOwner = g_owner;
    old.swap(g_entries);
    // This is null when the clipboard was opened without a window; promises then have nobody to
    // render them.
    g_owner = g_openWindow;
    g_changed = true;
  }
  if (oldOwner && IsWindow(oldOwner)) SendMessageW(oldOwner, WM_DESTROYCLIPBOARD, 0, 0);
  for (Entry& e : old)
    if (e.data) GlobalFree(e.data);
  return TRUE;
}

extern "C" HANDLE SetClipboardData(UINT format, HANDLE data) {
  std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
  // While a promise is being rendered its owner may store that one format without opening the
  // clipboard.
  if (!OpenedByCaller() && g_rendering != format) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  // Format 0 passes the check above when nothing is being rendered, because g_rendering is 0 then.
  if (format == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (OpenedByCaller()) g_changed = true;
  if (Entry* e = Find(format)) {
    // Storing the same handle again must not free it. A null handle turns the entry into a
    // promise.
    if (e->data && e->data != data) GlobalFree(e->data);
    e->data = data;
  } else {
    g_entries.push_back(Entry{format, data});
  }
  return data;
}

extern "C" HANDLE GetClipboardData(UINT format) {
  HWND owner;
  {
    std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
    if (!OpenedByCaller()) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return nullptr;
    }
    Entry* e = Find(format);
    if (!e) return nullptr;
    if (e->data) return e->data;
    owner = g_owner;
    g_rendering = format;
  }
  // A promise: the owner renders it now.
  if (owner && IsWindow(owner)) SendMessageW(owner, WM_RENDERFORMAT, format, 0);
  // The entry is looked up again because the handler may have changed the vector. The result is
  // null if the owner did not render, and a handle returned here still belongs to the clipboard.
  std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
  g_rendering = 0;
  Entry* e = Find(format);
  return e ? e->data : nullptr;
}

extern "C" BOOL IsClipboardFormatAvailable(UINT format) {
  // The desktop is asked only while nobody has the clipboard open, so the contents do not change
  // under an opening.
  if (!IsOpen()) TakeDesktopText();
  std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
  return Find(format) ? TRUE : FALSE;
}

extern "C" UINT EnumClipboardFormats(UINT format) {
  std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
  if (!OpenedByCaller()) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return 0;
  }
  // A return of 0 also means the end of the list; the cleared error tells that from a failure.
  SetLastError(ERROR_SUCCESS);
  for (size_t i = 0; i < g_entries.size(); ++i) {
    if (format == 0) return g_entries[i].format;
    // With formats 13 and 1 stored, asking with 0 gives 13, with 13 gives 1, and with 1 gives 0. A
    // format that is not there also gives 0.
    if (g_entries[i].format == format) return i + 1 < g_entries.size() ? g_entries[i + 1].format : 0;
  }
  return 0;
}

extern "C" int CountClipboardFormats() {
  if (!IsOpen()) TakeDesktopText();
  std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
  return static_cast<int>(g_entries.size());
}

extern "C" UINT RegisterClipboardFormatW(LPCWSTR name) { return Plat_RegisterAtomName(name); }

extern "C" int GetClipboardFormatNameW(UINT format, LPWSTR name, int max) {
  std::u16string n = Plat_AtomName(format);
  if (n.empty() || !name || max <= 0) return 0;
  // Leaves room for the terminator: an 11-character name with max 5 is cut to 4 characters, and 4
  // is returned.
  int len = std::min(static_cast<int>(n.size()), max - 1);
  std::memcpy(name, n.data(), static_cast<size_t>(len) * sizeof(WCHAR));
  name[len] = 0;
  return len;
}

extern "C" HWND GetClipboardOwner() {
  std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
  return g_owner;
}

extern "C" HWND GetOpenClipboardWindow() {
  std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
  return g_open ? g_openWindow : nullptr;
}

void PlatClipboardOwnerDying(HWND hwnd) {
  bool promised = false;
  {
    std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
    if (g_owner != hwnd) return;
    // The owner is bothered only if a promise is left. Data already rendered outlives it, with no
    // owner.
    promised = std::any_of(g_entries.begin(), g_entries.end(), [](const Entry& e) { return !e.data; });
  }
  if (promised) SendMessageW(hwnd, WM_RENDERALLFORMATS, 0, 0);
  std::lock_guard<std::recursive_mutex> lock(g_clipboardLock);
  // What stayed a promise cannot be kept any more.
  g_entries.erase(std::remove_if(g_entries.begin(), g_entries.end(), [](const Entry& e) { return !e.data; }),
                  g_entries.end());
  g_owner = nullptr;
}
