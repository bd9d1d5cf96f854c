// Text conversions and UTF-16 string helpers.
//
// All text inside the system is UTF-16. The one "ANSI" code page is
// Windows-1252; CP_UTF8 is offered for file names and exchange with Linux.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_1252 1252
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400

extern "C" {
// Win32 conventions: cbMultiByte / cchWideChar of -1 means "terminated, and
// the terminator is converted too"; a zero output size asks for the size.
PLATAPI int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbSrc, LPWSTR dst, int cchDst);
PLATAPI int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst,
                                LPCSTR defaultChar, LPBOOL usedDefaultChar);
PLATAPI UINT GetACP();

PLATAPI int lstrlenW(LPCWSTR s);
PLATAPI int lstrlenA(LPCSTR s);
// Copies at most n-1 characters and always terminates (n >= 1).
PLATAPI LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int n);
PLATAPI int lstrcmpW(LPCWSTR a, LPCWSTR b);
PLATAPI int lstrcmpiW(LPCWSTR a, LPCWSTR b);
PLATAPI WCHAR Plat_ToUpperW(WCHAR c);
PLATAPI WCHAR Plat_ToLowerW(WCHAR c);
// In place over a terminated string; returns it.
PLATAPI LPWSTR CharUpperW(LPWSTR s);
PLATAPI LPWSTR CharLowerW(LPWSTR s);
PLATAPI DWORD CharUpperBuffW(LPWSTR s, DWORD n);
PLATAPI DWORD CharLowerBuffW(LPWSTR s, DWORD n);
}

// Case-insensitive compare of at most n characters (-1: whole strings).
PLATAPI int Plat_CompareNoCase(LPCWSTR a, LPCWSTR b, int n = -1);

PLATAPI std::string Plat_ToUtf8(std::u16string_view s);
PLATAPI std::u16string Plat_FromUtf8(std::string_view s);
// Windows-1252 <-> UTF-16; unmappable characters become '?'.
PLATAPI std::string Plat_ToAnsi(std::u16string_view s);
PLATAPI std::u16string Plat_FromAnsi(std::string_view s);
