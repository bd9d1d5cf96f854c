#include "project/freename.h"

#include <string>

#include "platform/files/fileattr.h"
#include "platform/unicode.h"
#include "tarnk/core/text/format.h"

namespace {

// Far more names than anyone keeps in one folder; stops a runaway search.
constexpr int kFreeNameMaxNumber = 100000;
constexpr int kFreeNameChars = 260;
constexpr HRESULT kFreeNameShortBuffer = static_cast<HRESULT>(0x8007007Au);

}  // namespace

HRESULT Path_FirstFreeName(LPCWSTR folder, LPCWSTR format, LPCWSTR extension, BOOL fullPath, LPWSTR out,
                           int outLength) {
  if (!out || outLength <= 0 || !format) return E_INVALIDARG;
  out[0] = 0;
  std::u16string base(folder ? folder : u"");
  if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
  WCHAR name[kFreeNameChars];
  for (int n = 1; n <= kFreeNameMaxNumber; ++n) {
    // The extension is an argument, never part of the format.
    if (KvPrintF(name, kFreeNameChars, format, n, extension ? extension : u"") <= 0) return E_UNEXPECTED;
    const std::u16string full = base + name;
    if (GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    const std::u16string wanted = fullPath ? full : std::u16string(name);
    // A name that does not fit is refused, never cut.
    if (static_cast<int>(wanted.size()) >= outLength) return kFreeNameShortBuffer;
    lstrcpynW(out, wanted.c_str(), outLength);
    return S_OK;
  }
  return E_FAIL;
}
