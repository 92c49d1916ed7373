#!/usr/bin/env bash
# Installs the Debian packages the build needs; does nothing when they are all present already.
#
#   scripts/setup-debian.sh demo      what `make demo` needs: the core, the command line, the
#                                     simulator
#   scripts/setup-debian.sh [test]    what `make test` needs too: the window, the tests, the
#                                     Windows cross build and Wine
#   scripts/setup-debian.sh package   the test set and what builds and judges the packages
#   scripts/setup-debian.sh fuzz      the test set and clang for libFuzzer
#   scripts/setup-debian.sh --list demo|test|package|fuzz   prints the list and installs nothing
#
# The sets stay apart so that a fresh machine's `make test` downloads only what it runs: the
# package tools (lintian pulls in most of Perl) and clang are a third of the download.
set -euo pipefail

demo_packages=(
  cmake ninja-build ccache g++ libcli11-dev nlohmann-json3-dev libgcrypt20-dev
)

test_packages=(
  "${demo_packages[@]}"
  clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  xvfb openbox xdotool x11-utils
  g++-mingw-w64-x86-64-posix googletest wine wine64 fonts-wine
  file help2man
  picocom minicom srecord libelf-dev binutils ser2net
  minisign libgcrypt-mingw-w64-dev
)

package_packages=(
  "${test_packages[@]}"
  dpkg-dev fakeroot lintian desktop-file-utils bash-completion zip unzip
)

fuzz_packages=(
  "${test_packages[@]}"
  clang
)

list_only=""
if [ "${1:-}" = "--list" ]; then
  list_only=yes
  shift
fi
case "${1:-test}" in
  demo) packages=("${demo_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  package) packages=("${package_packages[@]}") ;;
  fuzz) packages=("${fuzz_packages[@]}") ;;
  *) echo "usage: $0 [--list] [demo|test|package|fuzz]" >&2; exit 2 ;;
esac
if [ -n "$list_only" ]; then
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

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
