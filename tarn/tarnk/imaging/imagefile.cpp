/*
 * Finds picture resources in a language module and writes files by way of a temporary one. A save
 * runs Create, writes through the handle, then Commit; the temporary name and the handle are the
 * state that tells Abandon what is left to undo. A failed step or a destructor without Commit ends
 * in Abandon, so the old target stays until the rename.
 */
#include "tarnk/imaging/imagefile.h"

#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "platform/files/tempfile.h"
#include "platform/threads/handle.h"
#include "tarnk/core/errors/kvresult.h"

namespace {
const WCHAR kBinaryResourceType[] = u"BINARY";
const WCHAR kSaveTempPrefix[] = u"kvi";
}  // namespace

HRESULT KvImageFindResource(HKVLANG lang, LPCWSTR name, WORD numericType, const BYTE** data, DWORD* size) {
  *data = nullptr;
  *size = 0;
  if (name == nullptr) return E_INVALIDARG;
  DWORD bytes = 0;
  const void* found = KvLoadResourceCustom(lang, name, MAKEINTRESOURCEW(numericType), &bytes);
  // Only a null result leads to the second type; an empty resource of the numeric type ends as
  // missing.
  if (found == nullptr) {
    bytes = 0;
    found = KvLoadResourceCustom(lang, name, kBinaryResourceType, &bytes);
  }
  if (found == nullptr || bytes == 0) return KVERR_RESOURCEMISSING;
  *data = static_cast<const BYTE*>(found);
  *size = bytes;
  return S_OK;
}

KvImageSafeSave::~KvImageSafeSave() { Abandon(); }

HRESULT KvImageSafeSave::Create(LPCWSTR target, HRESULT failure) {
  if (target == nullptr || target[0] == 0) return E_INVALIDARG;
  // The folder of the target, so the final rename stays within one file system.
  WCHAR folder[MAX_PATH] = {};
  int length = 0;
  while (target[length] != 0) ++length;
  int slash = length - 1;
  while (slash >= 0 && target[slash] != u'\\' && target[slash] != u'/') --slash;
  // GetTempFileNameW needs room after the folder for its own name; the limit also bounds the copy
  // below.
  if (slash >= MAX_PATH - 16) return failure;
  if (slash < 0) {
    folder[0] = u'.';
  } else {
    for (int i = 0; i < slash; ++i) folder[i] = target[i];
    if (slash == 0) folder[0] = target[0];  // the root folder
  }
  // With 0 as the number, the call creates the file itself, so from here on temp_ names a real
  // file that must be deleted or renamed.
  if (GetTempFileNameW(folder, kSaveTempPrefix, 0, temp_) == 0) {
    temp_[0] = 0;
    return failure;
  }
  handle_ = CreateFileW(temp_, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
  if (handle_ == INVALID_HANDLE_VALUE || handle_ == nullptr) {
    handle_ = nullptr;
    Abandon();
    return failure;
  }
  // Only the pointer is kept, so the caller's string must live until Commit.
  target_ = target;
  return S_OK;
}

HRESULT KvImageSafeSave::Commit(HRESULT failure) {
  if (handle_ == nullptr) return failure;
  const BOOL flushed = FlushFileBuffers(handle_);
  // The handle was opened without delete sharing, so it must be closed before the rename.
  CloseHandle(handle_);
  handle_ = nullptr;
  if (!flushed || !MoveFileExW(temp_, target_, MOVEFILE_REPLACE_EXISTING)) {
    Abandon();
    return failure;
  }
  // The name is given up, so the destructor has nothing to delete.
  temp_[0] = 0;
  return S_OK;
}

void KvImageSafeSave::Abandon() {
  if (handle_ != nullptr) {
    CloseHandle(handle_);
    handle_ = nullptr;
  }
  if (temp_[0] != 0) {
    DeleteFileW(temp_);
    temp_[0] = 0;
  }
}
