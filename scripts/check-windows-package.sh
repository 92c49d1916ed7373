#!/usr/bin/env bash
# Checks the Windows zip that `make windows-package` made in BUILD_DIR as a technician meets it:
# unpacked, it holds the programs, the read-me and the license notices, and every program
# answers --version (and vantrel-update.exe --firmware-info) under Wine.
#
#   scripts/check-windows-package.sh [BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build-windows}")
zips=("$build"/vantrel-update-*-windows-x64.zip)
[ -f "${zips[0]}" ] || { echo "check-windows-package: no zip in $build (make windows-package)" >&2; exit 1; }
[ ${#zips[@]} -eq 1 ] || { echo "check-windows-package: more than one zip in $build" >&2; exit 1; }
zip=${zips[0]}
name=$(basename "$zip" .zip)
version=${name#vantrel-update-}
version=${version%-windows-x64}
command -v wine >/dev/null || { echo "check-windows-package: wine is not installed" >&2; exit 1; }

work=$(mktemp -d)
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/scripts/package-checks.sh"

echo "Checking $(basename "$zip") ($(stat -c %s "$zip") bytes)"
unzip -q "$zip" -d "$work"
folder="$work/$name"
(cd "$work" && find "$name" -type f | sort | sed 's/^/  /')

check "the read-me is there" test -s "$folder/README.txt"
for notice in mingw-w64-runtime-and-winpthreads gcc-runtime-libstdc++-libgcc CLI11 libgcrypt \
  libgpg-error; do
  check "the license notice $notice is there" test -s "$folder/LICENSES/$notice.txt"
done
check "vantrel-update.exe is there" test -f "$folder/vantrel-update.exe"
check "the trusted-keys folder is beside it" test -d "$folder/trusted-keys"

# Every program of the zip, the desktop window included where the build made one.
for exe in "$folder"/*.exe; do
  program=$(basename "$exe" .exe)
  check "$program.exe --version is $version under Wine" \
    expect_output "$program $version" wine "$exe" --version
done

check "vantrel-update.exe --firmware-info lists both built-in images under Wine" \
  lists_both_images wine "$folder/vantrel-update.exe" --firmware-info

# A technician's check of a file before an update: a built-in image, exported, passes.
check "vantrel-fw.exe is there" test -f "$folder/vantrel-fw.exe"
check "the read-me explains the keys and vantrel-fw check" \
  grep -q "vantrel-fw.exe check FILE" "$folder/README.txt"
cp "$root/src/firmware/images/vantrel_v1_24_pf23_pr49_bl3_0.fw" "$work/image.fw"
check "vantrel-fw.exe check accepts a built-in image's file under Wine" \
  expect_output "image.fw: OK" bash -c "cd '$work' && wine '$folder/vantrel-fw.exe' check image.fw"

finish_checks check-windows-package
