/*
 * Turns result codes and operation ids into text, and foreign error numbers into result codes. A
 * reason is looked up by code in the tables added at run time and then in the built-in one, and
 * the entry found is resolved to a string of the language module or to a text given by pointer.
 * The formatting functions build on these lookups and fill in the caller's text. Unknown input
 * ends in a general answer: a default sentence, a "message missing" text or E_FAIL.
 */
#include "tarnk/core/errors/errortable.h"

#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"

namespace {

#include "tarnk/core/errors/errortable_data.inc"

struct AddedTable {
  const tKVERRORENTRY* entries;
  int count;
};

AddedTable g_added[KVERR_MAXADDEDTABLES];
int g_addedCount = 0;

// The entry of a code: added tables in the order added, then the built-in one.
const tKVERRORENTRY* FindEntry(HRESULT code) {
  for (int t = 0; t < g_addedCount; ++t)
    for (int i = 0; i < g_added[t].count; ++i)
      if (g_added[t].entries[i].code == code) return &g_added[t].entries[i];
  for (const tKVERRORENTRY& e : kBuiltinCodes)
    if (e.code == code) return &e;
  return nullptr;
}

// Values up to 0xFFFF are string ids and larger ones are pointers. An empty string counts as no
// text, so callers fall back just as for an unknown code.
LPCWSTR ReasonText(DWORD_PTR reason) {
  if (reason == 0) return nullptr;
  if (reason <= 0xFFFF) {
    LPCWSTR s = KvGetString(KvKernelLang(), static_cast<UINT>(reason));
    return *s ? s : nullptr;
  }
  return reinterpret_cast<LPCWSTR>(reason);
}

struct Win32Entry {
  DWORD error;
  HRESULT result;
};

const Win32Entry kWin32[] = {
    {0, S_OK},
    {1, E_INVALIDARG},
    {2, KVERR_NOTFOUND},
    {3, KVERR_NOTFOUND},
    {126, KVERR_NOTFOUND},
    {127, KVERR_NOTFOUND},
    {4, KVERR_TOOMANYFILES},
    {6, E_HANDLE},
    {14, E_OUTOFMEMORY},
    {84, E_OUTOFMEMORY},
    {15, KVERR_INVALIDDEVICE},
    {32, KVERR_FILESHARING},
    {39, KVERR_DISKFULL},
    {112, KVERR_DISKFULL},
    {80, KVERR_FILEEXISTS},
    {110, KVERR_FILEOPEN},
    {120, E_NOTIMPL},
    {123, KVERR_BADFILENAME},
    {170, KVERR_BUSY},
};

}  // namespace

extern "C" LPCWSTR KvErrorHandler_GetHresultString(HRESULT code) {
  const tKVERRORENTRY* e = FindEntry(code);
  return e ? ReasonText(e->reason) : nullptr;
}

extern "C" int KvErrorHandler_AddErrorTable(const tKVERRORENTRY* table, int count) {
  if (g_addedCount >= KVERR_MAXADDEDTABLES) return 1;
  // Only the pointer is kept, so the table must outlive its use here. Earlier tables win over
  // later ones and over the built-in codes. A null table takes up a slot with no entries.
  g_added[g_addedCount++] = {table, table ? count : 0};
  return 0;
}

extern "C" HRESULT KvErrorHandler_TranslateWin32Error(DWORD error) {
  for (const Win32Entry& e : kWin32)
    if (e.error == error) return e.result;
  return E_FAIL;
}

extern "C" HRESULT KvErrorHandler_TranslateCommDlgError(DWORD error) {
  switch (error) {
    case 0: return S_OK;
    case 1: case 3: case 4: case 11: case 0x3003: case 0x4001: case 0xFFFF: return E_INVALIDARG;
    case 2: case 5: case 7: case 8: case 9: case 10: case 0x3001: return E_OUTOFMEMORY;
    case 6: return KVERR_RESOURCEMISSING;
    case 0x3002: return KVERR_BADFILENAME;
    default: return E_FAIL;
  }
}

extern "C" int KvErrorHandler_FormatReason(HRESULT code, LPCWSTR text, LPWSTR out, int size) {
  if (!out || size <= 0) return 0;
  if (LPCWSTR reason = KvErrorHandler_GetHresultString(code)) return KvFormatWithText(out, size, reason, text);
  LPCWSTR missing = KvGetString(KvKernelLang(), IDS_KVERR_MISSING);
  // Stands in when the language module has no such string, so the code still reaches the user:
  // 0x8004E03C gives "Error 0x8004e03c".
  if (!*missing) missing = u"\n\nError 0x%08x (message missing)";
  return KvPrintF(out, size, missing, static_cast<DWORD>(code));
}

extern "C" UINT KvErrorHandler_OperationStringId(DWORD operation) {
  for (const tKVOPERATION& o : kOperations)
    if (o.operation == operation) return o.stringId;
  return IDS_KVOP_DEFAULT;
}

// The id is mapped to a string id first; a pointer is used as the sentence itself. A null text
// fills in as empty.
extern "C" int KvErrorHandler_FormatOperation(DWORD_PTR operation, LPCWSTR text, LPWSTR out, int size) {
  LPCWSTR sentence = operation <= 0xFFFF
                         ? KvGetString(KvKernelLang(), KvErrorHandler_OperationStringId(static_cast<DWORD>(operation)))
                         : reinterpret_cast<LPCWSTR>(operation);
  return KvFormatWithText(out, size, sentence, text ? text : u"");
}
