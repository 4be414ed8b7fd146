#!/usr/bin/env bash
# Runs representative calls under valgrind memcheck, each in the example host
# (which loads the library with dlopen, calls PelKAR once and unloads it):
# a valid call, rejected calls, a prime dim, an odd dim, tr > dim/2, NaN and
# infinite samples, a larger power of two.  Any memcheck error, or any block
# definitely or indirectly lost, fails the run.
#
#   bash scripts/valgrind.sh [BUILD_DIR]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build="${1:-$repo/build-valgrind}"

configure "$build" -DPELKAR_SANITIZE=OFF -DPELKAR_BUILD_TESTS=OFF -DPELKAR_BUILD_EXAMPLE=ON
cmake --build "$build" -j "$jobs" --target PELKAR_DLL pelkar_host

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# "dim tr res" then dim samples: a cosine on bin 5 plus a slower one.
signal() {
  awk -v dim="$1" -v tr="$2" -v res="$3" 'BEGIN {
    printf "%d %d %d\n", dim, tr, res
    for (j = 0; j < dim; j++)
      printf "%.7g\n", 2 * cos(2 * 3.141592653589793 * 5 * j / dim) + 0.5 * sin(0.01 * j * j)
  }'
}

# name | the host's exit status (1: rejected) | expected line in its output
cases=()
add() { cases+=("$1|$2|$3"); }

cp "$repo/examples/signal.txt" "$work/valid_64"
add valid_64 0 "component frequencies"
printf '2 1 5 0.5 0.25\n' >"$work/rejected_dim_2"
add rejected_dim_2 1 "call rejected"
# The host sizes the output for the counts; the library refuses the call.
printf '64 3 64 1 2 3 4\n' >"$work/rejected_samples_missing"
add rejected_samples_missing 1 "call rejected"
printf '16 0 8 %s\n' "$(seq -s ' ' 1 16)" >"$work/rejected_tr_0"
add rejected_tr_0 1 "call rejected"
signal 1009 5 200 >"$work/prime_1009"
add prime_1009 0 "component frequencies"
signal 999 4 999 >"$work/odd_999"
add odd_999 0 "component frequencies"
signal 16 12 20 >"$work/tr_past_half"
add tr_past_half 0 "component frequencies"
signal 32 3 16 | awk 'NR == 4 { $0 = "nan" } NR == 9 { $0 = "inf" } NR == 20 { $0 = "-inf" } { print }' \
  >"$work/nan_inf_samples"
add nan_inf_samples 0 "component frequencies"
signal 4096 10 4096 >"$work/pow2_4096"
add pow2_4096 0 "component frequencies"

failed=0
checked=0
for c in "${cases[@]}"; do
  IFS='|' read -r name want_status expect <<<"$c"
  status=0
  # valgrind's own status for an error is 99, apart from the host's.
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    --track-origins=yes --keep-debuginfo=yes --log-file="$work/$name.vg" \
    "$build/pelkar_host" --lib "$build/libPELKAR_DLL.so" "$work/$name" \
    </dev/null >"$work/$name.out" 2>&1 || status=$?
  checked=$((checked + 1))
  if [ "$status" -ne "$want_status" ] || ! grep -q -- "$expect" "$work/$name.out"; then
    echo "valgrind.sh: $name FAILED (exit $status)"
    grep -v '^==[0-9]*== *$' "$work/$name.vg" | tail -n 60
    tail -n 5 "$work/$name.out"
    failed=$((failed + 1))
  else
    echo "valgrind.sh: $name ok ($(grep -m1 'ERROR SUMMARY' "$work/$name.vg" | sed 's/^==[0-9]*== //'))"
  fi
done

echo "valgrind: $((checked - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
