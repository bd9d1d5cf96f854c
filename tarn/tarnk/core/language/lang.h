// Language handles: a module's user-visible resources, looked up in its
// translation module ("LNG" beside it) once the interface language is switched
// away from English, and in the module itself otherwise; strings are cached
// per handle so the pointers KvGetString hands out stay valid.
#pragma once

#include "platform/threads/critical_section.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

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
KVAPI HRESULT KvLang_Open(HKVLANG* out, HINSTANCE owner, DWORD langId, DWORD tempSize);
KVAPI HRESULT KvLang_Close(HKVLANG lang);
KVAPI BOOL KvLang_UpdateKernelLCID(HKVLANG lang, DWORD langId, DWORD reserved);
KVAPI BOOL KvLang_ChangeLangInst(HKVLANG lang, HMODULE module);
KVAPI HINSTANCE KvLang_InstFromLang(HKVLANG lang);
KVAPI DWORD KvLang_GetLCID(HKVLANG lang);
KVAPI BOOL KvLang_GetLangAbbrev(HKVLANG lang, LPWSTR buffer, int length);
KVAPI BOOL KvLang_IsLCIDEnglish(DWORD langId);
KVAPI BOOL KvLang_IsNameOrderReversed(HKVLANG lang);
KVAPI int KvLang_LocalizeUserName(HKVLANG lang, LPCWSTR given, LPCWSTR family, LPWSTR buffer, int length);
KVAPI BOOL KvLang_LoadUserLCIDMetric(LPCWSTR product, DWORD version, DWORD* langId);
KVAPI BOOL KvLang_SaveUserLCIDMetric(LPCWSTR product, DWORD version, DWORD langId);

KVAPI int KvLoadString(HKVLANG lang, UINT id, LPWSTR buffer, int length);
KVAPI LPCWSTR KvGetString(HKVLANG lang, UINT id);
KVAPI LPCWSTR KvGetMenuString(HKVLANG lang, UINT id);
KVAPI LPWSTR KvGetTempStringBuffer(HKVLANG lang, int characters);
KVAPI LPCWSTR KvGetWideFromPrintString(HKVLANG lang, LPCWSTR text);
KVAPI LPCWSTR KvGetPrintFromWideString(HKVLANG lang, LPCWSTR text);
// ANSI code page conversions into the handle's temporary buffers.
KVAPI LPCSTR KvGetMultiByteFromPrintString(HKVLANG lang, LPCWSTR text);
KVAPI LPCWSTR KvGetPrintFromMultiByteString(HKVLANG lang, LPCSTR text);
// The languages of the translation module's version resource `id`, as
// three-letter names joined with ","; empty without an active translation.
KVAPI int KvEnumResourceLanguages(HKVLANG lang, UINT id, LPWSTR buffer, int length);

KVAPI HRSRC KvFindResource(HKVLANG lang, LPCWSTR name, LPCWSTR type);
KVAPI HRSRC KvFindResourceMulti(HKVLANG lang, LPCWSTR name, const LPCWSTR* types, int count, int* index);
KVAPI HGLOBAL KvLoadResource(HKVLANG lang, HRSRC resource);
KVAPI DWORD KvSizeofResource(HKVLANG lang, HRSRC resource);
KVAPI LPVOID KvLoadResourceCustom(HKVLANG lang, LPCWSTR name, LPCWSTR type, DWORD* size);
KVAPI HINSTANCE KvFindResInstance(HKVLANG lang, LPCWSTR name, LPCWSTR type);

// The kernel's own handle, opened by the kernel's start-up.
KVAPI HRESULT KvLang_OpenKernel(HINSTANCE kernelModule);
KVAPI void KvLang_CloseKernel();
}

// The kernel's handle (opened on first use when start-up has not opened it).
HKVLANG KvKernelLang();
