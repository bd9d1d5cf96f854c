/*
 * Formats one failed plug-in call and sends the text to the diagnostics sink, then, widened, to
 * the error details. A null record stands for a C++ exception; otherwise the fault's code and
 * address are printed.
 */
#include "tarnk/fxhost/fxguard.h"

#include <cstdio>

#include "platform/diagnostics.h"
#include "tarnk/core/errors/errorhandler.h"

void KvFx_ReportPlugInException(const char* operation, const EXCEPTION_RECORD* record) {
  char text[160];
  if (record) {
    std::snprintf(text, sizeof(text), "%s: exception 0x%08X at %p", operation,
                  static_cast<unsigned>(record->ExceptionCode), record->ExceptionAddress);
  } else {
    std::snprintf(text, sizeof(text), "%s: the plug-in threw an exception", operation);
  }
  Plat_ReportDiagnostic("Plug-In Chain", text);
  WCHAR wide[160];
  size_t i = 0;
  // The bound keeps one slot back for the terminator written below.
  for (; text[i] && i + 1 < sizeof(wide) / sizeof(wide[0]); ++i) wide[i] = static_cast<WCHAR>(text[i]);
  wide[i] = 0;
  KvErrorHandler_DetailsInit();
  KvErrorHandler_DetailsAddString(KVERR_EXCEPTION, u"%s", wide);
}
