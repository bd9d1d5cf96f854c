// Positioned reads and writes of the journal files, and the pop steps that
// the record code shares with the file code.
#pragma once

#include "platform/types.h"

struct tKVUNDOFILE;

HRESULT UndoIo_WriteAt(HANDLE file, ULONGLONG offset, const void* data, DWORD bytes);
HRESULT UndoIo_ReadAt(HANDLE file, ULONGLONG offset, void* data, DWORD bytes);
// Pop part (a): the write offset goes back to the newest step, whose header
// is read; part (b): the step before becomes the newest.
HRESULT UndoFile_PopBegin(tKVUNDOFILE* file);
HRESULT UndoFile_PopEnd(tKVUNDOFILE* file);
