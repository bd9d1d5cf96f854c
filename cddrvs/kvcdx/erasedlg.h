// The erase dialog's disc loop: the rule its eject step times itself by.
#pragma once

#include "platform/types.h"

// How long the eject step waits for the disc to leave: the recorder's eject
// time, where anything up to a second (a recorder reporting 0 among them)
// counts as a second, so the step's progress never divides by zero.
DWORD EraseDlg_EjectWaitMs(DWORD reportedMs);
