/*
 * Fetches the start of a web response over plain IPv4 TCP, with every stage held to one deadline.
 * HttpExchange splits the URL with SplitHttpUrl and resolves the host through Resolve: a numeric
 * address is used as is, otherwise getaddrinfo runs on a detached thread. It then tries the
 * addresses in turn with Connect, sends a hand-built request with SendAll and reads into a fixed
 * buffer. Each socket wait goes through WaitFor, which polls with the time left until the shared
 * deadline, so a slow step leaves less time for later ones. HttpGet reduces a successful response
 * to ResponseBodyStart's three characters.
 */
#include "platform/http_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace pictavon {
namespace {

using Clock = std::chrono::steady_clock;

// A name that resolves to more addresses than this is tried on the first ones only.
constexpr size_t kMaxAddresses = 16;

// Blanks and control bytes are refused because they would split the request line or inject header
// lines.
bool IsUnsafeByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F;
}

// ASCII-only case folding, used for the scheme name.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Milliseconds left until deadline, for poll(): 0 once it has passed.
int MillisecondsLeft(Clock::time_point deadline) {
  // Rounding up keeps, say, 0.4 ms left from becoming a zero-wait poll. The clamp turns a passed
  // deadline into 0 and keeps the value within int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 1'000'000));
}

// Waits for events on fd until deadline: the events that came, 0 when the deadline
// passed, -1 when the wait itself failed.
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
    // revents may hold POLLERR or POLLHUP instead of the requested event; callers check it
    // themselves.
    if (ready > 0) return entry.revents;
    if (ready == 0) return 0;
    // An interrupted poll is retried with the time left recomputed.
    if (errno != EINTR) return -1;
  }
}

// The name's IPv4 addresses, shared between the resolving thread and the caller, so
// that a caller that stops waiting leaves the state to the thread, which frees it when
// the system's resolver finally returns.
struct Resolution {
  // Guards done and addresses, which the resolving thread writes and the caller reads.
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::vector<sockaddr_in> addresses;
};

enum class ResolveEnd { kResolved, kNoHost, kTimedOut };

ResolveEnd Resolve(const std::string& host, uint16_t port, Clock::time_point deadline,
                   std::vector<sockaddr_in>& addresses) {
  sockaddr_in numeric{};
  numeric.sin_family = AF_INET;
  numeric.sin_port = htons(port);
  // A dotted IPv4 literal needs neither the resolver nor a thread.
  if (inet_pton(AF_INET, host.c_str(), &numeric.sin_addr) == 1) {
    addresses = {numeric};
    return ResolveEnd::kResolved;
  }
  // getaddrinfo has no time limit of its own, so it runs on a thread of its own and the
  // caller waits for it only until the deadline.
  auto state = std::make_shared<Resolution>();
  try {
    // The thread holds its own copies of host and the shared state, because it may outlive this
    // call.
    std::thread([state, host, port] {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* found = nullptr;
      std::vector<sockaddr_in> resolved;
      if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
        for (const addrinfo* a = found; a != nullptr && resolved.size() < kMaxAddresses; a = a->ai_next) {
          // The length is checked before the copy so a short address is never read past its end.
          if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
          sockaddr_in address{};
          std::memcpy(&address, a->ai_addr, sizeof address);
          // getaddrinfo was given no service, so the port is set here.
          address.sin_port = htons(port);
          resolved.push_back(address);
        }
        freeaddrinfo(found);
      }
      std::lock_guard<std::mutex> guard(state->lock);
      state->addresses = std::move(resolved);
      state->done = true;
      state->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // A thread that cannot be started is reported as an unresolved host.
    return ResolveEnd::kNoHost;
  }
  std::unique_lock<std::mutex> guard(state->lock);
  // The predicate is checked under the lock, so a spurious wakeup or a notify before the wait
  // still ends correctly.
  if (!state->finished.wait_until(guard, deadline, [&] { return state->done; })) return ResolveEnd::kTimedOut;
  addresses = state->addresses;
  // A name that resolved to no IPv4 address counts as no host.
  return addresses.empty() ? ResolveEnd::kNoHost : ResolveEnd::kResolved;
}

// Connects a non-blocking socket to address before deadline.
FileDescriptor Connect(const sockaddr_in& address, Clock::time_point deadline, bool* timed_out) {
  FileDescriptor socket_fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket_fd.valid()) return {};
  // A connect can succeed at once, for example to a local address.
  if (connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return socket_fd;
  // An interrupted connect goes on in the background like one in progress, so both are waited for.
  if (errno != EINPROGRESS && errno != EINTR) return {};
  const int events = WaitFor(socket_fd.get(), POLLOUT, deadline);
  if (events == 0) {
    *timed_out = true;
    return {};
  }
  if (events < 0) return {};
  int error = 0;
  socklen_t length = sizeof error;
  // POLLOUT also arrives when the connect failed; SO_ERROR tells which happened.
  if (getsockopt(socket_fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return {};
  return socket_fd;
}

bool SendAll(int fd, std::string_view bytes, Clock::time_point deadline, bool* timed_out) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process.
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int events = WaitFor(fd, POLLOUT, deadline);
      if (events == 0) {
        *timed_out = true;
        return false;
      }
      // An error or hang-up without POLLOUT ends the send.
      if (events < 0 || (events & POLLOUT) == 0) return false;
      continue;
    }
    // Any other error, or a send of zero bytes, fails.
    return false;
  }
  return true;
}

std::string BuildRequest(const HttpAddress& address, std::string_view user_agent) {
  std::string request;
  request.reserve(96 + address.path.size() + address.host.size() + user_agent.size());
  // HTTP/1.0 with "Connection: close" makes the server end its response by closing, which the read
  // loop takes as kClosed.
  request.append("GET ").append(address.path).append(" HTTP/1.0\r\n");
  request.append("Host: ").append(address.host).append("\r\n");
  request.append("Accept: */*\r\n");
  request.append("User-Agent: ").append(user_agent).append("\r\n");
  request.append("Connection: close\r\n\r\n");
  return request;
}

}  // namespace

std::optional<HttpAddress> SplitHttpUrl(std::string_view url) {
  if (std::any_of(url.begin(), url.end(), IsUnsafeByte)) return std::nullopt;
  if (const size_t scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    if (!EqualsIgnoringCase(url.substr(0, scheme_end), "http")) return std::nullopt;
    url.remove_prefix(scheme_end + 3);
  }
  const size_t authority_end = std::min(url.find('/'), url.size());
  std::string_view authority = url.substr(0, authority_end);
  std::string_view rest = url.substr(authority_end);
  // The last "@" ends the user part: in "a@b@host:81/x", the host is "host".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  HttpAddress address;
  const size_t colon = authority.find(':');
  address.host = std::string(authority.substr(0, colon));
  if (address.host.empty()) return std::nullopt;
  if (colon != std::string_view::npos) {
    std::string_view digits = authority.substr(colon + 1);
    // The port ends at the first non-digit: "h:80x" gives 80, while "h:" and "h:x" keep the
    // default 80.
    digits = digits.substr(0, std::min(digits.find_first_not_of("0123456789"), digits.size()));
    if (!digits.empty()) {
      // Six digits are enough to see that a number is beyond 65535.
      if (digits.size() > 6) return std::nullopt;
      int port = 0;
      // At most six digits keep this within int; "99999" gives 99999, which is refused as above
      // 65535.
      for (const char c : digits) port = port * 10 + (c - '0');
      if (port < 1 || port > 65535) return std::nullopt;
      address.port = static_cast<uint16_t>(port);
    }
  }
  if (!rest.empty()) rest.remove_prefix(1);  // the "/" behind the host
  address.path = "/" + std::string(rest.substr(0, std::min(rest.find('?'), rest.size())));
  return address;
}

HttpResult HttpExchange(std::string_view url, std::string_view user_agent, std::chrono::milliseconds time_limit) {
  const Clock::time_point deadline = Clock::now() + time_limit;
  HttpResult result;
  const std::optional<HttpAddress> address = SplitHttpUrl(url);
  // Unlike the URL, the user agent may hold blanks, but no control character.
  if (!address || std::any_of(user_agent.begin(), user_agent.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
      })) {
    result.end = HttpEnd::kBadAddress;
    return result;
  }

  std::vector<sockaddr_in> candidates;
  switch (Resolve(address->host, address->port, deadline, candidates)) {
    case ResolveEnd::kResolved:
      break;
    case ResolveEnd::kNoHost:
      result.end = HttpEnd::kNoHost;
      return result;
    case ResolveEnd::kTimedOut:
      result.end = HttpEnd::kTimedOut;
      return result;
  }

  FileDescriptor connection;
  bool timed_out = false;
  // All addresses share the one deadline. A refused address moves on to the next one, and a
  // timeout stops the loop.
  for (const sockaddr_in& candidate : candidates) {
    connection = Connect(candidate, deadline, &timed_out);
    if (connection.valid() || timed_out) break;
  }
  if (!connection.valid()) {
    result.end = timed_out ? HttpEnd::kTimedOut : HttpEnd::kNoConnection;
    return result;
  }

  if (!SendAll(connection.get(), BuildRequest(*address, user_agent), deadline, &timed_out)) {
    result.end = timed_out ? HttpEnd::kTimedOut : HttpEnd::kSendFailed;
    return result;
  }

  // The response goes into a fixed buffer, each read asking for the room left; a full
  // buffer ends the exchange, and the rest of the response is never read.
  std::string buffer(kHttpReceiveLimit, '\0');
  size_t used = 0;
  for (;;) {
    const int events = WaitFor(connection.get(), POLLIN, deadline);
    if (events == 0) {
      result.end = HttpEnd::kTimedOut;
      break;
    }
    if (events < 0) {
      result.end = HttpEnd::kReadFailed;
      break;
    }
    // The socket is non-blocking, so this recv returns what has arrived so far, at most the room
    // left.
    const ssize_t got = recv(connection.get(), buffer.data() + used, buffer.size() - used, 0);
    if (got > 0) {
      used += static_cast<size_t>(got);
      // A full buffer counts as success even when the response goes on.
      if (used == buffer.size()) {
        result.end = HttpEnd::kBufferFull;
        break;
      }
      continue;
    }
    if (got == 0) {
      result.end = HttpEnd::kClosed;
      break;
    }
    // Readiness without data loops back to the wait.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    result.end = HttpEnd::kReadFailed;
    break;
  }
  // Partial bytes are kept on a timeout or read failure too, though ok() is then false.
  buffer.resize(used);
  result.response = std::move(buffer);
  return result;
}

std::string ResponseBodyStart(std::string_view response) {
  // Everything from the first zero byte on is ignored.
  response = response.substr(0, std::min(response.find('\0'), response.size()));
  constexpr std::string_view kEmptyLine = "\r\n\r\n";
  const size_t head_end = response.find(kEmptyLine);
  if (head_end == std::string_view::npos) return {};
  std::string_view body = response.substr(head_end + kEmptyLine.size());
  // For example, "HTTP/1.0 200 OK\r\n\r\n  4.12" gives the body "  4.12", trimmed to "4.12", and
  // the result is "4.1".
  body = body.substr(0, std::min(body.find(kEmptyLine), body.size()));
  const size_t first = body.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // Only spaces are trimmed; tabs and line ends stay part of the body.
  body = body.substr(first, body.find_last_not_of(' ') - first + 1);
  return std::string(body.substr(0, 3));
}

std::string HttpGet(std::string_view url, std::string_view user_agent, std::chrono::milliseconds time_limit) {
  const HttpResult result = HttpExchange(url, user_agent, time_limit);
  // A failed exchange and an empty body both give "".
  return result.ok() ? ResponseBodyStart(result.response) : std::string();
}

}  // namespace pictavon
