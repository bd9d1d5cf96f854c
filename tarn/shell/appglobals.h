// Program-wide words and folders the model code reads and sets.
#pragma once

#include <atomic>

#include "platform/types.h"

// The frame-update word: bits ORed by any thread, taken by the GUI thread.
std::atomic<DWORD>& App_FrameUpdateWord();
// The program's temporary folder (ends without a backslash; empty until set).
LPCWSTR App_GetTempFolder();
void App_SetTempFolder(LPCWSTR folder);
