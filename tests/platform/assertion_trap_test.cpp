// Assertions failing inside a trapped call give the call up; elsewhere they end the
// process as the C library's own handler does.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/assertion_trap.h"

// What assert() calls; its header declares it only where assertions are compiled in.
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file, unsigned int line,
                                           const char* function) noexcept;

namespace pictavon {
namespace {

int g_after_assertion = 0;

void Asserts(void*) {
  __assert_fail("count < 30", "codec.c", 42, "EncodeBlock");
  ++g_after_assertion;  // never reached
}

void Returns(void* context) { ++*static_cast<int*>(context); }

// A trapped call inside a trapped call: the inner assertion lands in the inner trap.
void NestsAnAssertingCall(void* context) {
  auto* inner_why = static_cast<std::string*>(context);
  if (!RunTrappingAssertions(Asserts, nullptr, inner_why)) *inner_why = "inner: " + *inner_why;
}

TEST(AssertionTrap, AFailedAssertionGivesUpTheCallWithItsText) {
  std::string why;
  int calls = 0;
  EXPECT_TRUE(RunTrappingAssertions(Returns, &calls, &why));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(why, "");

  EXPECT_FALSE(RunTrappingAssertions(Asserts, nullptr, &why));
  EXPECT_EQ(why, "assertion failed in EncodeBlock (codec.c:42): count < 30");
  EXPECT_EQ(g_after_assertion, 0);

  std::string inner;
  EXPECT_TRUE(RunTrappingAssertions(NestsAnAssertingCall, &inner, &why));
  EXPECT_EQ(inner, "inner: assertion failed in EncodeBlock (codec.c:42): count < 30");

  // Each thread has its own trap: another thread's trapped assertion leaves this one's
  // calls alone, and the trap is gone once the call has returned.
  bool other = true;
  std::thread([&] { other = RunTrappingAssertions(Asserts, nullptr, nullptr); }).join();
  EXPECT_FALSE(other);
  EXPECT_TRUE(RunTrappingAssertions(Returns, &calls, &why));
}

TEST(AssertionTrapDeathTest, AnAssertionOutsideATrapEndsTheProcess) {
  EXPECT_DEATH(__assert_fail("ready", "library.c", 7, "Start"), "library.c:7: Start: Assertion `ready' failed");
  // After a trapped call has ended, an assertion is no longer caught.
  std::string why;
  RunTrappingAssertions(Asserts, nullptr, &why);
  EXPECT_DEATH(__assert_fail("ready", "library.c", 8, "Start"), "Assertion `ready' failed");
}

}  // namespace
}  // namespace pictavon
