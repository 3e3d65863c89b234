#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "platform/http_client.h"

namespace pictavon {
namespace {

using test::Answer;
using test::AnswerThenHold;
using test::AnswerThenReset;
using test::LoopbackServer;
using test::RefusingPort;
using test::Stream;
using namespace std::chrono_literals;

const std::string kOkHead = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

TEST(SplitHttpUrl, TakesHostPortAndPathAndRefusesWhatCannotBeRequested) {
  struct Case {
    std::string url;
    std::optional<HttpAddress> expected;
  };
  const auto address = [](std::string host, uint16_t port, std::string path) {
    return std::optional<HttpAddress>(HttpAddress{std::move(host), port, std::move(path)});
  };
  const std::vector<Case> cases = {
      {"http://pictavon.example/files/quillmer.dat", address("pictavon.example", 80, "/files/quillmer.dat")},
      {"HTTP://127.0.0.1:8080/a/b?version=1", address("127.0.0.1", 8080, "/a/b")},
      {"http://user:secret@host:81/x", address("host", 81, "/x")},
      {"http://host", address("host", 80, "/")},
      {"http://host:/x", address("host", 80, "/x")},
      {"http://host:65535/", address("host", 65535, "/")},
      {"host:9/update.txt", address("host", 9, "/update.txt")},
      {"http://host/?only=query", address("host", 80, "/")},
      // Nothing a request could be built from, or a request that would be changed.
      {"", std::nullopt},
      {"http:///files/quillmer.dat", std::nullopt},
      {"http://user@/x", std::nullopt},
      {"https://host/", std::nullopt},
      {"ftp://host/", std::nullopt},
      {"http://host:0/", std::nullopt},
      {"http://host:65536/", std::nullopt},
      {"http://host:99999999999999999999/", std::nullopt},
      {"http://host/a b", std::nullopt},
      {"http://host/a\r\nX-Injected: 1", std::nullopt},
      {std::string("http://host/a\0b", 15), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::optional<HttpAddress> got = SplitHttpUrl(c.url);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->host, c.expected->host);
    EXPECT_EQ(got->port, c.expected->port);
    EXPECT_EQ(got->path, c.expected->path);
  }
}

TEST(HttpGet, SendsTheRequestLineByLineAndReturnsTheBodyStart) {
  LoopbackServer server(Answer({kOkHead + "270\n"}));
  ASSERT_NE(server.port(), 0);
  const std::string url =
      "http://someone@127.0.0.1:" + std::to_string(server.port()) + "/files/quillmer.dat?from=2.6";
  EXPECT_EQ(HttpGet(url, "Pictavon 2.6"), "270");
  EXPECT_EQ(server.request(),
            "GET /files/quillmer.dat HTTP/1.0\r\n"
            "Host: 127.0.0.1\r\n"
            "Accept: */*\r\n"
            "User-Agent: Pictavon 2.6\r\n"
            "Connection: close\r\n"
            "\r\n");
}

TEST(HttpGet, FindsLocalhostByName) {
  LoopbackServer server(Answer({kOkHead + "270"}));
  ASSERT_NE(server.port(), 0);
  EXPECT_EQ(HttpGet("http://localhost:" + std::to_string(server.port()) + "/", "agent"), "270");
  EXPECT_EQ(server.request().substr(0, 32), "GET / HTTP/1.0\r\nHost: localhost\r");
}

TEST(HttpGet, AUserAgentWithALineBreakSendsNothing) {
  LoopbackServer server(Answer({kOkHead + "270"}));
  ASSERT_NE(server.port(), 0);
  const HttpResult result = HttpExchange(server.Url(), "agent\r\nX-Injected: 1");
  EXPECT_EQ(result.end, HttpEnd::kBadAddress);
  EXPECT_EQ(server.connections(), 0);
}

TEST(HttpExchange, KeepsTheFirst2048BytesOfAnEndlessResponseAndStops) {
  // A body of a gigabyte: the exchange ends as soon as the buffer is full, and the
  // server finds the connection gone long before it has sent its body.
  const int64_t gigabyte = int64_t{1} << 30;
  LoopbackServer server(Stream(kOkHead + "270\r\n\r\n", gigabyte));
  ASSERT_NE(server.port(), 0);
  const HttpResult result = HttpExchange(server.Url(), "agent");
  EXPECT_EQ(result.end, HttpEnd::kBufferFull);
  EXPECT_EQ(result.response.size(), kHttpReceiveLimit);
  EXPECT_EQ(ResponseBodyStart(result.response), "270");
  EXPECT_TRUE(result.ok());
  // The server stops at the first send that fails.
  ASSERT_TRUE(server.WaitUntilServed(1));
  EXPECT_LT(server.bytes_sent(), int64_t{64} << 20);
}

TEST(HttpExchange, AnExchangeThatDoesNotEndInTimeIsAbandoned) {
  // The limit is lowered here; the program's is kHttpTimeLimit.
  struct Case {
    const char* name;
    std::string sent_before_silence;
  };
  const std::vector<Case> cases = {
      {"never answers", ""},
      {"one byte, then silence", "H"},
      {"a whole response, but the connection stays open", kOkHead + "270"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(AnswerThenHold(c.sent_before_silence));
    ASSERT_NE(server.port(), 0);
    const HttpResult result = HttpExchange(server.Url(), "agent", 400ms);
    EXPECT_EQ(result.end, HttpEnd::kTimedOut);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(HttpGet(server.Url(), "agent", 400ms), "");
  }
}

TEST(HttpExchange, ConnectionFailuresEndAsFailures) {
  {
    SCOPED_TRACE("refused");
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const HttpResult result = HttpExchange("http://127.0.0.1:" + std::to_string(refusing.port()) + "/", "agent");
    EXPECT_EQ(result.end, HttpEnd::kNoConnection);
  }
  {
    // A reset after part of the response: what arrived may be cut anywhere, so it is
    // not taken as the answer.
    SCOPED_TRACE("reset");
    LoopbackServer server(AnswerThenReset(kOkHead + "27"));
    ASSERT_NE(server.port(), 0);
    const HttpResult result = HttpExchange(server.Url(), "agent");
    EXPECT_EQ(result.end, HttpEnd::kReadFailed);
    EXPECT_EQ(HttpGet(server.Url(), "agent"), "");
  }
}

TEST(ResponseBodyStart, TakesThreeCharactersOfTheTrimmedBody) {
  struct Case {
    std::string response;
    std::string body_start;
  };
  const std::vector<Case> cases = {
      {kOkHead + "270", "270"},
      {kOkHead + " 27 ", "27"},
      {kOkHead + "   2601 and more", "260"},
      {kOkHead + "270\r\n\r\nsecond part", "270"},
      {kOkHead + "\r\n\r\n270", ""},
      {kOkHead + "    ", ""},
      {kOkHead, ""},
      {"HTTP/1.0 200 OK\r\n270\r\n", ""},
      {std::string("HTTP/1.0 200 OK\r\n\0\r\n\r\n270", 26), ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.response));
    EXPECT_EQ(ResponseBodyStart(c.response), c.body_start);
  }
}

}  // namespace
}  // namespace pictavon
