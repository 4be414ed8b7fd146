#!/usr/bin/env bash
# Builds the libFuzzer target with clang in build-fuzz/ and runs it for a
# bounded time, starting from the committed seed corpus.  Any finding (crash,
# sanitizer report, failed check, leak, timeout, out of memory) fails the run;
# the input is left in the artifact folder and printed in hex.
#
#   bash scripts/fuzz.sh [SECONDS] [BUILD_DIR]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
seconds="${1:-120}"
build="${2:-$repo/build-fuzz}"

CC=clang CXX=clang++ configure "$build" \
  -DPELKAR_BUILD_FUZZ=ON -DPELKAR_BUILD_TESTS=OFF -DPELKAR_BUILD_EXAMPLE=OFF
cmake --build "$build" -j "$jobs" --target pelkar_fuzz

# New inputs go to a scratch corpus, so the committed seeds stay as they are.
work="$build/fuzz-run"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
"$build/fuzz/pelkar_fuzz" \
  -max_total_time="$seconds" \
  -timeout=20 \
  -rss_limit_mb=2048 \
  -max_len=4096 \
  -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" \
  "$work/corpus" "$repo/fuzz/corpus" </dev/null || status=$?

shopt -s nullglob
found=("$work"/artifacts/*)
if [ "$status" -ne 0 ] || [ "${#found[@]}" -gt 0 ]; then
  echo "fuzz.sh: the fuzzer found a fault (exit $status)" >&2
  for f in "${found[@]}"; do
    echo "--- $f" >&2
    od -An -tx1 -v "$f" >&2
  done
  exit 1
fi
echo "fuzz.sh: no finding in ${seconds}s"
