// Programmatic names of classes, as the registry maps them to class ids.
#include <string>

#include "platform/com/comclasses.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"

// Reads the default value of the name's CLSID subkey and parses it as a braced id. Once the
// arguments pass, the output is cleared, and each later failure returns CO_E_CLASSSTRING.
extern "C" HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (!lpszProgID || !lpclsid) return E_INVALIDARG;
  *lpclsid = GUID{};
  if (!*lpszProgID) return CO_E_CLASSSTRING;
  const std::u16string key = std::u16string(lpszProgID) + u"\\CLSID";
  WCHAR text[CHARS_IN_GUID + 1] = {};
  // A size in bytes, not characters.
  DWORD bytes = sizeof text;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS)
    return CO_E_CLASSSTRING;
  return SUCCEEDED(CLSIDFromString(text, lpclsid)) ? S_OK : CO_E_CLASSSTRING;
}
