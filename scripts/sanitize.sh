#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-san/ and runs the whole test suite there.  Standard input is
# /dev/null, so a rejected call's wait for a line returns at once.
#
#   bash scripts/sanitize.sh [BUILD_DIR]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build="${1:-$repo/build-san}"

configure "$build" -DPELKAR_SANITIZE=ON -DPELKAR_BUILD_TESTS=ON -DPELKAR_BUILD_EXAMPLE=ON
cmake --build "$build" -j "$jobs"

# Any report is fatal (the code is built with -fno-sanitize-recover=all);
# leaks are checked at exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The sanitizer runtime intercepts dlopen, so a library named without a path
# is looked up from the runtime's own RUNPATH, not the caller's: the example
# host, which loads the library by name, finds it here instead.
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

cd "$build"
ctest --output-on-failure -j "$jobs" </dev/null
