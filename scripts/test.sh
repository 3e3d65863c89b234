#!/usr/bin/env bash
# Sets up, builds and runs every test; then builds everything again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test under them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTAVON_WERROR=ON >/dev/null
cmake --build build-tests -j2
(cd build-tests && ctest --output-on-failure -j2)

# The peer benchmark in its quick form, so that it keeps working: every task and tool
# once on two small pictures. Its figures mean nothing at this size.
bash bench/peers.sh --quick --quillmer=build-tests/quillmer --results=build-tests/peers-quick.md >/dev/null

# Sanitizer build: any memory error, undefined behaviour or leak ends the process
# with an error, which fails its test. Allocation stacks are recorded in full, through
# the system libraries, so that tests/lsan.supp can name library functions.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTAVON_WERROR=ON -DPICTAVON_SANITIZE=ON >/dev/null
cmake --build build-asan -j2
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
cd build-asan
# One test shows that FreeImage's TIFF writer dies of SIGSEGV on a certain picture;
# AddressSanitizer would turn that signal into its own report and an abort, so that
# test runs with the signal left alone.
death='^EncodingOutputDeathTest\.TiffOfAPhotoWithExifSubTagsInItsMainBlockIsWritten$'
ctest --output-on-failure -j2 -E "$death"
ASAN_OPTIONS=$ASAN_OPTIONS:handle_segv=0 ctest --output-on-failure -R "$death"
