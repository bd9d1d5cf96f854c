// Texts that describe a DIB: its compression and its size.
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/imaging/dib.h"

namespace {
// Enough for "%dx%dx%d" with three 32-bit numbers.
constexpr int kAttribsTextMax = 40;
}  // namespace

HRESULT KvVideo_GetFormatText(DWORD compression, LPWSTR text, int length) {
  LPCWSTR name = nullptr;
  switch (compression) {
    case KVBI_GRAY: name = u"Grayscale"; break;
    case KVBI_ALPHA: name = u"RGBA"; break;
    case BI_RGB: name = u"RGB"; break;
    case BI_BITFIELDS: name = u"RGB (bitfields)"; break;
    default: break;
  }
  if (text == nullptr || length < 1) return S_OK;
  if (name != nullptr) {
    KvStrCopyNGetLength(text, name, length);
    text[length - 1] = 0;
    return S_OK;
  }
  // A foreign code needs five characters; a shorter buffer gets what fits.
  WCHAR code[5];
  KvFourCCToString(compression, code);
  KvStrCopyNGetLength(text, code, length);
  return S_OK;
}

HRESULT KvVideo_GetAttribsText(const BITMAPINFOHEADER* header, LPWSTR text, int length) {
  if (text == nullptr || length < 1) return S_OK;
  KvPrintF(text, length, u"%dx%dx%d", int(header->biWidth), int(header->biHeight), int(header->biBitCount));
  return S_OK;
}

HRESULT KvVideo_GetAttribsTextEx(const BITMAPINFOHEADER* header, DWORD, LPWSTR text, DWORD, DWORD) {
  // This form has no length: the text is never longer than three numbers.
  return KvVideo_GetAttribsText(header, text, kAttribsTextMax);
}
