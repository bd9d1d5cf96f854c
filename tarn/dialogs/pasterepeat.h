// The Paste Repeat dialog: how often the clipboard is pasted and with which
// spacing. The track view's Paste Repeat command keeps the answers.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

#define KVPASTEREPEAT_DIALOG 775
#define KVPASTEREPEAT_COUNT 1129
#define KVPASTEREPEAT_COUNTSPIN 1088
#define KVPASTEREPEAT_ENDTOEND 1134
#define KVPASTEREPEAT_EVEN 1136
#define KVPASTEREPEAT_EVERY 1130
#define KVPASTEREPEAT_EVERYSPIN 1089
#define KVPASTEREPEAT_UNIT 1076
#define KVPASTEREPEAT_EVERY_MIN 1.0
#define KVPASTEREPEAT_EVERY_MAX 65536.0

// A typed count clamped to 1 .. maximum; a typed every value to 1 .. 65,536.
LONG PasteRepeat_ClampCount(LONG count, LONG maximum);
double PasteRepeat_ClampEvery(double every);

struct tKVPASTEREPEAT;

// The track view's Paste Repeat question through the dialog: the
// remembered values in, the answers out; FALSE when cancelled.
BOOL PasteRepeat_Ask(HWND owner, tKVPASTEREPEAT* values);

// Runs the dialog: 0 on OK with all four values written back (count,
// spacing in ticks, end to end, unit index), 1 otherwise.
int PasteRepeat_Dialog(HWND owner, LONG* count, double* spacing, BOOL* endToEnd, int* unit);
