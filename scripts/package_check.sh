#!/usr/bin/env bash
# Installs PELKAR_DLL into a fresh prefix and uses it from there the way a
# user does: a C host built with pkg-config, a C host built with
# find_package, the Python ctypes example and the installed example host.
# Then it moves the installed tree elsewhere and does it all again.
#
#   bash scripts/package_check.sh [BUILD_DIR]
#
# The build is configured for a prefix that does not exist and installed with
# `cmake --install --prefix`, so any configure-time or build-tree path that
# reaches an installed file is caught.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build="${1:-$repo/build-pkg}"
cc="${CC:-cc}"
configured_prefix=/nonexistent/pelkar-configured-prefix

# A rejected call waits for a line on standard input; at end of file it
# returns at once.
exec </dev/null

work="$(mktemp -d /tmp/pelkar-package.XXXXXX)"
trap 'rm -rf "$work"' EXIT

passed=0
ok() {
  echo "ok   $*"
  passed=$((passed + 1))
}
fail() {
  echo "FAIL $*" >&2
  exit 1
}

# --- build and install ------------------------------------------------------
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DPELKAR_BUILD_TESTS=OFF -DPELKAR_BUILD_EXAMPLE=ON \
  -DCMAKE_INSTALL_PREFIX="$configured_prefix" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
cmake --install "$build" --prefix "$work/prefix" >/dev/null

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
libdir="$(cache_value CMAKE_INSTALL_LIBDIR)"
includedir="$(cache_value CMAKE_INSTALL_INCLUDEDIR)"
bindir="$(cache_value CMAKE_INSTALL_BINDIR)"
datadir="$(cache_value CMAKE_INSTALL_DATADIR)"
datadir="${datadir:-$(cache_value CMAKE_INSTALL_DATAROOTDIR)}" # GNUInstallDirs' default
for d in "$libdir" "$includedir" "$bindir" "$datadir"; do
  [[ -n $d && $d != /* ]] || fail "install directories must be relative to the prefix, got '$d'"
done
version="$(sed -n 's/^project(PELKAR_DLL VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")"
major="${version%%.*}"
minor="$(cut -d. -f2 <<<"$version")"
[[ -n $version ]] || fail "no project version in CMakeLists.txt"

# Each consumer prints "pelkar_consumer: ok" last, after the library's lines
# for the six rejected calls it makes.
check_consumer_output() {
  local what=$1 out=$2
  [[ $(tail -n 1 <<<"$out") == "pelkar_consumer: ok" ]] || fail "$what:"$'\n'"$out"
  local rejected
  rejected="$(grep -c '^Erro chamada$' <<<"$out" || true)"
  [[ $rejected == 6 ]] || fail "$what: $rejected rejected calls reported, want 6"
}

# The program resolves libPELKAR_DLL to the file under prefix $2, and links
# neither FFTW nor the unversioned name.
check_linkage() {
  local what=$1 p=$2 exe=$3
  shift 3
  local needed resolved
  needed="$(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
  grep -qx "libPELKAR_DLL.so.$major" <<<"$needed" || fail "$what: NEEDED is not libPELKAR_DLL.so.$major: $needed"
  if grep -qi fftw <<<"$needed"; then fail "$what: links FFTW itself: $needed"; fi
  resolved="$(env "$@" ldd "$exe" | awk '$1 ~ /^libPELKAR_DLL/ {print $3}')"
  [[ $(realpath "$resolved") == $(realpath "$p/$libdir/libPELKAR_DLL.so.$version") ]] ||
    fail "$what: loads '$resolved', not the library under $p"
}

# --- checks on one installed tree -------------------------------------------
check_tree() {
  local p=$1 label=$2
  echo "--- $label: $p"

  # Layout: path, kind, and for a symlink its target.
  local entries=(
    "$libdir/libPELKAR_DLL.so.$version file"
    "$libdir/libPELKAR_DLL.so.$major link libPELKAR_DLL.so.$version"
    "$libdir/libPELKAR_DLL.so link libPELKAR_DLL.so.$major"
    "$includedir/pelkar.h file"
    "$bindir/pelkar_host program"
    "$datadir/PELKAR_DLL/signal.txt file"
    "$libdir/pkgconfig/PELKAR_DLL.pc file"
    "$libdir/cmake/PELKAR_DLL/PELKAR_DLLConfig.cmake file"
    "$libdir/cmake/PELKAR_DLL/PELKAR_DLLConfigVersion.cmake file"
    "$libdir/cmake/PELKAR_DLL/PELKAR_DLLTargets.cmake file"
  )
  local entry path kind target
  for entry in "${entries[@]}"; do
    read -r path kind target <<<"$entry"
    case $kind in
      file) [[ -f $p/$path && ! -L $p/$path ]] || fail "$label: $path is not a regular file" ;;
      program) [[ -f $p/$path && -x $p/$path ]] || fail "$label: $path is not an executable" ;;
      link) [[ -L $p/$path && $(readlink "$p/$path") == "$target" ]] ||
        fail "$label: $path is not a symlink to $target" ;;
    esac
  done
  cmp -s "$p/$includedir/pelkar.h" "$repo/include/pelkar.h" || fail "$label: installed pelkar.h differs"
  cmp -s "$p/$datadir/PELKAR_DLL/signal.txt" "$repo/examples/signal.txt" || fail "$label: installed signal differs"
  ok "$label: layout (${#entries[@]} entries)"

  # Nothing installed names the source tree, the build tree, the configured
  # prefix or the prefix it was first installed to.
  local leak
  for leak in "$repo" "$build" "$configured_prefix" "$work/prefix"; do
    [[ $label == installed && $leak == "$work/prefix" ]] && continue
    if grep -rlF -- "$leak" "$p"; then fail "$label: the files above hold the path $leak"; fi
  done
  ok "$label: no build-tree, configured-prefix or install-time path in any file"

  # ELF: SONAME, one exported symbol, the host's run path.
  local lib="$p/$libdir/libPELKAR_DLL.so.$version"
  local soname
  soname="$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
  [[ $soname == "libPELKAR_DLL.so.$major" ]] || fail "$label: SONAME is '$soname'"
  cmake -DLIB="$lib" -P "$repo/tests/exported_symbols.cmake" >/dev/null ||
    fail "$label: exported symbols: $(nm -D --defined-only "$lib")"
  local runpath
  runpath="$(readelf -d "$p/$bindir/pelkar_host" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
  [[ $runpath == "\$ORIGIN/../$libdir" ]] || fail "$label: pelkar_host run path is '$runpath'"
  ok "$label: SONAME libPELKAR_DLL.so.$major, only PelKAR exported, host run path \$ORIGIN/../$libdir"

  # pkg-config, with only this tree's .pc files visible: FFTW's is not
  # needed.  FFTW shows up in --static only.
  local pcdir="$p/$libdir/pkgconfig"
  pc() { env -u PKG_CONFIG_PATH PKG_CONFIG_LIBDIR="$pcdir" pkg-config "$@" PELKAR_DLL; }
  [[ $(pc --modversion) == "$version" ]] || fail "$label: pkg-config version is '$(pc --modversion)'"
  local cflags libs
  cflags="$(pc --cflags)"
  libs="$(pc --libs)"
  [[ $cflags =~ ^-I([^ ]+)\ *$ && $(realpath "${BASH_REMATCH[1]}") == $(realpath "$p/$includedir") ]] ||
    fail "$label: pkg-config --cflags is '$cflags'"
  [[ $libs =~ ^-L([^ ]+)\ -lPELKAR_DLL\ *$ && $(realpath "${BASH_REMATCH[1]}") == $(realpath "$p/$libdir") ]] ||
    fail "$label: pkg-config --libs is '$libs'"
  grep -q -- -lfftw3 <<<"$(pc --static --libs)" || fail "$label: pkg-config --static --libs lacks FFTW"
  ok "$label: pkg-config gives '$cflags $libs'"

  # The C host built with pkg-config, the way the README shows it.
  local exe="$work/$label-pkgconfig/pelkar_consumer"
  mkdir -p "$(dirname "$exe")"
  (
    export PKG_CONFIG_PATH="$pcdir"
    # shellcheck disable=SC2046
    "$cc" -std=c99 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags PELKAR_DLL) \
      "$repo/tests/consumers/pelkar_consumer.c" $(pkg-config --libs PELKAR_DLL) -lm -o "$exe"
  ) || fail "$label: pkg-config build of the C host"
  check_linkage "$label: pkg-config host" "$p" "$exe" LD_LIBRARY_PATH="$p/$libdir"
  check_consumer_output "$label: pkg-config host" "$(LD_LIBRARY_PATH="$p/$libdir" "$exe")"
  ok "$label: C host built with pkg-config"

  # The C host built with find_package.  A PkgConfig::FFTW3 left in the
  # exported target would fail at generate time here.
  local cbuild="$work/$label-cmake"
  cmake -S "$repo/tests/consumers" -B "$cbuild" -DCMAKE_PREFIX_PATH="$p" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$work/log" 2>&1 ||
    fail "$label: find_package configure:"$'\n'"$(cat "$work/log")"
  local found
  found="$(sed -n 's/^PELKAR_DLL_DIR:PATH=//p' "$cbuild/CMakeCache.txt")"
  [[ $(realpath "$found") == $(realpath "$p/$libdir/cmake/PELKAR_DLL") ]] ||
    fail "$label: find_package found '$found', not the package under $p"
  cmake --build "$cbuild" >"$work/log" 2>&1 || fail "$label: find_package build:"$'\n'"$(cat "$work/log")"
  grep -q -- "$(realpath "$p/$includedir")" "$cbuild/compile_commands.json" ||
    fail "$label: the imported target does not carry $p/$includedir"
  if grep -qi fftw "$cbuild/compile_commands.json"; then fail "$label: FFTW in the consumer's compile line"; fi
  if grep -qi fftw "$p/$libdir"/cmake/PELKAR_DLL/PELKAR_DLLTargets*.cmake; then fail "$label: FFTW in the exported targets"; fi
  check_linkage "$label: find_package host" "$p" "$cbuild/pelkar_consumer"
  check_consumer_output "$label: find_package host" "$("$cbuild/pelkar_consumer")"
  ok "$label: C host built with find_package(PELKAR_DLL CONFIG)"

  # The Python example: the library by path, by $PELKAR_LIB, and by its
  # unversioned name through LD_LIBRARY_PATH.
  local py="$repo/examples/pelkar_ctypes.py" out
  out="$(python3 "$py" "$p/$libdir/libPELKAR_DLL.so")" || fail "$label: ctypes by path: $out"
  out="$(PELKAR_LIB="$p/$libdir/libPELKAR_DLL.so.$major" python3 "$py")" || fail "$label: ctypes by PELKAR_LIB: $out"
  out="$(LD_LIBRARY_PATH="$p/$libdir" python3 "$py")" || fail "$label: ctypes by name: $out"
  [[ $out == "pelkar_ctypes: ok" ]] || fail "$label: ctypes printed '$out'"
  ok "$label: Python ctypes example"

  # The installed host on the installed signal, from another directory and
  # with no library path set: its run path must find the library.  The
  # signal's three cosines are on bins 3, 7 and 12.
  local host="$p/$bindir/pelkar_host" signal="$p/$datadir/PELKAR_DLL/signal.txt"
  out="$(cd / && env -u LD_LIBRARY_PATH "$host" "$signal")" || fail "$label: pelkar_host failed"
  grep -qz $'component frequencies (bins) (3)\n  3\n  7\n  12\n' <<<"$out" ||
    fail "$label: pelkar_host output:"$'\n'"$out"
  [[ $(cd / && env -u LD_LIBRARY_PATH "$host" --raw "$signal" | wc -l) == $((2 * 64 + 32 + 3 * 3 + 64)) ]] ||
    fail "$label: pelkar_host --raw does not print the 233 values"
  printf '2 1 4 0 1\n' >"$work/rejected.txt"
  # A rejected call: status 1 and one line on standard error.
  local status=0
  out="$(cd / && env -u LD_LIBRARY_PATH "$host" "$work/rejected.txt" 2>&1 >/dev/null)" || status=$?
  [[ $status == 1 ]] && grep -qx 'pelkar_host: call rejected (every element is -1)' <<<"$out" ||
    fail "$label: pelkar_host on dim 2: status $status:"$'\n'"$out"
  local loaded
  loaded="$(cd / && env -u LD_LIBRARY_PATH LD_DEBUG=libs "$host" "$signal" 2>&1 >/dev/null |
    sed -n 's/.*calling init: \(.*libPELKAR_DLL[^ ]*\).*/\1/p')"
  [[ -n $loaded && $(realpath "$loaded") == $(realpath "$lib") ]] ||
    fail "$label: pelkar_host loaded '$loaded', not $lib"
  ok "$label: installed pelkar_host on the installed signal"
}

check_tree "$work/prefix" installed

# find_package's version check: same major version, not newer than installed.
versions=(
  "$version accept"
  "$major accept"
  "$major.0 accept"
  "$((major + 1)).0 refuse"
  "$((major - 1)).9 refuse"
  "$major.$((minor + 1)) refuse"
)
for entry in "${versions[@]}"; do
  read -r want expect <<<"$entry"
  dir="$work/version-$want"
  if cmake -S "$repo/tests/consumers" -B "$dir" -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DPELKAR_WANT_VERSION="$want" >"$work/log" 2>&1; then
    [[ $expect == accept ]] || fail "find_package(PELKAR_DLL $want) accepted version $version"
  else
    [[ $expect == refuse ]] || fail "find_package(PELKAR_DLL $want) refused:"$'\n'"$(cat "$work/log")"
    grep -q "version: $version" "$work/log" || fail "find_package(PELKAR_DLL $want) failed for another reason:"$'\n'"$(cat "$work/log")"
  fi
done
ok "find_package version check (${#versions[@]} requests)"

# Relocation: the tree moved elsewhere, the first prefix gone.
mkdir -p "$work/relocated"
mv "$work/prefix" "$work/relocated/tree"
check_tree "$work/relocated/tree" relocated

echo "package_check: $passed passed, 0 failed"
