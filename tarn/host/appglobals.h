// The program's temporary folder, which the model code reads.
#pragma once

#include "platform/types.h"

// The program's temporary folder (ends without a backslash; empty until set).
LPCWSTR App_GetTempFolder();
void App_SetTempFolder(LPCWSTR folder);
