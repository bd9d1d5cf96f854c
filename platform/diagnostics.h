// The one place for failures a user or a maintainer must be able to see when
// no error reaches anyone who could act on it: a plug-in module that does not
// load or start, a settings store set aside as damaged, a resource file
// refused as damaged.
//
// Each report is one line on standard error and one line, with the time, in
// the log file "tarn.log" in $XDG_STATE_HOME/tarn/ (~/.local/state/tarn/ when
// the variable is unset or not an absolute path). Reports are rate-limited so
// a fault met in a loop floods neither: a text already reported by the
// process is not reported again, and at most kPlatDiagnosticsPerMinute
// reports are written in a minute of the clock (platform/threads/clock.h);
// how many were passed over is told with the next one written.
#pragma once

#include "platform/types.h"

constexpr int kPlatDiagnosticsPerMinute = 20;

// area names who reports ("fileio", "registry"); text is one line of UTF-8.
// Control characters in either are written as '?', so outside text (a file
// name) cannot forge log lines.
PLATAPI void Plat_ReportDiagnostic(const char* area, const char* text);
// The same with UTF-16 text, as the system holds paths and names.
PLATAPI void Plat_ReportDiagnosticW(const char* area, LPCWSTR text);

// The log file's folder as the system names paths (made, private to the
// user, when missing): diagnostic files of the program's own go beside the
// log. Its length; 0 with an empty text when no folder is named or it
// cannot be made, or it does not fit.
PLATAPI int Plat_DiagnosticsFolderW(LPWSTR out, int capacity);

typedef void (*PLAT_DIAGNOSTIC_HOOK)(const char* area, const char* text);
// Sends the reports that pass the rate limit to hook instead of standard
// error and the log (NULL restores them); returns the old hook. Tests use it
// to see what is reported.
PLATAPI PLAT_DIAGNOSTIC_HOOK Plat_SetDiagnosticHook(PLAT_DIAGNOSTIC_HOOK hook);
