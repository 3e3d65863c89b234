// A TCP server on 127.0.0.1 that a test runs on a thread of its own: it accepts
// connections one after the other and hands each to a behaviour (answer, answer in
// pieces, stay silent, stream without end, reset). It records what clients sent.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pictavon::test {

class LoopbackServer;

// Serves one accepted connection; the server closes the descriptor afterwards.
using ServerBehaviour = std::function<void(int fd, LoopbackServer& server)>;

class LoopbackServer {
 public:
  explicit LoopbackServer(ServerBehaviour behaviour);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by path.
  std::string Url(const std::string& path = "/files/quillmer.dat") const;

  // What the last client sent before the behaviour answered (ReadRequest's bytes).
  std::string request() const;
  int connections() const { return connections_.load(); }
  // Waits (at most 30 seconds) until n connections have been served and closed.
  bool WaitUntilServed(int n);
  int64_t bytes_sent() const { return bytes_sent_.load(); }

  // For behaviours. Reads until the request's empty line, the client's close, or 8 KiB.
  void ReadRequest(int fd);
  // Sends bytes whole; false once the client has gone. Counts what was sent.
  bool Send(int fd, const std::string& bytes);
  // Waits until the client closes the connection or the server is being stopped.
  void WaitForClientClose(int fd);
  // Whether the server is being stopped.
  bool stopping() const { return stopping_.load(); }

 private:
  void Serve();

  ServerBehaviour behaviour_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // an eventfd written by the destructor
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  int served_ = 0;
  std::condition_variable served_changed_;
  std::atomic<int64_t> bytes_sent_{0};
  mutable std::mutex lock_;
  std::string request_;
  std::thread thread_;
};

// Behaviours.
// Reads the request, sends each piece on its own (a short pause between them, so that
// they travel as separate packets), then closes.
ServerBehaviour Answer(std::vector<std::string> pieces);
// Reads the request, sends prefix, then stays silent until the client gives up.
ServerBehaviour AnswerThenHold(std::string prefix);
// Reads the request, sends head, then streams filler up to `total` bytes or until the
// client goes away.
ServerBehaviour Stream(std::string head, int64_t total);
// Reads the request, sends prefix, then resets the connection (RST instead of FIN).
ServerBehaviour AnswerThenReset(std::string prefix);

// A port on 127.0.0.1 that refuses connections for as long as the object lives: a
// socket bound to it that does not listen.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace pictavon::test
