// Test helper: an HTTP server on 127.0.0.1 that answers each connection with fixed bytes, or
// keeps it open without a word (a silent server); it counts the requests and stops by itself.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class TLoopbackServer {
 public:
  // answer empty: silent. The server ends after lifetime at the latest.
  explicit TLoopbackServer(std::string answer, std::chrono::milliseconds lifetime = std::chrono::seconds(20))
      : fAnswer(std::move(answer)) {
    fSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fSocket < 0 || ::bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fSocket, 8) != 0 || ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    fPort = ntohs(address.sin_port);
    fThread = std::thread([this, lifetime] { Serve(lifetime); });
  }
  ~TLoopbackServer() {
    fStop = true;
    if (fThread.joinable()) fThread.join();
    if (fSocket >= 0) ::close(fSocket);
  }
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;

  bool Listening() const { return fPort != 0; }
  std::string Url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(fPort) + path;
  }
  int Connections() const { return fConnections; }

  // A whole HTTP/1.0 answer with the status and body.
  static std::string Answer(int status, const std::string& body) {
    return "HTTP/1.0 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }

 private:
  void Serve(std::chrono::milliseconds lifetime) {
    const auto end = std::chrono::steady_clock::now() + lifetime;
    std::vector<int> open;
    while (!fStop && std::chrono::steady_clock::now() < end) {
      pollfd listener{fSocket, POLLIN, 0};
      if (::poll(&listener, 1, 50) <= 0) continue;
      const int client = ::accept4(fSocket, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++fConnections;
      if (fAnswer.empty()) {
        open.push_back(client);  // never answered, closed at the end
        continue;
      }
      char request[4096];
      pollfd in{client, POLLIN, 0};
      if (::poll(&in, 1, 2000) > 0) (void)::recv(client, request, sizeof request, 0);
      size_t sent = 0;
      while (sent < fAnswer.size()) {
        const ssize_t n = ::send(client, fAnswer.data() + sent, fAnswer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      ::close(client);
    }
    for (int fd : open) ::close(fd);
  }

  std::string fAnswer;
  int fSocket = -1;
  int fPort = 0;
  std::atomic<bool> fStop{false};
  std::atomic<int> fConnections{0};
  std::thread fThread;
};

}  // namespace testsupport
