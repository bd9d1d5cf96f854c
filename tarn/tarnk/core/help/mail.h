// The maker's web pages and mail: addresses open in the user's browser,
// mails in the user's mail program (Simple MAPI, bound by name for each
// mail, with the mail program's own dialog).
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

// Page codes of Internet_BrowseWebPage; any other value is an address text.
#define KVWEB_NEWS 101
#define KVWEB_FAQ 102
#define KVWEB_SUPPORT 103
#define KVWEB_HOME 104
#define KVWEB_ENCODER 105

#define KVWEB_PAGE(code) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(code)))

extern "C" {
// Opens a page code's address or an address text in the browser; the
// shell's result (above 32 when it opened). Only http:, https: and mailto:
// addresses are opened; any other gives SE_ERR_ACCESSDENIED.
KVAPI HINSTANCE Internet_BrowseWebPage(HWND window, LPCWSTR page);
// A new mail with the file attached; S_OK, also when the user cancelled,
// else E_FAIL (no mail program).
KVAPI HRESULT Internet_MailFile(HWND window, LPCWSTR path, LPCWSTR fileName, LPCWSTR subject);
// A new mail to one recipient; E_FAIL also for an address that starts with
// '-' or holds control characters.
KVAPI HRESULT Internet_SendMail(HWND window, LPCWSTR subject, LPCWSTR name, LPCWSTR address);
// A new mail to the maker's technical support.
KVAPI HRESULT Internet_SendFeedback(HWND window, LPCWSTR subject);
}
