/*
 * Tests the update check from the network answer to the message boxes. CheckForUpdate is run
 * against a loopback server that sends scripted bytes, and each answer must become a verdict plus
 * a version. RunUpdateCheck, ShowUpdateOutcome and UpdateSchedule get a ShownDialogs instead of
 * real boxes, so each test compares the ordered log of boxes against the expected texts.
 * IsSuccessResponse and LeadingNumber are checked on bare strings. UpdateSchedule runs under a
 * fixed clock, and DefaultUpdateSource runs under a changed environment variable.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "platform/clock.h"
#include "platform/product_links.h"
#include "settings/settings.h"
#include "text/catalogue.h"
#include "update/update_check.h"

namespace pictavon {
namespace {

using test::Answer;
using test::LoopbackServer;
using test::RefusingPort;
using namespace std::chrono_literals;

// A complete 200 head that ends in the empty line, so whatever a case appends is the body.
const std::string kOkHead = "HTTP/1.0 200 OK\r\nServer: test\r\nContent-Type: text/plain\r\n\r\n";

// The desktop's message boxes, replaced by a log of what they would have shown.
struct ShownDialogs {
  // The reply every ask returns; false means No, so only tests that set it get past the first
  // question.
  bool answer = false;
  // One entry per box, in call order, so tests can check both which boxes appeared and their
  // sequence.
  std::vector<std::string> log;

  UpdateDialogs dialogs() {
    UpdateDialogs d;
    // Each lambda captures this, so the ShownDialogs must outlive every use of the returned
    // UpdateDialogs.
    d.ask = [this](const std::string& title, const std::string& text) {
      log.push_back("ask: " + title + " | " + text);
      return answer;
    };
    d.show_information = [this](const std::string& title, const std::string& text) {
      log.push_back("information: " + title + " | " + text);
    };
    d.show_error = [this](const std::string& text) { log.push_back("error: " + text); };
    d.open = [this](const std::string& target) { log.push_back("open: " + target); };
    return d;
  }
};

const std::string kAskDownload =
    "ask: New Update | A new version of Pictavon is available! Are you ready to download it right now?";
const std::string kNoUpdate =
    "information: No Update | There is no update of Pictavon yet. You're using the most recent version.";
const std::string kProblem = "error: Internet connection problems!";
const std::string kAskCheck = "ask: Check for Updates | Do you want to check for updates?";

class UpdateCheck : public testing::Test {
 protected:
  // Runs once before any test of the suite, so the box texts compared below do not reload per
  // test.
  static void SetUpTestSuite() { LoadTextCatalogue(); }
};

std::string Garbage(size_t size) {
  // A fixed seed makes the bytes the same on every run, so a failure can be repeated.
  std::mt19937 random(2606);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

TEST_F(UpdateCheck, WhatTheServerAnswersDecidesTheVerdict) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // sent one after the other
    UpdateVerdict verdict;
    int32_t version;
  };
  const std::string long_tail(4000, '7');
  // The expectations show that 260 counts as no update and 270 as new. Only the first three body
  // characters are read: 2700 gives 270, and a long tail after 270 does not matter. A body whose
  // start reads as 0, such as 0x2FF or an HTML page, is a connection problem. A negative number is
  // a valid, older version.
  const std::vector<Case> cases = {
      {"newer", {kOkHead + "270"}, UpdateVerdict::kNewVersion, 270},
      {"the same", {kOkHead + "260"}, UpdateVerdict::kNoUpdate, 260},
      {"older", {kOkHead + "259\r\n"}, UpdateVerdict::kNoUpdate, 259},
      {"blanks around a short number", {kOkHead + " 27 "}, UpdateVerdict::kNoUpdate, 27},
      {"only three digits count", {kOkHead + "2700"}, UpdateVerdict::kNewVersion, 270},
      {"error page",
       {"HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html><body>Not Found</body></html>"},
       UpdateVerdict::kConnectionProblem, 0},
      {"split in the head, the empty line and the number",
       {"HTTP/1.0 20", "0 OK\r\nContent-Type: text/plain\r\n\r", "\n2", "70"}, UpdateVerdict::kNewVersion, 270},
      {"longer than the buffer, body at the start", {kOkHead + "270" + long_tail}, UpdateVerdict::kNewVersion, 270},
      {"empty line beyond the buffer",
       {"HTTP/1.0 200 OK\r\nX-Padding: " + std::string(3000, 'p') + "\r\n\r\n270"},
       UpdateVerdict::kConnectionProblem, 0},
      {"garbage", {Garbage(1500)}, UpdateVerdict::kConnectionProblem, 0},
      {"no empty line after the head", {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n270\r\n"},
       UpdateVerdict::kConnectionProblem, 0},
      {"nothing at all", {""}, UpdateVerdict::kConnectionProblem, 0},
      {"negative", {kOkHead + "-50"}, UpdateVerdict::kNoUpdate, -50},
      {"hexadecimal", {kOkHead + "$FF"}, UpdateVerdict::kNoUpdate, 255},
      {"hexadecimal written the C way", {kOkHead + "0x2FF"}, UpdateVerdict::kConnectionProblem, 0},
      // Only a 200 answer carries the file: other pages may start with a number too.
      {"not found, its body a number",
       {"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n\r\n404 Not Found"},
       UpdateVerdict::kConnectionProblem, 0},
      {"server error, its body a number",
       {"HTTP/1.0 500 Internal Server Error\r\nContent-Type: text/html\r\n\r\n500 Internal Server Error"},
       UpdateVerdict::kConnectionProblem, 0},
      {"redirection", {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/\r\n\r\n270"},
       UpdateVerdict::kConnectionProblem, 0},
      {"no content", {"HTTP/1.1 204 No Content\r\n\r\n270"}, UpdateVerdict::kConnectionProblem, 0},
      {"a status that only starts with 200", {"HTTP/1.0 2000 OK\r\n\r\n270"},
       UpdateVerdict::kConnectionProblem, 0},
      {"no status line", {"\r\n\r\n270"}, UpdateVerdict::kConnectionProblem, 0},
      {"another protocol", {"ICY 200 OK\r\n\r\n270"}, UpdateVerdict::kConnectionProblem, 0},
      {"HTTP/1.1 and no reason phrase", {"HTTP/1.1 200\r\nContent-Length: 3\r\n\r\n270"},
       UpdateVerdict::kNewVersion, 270},
  };
  // Each case gets its own server. The trace names the case, because a failure message would
  // otherwise not say which answer caused it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(Answer(c.pieces));
    // A port of 0 means the server could not start. ASSERT ends the test there instead of checking
    // a check that never connected.
    ASSERT_NE(server.port(), 0);
    const UpdateOutcome outcome = CheckForUpdate(UpdateSource{server.Url()});
    EXPECT_EQ(outcome.verdict, c.verdict);
    EXPECT_EQ(outcome.version, c.version);
  }
}

TEST_F(UpdateCheck, ARefusedConnectionIsAConnectionProblem) {
  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  ShownDialogs shown;
  RunUpdateCheck(shown.dialogs(), UpdateSource{"http://127.0.0.1:" + std::to_string(refusing.port()) + "/"});
  // A refused connection must give the error box alone, without asking anything first.
  EXPECT_EQ(shown.log, std::vector<std::string>{kProblem});
}

TEST_F(UpdateCheck, TheProductTitleIsTheUserAgent) {
  LoopbackServer server(Answer({kOkHead + "260"}));
  ASSERT_NE(server.port(), 0);
  CheckForUpdate(UpdateSource{server.Url()});
  // Compared byte for byte. The request is HTTP/1.0 with Connection: close, and Host has no port
  // even though the server listens on its own port.
  EXPECT_EQ(server.request(),
            "GET /files/quillmer.dat HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
            "User-Agent: Pictavon 2.6\r\nConnection: close\r\n\r\n");
}

TEST_F(UpdateCheck, ANewVersionOpensTheProgramPageOnlyOnYes) {
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    LoopbackServer server(Answer({kOkHead + "270"}));
    ASSERT_NE(server.port(), 0);
    ShownDialogs shown;
    shown.answer = yes;
    RunUpdateCheck(shown.dialogs(), UpdateSource{server.Url()});
    std::vector<std::string> expected = {kAskDownload};
    // Only a Yes adds the open entry; with No, the log ends after the question.
    if (yes) expected.push_back(std::string("open: ") + kProgramPage);
    EXPECT_EQ(shown.log, expected);
  }
}

TEST_F(UpdateCheck, EachOutcomeShowsItsOwnBox) {
  struct Case {
    UpdateOutcome outcome;
    std::vector<std::string> shown;
  };
  // These calls use no network. Because answer is true, a new version goes on to open the program
  // page; the version numbers do not appear in any box text.
  const std::vector<Case> cases = {
      {{UpdateVerdict::kNoUpdate, 259}, {kNoUpdate}},
      {{UpdateVerdict::kConnectionProblem, 0}, {kProblem}},
      {{UpdateVerdict::kNewVersion, 300}, {kAskDownload, std::string("open: ") + kProgramPage}},
  };
  for (const Case& c : cases) {
    ShownDialogs shown;
    shown.answer = true;
    ShowUpdateOutcome(c.outcome, shown.dialogs());
    EXPECT_EQ(shown.log, c.shown);
  }
}

TEST(IsSuccessResponse, OnlyAStatusLineOf200) {
  struct Case {
    std::string response;
    bool success;
  };
  // The line must start with exactly HTTP/ in upper case and then digit, dot, digit. One or more
  // spaces follow, but not a tab. Then comes 200, followed by a space or a line end. HTTP/1.1 200
  // with nothing after it fails, while 200 OK without CRLF passes.
  const std::vector<Case> cases = {
      {"HTTP/1.0 200 OK\r\n", true},     {"HTTP/1.1 200\r\n", true},     {"HTTP/2.0  200 OK\r\n", true},
      {"HTTP/1.1 200 OK", true},           {"HTTP/1.1 200", false},          {"HTTP/1.1 404 Not Found\r\n", false},
      {"HTTP/1.1 2001 OK\r\n", false},    {"HTTP/1.1 20 OK\r\n", false},   {"http/1.1 200 OK\r\n", false},
      {"HTTP/1 200 OK\r\n", false},       {"HTTP/. 200 OK\r\n", false},    {"HTTP/1.1\t200 OK\r\n", false},
      {" HTTP/1.1 200 OK\r\n", false},    {"200 OK\r\n", false},           {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.response));
    EXPECT_EQ(IsSuccessResponse(c.response), c.success);
  }
}

TEST(LeadingNumber, ReadsTheNumberAtTheStart) {
  struct Case {
    std::string text;
    int32_t number;
  };
  // Leading spaces and tabs are skipped, but CR and LF are not. An optional sign comes next, then
  // $ for hex or % for binary. Reading stops at the first non-digit. No digits give 0, and results
  // beyond int32 are clamped to its limits.
  const std::vector<Case> cases = {
      {"270", 270},       {" \t27", 27},     {"-50", -50},      {"+7", 7},
      {"$1F", 31},        {"$ff", 255},      {"%101", 5},       {"12a", 12},
      {"<ht", 0},         {"", 0},           {"$", 0},          {"-", 0},
      {"0x1", 0},         {"$G", 0},         {"%2", 0},         {"\r\n5", 0},
      {"99999999999", 2147483647},           {"-99999999999", -2147483647 - 1},
      {"$FFFFFFFFFF", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(LeadingNumber(c.text), c.number);
  }
}

class UpdateScheduleTest : public testing::Test {
 protected:
  // Fixed time for every test of the suite, so the schedule cases give the same result whenever
  // they run.
  static constexpr LocalSeconds kNow = 1'780'000'000;
  static constexpr LocalSeconds kDay = 86'400;
  static void SetUpTestSuite() { LoadTextCatalogue(); }
  // Every call to the clock returns kNow, so the date written back can be compared exactly.
  void SetUp() override { SetClock([] { return kNow; }); }
  // Removes the fixed clock so it does not last past this test.
  void TearDown() override { SetClock(nullptr); }
};

TEST_F(UpdateScheduleTest, AsksOnlyWhenTheIntervalHasPassed) {
  struct Case {
    int32_t range;
    LocalSeconds last;
    bool asked;
  };
  // Range 5 never asks. Range 0 needs more than one day, range 1 needs more than a week (8 days
  // asks, 6 does not), and 2 asks after 31 days. Range 3 does not ask after 89 days, 4 asks after
  // 181, and an unknown range acts like a month. A future date never asks, and INT64_MIN asks.
  const std::vector<Case> cases = {
      {5, 0, false},                      // never, whatever the date
      {5, kNow - 1000 * kDay, false},
      {1, kNow - 8 * kDay, true},         // every week
      {1, kNow - 6 * kDay, false},
      {0, kNow - kDay, false},            // every day: exactly one day is not yet later
      {0, kNow - kDay - 1, true},
      {2, kNow - 31 * kDay, true},
      {3, kNow - 89 * kDay, false},
      {4, kNow - 181 * kDay, true},
      {9, kNow - 29 * kDay, false},       // an unknown range counts as a month
      {9, kNow - 31 * kDay, true},
      {1, kNow + 30 * kDay, false},       // a date in the future
      {1, INT64_MAX, false},
      {1, INT64_MIN, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "range " << c.range << ", last " << c.last);
    Settings settings;
    settings.update_range = c.range;
    settings.update_date = c.last;
    // With the default No, no check follows, so the URL on port 9 is never contacted.
    ShownDialogs shown;  // answers No
    EXPECT_EQ(UpdateSchedule(settings, shown.dialogs(), UpdateSource{"http://127.0.0.1:9/unused"}), c.asked);
    EXPECT_EQ(shown.log, c.asked ? std::vector<std::string>{kAskCheck} : std::vector<std::string>{});
    // Asking moves the date to now even when the answer is No; without a question, the stored date
    // stays as it was.
    EXPECT_EQ(settings.update_date, c.asked ? kNow : c.last);
  }
}

TEST_F(UpdateScheduleTest, NoMovesTheDateWithoutCheckingAndYesChecks) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    LoopbackServer server(Answer({kOkHead + "260"}));
    ASSERT_NE(server.port(), 0);
    Settings settings;
    settings.update_range = 1;
    settings.update_date = kNow - 8 * kDay;
    ShownDialogs shown;
    shown.answer = yes;
    // UpdateSchedule returns true because it asked, whatever the answer.
    EXPECT_TRUE(UpdateSchedule(settings, shown.dialogs(), UpdateSource{server.Url()}));
    EXPECT_EQ(settings.update_date, kNow);
    if (yes) {
      // The server's 260 is not newer, so a Yes ends in the no-update box after exactly one
      // connection.
      EXPECT_EQ(shown.log, (std::vector<std::string>{kAskCheck, kNoUpdate}));
      EXPECT_EQ(server.connections(), 1);
    } else {
      EXPECT_EQ(shown.log, std::vector<std::string>{kAskCheck});
      EXPECT_EQ(server.connections(), 0);
    }
  }
}

TEST(DefaultUpdateSource, TheEnvironmentCanPointTheCheckElsewhere) {
  struct Case {
    const char* value;  // nullptr: unset
    std::string url;
  };
  const std::vector<Case> cases = {
      {nullptr, kUpdateFileUrl},
      {"", kUpdateFileUrl},
      {"http://127.0.0.1:8080/test/update.txt", "http://127.0.0.1:8080/test/update.txt"},
  };
  for (const Case& c : cases) {
    // A null value unsets the variable; an empty string sets it to nothing. Both must fall back to
    // the built-in URL.
    if (c.value == nullptr) {
      unsetenv(kUpdateUrlVariable);
    } else {
      // The 1 overwrites any value left by an earlier case.
      setenv(kUpdateUrlVariable, c.value, 1);
    }
    const UpdateSource source = DefaultUpdateSource();
    EXPECT_EQ(source.url, c.url);
    // The default source always carries a ten-second limit, whichever URL it uses.
    EXPECT_EQ(source.time_limit, 10'000ms);
  }
  // Cleared again so the last case's URL does not reach later tests in the same process.
  unsetenv(kUpdateUrlVariable);
}

}  // namespace
}  // namespace pictavon
