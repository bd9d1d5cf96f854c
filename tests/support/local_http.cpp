/*
 * Answers every connection on a loopback port with one fixed response. The constructor listens
 * before it starts the thread, so a client can connect at once. That thread takes one connection
 * at a time, stores the request under the lock and signals it before answering, while Requests
 * waits in the caller's thread.
 */
#include "support/local_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace tarn_test {

namespace {

// A socket bound to 127.0.0.1 on a port the system picks; -1 on failure.
int LocalHttp_Bind(int* port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  // The zeroed port field asks for a free port; getsockname then tells which one it was.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    close(s);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return s;
}

}  // namespace

LocalHttpServer::LocalHttpServer(std::string response) : response_(std::move(response)) {
  listener_ = LocalHttp_Bind(&port_);
  if (listener_ < 0 || listen(listener_, 8) != 0) {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    port_ = 0;
    return;
  }
  thread_ = std::thread([this] { Serve(); });
}

// The socket is closed only after the join, so its number cannot be reused while Serve may still
// accept on it.
LocalHttpServer::~LocalHttpServer() {
  if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);  // wakes the accept
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

std::string LocalHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LocalHttpServer::Requests(size_t count) {
  std::unique_lock<std::mutex> hold(lock_);
  arrived_.wait(hold, [&] { return requests_.size() >= count || stopped_; });
  return requests_;
}

void LocalHttpServer::Serve() {
  for (;;) {
    const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) break;
    std::string request;
    char buffer[1024];
    // Searches all the text so far, since the blank line may be split between two reads.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      requests_.push_back(request);
    }
    arrived_.notify_all();
    for (size_t sent = 0; sent < response_.size();) {
      // MSG_NOSIGNAL turns a client's early hang-up into an error instead of a SIGPIPE that would
      // end the test program.
      const ssize_t n = send(c, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    close(c);
  }
  std::lock_guard<std::mutex> hold(lock_);
  stopped_ = true;
  arrived_.notify_all();
}

int LocalHttp_ClosedPort() {
  int port = 0;
  const int s = LocalHttp_Bind(&port);
  if (s < 0) return 0;
  close(s);
  return port;
}

}  // namespace tarn_test
