// Initialisation (INI) files: the Win32 profile functions.
//
// File names are Windows-form paths. A name that is not a full path lives in
// the "Windows folder", which here is the registry folder
// (Plat_RegistryFolder()); such bare names are matched there without regard
// to case. WIN.INI is the file "win.ini" in that folder.
//
// Writes replace the whole file (written beside it, synced and renamed over
// it) under a lock on the file, so concurrent writers in several processes
// do not lose each other's changes and a reader never sees half a file.
// Lines starting with ';' are comments. A value written in matching quotes
// is read without them.
#pragma once

#include "platform/types.h"

extern "C" {
// Returns the characters copied, without the terminator. A string that does
// not fit is cut to nSize-1 characters (returns nSize-1). With a NULL
// section (key) the buffer receives every section (key) name, each
// terminated, and one more terminator; when they do not fit the list is cut,
// ends with two terminators and nSize-2 is returned.
PLATAPI DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                       LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
// Decimal (or 0x hexadecimal) number at the start of the value; 0 when the
// value has none, nDefault when the key is missing.
PLATAPI UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);
// "key=value" strings of a section, listed as GetPrivateProfileStringW lists
// names.
PLATAPI DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                        LPCWSTR lpFileName);
// A NULL string deletes the key, a NULL key the whole section.
PLATAPI BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName);

// The same over WIN.INI.
PLATAPI DWORD GetProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                                DWORD nSize);
PLATAPI UINT GetProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault);
PLATAPI DWORD GetProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize);
PLATAPI BOOL WriteProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString);
}
