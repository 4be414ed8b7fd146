#!/usr/bin/env bash
# Calls two builds of the library on the same corpus and compares their output
# vectors block by block, bit for bit.
#
#   bash scripts/compare_platforms.sh LINUX_SO WINDOWS_DLL [WORK_DIR]
#   bash scripts/compare_platforms.sh --selftest LINUX_SO [WORK_DIR]
#
# A second library ending in .dll is loaded by a host built with
# i686-w64-mingw32-gcc and run under wine (WINEPREFIX and WINEDEBUG from the
# environment; WINEDEBUG defaults to -all); any other path is loaded by the
# Linux host, as is the first.  --selftest compares two runs of the Linux
# library with each other, which must agree bit for bit, and then checks that
# one bit flipped in one of the two is reported as a failure.  Either way the
# comparison first checks itself on differences it plants into copies of the
# vectors.  WORK_DIR, where the hosts, the corpus and the vectors go, defaults
# to a directory "compare" beside the second library.
#
# Prints the table of the eight blocks in Markdown and a summary line.  Exit
# status: 0 when every difference is an allowed one, 1 when any is not, 2 on
# a usage or setup error or when the comparison's own check fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

usage() {
  sed -n '5,6p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

selftest=0
if [[ ${1:-} == --selftest ]]; then
  selftest=1
  (($# >= 2 && $# <= 3)) || usage
  first="$2"
  second="$2"
  work="${3:-$(dirname "$2")/compare}"
else
  (($# >= 2 && $# <= 3)) || usage
  first="$1"
  second="$2"
  work="${3:-$(dirname "$2")/compare}"
fi
for lib in "$first" "$second"; do
  [[ -f $lib ]] || { echo "compare_platforms: no such library: $lib" >&2; exit 2; }
done
first="$(cd "$(dirname "$first")" && pwd)/$(basename "$first")"
second="$(cd "$(dirname "$second")" && pwd)/$(basename "$second")"
mkdir -p "$work"
work="$(cd "$work" && pwd)"

windows=0
shopt -s nocasematch
[[ $second == *.dll ]] && windows=1
shopt -u nocasematch

start=$SECONDS
"${CC:-cc}" -O2 -Wall -Wextra -o "$work/compare_host" "$here/compare_host.c" -ldl
if ((windows)); then
  "${MINGW_CC:-i686-w64-mingw32-gcc}" -O2 -msse2 -mfpmath=sse -static -Wall -Wextra \
    -o "$work/compare_host.exe" "$here/compare_host.c"
  wine="${WINE:-wine}"
  command -v "$wine" >/dev/null || { echo "compare_platforms: $wine not found" >&2; exit 2; }
  export WINEDEBUG="${WINEDEBUG:--all}"
fi
python3 "$here/compare_platforms.py" corpus "$work"

# Runs one host; the library writes to standard output only for a rejected
# call, which no case of the corpus is.
run_host() {
  local label="$1"
  shift
  if ! (cd "$work" && "$@" corpus.bin "out-$label.bin" </dev/null >"stdout-$label.txt"); then
    echo "compare_platforms: the $label host failed" >&2
    exit 2
  fi
  if [[ -s $work/stdout-$label.txt ]]; then
    echo "compare_platforms: the $label library printed:" >&2
    head -20 "$work/stdout-$label.txt" >&2
    exit 2
  fi
}

run_host first "$work/compare_host" "$first"
if ((windows)); then
  if command -v winepath >/dev/null; then
    dll="$(winepath -w "$second" 2>/dev/null)"
  else
    dll="Z:${second//\//\\}"
  fi
  run_host second "$wine" "$work/compare_host.exe" "$dll"
else
  run_host second "$work/compare_host" "$second"
fi

echo "first:  $first"
echo "second: $second$( ((windows)) && echo " (wine)")"
echo
status=0
python3 "$here/compare_platforms.py" compare "$work" "$work/out-first.bin" "$work/out-second.bin" ||
  status=$?
if ((selftest && status == 0)); then
  python3 "$here/compare_platforms.py" plant "$work" "$work/out-second.bin" "$work/out-planted.bin"
  planted=0
  python3 "$here/compare_platforms.py" compare "$work" "$work/out-first.bin" \
    "$work/out-planted.bin" >"$work/planted.txt" || planted=$?
  if ((planted == 1)) && grep -q "noise 1024: block 1 element 100:" "$work/planted.txt"; then
    echo "compare_platforms: a flipped bit in block 1 fails, as it must"
  else
    echo "compare_platforms: a flipped bit was not reported (exit $planted):" >&2
    cat "$work/planted.txt" >&2
    status=2
  fi
fi
echo "compare_platforms: $((SECONDS - start)) s"
exit "$status"
