// Test helper: an HTTP server on 127.0.0.1 that answers each connection with fixed bytes, or
// keeps it open without a word (a silent server); it counts the requests and stops by itself.
// Paths may have answers of their own, and the request heads are kept for the test to read.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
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
  uint16_t Port() const { return uint16_t(fPort); }
  // The answer for requests of this path (query left out); others get the common answer.
  void Route(const std::string& path, std::string answer) {
    std::lock_guard lock(fLock);
    fRoutes[path] = std::move(answer);
  }
  // Each request's head as it arrived ("GET /x HTTP/1.0", the header lines).
  std::vector<std::string> Requests() const {
    std::lock_guard lock(fLock);
    return fRequests;
  }
  // The first line of each request.
  std::vector<std::string> RequestLines() const {
    std::vector<std::string> lines;
    for (const std::string& head : Requests()) lines.push_back(head.substr(0, head.find("\r\n")));
    return lines;
  }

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
      const std::string answer = AnswerFor(ReadHead(client));
      size_t sent = 0;
      while (sent < answer.size()) {
        const ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      ::close(client);
    }
    for (int fd : open) ::close(fd);
  }

  // The request head (up to its blank line, 16 KiB at most), kept in fRequests.
  std::string ReadHead(int client) {
    std::string head;
    char buffer[4096];
    pollfd in{client, POLLIN, 0};
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384 && ::poll(&in, 1, 2000) > 0) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, size_t(n));
    }
    std::lock_guard lock(fLock);
    fRequests.push_back(head);
    return head;
  }
  std::string AnswerFor(const std::string& head) {
    // "GET <target> HTTP/x": the target's path, also of an absolute (proxy) form.
    const size_t start = head.find(' ') == std::string::npos ? head.size() : head.find(' ') + 1;
    std::string target = head.substr(start, head.find(' ', start) - start);
    if (const size_t scheme = target.find("://"); scheme != std::string::npos)
      target = target.substr(std::min(target.size(), target.find('/', scheme + 3)));
    target = target.substr(0, target.find('?'));
    std::lock_guard lock(fLock);
    const auto route = fRoutes.find(target);
    return route != fRoutes.end() ? route->second : fAnswer;
  }

  std::string fAnswer;
  mutable std::mutex fLock;
  std::map<std::string, std::string> fRoutes;
  std::vector<std::string> fRequests;
  int fSocket = -1;
  int fPort = 0;
  std::atomic<bool> fStop{false};
  std::atomic<int> fConnections{0};
  std::thread fThread;
};

}  // namespace testsupport
