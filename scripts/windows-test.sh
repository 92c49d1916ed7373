#!/usr/bin/env bash
# Runs the tests of the Windows build under Wine: the unit tests, and the Win32 layers (serial
# port, registry, command line) against simulated loggers on the Linux side.
#
#   scripts/windows-test.sh [WINDOWS_BUILD_DIR] [NATIVE_VANTREL_SIM] [CTEST_ARGUMENTS...]
#
# The loggers are native vantrel-sim processes on pseudo-terminals, which Wine shows as COM
# ports through links in the prefix's dosdevices/:
#   COM5   a bare pseudo-terminal: no modem lines, so raising DTR fails there
#   COM12  a port with modem lines, like a USB virtual COM port (see modem_lines_shim.c)
#   COM13  the same, paced at 9600 baud, for a job that takes its time
#   COM14  a port with modem lines whose logger hangs up the line in the middle of an update
#   COM21..COM24  the station's four loggers: three healthy, COM24 with a lasting fault
#   COM25  like COM14, for the station
#   COM20  no port at all
# Every port but COM20 is entered in the system's serial port map, as a driver does.
# and, when ser2net is installed, a logger with modem lines behind ser2net's RFC 2217 port on
# the loopback interface ($VANTREL_TEST_PORT_NETWORK); when minisign is installed, keys and
# signed firmware files in $VANTREL_TEST_SIGNED.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build-windows}")
sim=$(realpath "${2:-$root/build/bin/vantrel-sim}")
shift $(( $# < 2 ? $# : 2 ))  # the rest goes to ctest (e.g. -R windows_gui)
[ -x "$sim" ] || { echo "windows-test: no native vantrel-sim at $sim" >&2; exit 1; }
command -v wine >/dev/null || { echo "windows-test: wine is not installed" >&2; exit 1; }

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
work=$(mktemp -d)
pids=()  # the loggers and the X server
server_started=""

cleanup() {
  [ -n "$server_started" ] && { wineserver -k 2>/dev/null || true; }
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The Linux side of the modem lines; preloaded into every Wine process from here on.
cc -shared -fPIC -O2 -Wall -Werror -o "$build/modem_lines_shim.so" \
  "$root/tests/support/modem_lines_shim.c" -ldl

# A simulated logger behind the COM port NAME; its pseudo-terminal goes to $pty.
start_logger() {
  local name=$1
  shift
  local link="$WINEPREFIX/dosdevices/${name,,}"
  "$sim" --link "$link" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  for _ in $(seq 200); do
    [ -L "$link" ] && break
    sleep 0.05
  done
  [ -L "$link" ] || { echo "windows-test: the logger of $name did not start" >&2; cat "$work/$name.err" >&2; exit 1; }
  pty=$(readlink "$link")
}

# A virtual X display: Wine's console window (conhost) needs one for the console tests to
# type into and read from.
start_display() {
  Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
  pids+=($!)
  for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || { echo "windows-test: Xvfb did not start" >&2; cat "$work/xvfb.err" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Preparing the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
mkdir -p "$WINEPREFIX/dosdevices"
rm -f "$WINEPREFIX/dosdevices/com20"

start_display
start_logger COM5
start_logger COM12 --dump "$work/COM12.dump"
with_lines=$pty
start_logger COM13 --baud 9600
paced=$pty
start_logger COM14 --fault hangup:data:5
hangs_up=$pty
station_ptys=""
for n in 21 22 23; do
  start_logger COM$n --dump "$work/COM$n.dump"
  station_ptys+=":$pty"
done
start_logger COM24 --fault bad-check:read-info:1:0
station_ptys+=":$pty"
start_logger COM25 --fault hangup:data:5  # a hang-up is for good: the station's own
station_ptys+=":$pty"

network_pty=""
if [ -x /usr/sbin/ser2net ]; then
  "$sim" --link "$work/network-logger" --dump "$work/network.dump" \
    >"$work/network.out" 2>"$work/network.err" &
  pids+=($!)
  for _ in $(seq 200); do
    [ -L "$work/network-logger" ] && break
    sleep 0.05
  done
  network_pty=$(readlink "$work/network-logger")
fi

export VANTREL_MODEM_PTYS="$with_lines:$paced:$hangs_up$station_ptys${network_pty:+:$network_pty}"
export VANTREL_MODEM_LINES_FILE="$work/modem-lines"
export LD_PRELOAD="$build/modem_lines_shim.so"
export VANTREL_TEST_PORT_BARE=COM5 VANTREL_TEST_PORT=COM12 VANTREL_TEST_PORT_PACED=COM13
export VANTREL_TEST_PORT_MISSING=COM20 VANTREL_TEST_PORT_HANGS_UP=COM25
export VANTREL_TEST_STATION_PORTS=COM21,COM22,COM23,COM24
export VANTREL_TEST_STATION_DUMPS="$work/COM21.dump,$work/COM22.dump,$work/COM23.dump"
export VANTREL_TEST_DUMP="$work/COM12.dump"  # the memory of COM12's logger after an update

# Firmware files signed by the real minisign on this side, for the signature tests (skipped
# without minisign): image 2 signed by the maker's key, in the legacy form (above 64 KiB), the
# same with one data byte changed (its record's checksum mended, so that only the signature
# tells), signed by another key, not signed, with a signature file cut short, and with a forged
# legacy signature (the maker's key id and random bytes).
change_first_data_byte() {
  local file=$1 line digit sum=0 i
  line=$(sed -n 9p "$file" | tr -d '\r')
  digit=${line:9:1}
  [ "$digit" = 0 ] && digit=1 || digit=0
  line="${line:0:9}$digit${line:10:${#line}-12}"
  for ((i = 1; i < ${#line}; i += 2)); do sum=$((sum + 16#${line:i:2})); done
  line+=$(printf '%02X' $(((256 - sum % 256) % 256)))
  sed -i "9s/.*/$line\r/" "$file"
}
if command -v minisign >/dev/null; then
  signed="$work/signed"
  mkdir -p "$signed"
  for key in maker other; do
    minisign -G -W -p "$signed/$key.pub" -s "$signed/$key.key" >/dev/null
  done
  for name in signed legacy changed other unsigned malformed forged; do
    cp "$root/src/firmware/images/vantrel_v1_24_pf23_pr49_bl3_0.fw" "$signed/$name.fw"
  done
  for pair in signed:maker changed:maker other:other malformed:maker; do
    minisign -S -s "$signed/${pair#*:}.key" -m "$signed/${pair%:*}.fw" \
      -t "Vantrel 1.24 for platform F5335, print A9f" >/dev/null
  done
  minisign -S -l -s "$signed/maker.key" -m "$signed/legacy.fw" \
    -t "Vantrel 1.24 for platform F5335, print A9f" >/dev/null
  change_first_data_byte "$signed/changed.fw"
  sed -i '3,$d' "$signed/malformed.fw.minisig"
  key_id() { sed -n 2p "$signed/maker.pub" | base64 -d | tail -c +3 | head -c 8; }
  {
    echo "untrusted comment: forged"
    { printf 'Ed'; key_id; head -c 64 /dev/urandom; } | base64 -w0
    printf '\ntrusted comment: Vantrel 1.24 for platform F5335, print A9f\n'
    head -c 64 /dev/urandom | base64 -w0
    echo
  } > "$signed/forged.fw.minisig"
  export VANTREL_TEST_SIGNED="$signed"
fi

# ser2net in front of the network logger, with the modem lines of the shim (its record of the
# lines stays out of the file the other ports' tests read). `nodelay` as in the README's entry:
# Wine's sockets cannot ask for immediate acknowledgements, so without it every exchange waits
# some 40 ms for one.
if [ -n "$network_pty" ]; then
  # A port that nothing answers on.
  for _ in $(seq 20); do
    network_port=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$network_port") 2>/dev/null || break
  done
  printf 'connection: &logger\n  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,%s\n  connector: serialdev,%s,9600n81,local\n' \
    "$network_port" "$network_pty" >"$work/ser2net.yaml"
  # The same logger over TLS (one test at a time uses it), with an authority of our own made by
  # the openssl program and a server certificate for localhost.
  if command -v openssl >/dev/null; then
    tls="$work/tls"
    mkdir -p "$tls"
    tls_port=$((network_port + 1))
    echo "subjectAltName=DNS:localhost" >"$tls/server.ext"
    if openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=wine-test-ca \
         -keyout "$tls/ca.key" -out "$tls/ca.pem" >/dev/null 2>&1 &&
       openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout "$tls/server.key" \
         -out "$tls/server.csr" >/dev/null 2>&1 &&
       openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
         -CAcreateserial -days 2 -extfile "$tls/server.ext" -out "$tls/server.pem" >/dev/null 2>&1
    then
      printf 'connection: &logger-tls\n  accepter: telnet(rfc2217),ssl(key=%s,cert=%s),tcp(nodelay),127.0.0.1,%s\n  connector: serialdev,%s,9600n81,local\n' \
        "$tls/server.key" "$tls/server.pem" "$tls_port" "$network_pty" >>"$work/ser2net.yaml"
      export VANTREL_TEST_PORT_NETWORK_TLS="rfc2217+tls://localhost:$tls_port"
      export VANTREL_TEST_TLS_CA="$tls/ca.pem"
    fi
  fi
  env -u VANTREL_MODEM_LINES_FILE /usr/sbin/ser2net -n -d -c "$work/ser2net.yaml" \
    -P "$work/ser2net.pid" >"$work/ser2net.out" 2>&1 &
  pids+=($!)
  export VANTREL_TEST_PORT_NETWORK="rfc2217://127.0.0.1:$network_port"
  export VANTREL_TEST_NETWORK_DUMP="$work/network.dump"
fi

# One server for all test programs, with Wine's services started here: started by the first
# test instead, they would hold its output open and keep ctest waiting. A Wine start then
# costs a fraction of a second.
wineserver -p
server_started=yes
wineboot </dev/null >/dev/null 2>&1

# The loggers' ports in the system's serial port map, as a serial driver enters its ports (the
# map lives in HKLM\HARDWARE, which every start of Wine makes anew); not as "\Device\VCP...":
# the port list would take them for USB adapters. COM20 stays unknown.
# No window manager runs on the display: for a window it manages, Wine waits up to two seconds
# for one to withdraw the window each time it is hidden (every message box, every closed
# window). Windows that Wine keeps from any manager come and go at once.
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n'
  for n in 5 12 13 14 21 22 23 24 25; do
    printf '"\\\\Device\\\\VantrelSim%s"="COM%s"\r\n' "$n" "$n"
  done
} >"$work/ports.reg"
wine regedit /S "$(winepath -w "$work/ports.reg")" </dev/null >/dev/null 2>&1

cd "$build"
# One test program at a time: the programs share the simulated loggers, and Wine does not keep a
# second program off a COM port that one has open, so two updates at once would talk to one
# logger. (Most of the time is the window's test alone; running the rest beside it saves little.)
ctest --output-on-failure --timeout 300 "$@"
