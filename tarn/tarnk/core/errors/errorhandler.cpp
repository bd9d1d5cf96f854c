// The error record, error texts and error boxes.
#include "tarnk/core/errors/errorhandler.h"

#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/threads/thread.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/errortable.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"

namespace {

// Everything here is read and written under RecordLock. `work` is scratch space for formatting one
// details line; keeping the large buffers here spares the caller's stack.
struct ErrorRecord {
  HRESULT lastCode;
  WCHAR message[KVERR_MESSAGE_SIZE];
  DWORD detailsThread;
  int lineCount;
  WCHAR details[KVERR_DETAILS_SIZE];
  int detailsLength;
  WCHAR work[KVERR_DETAILS_SIZE];
};

ErrorRecord g_record{};

// Recursive: a crash filter running on a thread that was adding a line
// must still get through.
std::recursive_mutex& RecordLock() {
  // Created on first use and never deleted, so it still works while static objects are being
  // destroyed at exit.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// Leaves the message alone, since a caller of KvErrorHandler_GetErrorMessage may still hold a
// pointer to it. The caller holds the lock.
void Clear() {
  g_record.lastCode = S_OK;
  g_record.detailsThread = 0;
  g_record.lineCount = 0;
  g_record.details[0] = 0;
  g_record.detailsLength = 0;
}

// Appends as much of text as fits; returns the new length.
int Append(LPWSTR out, int length, int size, LPCWSTR text) {
  while (text && *text && length + 1 < size) out[length++] = *text++;
  // One place is kept for the terminator: with size 4 and length 2, "xyz" adds only the x. A null
  // text adds nothing.
  out[length] = 0;
  return length;
}

// Writes the operation sentence and then the reason into the shared message, so the caller must
// hold the lock.
int BuildMessage(DWORD_PTR operation, HRESULT code, LPCWSTR text) {
  LPWSTR message = g_record.message;
  int length = KvErrorHandler_FormatOperation(operation, text ? text : u"", message, KVERR_MESSAGE_SIZE);
  if (length >= KVERR_MESSAGE_SIZE - 1) return length;
  // The reason as it stands: it is not a format.
  if (LPCWSTR reason = KvErrorHandler_GetHresultString(code)) return Append(message, length, KVERR_MESSAGE_SIZE, reason);
  WCHAR missing[KVERR_MESSAGE_SIZE];
  KvErrorHandler_FormatReason(code, nullptr, missing, KVERR_MESSAGE_SIZE);
  return Append(message, length, KVERR_MESSAGE_SIZE, missing);
}

}  // namespace

extern "C" HRESULT KvErrorHandler_DetailsInit() {
  std::lock_guard<std::recursive_mutex> lock(RecordLock());
  Clear();
  return S_OK;
}

extern "C" HRESULT KvErrorHandler_GetLastError() {
  std::lock_guard<std::recursive_mutex> lock(RecordLock());
  return g_record.lastCode;
}

extern "C" HRESULT KvErrorHandler_DetailsAddString(HRESULT code, LPCWSTR format, ...) {
  std::lock_guard<std::recursive_mutex> lock(RecordLock());
  const DWORD thread = GetCurrentThreadId();
  // Once a line exists, another thread may add only under the same code, which keeps unrelated
  // failures apart. The thread that wrote the first line may change the code.
  if (g_record.lineCount > 0 && thread != g_record.detailsThread && code != g_record.lastCode) return E_FAIL;
  if (!format) return E_POINTER;
  LPCWSTR line = format;
  if (KvHasFormatChars(format)) {
    va_list args;
    va_start(args, format);
    KvVPrintF(g_record.work, KVERR_DETAILS_SIZE, format, args);
    va_end(args);
    line = g_record.work;
  }
  const int lineLength = lstrlenW(line);
  // The 2 is for the line end. A line goes in whole or not at all, and a refusal leaves details
  // and last code as they were.
  if (g_record.detailsLength + lineLength + 2 >= KVERR_DETAILS_SIZE) return E_FAIL;
  if (g_record.lineCount == 0) g_record.detailsThread = thread;
  int length = Append(g_record.details, g_record.detailsLength, KVERR_DETAILS_SIZE, line);
  g_record.detailsLength = Append(g_record.details, length, KVERR_DETAILS_SIZE, u"\r\n");
  ++g_record.lineCount;
  g_record.lastCode = code;
  return S_OK;
}

extern "C" LPCWSTR KvErrorHandler_GetErrorMessage(DWORD_PTR operation, HRESULT code, LPCWSTR text) {
  std::lock_guard<std::recursive_mutex> lock(RecordLock());
  BuildMessage(operation, code, text);
  return g_record.message;
}

extern "C" int KvErrorHandler_MsgBoxText(HWND owner, UINT flags, LPCWSTR text, BOOL warning) {
  // Details are copied out under the lock and the box is shown after its release, so other threads
  // are not held up while the user reads.
  std::u16string details;
  WCHAR composed[KVERR_MESSAGE_SIZE];
  {
    std::lock_guard<std::recursive_mutex> lock(RecordLock());
    // The caller's own details flag is dropped; it is set again only when there are lines to show.
    flags &= ~static_cast<UINT>(KVMB_DETAILS);
    if (g_record.lineCount > 0 && g_record.details[0]) {
      details = g_record.details;
      flags |= KVMB_DETAILS;
    }
    int length = 0;
    composed[0] = 0;
    if (warning) length = Append(composed, 0, KVERR_MESSAGE_SIZE, KvGetString(KvKernelLang(), IDS_KVERR_WARNING));
    Append(composed, length, KVERR_MESSAGE_SIZE, text ? text : u"");
    // Cleared before the box opens: lines added while it is up belong to the next one.
    Clear();
  }
  WCHAR shown[KVERR_MESSAGE_SIZE];
  KvExpandTokens(shown, KVERR_MESSAGE_SIZE, composed);
  // Handed over as an argument: a '%' in a file name shows as it is.
  return KvMsgBox_Custom(owner, flags, details.empty() ? nullptr : details.c_str(), u"%s", shown);
}

extern "C" int KvErrorHandler_MsgBox(HWND owner, UINT flags, DWORD_PTR operation, HRESULT code, LPCWSTR text,
                                     BOOL warning) {
  // Leaves before the record is touched, so collected details stay.
  if (code == KVERR_CANCELLED) return 1;
  WCHAR message[KVERR_MESSAGE_SIZE];
  {
    std::lock_guard<std::recursive_mutex> lock(RecordLock());
    BuildMessage(operation, code, text);
    // Copied because another thread may rebuild the shared message as soon as the lock is
    // released.
    lstrcpynW(message, g_record.message, KVERR_MESSAGE_SIZE);
  }
  return KvErrorHandler_MsgBoxText(owner, flags, message, warning);
}
