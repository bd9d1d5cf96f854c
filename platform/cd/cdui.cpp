// The error box of CD operations: one sentence per layer result.
#include "platform/cd/cdui.h"

#include <cstdio>
#include <string>

#include "platform/msgbox.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Null means there is no sentence for the code, and the caller then shows the number instead.
const char16_t* CdUiText(HRESULT code) {
  switch (code) {
    case KVERR_FILEREAD: return u"The audio could not be read fast enough or ended early.";
    case KVERR_READTIMEOUT: return u"The recorder stopped answering.";
    case KVCD_E_WRITEFAILED: return u"The recorder could not write the disc.";
    case KVCD_E_UNDERRUN: return u"The recorder ran out of data (buffer underrun).";
    case KVCD_E_NOTSUPPORTED: return u"The recorder cannot write this kind of disc.";
    case KVCD_E_NOSPACE: return u"There is not enough free space on the disc.";
    case KVCD_E_DVDMEDIUM: return u"The disc in the recorder is a DVD; insert a CD.";
    case KVCD_E_NOPORT: return u"The recorder cannot be reached.";
    case KVCD_E_NOTREADY: return u"No disc is ready in the recorder.";
    case KVCD_E_DISCCLOSED: return u"The disc in the recorder is closed or not empty.";
    case KVCD_E_NOTRACKS: return u"There are no tracks to write.";
    default: return nullptr;
  }
}

}  // namespace

extern "C" HRESULT KvCDUI_CD_ShowErrorBox(HWND owner, HRESULT code, HKVCD, LPCWSTR operation) {
  // These codes go back unchanged before any text is built, so a caller can pass every result
  // through here and return the answer.
  if (SUCCEEDED(code) || code == KVERR_CANCELLED || code == KVCD_E_REPORTED) return code;
  std::u16string text;
  // A null or empty name adds no prefix. With "Burn" and KVCD_E_NOTREADY the box reads "Burn: No
  // disc is ready in the recorder."
  if (operation && operation[0]) text = std::u16string(operation) + u": ";
  const char16_t* sentence = CdUiText(code);
  if (sentence) {
    text += sentence;
  } else {
    char number[32];
    // The text is 17 characters, such as "Error 0x80004005.", so it fits the buffer with its
    // terminator.
    snprintf(number, sizeof number, "Error 0x%08X.", static_cast<unsigned>(code));
    // The text is plain ASCII, so widening each char gives the matching UTF-16 unit.
    for (const char* p = number; *p; ++p) text += static_cast<char16_t>(*p);
  }
  MessageBoxW(owner, text.c_str(), u"CD", 0x10 /* MB_ICONERROR */);
  return code;
}
