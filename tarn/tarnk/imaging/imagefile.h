// What the JPEG and PNG loaders and savers share: the size limit a picture
// must keep to before anything of its size is allocated, finding picture
// resources, and saving through a file written beside its target.
#pragma once

#include <cstddef>

#include "tarnk/core/language/lang.h"
#include "platform/types.h"

// The largest picture the loaders accept: a header claiming more is refused
// before any picture-sized memory is taken (a few bytes must not make the
// process reserve gigabytes).
inline constexpr DWORD kKvImageMaxSide = 65535;
inline constexpr uint64_t kKvImageMaxPixels = uint64_t{1} << 26;  // 64 M pixels

inline bool KvImageSizeAllowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kKvImageMaxSide && height <= kKvImageMaxSide &&
         width * height <= kKvImageMaxPixels;
}

// A picture resource: the numeric type first, then "BINARY". The bytes stay
// the module's. KVERR_RESOURCEMISSING when absent or empty.
HRESULT KvImageFindResource(HKVLANG lang, LPCWSTR name, WORD numericType, const BYTE** data, DWORD* size);

// A save that replaces its target only once the whole file is written: the
// bytes go to a new file in the target's folder, renamed over the target on
// Commit; a save abandoned (the destructor without Commit) deletes it.
class KvImageSafeSave {
 public:
  KvImageSafeSave() = default;
  KvImageSafeSave(const KvImageSafeSave&) = delete;
  KvImageSafeSave& operator=(const KvImageSafeSave&) = delete;
  ~KvImageSafeSave();

  // Creates the file beside `target`; the handle is open for writing.
  HRESULT Create(LPCWSTR target, HRESULT failure);
  HANDLE Handle() const { return handle_; }
  // Closes the file and renames it over the target.
  HRESULT Commit(HRESULT failure);

 private:
  void Abandon();
  HANDLE handle_ = nullptr;
  const WCHAR* target_ = nullptr;
  WCHAR temp_[MAX_PATH] = {};
};
