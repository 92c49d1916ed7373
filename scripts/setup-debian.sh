#!/usr/bin/env bash
# Installs the Debian packages the build needs; does nothing when they are all present already.
#
#   scripts/setup-debian.sh demo      what `make demo` needs: the core, the command line, the
#                                     simulator
#   scripts/setup-debian.sh core      the demo set and GoogleTest: enough to build the core, the
#                                     command line, the simulator and their tests (make test
#                                     builds them while the rest of the test set installs)
#   scripts/setup-debian.sh windows   the core set and the MinGW-w64 cross compiler with the
#                                     libraries the Windows build links: `make windows`
#   scripts/setup-debian.sh [test]    what `make test` needs too: the window, the tests, the
#                                     Windows cross build and Wine
#   scripts/setup-debian.sh package   the test set and what builds and judges the packages
#   scripts/setup-debian.sh fuzz      the test set and clang for libFuzzer
#   scripts/setup-debian.sh --list SET      prints the set and installs nothing
#   scripts/setup-debian.sh --missing SET   prints the packages of the set not installed yet
#
# The sets stay apart so that a fresh machine's `make test` downloads only what it runs: the
# package tools (lintian pulls in most of Perl) and clang are a third of the download.
set -euo pipefail

demo_packages=(
  cmake ninja-build ccache g++ libcli11-dev nlohmann-json3-dev libgcrypt20-dev libssl-dev
)

core_packages=(
  "${demo_packages[@]}"
  libgtest-dev libgmock-dev
)

windows_packages=(
  "${core_packages[@]}"
  g++-mingw-w64-x86-64-posix googletest libgcrypt-mingw-w64-dev
)

test_packages=(
  "${windows_packages[@]}"
  clang-format
  libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  xvfb openbox xdotool x11-utils
  wine wine64 fonts-wine
  file help2man
  picocom minicom srecord libelf-dev binutils ser2net openssl stunnel4
  minisign
)

package_packages=(
  "${test_packages[@]}"
  dpkg-dev fakeroot lintian desktop-file-utils bash-completion zip unzip
)

fuzz_packages=(
  "${test_packages[@]}"
  clang
)

mode=install
case "${1:-}" in
  --list) mode=list; shift ;;
  --missing) mode=missing; shift ;;
esac
case "${1:-test}" in
  demo) packages=("${demo_packages[@]}") ;;
  core) packages=("${core_packages[@]}") ;;
  windows) packages=("${windows_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  package) packages=("${package_packages[@]}") ;;
  fuzz) packages=("${fuzz_packages[@]}") ;;
  *) echo "usage: $0 [--list|--missing] [demo|core|windows|test|package|fuzz]" >&2; exit 2 ;;
esac
if [ "$mode" = list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$mode" = missing ]; then
  printf '%s\n' "${missing[@]}"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# VANTREL_APT_UPDATED=1: the package lists were just updated (scripts/make-test.sh).
[ -n "${VANTREL_APT_UPDATED:-}" ] || $sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
