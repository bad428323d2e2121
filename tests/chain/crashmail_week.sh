#!/usr/bin/env bash
# Runs example/weekly-hatch three weeks in a row on a point with crashmail and binkd: each week
# a new files/nodelist.zip; in the second week the uplink is down, in the third it is back.
# Every week's file and TIC file must reach the uplink, none overwritten on the way, and no run
# may ask the user to remove anything.
#
# Usage: crashmail_week.sh ZADAZI_BINARY [--naive]
#   --naive  run the hatch, crashmail SCAN and binkd alone each week instead; the test then
#            passes only when the weeks are not all delivered, which shows that it can fail
# Exit: 0 passed, 1 failed, 2 usage error, 77 a tool missing (a failure when CI is set).

set -u
set -o pipefail

usage() { echo "usage: $0 ZADAZI_BINARY [--naive]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || usage
NAIVE=0
[ $# = 2 ] && { [ "$2" = --naive ] || usage; NAIVE=1; }
. "$(dirname "$0")/chain_common.sh"
need_tools crashmail binkd python3 timeout zip
absolute_binary "$1"
RECIPE=$(cd "$(dirname "$0")/../../example" && pwd)/weekly-hatch

make_tree week
write_point_config
pick_port
mkdir -p "$TREE/weeks" "$U/sessions"

# The uplink's file processor takes what each session brought out of its inbound, as it would.
cat > "$TREE/poll" <<EOF
#!/bin/sh
timeout 20 binkd -p -q "$P/binkd.cfg" > "$P/binkd.out" 2>&1
if [ -n "\$(ls "$U/inbound")" ]; then
    session="$U/sessions/\$(date +%s%N)"
    mkdir "\$session" && mv "$U/inbound"/* "\$session"/
fi
exit 0
EOF
chmod +x "$TREE/poll"
if [ $NAIVE = 1 ]; then
    RECIPE=$TREE/naive
    echo '"$ZADAZI" "$AREA" "$FILE" -k -d @DIZ -r nodelist.zip && $CRASHMAIL SCAN && $BINKD' > "$RECIPE"
fi
PROBLEMS=""

for week in 1 2 3; do
    # The week's archive, its description in its FILE_ID.DIZ.
    rm -rf "$TREE/content" && mkdir "$TREE/content" || fail "cannot make the week's content"
    head -c $(( 4096 + RANDOM % 8192 )) /dev/urandom > "$TREE/content/NODELIST.$week" &&
        printf 'Nodelist of week %s\r\n' "$week" > "$TREE/content/FILE_ID.DIZ" &&
        rm -f "$P/files/nodelist.zip" && (cd "$TREE/content" && zip -q "$P/files/nodelist.zip" FILE_ID.DIZ "NODELIST.$week") ||
        fail "cannot create the week's file"
    cp "$P/files/nodelist.zip" "$TREE/weeks/$week" || fail "cannot keep the week's file"
    if [ $week = 2 ]; then
        say "week $week: the uplink is down"
    else
        start_uplink
    fi
    say "week $week: weekly-hatch"
    ( cd "$P" && AREA=$AREA OUTBOUND=out PACKETDIR=crashmail/packets ZADAZI=$ZBIN \
          FILE=files/nodelist.zip \
          CRASHMAIL="timeout 10 crashmail SETTINGS $CM/crashmail.prefs" BINKD="$TREE/poll" sh "$RECIPE" ) \
        > "$TREE/week$week.out" 2>&1
    rc=$?
    # Zadazi's lines and what crashmail routed.
    grep -E '^ |Routing|weekly-hatch' "$TREE/week$week.out" | sed "s/^/  week $week: /"
    stop_uplink
    [ $rc = 0 ] || PROBLEMS="$PROBLEMS; week $week ended with $rc"
    grep -qi "remove it" "$TREE/week$week.out" && PROBLEMS="$PROBLEMS; week $week asked the user to remove a file"
    echo "  week $week: OUTBOUND: $(ls "$P/out" | tr '\n' ' ') PACKETDIR: $(ls "$CM/packets" | tr '\n' ' ')"
done

python3 "$PY" weeks "$TREE/weeks" "$U/sessions" "$U/inbound-insecure" "$CM/packets" "$POINT_ADDR"
vrc=$?
[ -n "$PROBLEMS" ] && echo "FAIL: ${PROBLEMS#; }"
if [ $NAIVE = 1 ]; then
    if [ $vrc != 0 ] || [ -n "$PROBLEMS" ]; then
        RESULT=0
        echo "RESULT: the naive weeks were caught, as they must be"
        exit 0
    fi
    echo "RESULT: the naive weeks went unnoticed"
    exit 1
fi
if [ $vrc = 0 ] && [ -z "$PROBLEMS" ]; then
    RESULT=0
    echo "RESULT: three weeks delivered"
    exit 0
fi
echo "RESULT: the weeks were not all delivered"
exit 1
