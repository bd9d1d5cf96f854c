// The preferences the project model reads, by setting id.
//
// Settings that are fields of the preferences record (g_kvPrefs) are read
// from and written to the record; the few others live in a small in-memory
// store with their defaults. Tests set values through it too.
#pragma once

#include "platform/types.h"
#include "prefs/prefids.h"

DWORD ProjPrefs_GetDword(int id);
double ProjPrefs_GetDouble(int id);
LONGLONG ProjPrefs_GetInt64(int id);
// Copies the text (at most size - 1 characters, terminated); answers its length.
int ProjPrefs_GetString(int id, LPWSTR out, int size);

void ProjPrefs_SetDword(int id, DWORD value);
void ProjPrefs_SetDouble(int id, double value);
void ProjPrefs_SetInt64(int id, LONGLONG value);
void ProjPrefs_SetString(int id, LPCWSTR text);
// One setting back to its factory value.
void ProjPrefs_RestoreDefault(int id);
// Back to every default (tests).
void ProjPrefs_Reset();
