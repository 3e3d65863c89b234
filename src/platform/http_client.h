// A small HTTP/1.0 client for the update check: one GET over a plain TCP connection,
// with a request built by hand, a fixed receive buffer and a time limit on the whole
// exchange.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pictavon {

/// The most bytes of a response that are kept; reading stops once they have arrived.
inline constexpr size_t kHttpReceiveLimit = 2048;
/// The time that name resolution, connection, sending and reading together may take.
inline constexpr std::chrono::milliseconds kHttpTimeLimit{10000};

/// Where a request goes.
struct HttpAddress {
  std::string host;
  uint16_t port = 80;
  std::string path = "/";
};

/// Splits "http://user@host:port/path?query" into host, port and path: the host runs
/// from behind "://" (or the start) to the next "/" or ":", without a user name and "@";
/// the port is the digits behind ":" (80 when there are none); the path is "/" and what
/// follows the host's "/", up to a "?" (a query is not sent). Nothing when the scheme is
/// given and is not "http", the host is empty, the port is not 1 to 65535, or the
/// address holds a blank or a control character (they would change the request).
std::optional<HttpAddress> SplitHttpUrl(std::string_view url);

/// How an exchange ended. kClosed and kBufferFull are the two successful ends.
enum class HttpEnd {
  kClosed,        // the server closed the connection after its response
  kBufferFull,    // kHttpReceiveLimit bytes arrived; the rest is not read
  kBadAddress,    // the address could not be split
  kNoHost,        // the name did not resolve to an IPv4 address
  kNoConnection,  // no address accepted a connection
  kSendFailed,    // the request could not be sent whole
  kReadFailed,    // the connection failed while reading (reset, for instance)
  kTimedOut,      // the time limit passed before the exchange ended
};

struct HttpResult {
  HttpEnd end = HttpEnd::kBadAddress;
  std::string response;  // the bytes received, at most kHttpReceiveLimit
  bool ok() const { return end == HttpEnd::kClosed || end == HttpEnd::kBufferFull; }
};

/// Sends one GET for url with the given user agent and reads the response until the
/// server closes the connection or kHttpReceiveLimit bytes have arrived. Everything,
/// name resolution included, ends within time_limit; what has not ended by then is
/// abandoned as kTimedOut.
HttpResult HttpExchange(std::string_view url, std::string_view user_agent,
                        std::chrono::milliseconds time_limit = kHttpTimeLimit);

/// The start of a response's body: the text up to the first zero byte, the part between
/// the first and the second empty line (CR LF CR LF), blanks trimmed from both ends, its
/// first three characters. Empty when there is no empty line.
std::string ResponseBodyStart(std::string_view response);

/// The first three characters of the body of url's response, trimmed; empty on any
/// failure of the exchange.
std::string HttpGet(std::string_view url, std::string_view user_agent,
                    std::chrono::milliseconds time_limit = kHttpTimeLimit);

}  // namespace pictavon
