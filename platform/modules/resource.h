// Resources of modules and language files: string tables, dialog and menu
// templates, bitmaps, icons, cursors, version information and raw data,
// found by type, name and language as the Win32 resource functions do.
//
// Each module's resources are compiled from its scripts by tarnrc into one
// read-only section (the layout is described in resource.cpp). Handles are
// pointers into that section: an HRSRC points at the resource's directory
// entry, the HGLOBAL from LoadResource at its bytes. Nothing is allocated,
// FreeResource does nothing, and everything stays valid until the module is
// freed.
#pragma once

#include "platform/types.h"

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_DLGINCLUDE MAKEINTRESOURCEW(17)
#define RT_PLUGPLAY MAKEINTRESOURCEW(19)
#define RT_VXD MAKEINTRESOURCEW(20)
#define RT_ANICURSOR MAKEINTRESOURCEW(21)
#define RT_ANIICON MAKEINTRESOURCEW(22)
#define RT_HTML MAKEINTRESOURCEW(23)
#define RT_MANIFEST MAKEINTRESOURCEW(24)

typedef BOOL(CALLBACK* ENUMRESTYPEPROCW)(HMODULE module, LPWSTR type, LONG_PTR param);
typedef BOOL(CALLBACK* ENUMRESNAMEPROCW)(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param);
typedef BOOL(CALLBACK* ENUMRESLANGPROCW)(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language,
                                         LONG_PTR param);

extern "C" {
// Names and types are MAKEINTRESOURCEW numbers, "#123" strings (the number
// 123) or names, matched without regard to case. A NULL module is the
// program. FindResourceW looks in the neutral language (see below).
PLATAPI HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// Language fallback, first match wins: the exact language; the same primary
// language with SUBLANG_NEUTRAL; the same primary language with
// SUBLANG_DEFAULT; any sublanguage of the same primary language; neutral
// (LANG_NEUTRAL, SUBLANG_NEUTRAL); English (United States); the resource in
// whatever language it has (the lowest language id).
PLATAPI HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
PLATAPI HGLOBAL LoadResource(HMODULE module, HRSRC resource);
PLATAPI LPVOID LockResource(HGLOBAL data);
PLATAPI DWORD SizeofResource(HMODULE module, HRSRC resource);
// Nothing to free: returns FALSE (success), as Win32 does.
PLATAPI BOOL FreeResource(HGLOBAL data);

// Win32 semantics: with bufferMax 0, `buffer` receives a read-only pointer to
// the string inside the resource (not terminated) and the result is its
// length; otherwise the string is copied, truncated to bufferMax - 1
// characters and terminated, and the number of characters copied returned. A
// missing or empty string returns 0 (with an empty buffer).
PLATAPI int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);

// Calls `proc` for each item until it returns FALSE. Names and types passed
// to the callbacks are numbers (MAKEINTRESOURCEW) or terminated strings that
// stay valid while the module is loaded.
PLATAPI BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW proc, LONG_PTR param);
PLATAPI BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW proc, LONG_PTR param);
PLATAPI BOOL EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name, ENUMRESLANGPROCW proc,
                                    LONG_PTR param);
}

// Checks a whole resource section (header, directory, names, every offset
// and size, sort order); loading a language file refuses one that fails.
PLATAPI bool Plat_ResourceSectionValid(const BYTE* data, size_t size);
