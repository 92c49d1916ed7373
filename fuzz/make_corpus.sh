#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/. The answer seeds
# follow the control bytes of fuzz_port.hpp (0 echo, 1 raw, 2 frame, 3 status, 4 record,
# 5 changed echo, 6 short echo, 7 silence, 8 hang-up); run again after changing them.
set -euo pipefail
cd "$(dirname "$0")"
image=../src/firmware/images/vantrel_v1_24_pf23_pr49_bl3_0.fw
data_lines=$(grep -c '^:40....00' "$image")  # the data lines and the vector table, echoed

# Bytes given as hex pairs ("00 C8 66") to standard output.
bytes() { for b in "$@"; do printf "\\x$b"; done; }
repeat() { local n=$1; shift; for ((i = 0; i < n; i++)); do bytes "$@"; done; }
seed() { mkdir -p "corpus/$1"; cat > "corpus/$1/$2"; }


app_identity="02 00 C8 66 27 01 18 02"   # frame: Vantrel application 1.24
bl3_identity="02 00 C8 C8 02 00 00 02"   # frame: "BL3" bootloader 0.0
read_info="04 00 17 00 31 00 00"         # record: platform 23, print 49, info 0
read_block="04 27 66 $(printf 'FF %.0s' {1..62})"  # record: update class 26151, low byte first
begin="04 00"

identification() { bytes $app_identity $bl3_identity $read_info $read_block; }
programming() { bytes $begin; repeat "$data_lines" 00; }

# ---- whole_job: the first byte holds the settings (1 format, 16 info only) -------------------
{ bytes 00; identification; programming; bytes $app_identity; } | seed whole_job update
{ bytes 01; identification; programming; bytes $app_identity 03 00
  repeat 1024 03 00 03 80; bytes 03 00; } | seed whole_job update_and_format
{ bytes 10; identification; } | seed whole_job info_only
{ bytes 00; identification; bytes $begin; repeat 40 00; bytes 05 14 41; } | seed whole_job wrong_echo
{ bytes 00; identification; bytes $begin; repeat 10 00; bytes 08; } | seed whole_job hang_up
{ bytes 00 07 07 07 07 07; } | seed whole_job silent
{ bytes 08 02 20 00 00 00 00 00 00; } | seed whole_job exception

# ---- frame_answer --------------------------------------------------------------------------
bytes $app_identity | seed frame_answer identity
bytes 02 20 C8 66 27 01 18 02 | seed frame_answer exception
bytes 01 08 00 C8 66 27 01 18 02 FF | seed frame_answer raw_bad_crc
bytes 06 04 07 03 80 | seed frame_answer short_silent_status
bytes 00 05 03 11 | seed frame_answer echo_and_changed

# ---- line_answer: each exchange is a selector byte, a raise byte, then the answer control -----
bytes 00 00 $read_info | seed line_answer read_info
bytes 01 01 $read_block | seed line_answer read_block
bytes 02 01 $begin | seed line_answer begin
bytes 03 01 00 03 01 05 10 41 03 01 06 50 | seed line_answer data_line_echoes
bytes 04 00 00 00 07 | seed line_answer finish_then_silence
bytes 00 00 01 05 3A 30 36 30 30 | seed line_answer raw_short

# ---- line_to_record ------------------------------------------------------------------------
printf ':00000001FF' | seed line_to_record end
printf ':0100000520DA' | seed line_to_record read_info
printf ':02123400ABCD40' | seed line_to_record two_bytes
printf ':02123400abcd40' | seed line_to_record lower_case
printf ':0100000520DA\r\n' | seed line_to_record line_end
printf ':41000000' | seed line_to_record too_long_count
sed -n 9p "$image" | tr -d '\r\n' | seed line_to_record data_line

# ---- firmware_file -------------------------------------------------------------------------
{ head -n 10 "$image"; printf ':00000001FF\r\n'; } | seed firmware_file short_image
head -n 8 "$image" | tr -d '\r' | sed 's/^class=/Class=/' | seed firmware_file wrong_key
head -n 8 "$image" | tr -d '\r' | sed 's/^platform=.*/platform=twenty/' | seed firmware_file no_integer
printf 'bootloader=3\nbootloader version=0\nclass=-1\nversionH=65537\nversionL=+5\nplatform=23\nprint=49\ndate=\n:00000001FF' |
  seed firmware_file edge_values
printf '' | seed firmware_file empty

# ---- rfc2217_decoder: the first byte picks the piece size; then a server's bytes -----------
ser2net_greeting="FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C"
ser2net_acks="FF FA 2C 65 00 00 25 80 FF F0 FF FA 2C 66 08 FF F0 FF FA 2C 67 01 FF F0
  FF FA 2C 68 01 FF F0 FF FA 2C 69 01 FF F0 FF FA 2C 69 08 FF F0 FF FA 2C 69 0C FF F0"
bytes 0F $ser2net_greeting $ser2net_acks 02 FF FF 0D 00 FF FA 2C 70 01 FF F0 C8 |
  seed rfc2217_decoder ser2net_session
bytes 00 $ser2net_greeting FF FA 2C 69 09 FF F0 FF FA 2C 64 FF F0 FF F1 FF FE 2C |
  seed rfc2217_decoder refusals_one_byte_at_a_time
{ bytes 03 FF FA 2C 6B; repeat 80 41; bytes FF FF FF F0 FF FA FF FD 18 41 FF; } |
  seed rfc2217_decoder long_and_broken_subnegotiations

# ---- compiler_output: Intel HEX and S-records as objcopy writes them, and by hand ------------
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 128 "$image" > "$work/vectors.bin"  # 0xF780-0xF7FF: the vector table and the block before
# objcopy names its output file in the S-record header: relative names keep the seeds the same.
(cd "$work" && objcopy -I binary -O ihex --change-addresses 0xF780 vectors.bin out)
seed compiler_output objcopy_ihex < "$work/out"
(cd "$work" && objcopy -I binary -O srec --change-addresses 0xF780 vectors.bin out)
seed compiler_output objcopy_srec < "$work/out"
printf ':020000021000EC\n:10FFF800000102030405060708090A0B0C0D0E0F81\n:00000001FF\n' |
  seed compiler_output ihex_segment_wrap
printf ':020000040001f9\n:0400100001020304e2\n:040000050000900067\n:00000001ff\n' |
  seed compiler_output ihex_linear_lower_case
printf 'S105900005065F\ns30800010010010203e0\nS5030002FA\nS90390006C\n' |
  seed compiler_output srec_all_sizes

# ---- signature_files: a length (units of 8 bytes), a key line, minisign's own files ----------
# The message is "firmware" repeated to the length: 8 bytes, 70,776 (above libgcrypt's 64 KiB
# atom) and 490,000 (the largest file a memory map allows).
minisign -G -W -f -p "$work/k.pub" -s "$work/k.key" > /dev/null
key_line=$(sed -n 2p "$work/k.pub")
message() { head -c "$1" < <(yes firmware | tr -d '\n'); }
signature_seed() {  # units legacy-flag seed-name
  message $(($1 * 8)) > "$work/firmware"
  minisign -S $2 -s "$work/k.key" -m "$work/firmware" -t "Vantrel 1.30 for platform F5335" > /dev/null
  { bytes $(printf '%02X %02X' $(($1 >> 8)) $(($1 & 255))); echo "$key_line"
    cat "$work/firmware.minisig"; } | seed signature_files "$3"
}
signature_seed 1 "" prehashed
signature_seed 1 -l legacy
signature_seed 8847 -l legacy_70KB
signature_seed 61250 -l legacy_490KB
signature_seed 61250 "" prehashed_490KB
{ bytes 00 01; echo; cat "$work/k.pub"; } | seed signature_files public_key
# The last signature, prehashed_490KB's, with CR LF line ends.
{ bytes EF 42; echo "$key_line"; sed 's/\r*$/\r/' "$work/firmware.minisig"; } |
  seed signature_files crlf

# ---- checked_load: a key line, the signature file's four lines, the firmware file -----------
cp "$image" "$work/x.fw"
for form in prehashed legacy; do
  minisign -S $([ $form = legacy ] && echo -l) -s "$work/k.key" -m "$work/x.fw" \
    -t "Vantrel 1.24 for platform F5335" > /dev/null
  { echo "$key_line"; cat "$work/x.fw.minisig" "$work/x.fw"; } | seed checked_load "$form"
done
