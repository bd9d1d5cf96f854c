// WinINet's handles: an internet handle keeps how requests reach the
// server and the URL handles opened on it; every handle given out is known
// here until it is closed, so a stale or foreign one is refused, not used.
#include "platform/web/wininet.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/lasterror.h"
#include "platform/unicode.h"
#include "platform/web/wininet_internal.h"

namespace {

struct InetHandle {
  virtual ~InetHandle() = default;
};

struct InetUrlHandle;

struct InetSession final : InetHandle {
  PlatInetSettings settings;
  std::vector<InetUrlHandle*> urls;
};

struct InetUrlHandle final : InetHandle {
  InetSession* session = nullptr;
  std::unique_ptr<PlatInetRequest> request;
};

std::mutex& InetLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_set<InetHandle*>& InetOpen() {
  static std::unordered_set<InetHandle*> open;
  return open;
}

// An open handle of the kind asked for, else null; the lock is held.
template <class T>
T* InetFind(HINTERNET handle) {
  auto* h = static_cast<InetHandle*>(handle);
  return h && InetOpen().count(h) ? dynamic_cast<T*>(h) : nullptr;
}

std::string InetUtf8(LPCWSTR text, size_t length) { return Plat_ToUtf8(std::u16string_view(text, length)); }
std::string InetUtf8(LPCWSTR text) { return text ? InetUtf8(text, static_cast<size_t>(lstrlenW(text))) : std::string(); }

}  // namespace

extern "C" DWORD InternetAttemptConnect(DWORD) { return ERROR_SUCCESS; }

extern "C" HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                                   DWORD flags) {
  const bool knownAccess = accessType == INTERNET_OPEN_TYPE_PRECONFIG || accessType == INTERNET_OPEN_TYPE_DIRECT ||
                           (accessType == INTERNET_OPEN_TYPE_PROXY && proxy && *proxy);
  if (!knownAccess || (flags & INTERNET_FLAG_ASYNC)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto session = std::make_unique<InetSession>();
  session->settings.agent = InetUtf8(agent);
  session->settings.accessType = accessType;
  if (accessType == INTERNET_OPEN_TYPE_PROXY) {
    session->settings.proxy = InetUtf8(proxy);
    session->settings.proxyBypass = InetUtf8(proxyBypass);
  }
  std::lock_guard<std::mutex> hold(InetLock());
  InetOpen().insert(session.get());
  return session.release();
}

extern "C" HINTERNET InternetOpenUrlW(HINTERNET internet, LPCWSTR url, LPCWSTR headers, DWORD headersLength,
                                      DWORD flags, DWORD_PTR) {
  PlatInetSettings settings;
  {
    std::lock_guard<std::mutex> hold(InetLock());
    const InetSession* session = InetFind<InetSession>(internet);
    if (!session) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    settings = session->settings;
  }
  if (!url || !*url) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  std::string extra;
  if (headers) extra = headersLength == static_cast<DWORD>(-1) ? InetUtf8(headers) : InetUtf8(headers, headersLength);
  // The request runs without the lock: a server may take its time.
  DWORD error = ERROR_SUCCESS;
  std::unique_ptr<PlatInetRequest> request = PlatInet_Open(settings, InetUtf8(url), extra, flags, &error);
  if (!request) {
    SetLastError(error);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(InetLock());
  // The internet handle may have been closed meanwhile; its URLs go with it.
  InetSession* session = InetFind<InetSession>(internet);
  if (!session) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto handle = std::make_unique<InetUrlHandle>();
  handle->session = session;
  handle->request = std::move(request);
  session->urls.push_back(handle.get());
  InetOpen().insert(handle.get());
  return handle.release();
}

extern "C" BOOL InternetCloseHandle(HINTERNET handle) {
  std::vector<std::unique_ptr<InetHandle>> closed;
  {
    std::lock_guard<std::mutex> hold(InetLock());
    auto* h = static_cast<InetHandle*>(handle);
    if (!h || !InetOpen().erase(h)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    closed.emplace_back(h);
    if (auto* session = dynamic_cast<InetSession*>(h)) {
      for (InetUrlHandle* url : session->urls) {
        InetOpen().erase(url);
        closed.emplace_back(url);
      }
    } else if (auto* url = dynamic_cast<InetUrlHandle*>(h)) {
      auto& urls = url->session->urls;
      urls.erase(std::remove(urls.begin(), urls.end(), url), urls.end());
    }
  }
  // Connections end outside the lock.
  closed.clear();
  return TRUE;
}
