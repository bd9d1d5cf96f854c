// The layer's error box for a failed CD operation.
#pragma once

#include "platform/cd/cdtypes.h"

extern "C" {
// Shows what went wrong with `operation` (its name, or null). Nothing is
// shown for success, a cancel (KVERR_CANCELLED) or a failure already told
// (KVCD_E_REPORTED). Answers the code.
KVCDIAPI HRESULT KvCDUI_CD_ShowErrorBox(HWND owner, HRESULT code, HKVCD recorder, LPCWSTR operation);
}
