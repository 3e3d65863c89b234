#include "platform/assertion_trap.h"

#include <dlfcn.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace pictavon {

namespace {

struct Trap {
  std::jmp_buf landing;
  char text[512];
};

thread_local Trap* t_trap = nullptr;

}  // namespace

bool RunTrappingAssertions(void (*call)(void* context), void* context, std::string* why) {
  Trap trap;
  trap.text[0] = '\0';
  Trap* const outer = t_trap;
  t_trap = &trap;
  if (setjmp(trap.landing) != 0) {
    t_trap = outer;
    if (why != nullptr) *why = trap.text;
    return false;
  }
  call(context);
  t_trap = outer;
  return true;
}

}  // namespace pictavon

// glibc's assert() calls this. Libraries reach the program's definition before the C
// library's, since the program comes first in the search order.
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file, unsigned int line,
                                           const char* function) noexcept {
  using pictavon::t_trap;
  if (pictavon::Trap* trap = t_trap) {
    t_trap = nullptr;  // an assertion while giving up ends the process
    std::snprintf(trap->text, sizeof trap->text, "assertion failed in %s (%s:%u): %s", function ? function : "?",
                  file ? file : "?", line, assertion ? assertion : "?");
    std::longjmp(trap->landing, 1);
  }
  using Handler = void (*)(const char*, const char*, unsigned int, const char*);
  if (const auto real = reinterpret_cast<Handler>(dlsym(RTLD_NEXT, "__assert_fail"))) real(assertion, file, line, function);
  std::abort();
}
