/*
 * Shows the platform's message boxes: text is formatted if it needs it, the owner is resolved, an
 * installed hook may answer, and only then does MessageBoxW run. All of it rests on g_app, which
 * KvMsgBoxSetAppData resets whole, hook included, while recording the calling thread; so it has to
 * run before a hook is set, and a hook can be set only from that thread.
 */
#include "tarnk/core/text/messagebox.h"

#include <cstdarg>
#include <cstring>

#include "platform/threads/thread.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox_internal.h"

namespace {

KvMsgBoxApp g_app{};

constexpr WCHAR kInvalidDefault[] = u"Invalid Message Box parameter...User intervention is needed!!!!";

// The no-UI answerer: the default button of the box, as a user pressing
// Enter would choose it.
int CALLBACK AnswerWithoutUi(LPVOID context, HWND, LPCWSTR text, LPCWSTR, UINT flags) {
  // On another thread the answer is 0, not -1, so no box appears and the callback is not told.
  if (GetCurrentThreadId() != g_app.ownerThread) return 0;
  auto callback = reinterpret_cast<KVMSGBOXNOUICALLBACK>(context);
  if (callback) callback(text ? text : u"");
  int ids[5];
  int count = KvMsgBox_Buttons(flags, ids);
  // Bits 8 to 11 carry the default button's index: MB_YESNO with MB_DEFBUTTON2 (0x100) gives 1,
  // hence IDNO.
  int index = static_cast<int>((flags >> 8) & 15);
  if (index >= count) {
    if (callback) callback(kInvalidDefault);
    return -1;
  }
  return ids[index];
}

// Text without '%' or '$' bypasses the buffer and keeps its full length; formatted text is limited
// to 2047 characters.
int ShowFormatted(HWND owner, UINT flags, LPCWSTR format, va_list args) {
  WCHAR buffer[2048];
  LPCWSTR text = format;
  if (KvHasFormatChars(format)) {
    KvVPrintF(buffer, 2048, format, args);
    text = buffer;
  }
  return KvMessageBox(owner, text, nullptr, flags);
}

}  // namespace

KvMsgBoxApp& KvMsgBox_App() { return g_app; }

HWND KvMsgBox_ResolveOwner(HWND owner) {
  // Tested before the plain non-null check, which would otherwise pass this marker on as a real
  // window handle.
  if (owner == KVMB_NOOWNER) return nullptr;
  if (owner) return owner;
  return g_app.mainWindow && IsWindow(g_app.mainWindow) ? g_app.mainWindow : nullptr;
}

int KvMsgBox_Buttons(UINT flags, int* ids) {
  // Each row starts with its count. The index is masked to 0..15, so unassigned values land on a
  // row with OK alone.
  static const int kSets[16][6] = {
      {1, IDOK},
      {2, IDOK, IDCANCEL},
      {3, IDABORT, IDRETRY, IDIGNORE},
      {3, IDYES, IDNO, IDCANCEL},
      {2, IDYES, IDNO},
      {2, IDRETRY, IDCANCEL},
      {1, IDOK},
      {1, IDOK},
      {1, IDOK},
      {1, IDOK},
      {4, IDYES, KVID_YESTOALL, IDNO, IDCANCEL},
      {3, IDYES, IDNO, KVID_DELETE},
      {4, IDYES, IDNO, KVID_NOTOALL, IDCANCEL},
      {5, IDYES, KVID_YESTOALL, IDNO, KVID_NOTOALL, IDCANCEL},
      {1, IDOK},
      {1, IDOK},
  };
  const int* set = kSets[flags & 15];
  for (int i = 0; i < set[0]; ++i) ids[i] = set[i + 1];
  return set[0];
}

extern "C" BOOL KvMsgBoxSetAppData(HINSTANCE instance, HWND mainWindow, LPCWSTR caption) {
  g_app = KvMsgBoxApp{};
  g_app.ownerThread = GetCurrentThreadId();
  g_app.instance = instance;
  g_app.mainWindow = mainWindow;
  if (caption) lstrcpynW(g_app.caption, caption, 128);
  return TRUE;
}

extern "C" BOOL KvMsgBoxSetHook(KVMSGBOXHOOK hook, LPVOID context) {
  if (GetCurrentThreadId() != g_app.ownerThread) return FALSE;
  g_app.hook = hook;
  g_app.hookContext = hook ? context : nullptr;
  return TRUE;
}

extern "C" BOOL KvMsgBoxSetNoUIHook(KVMSGBOXNOUICALLBACK callback) {
  return KvMsgBoxSetHook(AnswerWithoutUi, reinterpret_cast<LPVOID>(callback));
}

extern "C" int KvMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
  owner = KvMsgBox_ResolveOwner(owner);
  // The hook sees the caption as the caller gave it, possibly null; the application's caption is
  // filled in only for a box that really shows.
  if (g_app.hook) {
    int answer = g_app.hook(g_app.hookContext, owner, text, caption, flags);
    if (answer != -1) return answer;
  }
  if (!caption) caption = g_app.caption;
  return MessageBoxW(owner, text ? text : u"", caption, flags);
}

extern "C" int KvMsgBox(HWND owner, UINT flags, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  int result = ShowFormatted(owner, flags, format, args);
  va_end(args);
  return result;
}

extern "C" int KvMsgBoxId(HKVLANG lang, HWND owner, UINT flags, UINT stringId, ...) {
  va_list args;
  va_start(args, stringId);
  int result = ShowFormatted(owner, flags, KvGetString(lang, stringId), args);
  va_end(args);
  return result;
}
