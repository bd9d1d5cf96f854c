// A small HTTP server on 127.0.0.1 for the internet calls' tests: it reads
// each request's header block, keeps it, answers with a fixed response and
// closes. It runs on its own thread from construction to destruction; the
// requests it kept are handed over under a lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarn_test {

class LocalHttpServer {
 public:
  // `response` goes out whole after each request, as it stands.
  explicit LocalHttpServer(std::string response);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // 0 when no port could be had.
  int port() const { return port_; }
  std::string url(const std::string& path) const;
  // The header blocks of the first `count` requests (fewer when the server
  // stopped first).
  std::vector<std::string> Requests(size_t count);

 private:
  void Serve();

  std::string response_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> requests_;
  bool stopped_ = false;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
int LocalHttp_ClosedPort();

}  // namespace tarn_test
