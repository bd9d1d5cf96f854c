// The program's internet exports against a server on 127.0.0.1: a session
// keeps its agent and handle, a URL opens (KVERR_URLOPEN for a closed port),
// closing answers 0, and the program file exports the five functions under
// their decorated names for the outside components.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/unicode.h"
#include "support/local_http.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "video/inet.h"

namespace {

// The sessions take the system's proxy settings: a test's server is
// reached directly.
class INetExports : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
      if (const char* value = std::getenv(v)) saved_.emplace_back(v, value);
      unsetenv(v);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(INetExports, ASessionOpensUrlsOnItsServerAndClosesThem) {
  tarn_test::LocalHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmedia");
  ASSERT_NE(server.port(), 0);
  inetsession_tag session;
  std::memset(&session, 0xAB, sizeof session);
  ASSERT_EQ(INet_Create(&session, u"NetMedia/2.0"), S_OK);
  EXPECT_EQ(std::u16string(session.userAgent), u"NetMedia/2.0");
  EXPECT_EQ(session.userAgent[KVINET_AGENTCHARS - 1], 0) << "the agent's space is cleared";
  EXPECT_NE(session.internet, nullptr);
  EXPECT_EQ(session.reserved[0], 0xAB) << "the caller's reserved space is left alone";

  HINTERNET url = nullptr;
  const std::u16string address = Plat_FromUtf8(server.url("/catalog"));
  ASSERT_EQ(INet_OpenURL(&session, &url, address.c_str(), 0), S_OK);
  EXPECT_NE(url, nullptr);
  const auto requests = server.Requests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("User-Agent: NetMedia/2.0\r\n"), std::string::npos) << requests[0];
  EXPECT_EQ(INet_CloseURL(url), S_OK);

  // Nothing listens on a closed port.
  HINTERNET refused = reinterpret_cast<HINTERNET>(1);
  const std::u16string closed =
      Plat_FromUtf8("http://127.0.0.1:" + std::to_string(tarn_test::LocalHttp_ClosedPort()) + "/");
  EXPECT_EQ(INet_OpenURL(&session, &refused, closed.c_str(), 0), KVERR_URLOPEN);
  EXPECT_EQ(refused, nullptr);

  EXPECT_EQ(INet_Destroy(&session), S_OK);
  EXPECT_EQ(session.internet, nullptr);
  EXPECT_EQ(INet_Destroy(&session), S_OK) << "a closed session closes again quietly";
  EXPECT_EQ(INet_CloseHandle(nullptr), S_OK);
  HINTERNET none = reinterpret_cast<HINTERNET>(1);
  EXPECT_EQ(INet_OpenURL(&session, &none, address.c_str(), 0), KVERR_URLOPEN) << "no session, no URL";
  EXPECT_EQ(none, nullptr);
}

// Outside components bind the exports from the program file by name.
TEST(INetProgramExports, TheProgramExportsTheFiveFunctions) {
  const std::string program = tarn_test::BinDir() + "/tarn50";
  if (std::system(("command -v nm >/dev/null 2>&1 && test -x '" + program + "'").c_str()) != 0)
    GTEST_SKIP() << "nm or the program is missing";
  std::string out;
  if (FILE* f = popen(("nm -D --defined-only '" + program + "' 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
  }
  for (const char* name : {"_Z11INet_CreateP15inetsession_tagPKDs", "_Z12INet_OpenURLP15inetsession_tagPPvPKDsj",
                           "_Z13INet_CloseURLPv", "_Z16INet_CloseHandlePv", "_Z12INet_DestroyP15inetsession_tag"})
    EXPECT_NE(out.find(std::string(" T ") + name + "\n"), std::string::npos) << name;
}

}  // namespace
