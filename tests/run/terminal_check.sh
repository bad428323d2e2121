#!/usr/bin/env bash
# Runs Zadazi at a terminal (a tmux pane) and checks what the screen shows:
# - with reading slowed down (SLOW_READ_LIBRARY preloaded), the CRC and the copy of -k show a
#   progress line while they run, and the final screen holds exactly the run's own lines;
# - a description typed with Cyrillic letters in a UTF-8 locale reaches the TIC file in code
#   page 866;
# - Ctrl-D at the description prompt ends the prompt's line;
# - Ctrl-C during the CRC erases its progress line;
# - the prompt edits its line (left, right, home, end, backspace, delete, over Cyrillic letters),
#   stops taking keys at 80 characters, asks again for a line with a character code page 866
#   lacks, takes a paste in bracketed paste mode without its markers, keeps bytes that form no
#   UTF-8 character (an overlong "/") as they are, and Ctrl-C, SIGTERM, SIGHUP
#   and a stop (Ctrl-Z, then fg) leave the terminal as it was;
# - a terminal closed at the prompt is logged as a hang-up.
#
# Usage: terminal_check.sh ZADAZI_BINARY SLOW_READ_LIBRARY
# Exit: 0 passed, 1 failed, 77 tmux missing (a failure when CI is set). The line editing is left
# out, saying so, for a program built without libedit; when CI is set that is a failure unless
# the build was told to leave libedit out (ZADAZI_LINE_EDITING=off in the environment).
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
  local link
  for link in "$tree"/*; do [ -L "$link" ] && rm -rf "$(readlink "$link")"; done
  rm -rf "$tree" ${elsewhere:+"$elsewhere"}
}
trap cleanup EXIT

# A point setup reached as $tree/$1; with a second argument, its files directory lies elsewhere.
# The setup itself is TMPDIR/zadazi-XXXXXX, as the unit tests' are, so that its directories fit
# the path limits under a TMPDIR of 35 characters; zadazi run in the link sees that short path.
make_point() {
  local point
  point=$(mktemp -d "${TMPDIR:-/tmp}/zadazi-XXXXXX") && ln -s "$point" "$tree/$1" || exit 1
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

wait_for() {  # session, pattern
  for _ in $(seq 1 100); do
    screen "$1" | grep -q -- "$2" && return 0
    sleep 0.1
  done
  fail "\"$2\" did not appear; the screen shows:"$'\n'"$(screen "$1")"
}

# Keys for a session: "=text" is typed as it is, anything else is a tmux key name.
press() {
  local session=$1; shift
  for key in "$@"; do
    if [ "${key:0:1}" = "=" ]; then
      tmux -S "$socket" send-keys -t "$session" -l "${key:1}"
    else
      tmux -S "$socket" send-keys -t "$session" "$key"
    fi
    sleep 0.05
  done
}

# The description line of a point's TIC file, in UTF-8.
tic_description() { LC_ALL=C sed -n 's/^Desc \(.*\)\r$/\1/p' "$tree/$1/outbound/ZV120001.tic" | iconv -f CP866 -t UTF-8; }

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
# An empty line from a pipe: input that ends before any byte is refused there.
expected=$(piped_run end_reference $'\n' myfiles files/arc.zip | sed 's/ *$//')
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
# The echo of the typed line stays on the terminal, so the file needs the prompt's line ended;
# a piped line is shown there instead.
make_point redirected
make_point redirected_reference
expected=$(piped_run redirected_reference $'Typed\n' myfiles files/arc.zip | sed 's/^ ? Description: Typed$/ ? Description: /')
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

# ---- Ctrl-C during the CRC ---------------------------------------------------------------------
# The interrupt ends the run in the middle of the step: its progress line goes too, so that the
# shell's next output starts on a line of its own. The signal goes to zadazi alone (as the
# terminal's Ctrl-C would), so that the pane's shell stays to show the exit status.
make_point interrupted
start_pane interrupted LD_PRELOAD="$slow" ASAN_OPTIONS=verify_asan_link_order=0 ZADAZI_SLOW_READ_MS=100 \
  ZADAZI_SLOW_READ_BYTES=16384 "$zadazi" myfiles files/arc.zip
shown=false
for _ in $(seq 1 100); do
  grep -A1 -- '^ ■ Counting CRC\.\.\.$' <<<"$(screen interrupted)" | tail -n +2 | grep -Eq "$progress" && shown=true && break
  sleep 0.1
done
$shown || fail "no progress line was seen under \" ■ Counting CRC...\" before the interrupt"
shell=$(tmux -S "$socket" display -p -t interrupted '#{pane_pid}')
pid=
read -r pid _ <"/proc/$shell/task/$shell/children"
[ -n "$pid" ] && [ "$(cat "/proc/$pid/comm")" = zadazi ] || fail "zadazi is not running in the pane"
kill -INT "$pid"
for _ in $(seq 1 100); do
  screen interrupted | grep -q '\[exit ' && break
  sleep 0.1
done
got=$(screen interrupted | sed -n '/\[exit /{p;q}')
[ "$got" = "[exit 130]" ] || fail "after Ctrl-C during the CRC the shell's line is \"$got\" instead of \"[exit 130]\""
screen interrupted | grep -A3 -- '^ ■ Counting CRC\.\.\.$' | tr '\n' '|' |
  grep -qx -- ' ■ Counting CRC\.\.\.| - Interrupted by Ctrl-C| = Nothing of this run is left\.|\[exit 130\]|' ||
  fail "after Ctrl-C during the CRC the screen is"$'\n'"$(screen interrupted)"

# ---- editing the line ---------------------------------------------------------------------------
# A build without libedit takes the line as the terminal hands it over: nothing more to check.
# The library is loaded by its soname at a terminal: the program names it.
if ! grep -aq 'libedit\.so\.' "$zadazi"; then
  [ -n "${CI:-}" ] && [ "${ZADAZI_LINE_EDITING:-}" != off ] &&
    fail "the program was built without line editing (libedit-dev missing?)"
  echo "progress shown and erased, Cyrillic description in code page 866, Ctrl-D and redirected output end the line," \
    "Ctrl-C during the CRC erases the progress line"
  echo "SKIP: the line editing, as this build has no libedit (the terminal's own line input reads the line)"
  exit 0
fi
# Each case: the keys typed at the prompt, then the description the TIC file must hold.
x85=$(printf 'x%.0s' $(seq 1 85))
cases=(
  "=Helo worl|Left|Left|=X|Enter" "Helo woXrl"
  "=Новый фйл|Left|Left|=а|Home|Delete|End|=!!|BSpace|Enter" "овый файл!"
  "=ab|Home|Right|=-|End|=c|Left|Left|Delete|Enter" "a-c"
  "=$x85|Home|=<|Enter" "${x85:0:80}"
  "=Кириллица — café ✓|Enter|BSpace|BSpace|BSpace|=e ok|Enter" "Кириллица - cafe ok"
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  point=edit$i
  make_point "$point"
  start_pane "$point" "$zadazi" myfiles files/arc.zip
  wait_for "$point" '^ ? Description: \?$'
  IFS='|' read -r -a keys <<<"${cases[i]}"
  press "$point" "${keys[@]}"
  wait_for "$point" '^\[exit '
  screen "$point" | grep -q '^\[exit 0\]' || fail "typing ${cases[i]}: the run failed:"$'\n'"$(screen "$point")"
  got=$(tic_description "$point")
  [ "$got" = "${cases[i + 1]}" ] || fail "typing ${cases[i]} gave the description \"$got\" instead of \"${cases[i + 1]}\""
done
# A terminal type without a description: a plain terminal, and nothing said about it on the line.
make_point unknown
start_pane unknown TERM=zadazi-unknown "$zadazi" myfiles files/arc.zip
wait_for unknown '^ ? Description: \?$'
press unknown "=ab" Left "=X" Enter
wait_for unknown '^\[exit 0\]'
screen unknown | grep -q '^ ? Description: aXb$' || fail "with an unknown terminal type:"$'\n'"$(screen unknown)"

# The line asked for again says why, and the full line took no more keys.
screen edit8 | grep -q '^ - The description holds a character code page 866 lacks: U+00E9, after "Кириллица - caf"$' ||
  fail "no line names the character code page 866 lacks:"$'\n'"$(screen edit8)"
screen edit6 | grep -q "^ ? Description: ${x85:0:80}\$" || fail "the full line took more keys:"$'\n'"$(screen edit6)"

# ---- a paste with bracketed paste mode on --------------------------------------------------------
# The terminal puts ESC [200~ and ESC [201~ around the pasted text; the TIC file gets the text alone.
make_point pasted
tmux -S "$socket" -f /dev/null new-session -d -x 120 -y 40 -s pasted \
  "cd $tree/pasted && printf '\\033[?2004h' && env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TERM=screen $zadazi myfiles files/arc.zip; echo \"[exit \$?]\"; sleep 600" ||
  fail "tmux does not start"
wait_for pasted '^ ? Description: \?$'
press pasted "=Typed, "
tmux -S "$socket" set-buffer -b zadazi-paste "pasted Новый" && tmux -S "$socket" paste-buffer -p -d -b zadazi-paste -t pasted ||
  fail "tmux does not paste"
sleep 0.1
press pasted "=!" Enter
wait_for pasted '^\[exit 0\]'
got=$(tic_description pasted)
[ "$got" = "Typed, pasted Новый!" ] || fail "a bracketed paste gave the description \"$got\":"$'\n'"$(screen pasted)"

# ---- bytes that form no UTF-8 character -----------------------------------------------------------
# An overlong "/" (E0 80 AF) typed at a UTF-8 terminal is no "/": the line is taken as its bytes.
make_point overlong
start_pane overlong "$zadazi" myfiles files/arc.zip
wait_for overlong '^ ? Description: \?$'
press overlong "=a"
tmux -S "$socket" send-keys -t overlong -H e0 80 af || fail "tmux does not send bytes"
press overlong "=b" Enter
wait_for overlong '^\[exit '
got=$(printf %s "$(LC_ALL=C sed -n 's/^Desc \(.*\)\r$/\1/p' "$tree/overlong/outbound/ZV120001.tic")" | od -An -tx1 | tr -d ' \n')
[ "$got" = 61e080af62 ] || fail "typing a, E0 80 AF, b gave the description bytes $got:"$'\n'"$(screen overlong)"

# ---- Ctrl-C, signals and a stop at the prompt -------------------------------------------------------
# The pane's shell outlives the run (it takes Ctrl-C itself), then shows the terminal's settings.
for ending in INT:130 TERM:143 HUP:129; do
  signal=${ending%:*} status=${ending#*:} point=sig$signal
  make_point "$point"
  tmux -S "$socket" -f /dev/null new-session -d -x 120 -y 40 -s "$point" \
    "bash -c 'trap : INT; cd $tree/$point && env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TERM=screen $zadazi myfiles files/arc.zip -k; echo \"[exit \$?]\"; stty -a; sleep 600'" ||
    fail "tmux does not start"
  wait_for "$point" '^ ? Description: \?$'
  press "$point" "=typed"
  if [ "$signal" = INT ]; then
    press "$point" C-c
  else
    kill -"$signal" "$(pgrep -P "$(tmux -S "$socket" display -p -t "$point" '#{pane_pid}')")"
  fi
  wait_for "$point" '\[exit '
  screen "$point" | grep -q "\\[exit $status\\]" || fail "SIG$signal did not end the run by it:"$'\n'"$(screen "$point")"
  screen "$point" | grep -q ' icanon .* echo ' ||
    fail "after SIG$signal the terminal was left in the editor's settings:"$'\n'"$(screen "$point")"
  [ -z "$(ls -A "$tree/$point/outbound")$(ls -A "$tree/$point/netmail")" ] && [ -e "$tree/$point/files/arc.zip" ] ||
    fail "SIG$signal at the prompt left the hatch in place"
  # Ctrl-C ends the line typed so far, and says what happened.
  if [ "$signal" = INT ]; then
    screen "$point" | grep -A2 -- '^ ? Description: typed$' | tr '\n' '|' |
      grep -qx -- ' ? Description: typed| - Interrupted by Ctrl-C| = Nothing of this run is left\.|' ||
      fail "after Ctrl-C at the prompt the screen is"$'\n'"$(screen "$point")"
  fi
done

# ---- the terminal closed at the prompt ---------------------------------------------------------
# The log's end line says the terminal hung up (not a full disk, nor an exit code of a write).
make_point hungup
echo "LOG = zadazi.log" >>"$tree/hungup/zadazi.cfg"
start_pane hungup "$zadazi" myfiles files/arc.zip -k
wait_for hungup '^ ? Description: \?$'
press hungup "=typed"
tmux -S "$socket" kill-session -t hungup
for _ in $(seq 1 100); do
  [ "$(wc -l <"$tree/hungup/zadazi.log")" -ge 2 ] && break
  sleep 0.1
done
end_line=$(sed -n 2p "$tree/hungup/zadazi.log")
grep -q '^! .* hung up (the terminal was closed), exit code [0-9]*; undone, nothing of it is left$' <<<"$end_line" ||
  fail "a closed terminal is logged as: $(cat "$tree/hungup/zadazi.log")"
[ -z "$(ls -A "$tree/hungup/outbound")$(ls -A "$tree/hungup/netmail")" ] && [ -e "$tree/hungup/files/arc.zip" ] ||
  fail "a closed terminal at the prompt left the hatch in place"

make_point stopped
tmux -S "$socket" -f /dev/null new-session -d -x 120 -y 40 -s stopped \
  "cd $tree/stopped && env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TERM=screen PS1='$ ' bash --norc -i" ||
  fail "tmux does not start"
wait_for stopped '^\$ \?$'
press stopped "=$zadazi myfiles files/arc.zip" Enter
wait_for stopped '^ ? Description: \?$'
press stopped "=ab" C-z
wait_for stopped 'Stopped'
press stopped "=fg" Enter
sleep 0.3
press stopped "=cd" Left "=X" Enter
wait_for stopped 'Bye'
got=$(tic_description stopped)
[ "$got" = "abcXd" ] || fail "after a stop and fg the description is \"$got\":"$'\n'"$(screen stopped)"

echo "progress shown and erased, Cyrillic description in code page 866, Ctrl-D and redirected output end the line," \
  "Ctrl-C during the CRC erases the progress line, the line edited, cut, asked for again;" \
  "a bracketed paste, a closed terminal; Ctrl-C, SIGTERM, SIGHUP and a stop at the prompt"
