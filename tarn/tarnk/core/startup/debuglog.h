// The kernel's debug log: lines to a log device or drawn on the screen.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVDEBUG_TO_DEVICE 2
// Bytes of one line, its line break and terminator included.
#define KVDEBUG_LINE_BYTES 640

extern "C" {
// Mode 2: text is UTF-16, appended as UTF-8 to the file named by
// "LogToFilePath" of [Debug] in WIN.INI, or written to standard error when
// that names the console port "COM1" (the default) or "AUX". The file is
// opened once: after a failed open nothing is ever written. Other modes:
// text is 8-bit, drawn in a box at the bottom of the screen
// ("LogToScreenLines" lines) and written to standard error too.
KVAPI void KvDebugString(const void* text, BOOL newLine, int mode);
}
