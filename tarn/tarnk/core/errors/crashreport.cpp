// Crash reports: the unhandled-exception filter and the report file both
// crash filters save before they try to show a box.
#include <atomic>

#include "platform/crashfile.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/errortable.h"
#include "tarnk/core/errors/textout.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/text/messagebox_internal.h"
#include "tarnk/kernel/kernel.h"

namespace {

// Caption, version and a report of KVERR_REPORT_SIZE, with their labels.
constexpr int kFileSize = KVERR_REPORT_SIZE + 1024;

// UTF-16 to UTF-8 without the heap (unpaired surrogates become '?').
void Utf8(KvTextOut& t, LPCWSTR s) {
  // A null string writes nothing. Reading s[1] stays within the string, as it is at worst the
  // terminator.
  for (; s && *s; ++s) {
    uint32_t c = *s;
    if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
      // Each surrogate carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
      // written below as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(s[1]) - 0xDC00);
      ++s;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = '?';
    }
    if (c < 0x80) {
      t.Char(static_cast<char>(c));
    } else if (c < 0x800) {
      t.Char(static_cast<char>(0xC0 | (c >> 6)));
      t.Char(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      t.Char(static_cast<char>(0xE0 | (c >> 12)));
      t.Char(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      t.Char(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      t.Char(static_cast<char>(0xF0 | (c >> 18)));
      t.Char(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      t.Char(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      t.Char(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

// Digits come out lowest first, so 265 is gathered as 5 6 2 and copied backwards. The do loop
// makes 0 print as one digit. No terminator is written; the caller adds it after the last part.
void Decimal(LPWSTR out, int* length, unsigned value) {
  WCHAR digits[12];
  int n = 0;
  do digits[n++] = static_cast<WCHAR>(u'0' + value % 10);
  while ((value /= 10) != 0);
  while (n > 0) out[(*length)++] = digits[--n];
}

// "Version 5.0 (Build 265)" of the kernel, without the formatter.
void KernelVersionText(LPWSTR out) {
  // The top byte is the major version, the next the minor, the low 16 bits the build: 0x05000109
  // gives 5.0 and 265. The longest text has 29 characters and a terminator, and out must have room
  // for it.
  const DWORD v = KvKernel_GetVersion();
  int n = 0;
  for (const char16_t* s = u"Version "; *s; ++s) out[n++] = *s;
  Decimal(out, &n, v >> 24);
  out[n++] = u'.';
  Decimal(out, &n, (v >> 16) & 0xFF);
  for (const char16_t* s = u" (Build "; *s; ++s) out[n++] = *s;
  Decimal(out, &n, v & 0xFFFF);
  out[n++] = u')';
  out[n] = 0;
}

typedef BOOL(WINAPI* IsDebuggerPresentFn)();

// Bound by name once; a system without it has no debugger to ask.
bool DebuggerAttached() {
  static std::atomic<bool> bound{false};
  static std::atomic<IsDebuggerPresentFn> check{nullptr};
  // Two threads may both do the lookup, which is harmless as they store the same address. check is
  // stored before bound, so a thread that sees bound set also sees the final pointer.
  if (!bound.load()) {
    HMODULE kernel = GetModuleHandleW(u"KERNEL32");
    check.store(kernel ? reinterpret_cast<IsDebuggerPresentFn>(GetProcAddress(kernel, "IsDebuggerPresent")) : nullptr);
    bound.store(true);
  }
  IsDebuggerPresentFn fn = check.load();
  return fn && fn();
}

}  // namespace

// Builds the whole text in a stack buffer, with the caption and version converted to UTF-8 and the
// report copied as it is. The length is passed along, so the writer doesn't depend on a
// terminator.
extern "C" BOOL KvErrorHandler_SaveCrashReport(LPCWSTR caption, LPCWSTR version, LPCSTR report) {
  char text[kFileSize];
  KvTextOut t(text, kFileSize);
  t.Str("Caption: ");
  Utf8(t, caption);
  t.Str("\r\nVersion: ");
  Utf8(t, version);
  t.Str("\r\n\r\n");
  t.Str(report);
  return Plat_SaveCrashReport(text, static_cast<size_t>(t.Length()), nullptr, 0) ? TRUE : FALSE;
}

extern "C" LONG KvErrorHandler_ExceptionFilter(EXCEPTION_POINTERS* pointers, LPCSTR threadName) {
  // Continuing the search leaves the exception to other handlers. That happens without a record,
  // for misaligned data and, further down, when a debugger is attached; in these cases no file is
  // saved and no box is shown.
  if (!pointers || !pointers->ExceptionRecord) return EXCEPTION_CONTINUE_SEARCH;
  if (pointers->ExceptionRecord->ExceptionCode == EXCEPTION_DATATYPE_MISALIGNMENT) return EXCEPTION_CONTINUE_SEARCH;
  char report[KVERR_REPORT_SIZE];
  KvErrorHandler_DumpExceptionRecord(report, KVERR_REPORT_SIZE, threadName, pointers, 0);
  if (DebuggerAttached()) return EXCEPTION_CONTINUE_SEARCH;
  WCHAR version[64];
  KernelVersionText(version);
  LPCWSTR caption = KvMsgBox_App().caption;
  // Saved first, from fixed buffers: what follows may not get through.
  KvErrorHandler_SaveCrashReport(caption, version, report);
  WCHAR wide[KVERR_REPORT_SIZE];
  int i = 0;
  // Each byte becomes one WCHAR. The cast to unsigned char prevents sign extension: 0xE9 becomes
  // 0x00E9, not 0xFFE9. The bound leaves room for the terminator.
  for (; report[i] && i < KVERR_REPORT_SIZE - 1; ++i) wide[i] = static_cast<unsigned char>(report[i]);
  wide[i] = 0;
  KvErrorHandler_DetailsInit();
  // Caption and report are passed as arguments of %s, so a percent sign in them isn't taken for a
  // format.
  KvErrorHandler_DetailsAddString(KVERR_EXCEPTION, u"%s", caption);
  KvErrorHandler_DetailsAddString(KVERR_EXCEPTION, u"%s", wide);
  WCHAR message[KVERR_MESSAGE_SIZE];
  // lstrcpynW cuts the message to the buffer, terminator included.
  lstrcpynW(message, KvErrorHandler_GetErrorMessage(0, KVERR_EXCEPTION, nullptr), KVERR_MESSAGE_SIZE);
  KvErrorHandler_MsgBoxText(KVMB_NOOWNER, MB_ICONEXCLAMATION, message, FALSE);
  // Makes the __except block that called this filter run, so the exception ends there.
  return EXCEPTION_EXECUTE_HANDLER;
}
