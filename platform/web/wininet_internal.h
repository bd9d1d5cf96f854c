// The WinINet layer's inside: the request a URL handle holds, driven by
// libcurl until the server has answered (wininet_request.cpp), and the
// handles themselves (wininet.cpp).
#pragma once

#include <memory>
#include <string>

#include "platform/types.h"

// How a request reaches the server.
struct PlatInetSettings {
  std::string agent;
  DWORD accessType = 0;  // INTERNET_OPEN_TYPE_*
  std::string proxy;
  std::string proxyBypass;
};

// One request, open from the server's answer until it is destroyed.
class PlatInetRequest {
 public:
  virtual ~PlatInetRequest() = default;
};

// Sends the request for `url` (UTF-8) with the CRLF-separated `headers` and
// waits for the answer's headers. Null with the Win32 error in *error when
// the server could not be reached or did not answer.
std::unique_ptr<PlatInetRequest> PlatInet_Open(const PlatInetSettings& settings, const std::string& url,
                                               const std::string& headers, DWORD flags, DWORD* error);
