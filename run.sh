#!/usr/bin/env bash
# Builds and runs PELKAR_DLL's jobs.  Run as root, it installs the Debian
# packages a job needs; otherwise it names the missing ones and stops.
#
#   ./run.sh example    the example host on examples/signal.txt
#   ./run.sh test       the test suite (ctest)
#   ./run.sh sanitize   the test suite under AddressSanitizer and UBSan
#   ./run.sh valgrind   representative calls under valgrind memcheck
#   ./run.sh fuzz       the libFuzzer target, for a bounded time
#   ./run.sh package    install into a fresh prefix and build consumers
#   ./run.sh bench      the benchmark against the call's floor
#   ./run.sh windows    the 32-bit Windows DLL (mingw-w64), tested under wine
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

job=${1:-}
shift || true

base=(cmake g++ make pkg-config libfftw3-dev)
case "$job" in
  example) packages=("${base[@]}") ;;
  test) packages=("${base[@]}" libgtest-dev binutils) ;;
  sanitize) packages=("${base[@]}" libgtest-dev binutils) ;;
  valgrind) packages=("${base[@]}" valgrind) ;;
  fuzz) packages=("${base[@]}" clang libclang-rt-14-dev) ;;
  package) packages=("${base[@]}" binutils python3) ;;
  bench) packages=("${base[@]}" libbenchmark-dev) ;;
  windows)
    packages=("${base[@]}" dpkg-dev g++-mingw-w64-i686-win32 libgtest-dev wine wine32:i386 python3)
    ;;
  *)
    # The comment block at the top, up to the first line of code.
    awk 'NR > 1 { if (!/^#/) exit; sub(/^# ?/, ""); print }' "$0"
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    echo "run.sh: installing ${missing[*]}"
    if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      dpkg --add-architecture i386
    fi
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "run.sh: missing Debian packages; install them with:" >&2
    if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      echo "  sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
    fi
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

jobs=$(nproc)
case "$job" in
  example)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELKAR_BUILD_TESTS=OFF >/dev/null
    cmake --build build -j "$jobs" >/dev/null
    build/pelkar_host "$@" examples/signal.txt </dev/null
    ;;
  test)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELKAR_BUILD_TESTS=ON
    cmake --build build -j "$jobs"
    (cd build && ctest --output-on-failure -j "$jobs" </dev/null)
    ;;
  sanitize) bash scripts/sanitize.sh "$@" ;;
  valgrind) bash scripts/valgrind.sh "$@" ;;
  fuzz) bash scripts/fuzz.sh "$@" ;;
  package) bash scripts/package_check.sh "$@" ;;
  windows) bash scripts/windows.sh "$@" ;;
  bench)
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELKAR_BUILD_TESTS=OFF -DPELKAR_BUILD_BENCH=ON >/dev/null
    cmake --build build-bench -j "$jobs" >/dev/null
    build-bench/bench/pelkar_bench "$@"
    ;;
esac
