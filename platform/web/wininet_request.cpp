// A URL request over libcurl: the transfer runs in its own multi handle until
// the first bytes of the body arrive (it pauses there, holding the
// connection) or it ends. Either way the server has answered.
#include <curl/curl.h>

#include <cctype>
#include <mutex>
#include <string>

#include "platform/lasterror.h"
#include "platform/web/wininet.h"
#include "platform/web/wininet_internal.h"

namespace {

// What WinINet waits for a connection and, on a stalled transfer, for a byte.
constexpr long kInetConnectSeconds = 60;
// Works together with the low-speed limit of 1 in SetUp: a transfer averaging under one byte a
// second for this long ends as timed out.
constexpr long kInetStallSeconds = 60;
constexpr long kInetMaxRedirects = 10;
// The longest single sleep in WaitForAnswer, not a limit on the request; socket activity ends the
// sleep sooner.
constexpr int kInetPollMilliseconds = 1000;
constexpr char kInetProtocols[] = "http,https,ftp";
constexpr char kInetRedirectProtocols[] = "http,https";

// libcurl's global setup has to come before its handles are used. call_once makes requests
// starting at the same moment on other threads wait until it has finished.
void InetGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Called only for a transfer that ended with something other than CURLE_OK. Results without a
// closer match, such as a connection reset while receiving, are reported as an aborted connection.
DWORD InetErrorOf(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_TOO_MANY_REDIRECTS: return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return ERROR_INTERNET_SEC_CERT_ERRORS;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

// Call SetUp once, then WaitForAnswer if it succeeded. After that the object merely holds the
// paused or finished transfer until it is destroyed. libcurl keeps its address for the body
// callback, so it must not move in memory.
class CurlInetRequest final : public PlatInetRequest {
 public:
  ~CurlInetRequest() override {
    // The easy handle leaves the multi handle before either is cleaned up, as libcurl requires.
    // The header list goes last because libcurl uses it without copying. The null checks let this
    // run after a SetUp that failed halfway.
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    curl_slist_free_all(headers_);
  }

  DWORD SetUp(const PlatInetSettings& s, const std::string& url, const std::string& headers, DWORD flags) {
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!easy_ || !multi_) return ERROR_NOT_ENOUGH_MEMORY;
    if (!AddHeaders(headers)) return ERROR_NOT_ENOUGH_MEMORY;
    const bool follow = !(flags & INTERNET_FLAG_NO_AUTO_REDIRECT);
    // The chain stops at the first option libcurl refuses. libcurl copies the strings, so the
    // caller's need not outlive this call. NOSIGNAL keeps its timeouts from using signals, which
    // matters in a program with several threads. With redirects off, the redirect response itself
    // counts as the answer.
    bool ok = curl_easy_setopt(easy_, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, kInetProtocols) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, kInetRedirectProtocols) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kInetMaxRedirects) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, kInetConnectSeconds) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, kInetStallSeconds) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlInetRequest::OnBody) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this) == CURLE_OK;
    // With no agent given the option stays unset, and libcurl then sends no User-Agent header.
    if (ok && !s.agent.empty()) ok = curl_easy_setopt(easy_, CURLOPT_USERAGENT, s.agent.c_str()) == CURLE_OK;
    if (ok && headers_) ok = curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_) == CURLE_OK;
    if (ok) ok = SetProxy(s);
    if (!ok) return ERROR_INTERNET_INTERNAL_ERROR;
    return curl_multi_add_handle(multi_, easy_) == CURLM_OK ? ERROR_SUCCESS : ERROR_INTERNET_INTERNAL_ERROR;
  }

  // Runs the transfer until the body begins or the transfer ends.
  DWORD WaitForAnswer() {
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) return ERROR_INTERNET_INTERNAL_ERROR;
      int left = 0;
      // A finished transfer is looked for before bodyBegun_, so its result decides when it has
      // already ended. An answer without a body, such as a 204, never reaches OnBody and succeeds
      // here. A 404 also gives CURLE_OK, because libcurl was not told to fail on HTTP errors.
      while (CURLMsg* m = curl_multi_info_read(multi_, &left))
        if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) return m->data.result == CURLE_OK ? ERROR_SUCCESS : InetErrorOf(m->data.result);
      if (bodyBegun_) return ERROR_SUCCESS;
      // Nothing is running, yet neither a result nor a body was seen, so waiting longer could not
      // bring an answer.
      if (!running) return ERROR_INTERNET_CONNECTION_ABORTED;
      if (curl_multi_poll(multi_, nullptr, 0, kInetPollMilliseconds, nullptr) != CURLM_OK)
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
  }

 private:
  // The first bytes of the body: the answer is complete, the rest waits.
  static size_t OnBody(char*, size_t, size_t, void* self) {
    static_cast<CurlInetRequest*>(self)->bodyBegun_ = true;
    // Pausing takes none of the bytes: libcurl keeps them and stops reading, which leaves the
    // connection open until the destructor ends it.
    return CURL_WRITEFUNC_PAUSE;
  }

  bool AddHeaders(const std::string& headers) {
    size_t at = 0;
    while (at < headers.size()) {
      size_t end = headers.find_first_of("\r\n", at);
      if (end == std::string::npos) end = headers.size();
      // Empty pieces are skipped, which absorbs the second half of each CRLF. In "A: 1\r\nB: 2"
      // the first piece ends at 4, the search from 5 stops at once on the line feed, and the next
      // piece starts at 6.
      if (end > at) {
        // The result goes into `more` first: on failure it is null, and headers_ must still point
        // to the old list so the destructor can free it.
        curl_slist* more = curl_slist_append(headers_, headers.substr(at, end - at).c_str());
        if (!more) return false;
        headers_ = more;
      }
      at = end + 1;
    }
    return true;
  }

  bool SetProxy(const PlatInetSettings& s) {
    switch (s.accessType) {
      // An empty proxy also keeps the environment's out.
      case INTERNET_OPEN_TYPE_DIRECT: return curl_easy_setopt(easy_, CURLOPT_PROXY, "") == CURLE_OK;
      case INTERNET_OPEN_TYPE_PROXY: {
        std::string bypass = s.proxyBypass;
        // libcurl wants the hosts separated by commas, so semicolons and white space are turned
        // into them: "a.test;b.test" becomes "a.test,b.test". The cast is needed because isspace
        // is undefined for negative char values.
        for (char& c : bypass)
          if (c == ';' || std::isspace(static_cast<unsigned char>(c))) c = ',';
        return curl_easy_setopt(easy_, CURLOPT_PROXY, s.proxy.c_str()) == CURLE_OK &&
               curl_easy_setopt(easy_, CURLOPT_NOPROXY, bypass.c_str()) == CURLE_OK;
      }
      default: return true;  // libcurl reads the environment's proxies itself
    }
  }

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  // Set by OnBody, which libcurl calls from within curl_multi_perform on the same thread, so
  // WaitForAnswer can read it without a lock.
  bool bodyBegun_ = false;
};

}  // namespace

std::unique_ptr<PlatInetRequest> PlatInet_Open(const PlatInetSettings& settings, const std::string& url,
                                               const std::string& headers, DWORD flags, DWORD* error) {
  InetGlobalInit();
  auto request = std::make_unique<CurlInetRequest>();
  DWORD e = request->SetUp(settings, url, headers, flags);
  if (e == ERROR_SUCCESS) e = request->WaitForAnswer();
  // Written on success too, as ERROR_SUCCESS. On failure the request is destroyed on return, which
  // closes whatever connection it had.
  if (error) *error = e;
  if (e != ERROR_SUCCESS) return nullptr;
  return request;
}
