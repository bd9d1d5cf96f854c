/*
 * Finds a resource through the language handle, locks its bytes in memory and writes them to a
 * file in one call, with a result code for the step that failed.
 */
#include "tarnk/core/ui/resextract.h"

#include "platform/files/file.h"
#include "platform/modules/resource.h"
#include "tarnk/core/errors/kvresult.h"

extern "C" HRESULT KvExtractResourceToFile(HKVLANG lang, LPCWSTR name, LPCWSTR type, LPCWSTR path) {
  HRSRC found = KvFindResource(lang, name, type);
  if (!found) return KVERR_NOTFOUND;
  HGLOBAL loaded = KvLoadResource(lang, found);
  const DWORD size = KvSizeofResource(lang, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes || size == 0) return E_UNEXPECTED;
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  DWORD written = 0;
  // OPEN_ALWAYS keeps an existing file's contents, so the end is set after the write to drop what
  // a longer old file had left.
  const bool ok = WriteFile(file, bytes, size, &written, nullptr) && written == size && SetEndOfFile(file);
  CloseHandle(file);
  return ok ? S_OK : KVERR_FILEWRITE;
}
