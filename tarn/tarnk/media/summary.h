// File summaries: the descriptive text items of a media file or project,
// kept in memory and stored as a RIFF "INFO" list (UTF-8) or "UNFO" list
// (UTF-16).
#pragma once

#include "platform/types.h"
#include "tarnk/core/files/summarylist.h"  // the summary record
#include "tarnk/kvapi.h"

extern "C" {
// The file stands at the list's first sub-chunk; *remaining is the list
// body's byte count (read, not changed).
KVAPI HRESULT KvSummary_Load(HANDLE file, _summarylisttag* summary, const LONG* remaining);
KVAPI HRESULT KvSummary_LoadUNFO(HANDLE file, _summarylisttag* summary, const LONG* remaining);
KVAPI HRESULT KvSummary_Save(HANDLE file, const _summarylisttag* summary, DWORD* written);
KVAPI HRESULT KvSummary_SaveUNFO(HANDLE file, const _summarylisttag* summary, DWORD* written);
KVAPI HRESULT KvSummary_Free(_summarylisttag* summary);
KVAPI HRESULT KvSummary_Copy(_summarylisttag* destination, const _summarylisttag* source);
// 1 when both hold equal texts position by position, else 0.
KVAPI int KvSummary_Compare(const _summarylisttag* a, const _summarylisttag* b);
KVAPI HRESULT KvSummary_GetItemIndex(const _summarylisttag* summary, DWORD id);
KVAPI LPCWSTR KvSummary_GetItemText(const _summarylisttag* summary, DWORD id);
KVAPI HRESULT KvSummary_SetItem(_summarylisttag* summary, DWORD id, LPCWSTR text);
KVAPI HRESULT KvSummary_GetStringFromFile(HANDLE file, DWORD id, LPWSTR buffer, DWORD bufferChars,
                                          LONG* remaining);
}
