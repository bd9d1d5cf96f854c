// Reason texts of result codes, operation sentences, and the translation of
// Win32 and common-dialog errors into the system's codes.
#pragma once

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/kvapi.h"

// A reason: a string id of the kernel's language module (1..0xFFFF), a
// pointer to a text (above 0xFFFF), or 0 for no text.
struct tKVERRORENTRY {
  HRESULT code;
  DWORD_PTR reason;
};

struct tKVOPERATION {
  DWORD operation;
  UINT stringId;
};

#define KVERR_MAXADDEDTABLES 32
#define KVERR_OPERATIONCOUNT 51
#define IDS_KVERR_MISSING 48327
#define IDS_KVERR_WARNING 48328
#define IDS_KVOP_DEFAULT 48110

extern "C" {
KVAPI LPCWSTR KvErrorHandler_GetHresultString(HRESULT code);
// 0 on success, 1 when 32 tables are already added.
KVAPI int KvErrorHandler_AddErrorTable(const tKVERRORENTRY* table, int count);
KVAPI HRESULT KvErrorHandler_TranslateWin32Error(DWORD error);
KVAPI HRESULT KvErrorHandler_TranslateCommDlgError(DWORD error);
// The reason text of a code (with its leading line feeds); a code without a
// text gives "Error 0x%08x (message missing)". "%s" in the reason takes
// text. Returns the length.
KVAPI int KvErrorHandler_FormatReason(HRESULT code, LPCWSTR text, LPWSTR out, int size);
// The sentence of an operation (an id up to 0xFFFF or a pointer to the
// caller's own sentence) with "%s" filled by text. Returns the length.
KVAPI int KvErrorHandler_FormatOperation(DWORD_PTR operation, LPCWSTR text, LPWSTR out, int size);
// The string id of an operation's sentence (48110 for an unknown id).
KVAPI UINT KvErrorHandler_OperationStringId(DWORD operation);
}
