// The internet calls of WinINet the program's internet exports make, over
// libcurl: an internet handle for a user agent, a URL opened on it, handles
// closed.
//
// A URL handle is open once the server has answered: the request was sent
// and the response's headers came (an HTTP error status is still an answer).
// Its body is left unread. http:, https: and ftp: addresses open; redirects
// are followed (to http: and https: only) unless INTERNET_FLAG_NO_AUTO_REDIRECT
// is given. Certificates are always checked: the flags that ask WinINet to
// ignore certificate errors are not honoured.
#pragma once

#include "platform/types.h"

typedef void* HINTERNET;

#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3

#define INTERNET_FLAG_ASYNC 0x10000000u
#define INTERNET_FLAG_NO_AUTO_REDIRECT 0x00200000u

#define ERROR_INTERNET_TIMEOUT 12002L
#define ERROR_INTERNET_INTERNAL_ERROR 12004L
#define ERROR_INTERNET_INVALID_URL 12005L
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006L
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#define ERROR_INTERNET_CONNECTION_ABORTED 12030L
#define ERROR_INTERNET_SEC_CERT_ERRORS 12055L
#define ERROR_HTTP_REDIRECT_FAILED 12156L

extern "C" {
// ERROR_SUCCESS: the system offers no dial-up to attempt, and a missing
// network shows when a URL is opened.
PLATAPI DWORD InternetAttemptConnect(DWORD reserved);
// The internet handle: PRECONFIG takes the proxy the environment names
// (http_proxy, https_proxy, no_proxy), DIRECT none, PROXY the one given
// (`proxyBypass` lists hosts reached directly). Asynchronous use
// (INTERNET_FLAG_ASYNC) is not offered: ERROR_INVALID_PARAMETER.
PLATAPI HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags);
// Opens `url` on an internet handle, with `headers` (CRLF-separated lines;
// a length of (DWORD)-1 means up to the terminating zero) added to the
// request. Null with the last error set when the server could not be
// reached or did not answer.
PLATAPI HINTERNET InternetOpenUrlW(HINTERNET internet, LPCWSTR url, LPCWSTR headers, DWORD headersLength, DWORD flags,
                                   DWORD_PTR context);
// Closes an internet handle (and the URL handles opened on it) or a URL
// handle. FALSE with ERROR_INVALID_HANDLE for a handle not open.
PLATAPI BOOL InternetCloseHandle(HINTERNET handle);
}
