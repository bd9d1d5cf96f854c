// Language handles: a module's user-visible resources, looked up in its
// translation module ("LNG" beside it) once the interface language is switched
// away from English, and in the module itself otherwise; strings are cached
// per handle so the pointers KvGetString hands out stay valid.
#pragma once

#include "platform/threads/critical_section.h"
#include "platform/types.h"

struct tKVLANGCACHE;

struct tKVLANG {
  HINSTANCE owner;
  DWORD lockMade;
  CRITICAL_SECTION lock;
  DWORD tempSize;    // characters
  DWORD tempMargin;  // characters
  DWORD tempPos;     // characters
  LPWSTR temp;
  DWORD lngEnabled;
  HMODULE lng;
  DWORD langId;
  DWORD reserved;
  tKVLANGCACHE* cache;
};
typedef tKVLANG* HKVLANG;

// The handle value that stands for the kernel's own handle.
#define KVLANG_KERNEL reinterpret_cast<HKVLANG>(static_cast<INT_PTR>(-1))

extern "C" {
PLATAPI HRESULT KvLang_Open(HKVLANG* out, HINSTANCE owner, DWORD langId, DWORD tempSize);
PLATAPI HRESULT KvLang_Close(HKVLANG lang);
PLATAPI BOOL KvLang_UpdateKernelLCID(HKVLANG lang, DWORD langId, DWORD reserved);
PLATAPI BOOL KvLang_ChangeLangInst(HKVLANG lang, HMODULE module);
PLATAPI HINSTANCE KvLang_InstFromLang(HKVLANG lang);
PLATAPI DWORD KvLang_GetLCID(HKVLANG lang);
PLATAPI BOOL KvLang_GetLangAbbrev(HKVLANG lang, LPWSTR buffer, int length);
PLATAPI BOOL KvLang_IsLCIDEnglish(DWORD langId);
PLATAPI BOOL KvLang_IsNameOrderReversed(HKVLANG lang);
PLATAPI int KvLang_LocalizeUserName(HKVLANG lang, LPCWSTR given, LPCWSTR family, LPWSTR buffer, int length);
PLATAPI BOOL KvLang_LoadUserLCIDMetric(LPCWSTR product, DWORD version, DWORD* langId);
PLATAPI BOOL KvLang_SaveUserLCIDMetric(LPCWSTR product, DWORD version, DWORD langId);

PLATAPI int KvLoadString(HKVLANG lang, UINT id, LPWSTR buffer, int length);
PLATAPI LPCWSTR KvGetString(HKVLANG lang, UINT id);
PLATAPI LPCWSTR KvGetMenuString(HKVLANG lang, UINT id);
PLATAPI LPWSTR KvGetTempStringBuffer(HKVLANG lang, int characters);
PLATAPI LPCWSTR KvGetWideFromPrintString(HKVLANG lang, LPCWSTR text);
PLATAPI LPCWSTR KvGetPrintFromWideString(HKVLANG lang, LPCWSTR text);
// ANSI code page conversions into the handle's temporary buffers.
PLATAPI LPCSTR KvGetMultiByteFromPrintString(HKVLANG lang, LPCWSTR text);
PLATAPI LPCWSTR KvGetPrintFromMultiByteString(HKVLANG lang, LPCSTR text);
// The languages of the translation module's version resource `id`, as
// three-letter names joined with ","; empty without an active translation.
PLATAPI int KvEnumResourceLanguages(HKVLANG lang, UINT id, LPWSTR buffer, int length);

PLATAPI HRSRC KvFindResource(HKVLANG lang, LPCWSTR name, LPCWSTR type);
PLATAPI HRSRC KvFindResourceMulti(HKVLANG lang, LPCWSTR name, const LPCWSTR* types, int count, int* index);
PLATAPI HGLOBAL KvLoadResource(HKVLANG lang, HRSRC resource);
PLATAPI DWORD KvSizeofResource(HKVLANG lang, HRSRC resource);
PLATAPI LPVOID KvLoadResourceCustom(HKVLANG lang, LPCWSTR name, LPCWSTR type, DWORD* size);
PLATAPI HINSTANCE KvFindResInstance(HKVLANG lang, LPCWSTR name, LPCWSTR type);

// The kernel's own handle, opened by the kernel's start-up.
PLATAPI HRESULT KvLang_OpenKernel(HINSTANCE kernelModule);
PLATAPI void KvLang_CloseKernel();
}

// The kernel's handle (opened on first use when start-up has not opened it).
HKVLANG KvKernelLang();
