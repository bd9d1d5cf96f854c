/*
 * Moves the file pointer and then reads or writes there, so callers pass absolute offsets and need
 * not care where the last access ended.
 */
#include "project/undo/undofileio.h"

#include "platform/files/file.h"
#include "project/undo/undojournal.h"

namespace {

bool UndoIo_Seek(HANDLE file, ULONGLONG offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace

HRESULT UndoIo_WriteAt(HANDLE file, ULONGLONG offset, const void* data, DWORD bytes) {
  if (!file) return KVERR_FILEOPEN;
  DWORD done = 0;
  // A short write counts as a failure too, so success means that all the bytes were written.
  if (!UndoIo_Seek(file, offset) || !WriteFile(file, data, bytes, &done, nullptr) || done != bytes)
    return KVERR_FILEWRITE;
  return S_OK;
}

HRESULT UndoIo_ReadAt(HANDLE file, ULONGLONG offset, void* data, DWORD bytes) {
  if (!file) return KVERR_FILEOPEN;
  DWORD done = 0;
  if (!UndoIo_Seek(file, offset) || !ReadFile(file, data, bytes, &done, nullptr) || done != bytes)
    return KVERR_FILEREAD;
  return S_OK;
}
