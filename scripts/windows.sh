#!/usr/bin/env bash
# Cross-builds PELKAR_DLL.dll for 32-bit Windows with Debian's mingw-w64 in
# build-windows/, runs its tests there under wine, and compares its vectors
# with the Linux library's.
#
#   bash scripts/windows.sh [BUILD_DIR]
#
# FFTW 3.3.10 comes from Debian's source package, fetched through apt with a
# sources list and package lists of the build's own (the machine's apt setup
# is left as it was), and is built static for i686-w64-mingw32 once: its
# prefix under BUILD_DIR/fftw is reused by later runs.  The wine prefix lives
# in BUILD_DIR/wine.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build="${1:-$repo/build-windows}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"

triplet=i686-w64-mingw32
fftw_version=3.3.10
fftw_dir="$build/fftw"
fftw_prefix="$fftw_dir/prefix"
# Debian's double-precision build enables SSE2 and AVX on x86; the flags are
# given in full so that configure adds none of its own (-malign-double among
# them).  sin and cos stay separate calls (not sincos), so that the twiddle
# factors can be taken from third_party/glibc-sincos: their calls are renamed
# to pelkar_twiddle_sin and pelkar_twiddle_cos in the installed archive.
fftw_configure=(--host="$triplet" --prefix="$fftw_prefix"
  --disable-shared --enable-static --enable-sse2 --enable-avx
  --enable-threads --with-combined-threads --with-our-malloc
  --disable-fortran --disable-doc
  "CFLAGS=-O2 -msse2 -mfpmath=sse -ffp-contract=off -fno-builtin-sin -fno-builtin-cos")
fftw_twiddles=(--redefine-sym _sin=_pelkar_twiddle_sin --redefine-sym _cos=_pelkar_twiddle_cos)

# The mirror the machine's Debian sources use.
debian_mirror() {
  local uri
  uri=$(grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
    grep -v -- '-security' |
    awk '{ for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' | head -n 1 || true)
  if [[ -z $uri ]]; then
    uri=$(awk '/^URIs:/ { print $2 }' /etc/apt/sources.list.d/*.sources 2>/dev/null |
      grep -v -- '-security' | head -n 1 || true)
  fi
  echo "${uri:-http://deb.debian.org/debian}"
}

build_fftw() {
  local stamp="$fftw_prefix/.configured-with" settings="${fftw_configure[*]} ${fftw_twiddles[*]}"
  if [[ -f $stamp && $(cat "$stamp") == "$settings" && -f $fftw_prefix/lib/libfftw3.a ]]; then
    echo "windows: FFTW $fftw_version from $fftw_prefix"
    return
  fi
  echo "windows: building FFTW $fftw_version for $triplet"
  rm -rf "$fftw_dir"
  local apt_dir="$fftw_dir/apt" src="$fftw_dir/src"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg signed=""
  [[ -f $keyring ]] && signed="[signed-by=$keyring] "
  echo "deb-src ${signed}$(debian_mirror) bookworm main" >"$apt_dir/sources.list"
  local apt_opts=(-q -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
  apt-get "${apt_opts[@]}" update >/dev/null
  # apt downloads as its own user where it can write.
  if [[ $(id -u) -eq 0 ]] && id _apt >/dev/null 2>&1; then chown _apt "$src"; fi
  (cd "$src" && apt-get "${apt_opts[@]}" source --download-only "fftw3=$fftw_version-1" >/dev/null)
  # Unpacked with Debian's patches applied.
  (cd "$src" && dpkg-source -q -x --no-check "fftw3_$fftw_version-1.dsc" fftw3 >/dev/null)
  (cd "$src/fftw3" &&
    ./configure "${fftw_configure[@]}" >"$fftw_dir/configure.log" 2>&1 &&
    make -j "$jobs" >"$fftw_dir/make.log" 2>&1 &&
    make install >>"$fftw_dir/make.log" 2>&1) || {
    echo "windows: FFTW build failed; see $fftw_dir/*.log" >&2
    exit 1
  }
  local archive="$fftw_prefix/lib/libfftw3.a"
  "$triplet-objcopy" "${fftw_twiddles[@]}" "$archive"
  # Only the twiddles call sin and cos, and none of the C runtime's is left.
  local calls
  calls=$("$triplet-nm" -A "$archive" 2>/dev/null | grep -E ' U _(sin|cos|sincos|pelkar_twiddle_sin|pelkar_twiddle_cos)$' || true)
  if [[ $(grep -c . <<<"$calls") -ne 2 || $(grep -c '^[^:]*:trig\.o: *U _pelkar_twiddle_' <<<"$calls") -ne 2 ]]; then
    echo "windows: unexpected sin and cos calls in $archive:" >&2
    echo "$calls" >&2
    exit 1
  fi
  printf '%s' "$settings" >"$stamp"
}

# A wine prefix of the build's own, booted once without a display; the
# mono and gecko installers are kept from asking.
export WINEPREFIX="$build/wine" WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
boot_wine() {
  if [[ -f $WINEPREFIX/system.reg ]]; then return; fi
  echo "windows: creating the wine prefix $WINEPREFIX"
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init </dev/null >/dev/null 2>&1
  timeout 300 wineserver -w
}

build_fftw
boot_wine

configure "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" \
  -DPELKAR_FFTW_PREFIX="$fftw_prefix" -DPELKAR_WINEPREFIX="$WINEPREFIX" \
  -DPELKAR_BUILD_TESTS=ON -DPELKAR_BUILD_EXAMPLE=OFF
cmake --build "$build" -j "$jobs"

status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" </dev/null) || status=$?

# The Linux library of the same tree and the DLL, called on one corpus: the
# same vector, block by block.
configure "$build/linux" -DCMAKE_BUILD_TYPE=Release -DPELKAR_BUILD_TESTS=OFF -DPELKAR_BUILD_EXAMPLE=OFF >/dev/null
cmake --build "$build/linux" -j "$jobs" >/dev/null
bash "$repo/scripts/compare_platforms.sh" "$build/linux/libPELKAR_DLL.so" "$build/PELKAR_DLL.dll" \
  "$build/compare" </dev/null || status=1

# Wait for wine to wind down, but not for a process a failed test left behind.
timeout 60 wineserver -w || wineserver -k || true
if ((status == 0)); then echo "windows: $build/PELKAR_DLL.dll"; fi
exit "$status"
