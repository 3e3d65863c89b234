#include "loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace pictavon::test {
namespace {

// No behaviour waits longer than this for a client, so that a client that misbehaves
// fails its test instead of holding the test program.
constexpr int kPatienceMs = 30'000;

int BindLoopback(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// Waits for events on fd or for the stop signal: the events on fd, 0 on time-out or stop.
int WaitOn(int fd, short events, int stop_fd, int timeout_ms) {
  for (;;) {
    pollfd entries[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    const int ready = poll(entries, 2, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || entries[1].revents != 0) return 0;
    return entries[0].revents;
  }
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

LoopbackServer::LoopbackServer(ServerBehaviour behaviour) : behaviour_(std::move(behaviour)) {
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  listen_fd_ = BindLoopback(&port_);
  if (listen_fd_ >= 0 && listen(listen_fd_, 8) != 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    port_ = 0;
  }
  if (listen_fd_ >= 0 && stop_fd_ >= 0) thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  if (stop_fd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stop_fd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  if (stop_fd_ >= 0) close(stop_fd_);
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool LoopbackServer::WaitUntilServed(int n) {
  std::unique_lock<std::mutex> guard(lock_);
  return served_changed_.wait_for(guard, std::chrono::milliseconds(kPatienceMs), [&] { return served_ >= n; });
}

std::string LoopbackServer::request() const {
  std::lock_guard<std::mutex> guard(lock_);
  return request_;
}

void LoopbackServer::Serve() {
  for (;;) {
    if (WaitOn(listen_fd_, POLLIN, stop_fd_, -1) == 0) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    ++connections_;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    behaviour_(fd, *this);
    close(fd);
    std::lock_guard<std::mutex> guard(lock_);
    ++served_;
    served_changed_.notify_all();
  }
}

void LoopbackServer::ReadRequest(int fd) {
  std::string got;
  char chunk[1024];
  while (got.size() < 8192 && got.find("\r\n\r\n") == std::string::npos) {
    if (WaitOn(fd, POLLIN, stop_fd_, kPatienceMs) == 0) break;
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  std::lock_guard<std::mutex> guard(lock_);
  request_ = std::move(got);
}

bool LoopbackServer::Send(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      bytes_sent_ += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      const int events = WaitOn(fd, POLLOUT, stop_fd_, kPatienceMs);
      if (events == 0 || (events & POLLOUT) == 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

void LoopbackServer::WaitForClientClose(int fd) {
  char chunk[1024];
  for (;;) {
    if (WaitOn(fd, POLLIN, stop_fd_, kPatienceMs) == 0) return;
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return;
  }
}

ServerBehaviour Answer(std::vector<std::string> pieces) {
  return [pieces = std::move(pieces)](int fd, LoopbackServer& server) {
    server.ReadRequest(fd);
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) Pause(30);
      if (!server.Send(fd, pieces[i])) return;
    }
  };
}

ServerBehaviour AnswerThenHold(std::string prefix) {
  return [prefix = std::move(prefix)](int fd, LoopbackServer& server) {
    server.ReadRequest(fd);
    if (!prefix.empty() && !server.Send(fd, prefix)) return;
    server.WaitForClientClose(fd);
  };
}

ServerBehaviour Stream(std::string head, int64_t total) {
  return [head = std::move(head), total](int fd, LoopbackServer& server) {
    server.ReadRequest(fd);
    if (!server.Send(fd, head)) return;
    const std::string filler(64 * 1024, 'x');
    for (int64_t sent = 0; sent < total && !server.stopping(); sent += static_cast<int64_t>(filler.size())) {
      if (!server.Send(fd, filler)) return;
    }
  };
}

ServerBehaviour AnswerThenReset(std::string prefix) {
  return [prefix = std::move(prefix)](int fd, LoopbackServer& server) {
    server.ReadRequest(fd);
    if (!server.Send(fd, prefix)) return;
    Pause(50);
    // A zero linger time makes the close that follows send a reset.
    const linger abort_on_close{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  };
}

RefusingPort::RefusingPort() { fd_ = BindLoopback(&port_); }

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace pictavon::test
