/*
 * Formats one label column and reads one string from a file's version resource. The two functions
 * are independent and share no state.
 */
#include "tarnk/core/ui/versiontext.h"

#include "platform/memory.h"
#include "platform/modules/versioninfo.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/format.h"

namespace {

constexpr int kIndent = 4;
constexpr int kQueryChars = 128;

}  // namespace

extern "C" int KvFormatPropLabel(LPCWSTR label, int width, LPWSTR out, int room) {
  int n = width < room ? width : room;
  if (!out || room < 1) return n;
  if (!label) label = u"";
  int length = lstrlenW(label);
  int pos = 0;
  // Every character passes through here, which keeps the last place of the buffer for the
  // terminator whatever width and label are.
  auto put = [&](WCHAR c) {
    if (pos < room - 1) out[pos++] = c;
  };
  for (int i = 0; i < kIndent; ++i) put(u' ');
  // The indent takes 4 characters, the colon 1 and the terminator 1. With n = 20 a label of 14
  // fits exactly: 4 + 14 + 1 = 19 characters.
  if (length > n - 6) {
    // Cut to the column, and never past the buffer's last character.
    int keep = n - kIndent;
    if (keep > room - 1 - kIndent - 1) keep = room - 1 - kIndent - 1;
    for (int i = 0; i < keep && i < length; ++i) put(label[i]);
    put(u':');
  } else {
    for (int i = 0; i < length; ++i) put(label[i]);
    put(u':');
    while (pos < n - 1) put(u' ');
  }
  out[pos] = 0;
  return n;
}

extern "C" HRESULT KvVersion_GetString(LPCWSTR path, LPCWSTR name, LPWSTR out, int length) {
  DWORD handle = 0;
  DWORD size = path ? GetFileVersionInfoSizeW(path, &handle) : 0;
  if (!size || !name) return KVERR_NOTFOUND;
  HGLOBAL mem = GlobalAlloc(GHND, size);
  void* block = mem ? GlobalLock(mem) : nullptr;
  if (!block) {
    if (mem) GlobalFree(mem);
    return KVERR_NOTFOUND;
  }
  HRESULT hr = KVERR_NOTFOUND;
  WORD* translation = nullptr;
  UINT translationBytes = 0;
  if (GetFileVersionInfoW(path, handle, size, block) &&
      VerQueryValueW(block, u"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation),
                     &translationBytes) &&
      translation && translationBytes >= 4) {
    WCHAR query[kQueryChars];
    // The string table is named by language and code page in hex: 0x0409 and 0x04B0 give 040904B0.
    KvPrintF(query, kQueryChars, u"\\StringFileInfo\\%04X%04X\\%s", static_cast<unsigned>(translation[0]),
             static_cast<unsigned>(translation[1]), name);
    LPWSTR value = nullptr;
    UINT chars = 0;
    if (VerQueryValueW(block, query, reinterpret_cast<LPVOID*>(&value), &chars) && value) {
      // The value points into the locked block, so it is copied out before the block is unlocked
      // and freed.
      KvStrCopyN(out, value, length);
      hr = S_OK;
    }
  }
  GlobalUnlock(mem);
  GlobalFree(mem);
  return hr;
}
