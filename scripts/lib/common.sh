# Shared by the scripts: the package list, the installer and the build step.
# Sourced, not run.

REPO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Everything the project needs from Debian's packages.
REQUIRED_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang
  googletest libgtest-dev libbenchmark-dev
  libjack-jackd2-dev libfluidsynth-dev libglib2.0-dev fluid-soundfont-gm
  jackd2 libasound2-dev
  libsdl2-dev libsndfile1-dev libopenal-dev libportsmf-dev
  zlib1g-dev
  libcairo2-dev help2man
  # The Windows build: the 32-bit MinGW-w64 cross compiler (its POSIX thread
  # model included), zlib for it, and 32-bit Wine to run its tests. wine32 is
  # the i386 architecture's; it conflicts with JACK 1's headers, which the
  # JACK 2 headers above keep apt from choosing for FluidSynth.
  g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386
)

log() { printf '%s: %s\n' "$(basename "$0")" "$*" >&2; }

install_missing_packages() {
  local missing=()
  local pkg
  for pkg in "${REQUIRED_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { log "need root or sudo to install ${missing[*]}"; return 1; }
    sudo=(sudo)
  fi
  # wine32 comes from the i386 architecture, which must be known before the update.
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# build_preset NAME [ninja targets...]
build_preset() {
  local preset=$1
  shift
  cmake --preset "$preset" -S "$REPO_ROOT" >/dev/null
  cmake --build --preset "$preset" -j "$(parallel_jobs)" ${1:+--target "$@"}
}

# JOBS caps the parallel build and test jobs (default: one per core).
parallel_jobs() { echo "${JOBS:-$(nproc 2>/dev/null || echo 2)}"; }
