// WinINet's handles over libcurl, against a server on 127.0.0.1: a URL
// opens once the server has answered (an error status too), the request
// carries the agent and the caller's headers, a closed port or a scheme other
// than http:, https: and ftp: fails with WinINet's codes, and handles are
// refused once closed, the URL handles going with their internet handle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/lasterror.h"
#include "platform/unicode.h"
#include "platform/web/wininet.h"
#include "support/local_http.h"

namespace {

std::u16string Wide(const std::string& s) { return Plat_FromUtf8(s); }

class PlatWinInet : public ::testing::Test {
 protected:
  void SetUp() override {
    internet_ = InternetOpenW(u"TARN Test/1.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(internet_, nullptr);
  }
  void TearDown() override {
    if (internet_) InternetCloseHandle(internet_);
  }
  HINTERNET internet_ = nullptr;
};

TEST_F(PlatWinInet, AUrlOpensOnceTheServerAnswersWithTheAgentAndHeaders) {
  EXPECT_EQ(InternetAttemptConnect(0), static_cast<DWORD>(ERROR_SUCCESS));
  const struct Case {
    const char* name;
    std::string response;
  } cases[] = {
      {"a page", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"},
      {"a missing page is still an answer", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarn_test::LocalHttpServer server(c.response);
    ASSERT_NE(server.port(), 0);
    const std::u16string url = Wide(server.url("/media/list?x=1"));
    HINTERNET page = InternetOpenUrlW(internet_, url.c_str(), u"X-Tarn-Test: yes\r\n", static_cast<DWORD>(-1), 0, 0);
    ASSERT_NE(page, nullptr) << GetLastError();
    const std::vector<std::string> seen = server.Requests(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rfind("GET /media/list?x=1 HTTP/1.1\r\n", 0), 0u) << seen[0];
    EXPECT_NE(seen[0].find("User-Agent: TARN Test/1.0\r\n"), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find("X-Tarn-Test: yes\r\n"), std::string::npos) << seen[0];
    EXPECT_TRUE(InternetCloseHandle(page));
  }
}

TEST_F(PlatWinInet, UnreachableAndRefusedAddressesFailWithWinInetsCodes) {
  const struct Case {
    const char* name;
    std::string url;
    DWORD error;
  } cases[] = {
      {"nothing listens", "http://127.0.0.1:" + std::to_string(tarn_test::LocalHttp_ClosedPort()) + "/",
       ERROR_INTERNET_CANNOT_CONNECT},
      // Outside input never reaches a local file or another protocol.
      {"a local file", "file:///etc/hostname", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"another protocol", "gopher://127.0.0.1/", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"no address", "", ERROR_INTERNET_INVALID_URL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    const std::u16string url = Wide(c.url);
    EXPECT_EQ(InternetOpenUrlW(internet_, url.c_str(), nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// A server's redirect to a local file is not followed.
TEST_F(PlatWinInet, RedirectsLeadOnlyToTheWeb) {
  tarn_test::LocalHttpServer server("HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\n"
                                    "Connection: close\r\n\r\n");
  ASSERT_NE(server.port(), 0);
  const std::u16string url = Wide(server.url("/"));
  SetLastError(0);
  EXPECT_EQ(InternetOpenUrlW(internet_, url.c_str(), nullptr, 0, 0, 0), nullptr);
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // Without following, the redirect itself is the answer.
  HINTERNET page = InternetOpenUrlW(internet_, url.c_str(), nullptr, 0, INTERNET_FLAG_NO_AUTO_REDIRECT, 0);
  EXPECT_NE(page, nullptr);
  if (page) InternetCloseHandle(page);
}

TEST_F(PlatWinInet, ClosedHandlesAreRefusedAndUrlsCloseWithTheirInternetHandle) {
  tarn_test::LocalHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  ASSERT_NE(server.port(), 0);
  HINTERNET page = InternetOpenUrlW(internet_, Wide(server.url("/")).c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(InternetCloseHandle(internet_));
  internet_ = nullptr;
  SetLastError(0);
  EXPECT_FALSE(InternetCloseHandle(page)) << "closed with its internet handle";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(InternetCloseHandle(nullptr));
  int local = 0;
  EXPECT_FALSE(InternetCloseHandle(&local)) << "not a handle of ours";
  SetLastError(0);
  EXPECT_EQ(InternetOpenUrlW(page, u"http://127.0.0.1/", nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Asynchronous use and unknown access types are refused.
  EXPECT_EQ(InternetOpenW(u"a", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC), nullptr);
  EXPECT_EQ(InternetOpenW(u"a", 7, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
