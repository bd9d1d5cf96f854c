// The internet exports over WinINet. WinINet's own last error is not looked
// at: a caller learns only whether the connection or the address failed.
#include "video/inet.h"

#include <cstring>

#include "platform/lasterror.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"

// Opens a WinINet session in a caller-owned record, opens addresses on it, and reduces each
// outcome to an HRESULT. The session comes first, since its handle is what an address is opened
// on, and each address handle goes to the caller to close.
HRESULT INet_Create(inetsession_tag* session, LPCWSTR userAgent) {
  if (!session) return E_POINTER;
  if (InternetAttemptConnect(0) != ERROR_SUCCESS) return KVERR_NOINTERNET;
  std::memset(session->userAgent, 0, sizeof session->userAgent);
  session->internet = nullptr;
  // The count includes the terminator, so a longer agent is cut to 259 characters.
  lstrcpynW(session->userAgent, userAgent ? userAgent : u"", KVINET_AGENTCHARS);
  session->internet = InternetOpenW(session->userAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  return session->internet ? S_OK : KVERR_NOINTERNET;
}

HRESULT INet_OpenURL(inetsession_tag* session, HINTERNET* url, LPCWSTR address, DWORD flags) {
  if (!session || !url) return E_POINTER;
  *url = InternetOpenUrlW(session->internet, address, nullptr, 0, flags, 0);
  return *url ? S_OK : KVERR_URLOPEN;
}

HRESULT INet_CloseURL(HINTERNET url) {
  InternetCloseHandle(url);
  return S_OK;
}

HRESULT INet_CloseHandle(HINTERNET handle) {
  InternetCloseHandle(handle);
  return S_OK;
}

HRESULT INet_Destroy(inetsession_tag* session) {
  if (session && session->internet) {
    InternetCloseHandle(session->internet);
    // Cleared so that a second destroy finds nothing to close.
    session->internet = nullptr;
  }
  return S_OK;
}
