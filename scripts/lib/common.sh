# Shared by the scripts: the package list, the installer and the build step.
# Sourced, not run.

REPO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Everything the project needs from Debian's packages, in groups by use; each
# script installs the groups it needs, scripts/test all of them.
declare -A PACKAGES=(
  # Compiling and configuring.
  [base]="build-essential cmake ninja-build pkg-config"
  # The plug-ins, the platform's synth, mixer and ports, the tools and the
  # demo: what scripts/demo needs to build and play or render it. The JACK 2
  # headers come first so that apt never chooses JACK 1's for FluidSynth,
  # which wine32 below would conflict with.
  [demo]="libjack-jackd2-dev libfluidsynth-dev libglib2.0-dev fluid-soundfont-gm libasound2-dev
          libsdl2-dev libsndfile1-dev zlib1g-dev libcairo2-dev help2man"
  # The test suite, and the JACK server its port tests start.
  [tests]="googletest libgtest-dev jackd2"
  # The benchmarks' peers.
  [bench]="libbenchmark-dev libopenal-dev libportsmf-dev"
  # The fuzz targets are built with clang.
  [fuzz]="clang"
  # The Windows build: the 32-bit MinGW-w64 cross compiler (its POSIX thread
  # model included), zlib for it, and 32-bit Wine to run its tests. wine32 is
  # the i386 architecture's.
  [windows]="g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386"
)
PACKAGE_GROUPS=(base demo tests bench fuzz windows)

log() { printf '%s: %s\n' "$(basename "$0")" "$*" >&2; }

# The packages of the groups named ("all": every group), one a line.
packages_of() {
  local group
  for group in "$@"; do
    if [ "$group" = all ]; then
      packages_of "${PACKAGE_GROUPS[@]}"
    elif [ -n "${PACKAGES[$group]+set}" ]; then
      printf '%s\n' ${PACKAGES[$group]}
    else
      log "no package group '$group'"
      return 1
    fi
  done
}

# The packages of the groups named that are not installed, one a line.
missing_packages() {
  local list pkg
  list=$(packages_of "$@") || return 1
  for pkg in $list; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$pkg"
    fi
  done
}

# ON when every package of the groups is installed, else OFF: for the build
# options of the parts a script builds only where they can be.
on_when_installed() {
  local missing
  missing=$(missing_packages "$@") || return 1
  if [ -z "$missing" ]; then echo ON; else echo OFF; fi
}

# install_packages GROUP...: installs what is missing of those groups.
install_packages() {
  local missing=()
  local listed
  listed=$(missing_packages "$@") || return 1
  [ -n "$listed" ] || return 0
  mapfile -t missing <<<"$listed"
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

# Given to every configure step of build_preset (cache settings, -DNAME=VALUE).
CONFIGURE_OPTIONS=()

# build_preset NAME [ninja targets...]
build_preset() {
  local preset=$1
  shift
  cmake --preset "$preset" -S "$REPO_ROOT" "${CONFIGURE_OPTIONS[@]}" >/dev/null
  cmake --build --preset "$preset" -j "$(parallel_jobs)" ${1:+--target "$@"}
}

# JOBS caps the parallel build and test jobs (default: one per core).
parallel_jobs() { echo "${JOBS:-$(nproc 2>/dev/null || echo 2)}"; }
