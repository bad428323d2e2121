#!/usr/bin/env bash
# Calls the bash completion function the way bash does (COMP_WORDS, COMP_CWORD) in a point
# directory and checks what it offers.
# Usage: completion_check.sh COMPLETION_FILE      Exit: 0 passed, 1 failed.
set -u
source "$1" || exit 1
dir=$(mktemp -d "${TMPDIR:-/tmp}/zadazi-completion.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
mkdir files
: > files/arc.zip
: > files/arc.txt
failures=0

# The words WANT (sorted, blank-separated) are offered for the words, completing the last one.
expect() {
  local want=$1; shift
  COMP_WORDS=(zadazi "$@")
  COMP_CWORD=$#
  _zadazi
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd ' ')
  if [[ $got != "$want" ]]; then
    echo "FAIL: zadazi $* <TAB> offers \"$got\", expected \"$want\""
    failures=$((failures + 1))
  fi
}

expect "" ""  # no zadazi.cfg here yet

printf '\xef\xbb\xbfFECHO = FIRST,pw,2:1/1,Boss\r\n' > zadazi.cfg  # after a byte order mark
printf '%s\r\n' \
  '; FECHO = COMMENTED,pw,2:1/1,Boss' \
  'LOG = fecho,x,y,z.log' \
  'FECHO = PntFiles,pw,2:1/1,Boss Node' \
  'fecho=nodelist,pw,2:1/1,Boss' \
  'FECHO = BROKEN,pw' \
  ' FECHO = INDENTED,pw,2:1/1,Boss' \
  'FECHO = PNTSOFT,pw,2:1/1,Boss, Jr.' \
  $'\xef\xbb\xbfFECHO = MARKED,pw,2:1/1,Boss' >> zadazi.cfg  # a mark inside hides the line
printf '\x1aFECHO = AFTEREND,pw,2:1/1,Boss\r\n' >> zadazi.cfg  # a Ctrl-Z ends the file

expect "FIRST NODELIST PNTFILES PNTSOFT" ""
expect "PNTFILES PNTSOFT" PN
expect "pntfiles pntsoft" pn
expect "PNTFILES" PntF
expect "" XYZ
expect "files" myfiles f  # bash adds the "/" of a directory
expect "files/arc.txt files/arc.zip" myfiles files/arc.
expect "-d -k -l -n -r" myfiles files/arc.zip ""
expect "-d -k -l -n -r" myfiles files/arc.zip -
expect "-k" myfiles files/arc.zip -k
expect "" myfiles files/arc.zip x
expect "-d -l -n -r" myfiles files/arc.zip -k ""
expect "-l -n -r" myfiles files/arc.zip -K -d text ""  # an option in capitals counts as given
# The values: @DIZ or a file after @ for -d and -l, the file's own name for -r.
expect "@DIZ" myfiles files/arc.zip -d ""
expect "@DIZ @files @zadazi.cfg" myfiles files/arc.zip -l @
expect "@DIZ" myfiles files/arc.zip -d @d
expect "@files/arc.txt @files/arc.zip" myfiles files/arc.zip -d @files/arc.
expect "" myfiles files/arc.zip -d text
expect "arc.zip" myfiles files/arc.zip -r ""
expect "-d -k -l -n" myfiles files/arc.zip -r -k ""  # -k is the mask here
expect "" myfiles files/arc.zip -- ""

if ((failures)); then exit 1; fi
echo "completion offers what it should"
