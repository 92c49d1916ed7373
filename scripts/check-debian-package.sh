#!/usr/bin/env bash
# Checks the Debian package that `make package` made in BUILD_DIR, as a user would meet it:
# lintian finds no error or warning; unpacked into a scratch root, the installed programs
# answer --version and --firmware-info and update the installed simulated logger, the bash
# completion completes, and the desktop entry is valid.
#
#   scripts/check-debian-package.sh [BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build-release}")
debs=("$build"/vantrel-update_*.deb)
[ -f "${debs[0]}" ] || { echo "check-debian-package: no package in $build (make package)" >&2; exit 1; }
[ ${#debs[@]} -eq 1 ] || { echo "check-debian-package: more than one package in $build" >&2; exit 1; }
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/scripts/package-checks.sh"

echo "Checking $(basename "$deb") ($(stat -c %s "$deb") bytes, installed $(dpkg-deb -f "$deb" Installed-Size) KiB)"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

check "lintian finds no error or warning" \
  lintian --fail-on error,warning "$deb"

dpkg-deb -x "$deb" "$work/root"
usr="$work/root/usr"

check "the programs are installed" test -x "$usr/bin/vantrel-update" -a -x "$usr/bin/vantrel-update-gui" \
  -a -x "$usr/bin/vantrel-sim" -a -x "$usr/bin/vantrel-fw"
# Every program of the package.
for exe in "$usr"/bin/*; do
  program=$(basename "$exe")
  check "$program --version is $version" expect_output "$program $version" "$usr/bin/$program" --version
  check "$program has a man page" test -s "$usr/share/man/man1/$program.1.gz"
done

check "vantrel-update --firmware-info lists both built-in images" \
  lists_both_images "$usr/bin/vantrel-update" --firmware-info

# The demo's whole update, with the installed programs.
check "the installed vantrel-update updates the installed vantrel-sim" \
  env HOME="$work" XDG_CONFIG_HOME="$work/config" bash "$root/scripts/demo.sh" "$usr"

complete_port() {
  local got
  got=$(bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1/share/bash-completion/completions/vantrel-update"
    PATH="$1/bin:$PATH"
    COMP_WORDS=(vantrel-update --po); COMP_CWORD=1; COMP_LINE="vantrel-update --po"
    COMP_POINT=${#COMP_LINE}
    _vantrel_update vantrel-update --po vantrel-update
    echo "${COMPREPLY[*]}"' _ "$usr")
  [ "$got" = "--port --ports-from" ] || { echo "completed \"--po\" to \"$got\""; return 1; }
}
check "bash completes --po to --port and --ports-from" complete_port

# What the completion offers for the command line LINE (split as bash splits it, "=" apart).
complete_line() {
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1/share/bash-completion/completions/vantrel-update"
    COMP_LINE=$2; COMP_POINT=${#COMP_LINE}
    COMP_WORDS=(${COMP_LINE//=/ = }); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _vantrel_update vantrel-update "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$usr" "$1"
}
# After "--port" and "--port=": paths that are there, never a pattern that matched nothing.
complete_existing_ports() {
  local got
  got=$(complete_line "vantrel-update --port /dev/tty")
  while read -r port; do
    [ -z "$port" ] || [ -e "$port" ] || { echo "offered \"$port\", which is not there"; return 1; }
  done <<<"$got"
  got=$(complete_line "vantrel-update --port=/dev/nul")
  [ "$got" = "/dev/null" ] || { echo "completed \"--port=/dev/nul\" to \"$got\""; return 1; }
}
check "bash offers only ports that are there, also after --port=" complete_existing_ports

check "the desktop entry is valid" \
  desktop-file-validate "$usr/share/applications/vantrel-update-gui.desktop"
check "the udev rules are installed" test -s "$usr/lib/udev/rules.d/60-vantrel-update.rules"
check "the system's trusted-keys folder is there, empty" \
  test -d "$work/root/etc/vantrel-update/trusted-keys" -a -z "$(ls -A "$work/root/etc/vantrel-update/trusted-keys" 2>/dev/null)"

finish_checks check-debian-package
