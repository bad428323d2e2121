#!/usr/bin/env bash
# Runs Zadazi at a terminal (a tmux pane) and checks what the screen shows:
# - with reading slowed down (SLOW_READ_LIBRARY preloaded), the CRC and the copy of -k show a
#   progress line while they run, and the final screen holds exactly the run's own lines;
# - a description typed with Cyrillic letters in a UTF-8 locale reaches the TIC file in code
#   page 866;
# - Ctrl-D at the description prompt ends the prompt's line.
#
# Usage: terminal_check.sh ZADAZI_BINARY SLOW_READ_LIBRARY
# Exit: 0 passed, 1 failed, 77 tmux missing (a failure when CI is set).
set -u
[ $# -eq 2 ] || { echo "usage: $0 ZADAZI_BINARY SLOW_READ_LIBRARY" >&2; exit 2; }
zadazi=$1
slow=$2
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux missing; install with: apt-get install -y tmux"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
export LC_ALL=C.UTF-8  # for tmux itself: the pane's characters come back as UTF-8

tree=$(mktemp -d "${TMPDIR:-/tmp}/zadazi-terminal.XXXXXX") || exit 1
socket=$tree/tmux.socket
fail() { echo "FAIL: $*"; exit 1; }

description="Новый файл"
description_cp866=$'\x8d\xae\xa2\xeb\xa9 \xe4\xa0\xa9\xab'
size=524288  # 32 slowed reads of 16 KiB: about three seconds for the CRC and for the copy

# On one file system -k moves by a second name and copies nothing; the slowed run's files lie
# on another one (a tmpfs), so that its copy shows progress too.
elsewhere=
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$tree")" ]; then
  elsewhere=$(mktemp -d /dev/shm/zadazi-terminal.XXXXXX) || exit 1
fi
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null
  rm -rf "$tree" ${elsewhere:+"$elsewhere"}
}
trap cleanup EXIT

# A point setup in $tree/$1; with a second argument, its files directory lies elsewhere.
make_point() {
  local point=$tree/$1
  mkdir -p "$point/netmail" "$point/outbound" || exit 1
  if [ $# -gt 1 ] && [ -n "$elsewhere" ]; then
    mkdir -p "$elsewhere/$1" && ln -s "$elsewhere/$1" "$point/files" || exit 1
  else
    mkdir -p "$point/files" || exit 1
  fi
  printf '%s\n' "ADDRESS = 2:123/45.6" "NETMAIL = netmail" "OUTBOUND = outbound" \
    "FECHO = myfiles,secret,2:123/45,Boss Node" > "$point/zadazi.cfg"
  head -c "$size" /dev/zero | tr '\0' 'z' > "$point/files/arc.zip"
}

# What a run prints when nothing is a terminal: the reference for the final screen.
piped_run() {
  local point=$1 input=$2; shift 2
  (cd "$tree/$point" && printf '%s' "$input" | "$zadazi" "$@")
}

# Starts a pane of 120 columns running zadazi in $tree/$1 with the rest as its environment
# and arguments; "[exit N]" follows the run.
start_pane() {
  local point=$1; shift
  tmux -S "$socket" -f /dev/null new-session -d -x 120 -y 40 -s "$point" \
    "cd '$tree/$point' && env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TERM=screen $*; echo \"[exit \$?]\"; sleep 600" ||
    fail "tmux does not start"
}

screen() { tmux -S "$socket" capture-pane -p -t "$1"; }

# The lines of the screen up to the "[exit N]" line, without trailing blanks.
final_screen() { screen "$1" | sed -n '/^\[exit /q;p' | sed 's/ *$//'; }

# ---- progress under slowed reading, a Cyrillic description ----------------------------------
make_point slow elsewhere
make_point slow_reference elsewhere
expected=$(piped_run slow_reference "$description"$'\n' myfiles files/arc.zip -k |
           sed "s/^ ? Description: \$/ ? Description: $description/")
start_pane slow LD_PRELOAD="$slow" ASAN_OPTIONS=verify_asan_link_order=0 ZADAZI_SLOW_READ_MS=100 \
  ZADAZI_SLOW_READ_BYTES=16384 "$zadazi" myfiles files/arc.zip -k

progress='^ +[0-9]+%  [0-9]+ of '$size' bytes  [0-9.]+ [KM]B/s$'
crc_progress=false typed=false finished=false
for _ in $(seq 1 300); do
  now=$(screen slow)
  # The progress line lies under the step that is running.
  grep -A1 -- '^ ■ Counting CRC\.\.\.$' <<<"$now" | tail -n +2 | grep -Eq "$progress" && crc_progress=true
  if ! $typed && grep -q -- '^ ? Description: \?$' <<<"$now"; then
    tmux -S "$socket" send-keys -t slow -l "$description" && tmux -S "$socket" send-keys -t slow Enter
    typed=true
  fi
  if grep -q '^\[exit ' <<<"$now"; then finished=true; break; fi
  sleep 0.1
done
$finished || fail "the run did not end; the screen shows:"$'\n'"$(screen slow)"
# A copy from another file system is written in the read that hashes the file: one progress.
$crc_progress || fail "no progress line was seen under \" ■ Counting CRC...\""
screen slow | grep -q '^\[exit 0\]' || fail "the run failed:"$'\n'"$(screen slow)"
got=$(final_screen slow)
[ "$got" = "$expected" ] || fail "the final screen is"$'\n'"$got"$'\n'"instead of"$'\n'"$expected"
grep -aq "^Desc $description_cp866"$'\r'"\$" "$tree/slow/outbound/ZV120001.tic" ||
  fail "the TIC file's description is not \"$description\" in code page 866: $(grep -a '^Desc' "$tree/slow/outbound/ZV120001.tic" | od -c)"

# ---- Ctrl-D at the prompt ----------------------------------------------------------------------
make_point end
make_point end_reference
expected=$(piped_run end_reference "" myfiles files/arc.zip | sed 's/ *$//')
start_pane end "$zadazi" myfiles files/arc.zip
for _ in $(seq 1 100); do
  screen end | grep -q -- '^ ? Description: \?$' && break
  sleep 0.1
done
tmux -S "$socket" send-keys -t end C-d
for _ in $(seq 1 100); do
  screen end | grep -q '^\[exit ' && break
  sleep 0.1
done
got=$(final_screen end)
[ "$got" = "$expected" ] || fail "after Ctrl-D the screen is"$'\n'"$got"$'\n'"instead of"$'\n'"$expected"

# ---- typed at the terminal, the output redirected to a file --------------------------------------
# The echo of the typed line stays on the terminal, so the file needs the prompt's line ended.
make_point redirected
make_point redirected_reference
expected=$(piped_run redirected_reference $'Typed\n' myfiles files/arc.zip)
start_pane redirected "$zadazi" myfiles files/arc.zip ">" output.txt
for _ in $(seq 1 100); do
  grep -q -- ' ? Description: $' "$tree/redirected/output.txt" 2>/dev/null && break
  sleep 0.1
done
tmux -S "$socket" send-keys -t redirected -l "Typed" && tmux -S "$socket" send-keys -t redirected Enter
for _ in $(seq 1 100); do
  screen redirected | grep -q '^\[exit ' && break
  sleep 0.1
done
got=$(cat "$tree/redirected/output.txt")
[ "$got" = "$expected" ] || fail "with the output redirected it holds"$'\n'"$got"$'\n'"instead of"$'\n'"$expected"

echo "progress shown and erased, Cyrillic description in code page 866, Ctrl-D and redirected output end the line"
