// Helpers of the reader searches shared with the class lookups.
#pragma once

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

// Projects, groove files, peak files, side files and MIDI files are the
// system's own kinds; no plug-in may open them.
bool Fio_IsOwnFileKind(const BYTE* header, DWORD length);
// Opens an existing file for a search; *hr is the translated error on failure.
HANDLE Fio_OpenForSearch(LPCWSTR path, DWORD access, DWORD share, HRESULT* hr);
// Reads up to 512 bytes from the file's start.
HRESULT Fio_ReadHeader(HANDLE file, BYTE* header, DWORD* length);
