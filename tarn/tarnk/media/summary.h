// File summaries: the descriptive text items of a media file or project,
// kept in memory and stored as a RIFF "INFO" list (UTF-8) or "UNFO" list
// (UTF-16).
#pragma once

#include "platform/types.h"
#include "tarnk/core/files/summarylist.h"  // the summary record

extern "C" {
// The file stands at the list's first sub-chunk; *remaining is the list
// body's byte count (read, not changed).
PLATAPI HRESULT KvSummary_Load(HANDLE file, _summarylisttag* summary, const LONG* remaining);
PLATAPI HRESULT KvSummary_LoadUNFO(HANDLE file, _summarylisttag* summary, const LONG* remaining);
PLATAPI HRESULT KvSummary_Save(HANDLE file, const _summarylisttag* summary, DWORD* written);
PLATAPI HRESULT KvSummary_SaveUNFO(HANDLE file, const _summarylisttag* summary, DWORD* written);
PLATAPI HRESULT KvSummary_Free(_summarylisttag* summary);
PLATAPI HRESULT KvSummary_Copy(_summarylisttag* destination, const _summarylisttag* source);
// 1 when both hold equal texts position by position, else 0.
PLATAPI int KvSummary_Compare(const _summarylisttag* a, const _summarylisttag* b);
PLATAPI HRESULT KvSummary_GetItemIndex(const _summarylisttag* summary, DWORD id);
PLATAPI LPCWSTR KvSummary_GetItemText(const _summarylisttag* summary, DWORD id);
PLATAPI HRESULT KvSummary_SetItem(_summarylisttag* summary, DWORD id, LPCWSTR text);
PLATAPI HRESULT KvSummary_GetStringFromFile(HANDLE file, DWORD id, LPWSTR buffer, DWORD bufferChars,
                                            LONG* remaining);
}
