# Sourced by the check scripts: the repository's root, the build's job count,
# and Ninja as the generator where it is installed.
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 4)"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

# Configures the build directory $1 for a checked build with the options that
# follow.  They are passed on every run, so that a reused build directory
# cannot keep other settings in its cache.
configure() {
  local dir="$1"
  shift
  cmake -S "$repo" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}
