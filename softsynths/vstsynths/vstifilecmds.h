// The editor page's program and bank commands: the kernel's file dialog
// owned by the page window, the file routine, the error box on failure.
// Each answers the routine's result (S_FALSE when the dialog was
// cancelled).
#pragma once

#include "platform/types.h"

namespace kvvsti {

class CKvVstiDevice;

HRESULT SavePresetCommand(HWND page, CKvVstiDevice* device);
HRESULT OpenPresetCommand(HWND page, CKvVstiDevice* device);
HRESULT SaveBankCommand(HWND page, CKvVstiDevice* device);
HRESULT OpenBankCommand(HWND page, CKvVstiDevice* device);

}  // namespace kvvsti
