// Assertions that fail inside a library call, turned into a failed call.
//
// Some C libraries (jxrlib among them) are built with their assertions on: a picture
// they do not expect ends the whole process, and a batch loses every file after it.
// The program defines the C library's assertion handler itself: outside a trap it
// reports and aborts as usual; inside a trap it gives up the call in progress and
// returns to the trap with the assertion's text.
#pragma once

#include <string>

namespace pictavon {

// Runs call(context) on this thread. True when it returned; false, with the failed
// assertion in `why`, when an assertion failed inside it. The frames between the trap
// and the assertion are abandoned, not unwound: call must reach only C code (no
// destructors, no locks held across the library call), and whatever the library had
// allocated for the abandoned call is not freed.
bool RunTrappingAssertions(void (*call)(void* context), void* context, std::string* why);

}  // namespace pictavon
