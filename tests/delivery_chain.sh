#!/usr/bin/env bash
# Delivers a Zadazi hatch through real FidoNet software and checks what reaches the uplink:
#   Zadazi (point 2:123/45.6) -> crashmail SCAN -> binkd (point, poll) -> binkd (uplink 2:123/45)
#
# Usage: delivery_chain.sh ZADAZI_BINARY [--kill] [--corrupt-subject]
#   --kill             hatch with -k (Zadazi moves the file into its OUTBOUND first)
#   --corrupt-subject  after Zadazi ran, upper-case the path in the file-attach message's subject;
#                      the test then passes only when the uplink's file check fails, which shows
#                      that the checks can fail
#
# Exit: 0 passed, 1 failed, 2 usage error, 77 crashmail, binkd or python3 missing (a failure
# when CI is set, since CI must run it).
# Only 127.0.0.1 is used; everything lives in a mktemp -d tree, removed on success,
# kept (path printed) on failure.  Set KEEP_TREE=1 to keep it always.

set -u
set -o pipefail

usage() { echo "usage: $0 ZADAZI_BINARY [--kill] [--corrupt-subject]" >&2; exit 2; }

[ $# -ge 1 ] || usage
ZBIN=$1; shift
CORRUPT=0; KILL=0
for a in "$@"; do
    case $a in
        --corrupt-subject) CORRUPT=1 ;;
        --kill) KILL=1 ;;
        *) usage ;;
    esac
done

missing=""
for t in crashmail binkd python3 timeout; do
    command -v "$t" >/dev/null 2>&1 || missing="$missing $t"
done
if [ -n "$missing" ]; then
    echo "SKIP: missing:$missing"
    echo "      install with: apt-get install -y crashmail binkd python3 coreutils"
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi
CRASHMAIL=$(command -v crashmail)
BINKD=$(command -v binkd)

case $ZBIN in /*) ;; *) ZBIN=$PWD/$ZBIN ;; esac
[ -f "$ZBIN" ] && [ -x "$ZBIN" ] || { echo "error: $ZBIN is not an executable file" >&2; exit 2; }

# ---------------------------------------------------------------- constants
AREA=MYFILES
FPW=SECRET
POINT_ADDR=2:123/45.6
UPLINK_ADDR=2:123/45
UPLINK_NAME="Boss Node"
SESSPW=ChainSess1
DESC="A test file"
FNAME=arc.zip

now_ms() { local t=${EPOCHREALTIME:-}; [ -n "$t" ] || t=$(date +%s.%N); t=${t/,/.}; local f=${t#*.}000; echo $(( ${t%%.*} * 1000 + 10#${f:0:3} )); }
T0=$(now_ms)
stamp() { local d=$(( $(now_ms) - T0 )); printf '%d.%02ds' $(( d / 1000 )) $(( d % 1000 / 10 )); }
say() { echo "[$(stamp)] $*"; }

# ---------------------------------------------------------------- tree + cleanup
TREE=$(mktemp -d "${TMPDIR:-/tmp}/zadazi-XXXXXX") || { echo "error: mktemp failed" >&2; exit 1; }
P=$TREE/p  # the point; short, so that its paths fit Zadazi's limits under a TMPDIR of 35 characters
U=$TREE/uplink
CM=$P/crashmail
UPLINK_PID=""
RESULT=1

stop_uplink() {
    [ -n "$UPLINK_PID" ] || return 0
    local kids k i
    kids=$(pgrep -P "$UPLINK_PID" 2>/dev/null || true)
    for k in $kids; do kill "$k" 2>/dev/null || true; done
    kill "$UPLINK_PID" 2>/dev/null || true
    for i in $(seq 1 30); do
        kill -0 "$UPLINK_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$UPLINK_PID" 2>/dev/null || true
    wait "$UPLINK_PID" 2>/dev/null || true
    UPLINK_PID=""
}

cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    stop_uplink
    if [ "$RESULT" = 0 ] && [ "${KEEP_TREE:-0}" != 1 ]; then
        rm -rf "$TREE"
    else
        echo "tree kept at: $TREE"
    fi
    exit $rc
}
trap cleanup EXIT
trap 'echo "interrupted" >&2; exit 1' INT TERM HUP

fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$P/files" "$P/netmail" "$P/out" \
         "$CM/inbound" "$CM/outbound" "$CM/packets" "$CM/temp" "$CM/bad" \
         "$U/inbound" "$U/inbound-insecure" "$U/outbound" || fail "cannot create tree"

PY=$(cd "$(dirname "$0")" && pwd)/delivery_chain_checks.py


# ---------------------------------------------------------------- 1. point side files
cat > "$P/zadazi.cfg" <<EOF
ADDRESS = $POINT_ADDR
SYSOP = Point Operator
NETMAIL = $P/netmail
OUTBOUND = $P/out
FECHO = $AREA,$FPW,$UPLINK_ADDR,$UPLINK_NAME
EOF
head -c $(( 4096 + RANDOM % 8192 )) /dev/urandom > "$P/files/$FNAME" || fail "cannot create the hatched file"
cp "$P/files/$FNAME" "$TREE/original" || fail "cannot keep a copy of the hatched file"  # -k erases it
: > "$P/netmail/1.msg"     # placeholder: crashmail never exports 1.msg of a *.msg area

# ---------------------------------------------------------------- 2. Zadazi
KOPT=()
[ "$KILL" = 1 ] && KOPT=(-k)
ZCMD=("$ZBIN")
say "running Zadazi (${ZCMD[*]} $AREA $P/files/$FNAME ${KOPT[*]})"
( cd "$P" && echo "$DESC" | timeout 10 "${ZCMD[@]}" "$AREA" "$P/files/$FNAME" "${KOPT[@]}" ) > "$TREE/zadazi.out" 2>&1
zrc=$?
sed 's/^/  zadazi: /' "$TREE/zadazi.out"
[ $zrc = 124 ] && fail "Zadazi did not finish within 10 s"
[ $zrc = 0 ] || fail "Zadazi exited with status $zrc"

POINTOK=0
if [ "$KILL" = 1 ]; then ATTACHED=$P/out/$FNAME; else ATTACHED=$P/files/$FNAME; fi
python3 "$PY" pointcheck "$P/netmail" "$ATTACHED" || POINTOK=1

if [ "$CORRUPT" = 1 ]; then
    python3 "$PY" corrupt "$P/netmail" "$FNAME" || fail "could not apply --corrupt-subject"
fi

# ---------------------------------------------------------------- 3. crashmail
cat > "$CM/crashmail.prefs" <<EOF
SYSOP "Point Operator"
LOGFILE "$CM/crashmail.log"
LOGLEVEL 5
DUPEFILE "$CM/dupes" 200
DUPEMODE KILL
DEFAULTZONE 2
INBOUND "$CM/inbound"
OUTBOUND "$CM/outbound"
TEMPDIR "$CM/temp"
CREATEPKTDIR "$CM/temp"
PACKETDIR "$CM/packets"
STATSFILE "$CM/stats"
FILEATTACH "*:*/*.*"
MSG_HIGHWATER
AKA $POINT_ADDR
DOMAIN "FidoNet"
NODE $UPLINK_ADDR.0 "" ""
ROUTE "*:*/*.*" "$UPLINK_ADDR.0" $POINT_ADDR
NETMAIL "NETMAIL" $POINT_ADDR MSG "$P/netmail"
AREA "BAD" $POINT_ADDR MSG "$CM/bad"
EOF
say "crashmail SCAN"
timeout 10 "$CRASHMAIL" SETTINGS "$CM/crashmail.prefs" SCAN > "$CM/crashmail.out" 2>&1
crc=$?
grep -E 'Exporting|Routing|exported|error|Error' "$CM/crashmail.out" | sed 's/^/  crashmail: /'
[ $crc = 124 ] && fail "crashmail did not finish within 10 s"
[ $crc = 0 ] || fail "crashmail exited with status $crc"
for f in "$CM"/outbound/*; do
    [ -f "$f" ] || continue
    case $f in *lo) sed "s|^|  $(basename "$f"): |" "$f" ;; *) echo "  queued: $(basename "$f")" ;; esac
done

# ---------------------------------------------------------------- 4. uplink binkd (server)
write_binkd_cfg() {  # file addr log inbound inbound-insecure outbound extra...
    local cfg=$1 addr=$2 log=$3 inb=$4 inbn=$5 outb=$6; shift 6
    {
        echo "domain fidonet $outb 2"
        echo "address $addr@fidonet"
        echo "sysname \"Zadazi test $addr\""
        echo "sysop \"Test\""
        echo "location \"127.0.0.1\""
        echo "nodeinfo 115200,TCP,BINKP"
        echo "log $log"
        echo "loglevel 5"
        echo "inbound $inb"
        echo "inbound-nonsecure $inbn"
        echo "timeout 10"
        local l; for l in "$@"; do echo "$l"; done
    } > "$cfg"
}

PORT=""
for attempt in 1 2 3; do
    cand=$(python3 "$PY" freeport) || fail "cannot pick a port"
    : > "$U/binkd.log"
    write_binkd_cfg "$U/binkd.cfg" "$UPLINK_ADDR" "$U/binkd.log" "$U/inbound" "$U/inbound-insecure" "$U/outbound" \
        "listen 127.0.0.1:$cand" "node $POINT_ADDR@fidonet - $SESSPW"
    "$BINKD" -s -q "$U/binkd.cfg" > "$U/binkd.out" 2>&1 &
    UPLINK_PID=$!
    for i in $(seq 1 20); do            # up to 2 s
        grep -q "listen on 127.0.0.1:$cand" "$U/binkd.log" 2>/dev/null && { PORT=$cand; break; }
        kill -0 "$UPLINK_PID" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$PORT" ] && break
    stop_uplink
done
[ -n "$PORT" ] || fail "uplink binkd did not start listening (see $U/binkd.log)"
say "uplink binkd listening on 127.0.0.1:$PORT (pid $UPLINK_PID)"

# ---------------------------------------------------------------- 5. point binkd (poll once)
write_binkd_cfg "$P/binkd.cfg" "$POINT_ADDR" "$P/binkd.log" "$CM/inbound" "$CM/inbound" "$CM/outbound" \
    "node $UPLINK_ADDR@fidonet 127.0.0.1:$PORT $SESSPW" \
    "try 1" "remove-try-files" "connect-timeout 5" "rescan-delay 1" "call-delay 1"
say "point binkd -p"
timeout 20 "$BINKD" -p -q "$P/binkd.cfg" > "$P/binkd.out" 2>&1
brc=$?
[ $brc = 124 ] && echo "  point binkd did not finish within 20 s"
grep -E '^\+ .*(sending|sent:|done)|^[?!] ' "$P/binkd.log" | sed 's/^/  point binkd: /'
if ! grep -q "done (to $UPLINK_ADDR@fidonet, OK" "$P/binkd.log"; then
    fail "no completed binkp session with $UPLINK_ADDR in $P/binkd.log"
fi
# the uplink logs its side of the session when its server process is done
for i in $(seq 1 30); do
    grep -q "done (from $POINT_ADDR@fidonet, OK" "$U/binkd.log" && break
    sleep 0.1
done
grep -q "done (from $POINT_ADDR@fidonet, OK" "$U/binkd.log" || fail "uplink binkd did not log a completed session"
stop_uplink
say "session done"

echo "  left in Zadazi's OUTBOUND: $(ls "$P/out" | tr '\n' ' ')"
echo "  left in crashmail's PACKETDIR: $(ls "$CM/packets" | tr '\n' ' ')"

# ---------------------------------------------------------------- 6. checks at the uplink
python3 "$PY" verify "$U/inbound" "$U/inbound-insecure" "$TREE/original" "$FNAME" "$AREA" "$POINT_ADDR" \
    "$UPLINK_ADDR" "$UPLINK_NAME" "$DESC" "$FPW" "$KILL" | tee "$TREE/verify.out"
vrc=$?
say "finished"
if [ "$CORRUPT" = 1 ]; then
    # The run must have gone through, and the corrupted attach must have lost the file.
    if [ $vrc != 0 ] && grep -q "^FAIL: hatched file $FNAME arrived at the uplink" "$TREE/verify.out"; then
        RESULT=0
        echo "RESULT: the corrupted subject was caught at the uplink, as it must be"
        exit 0
    fi
    echo "RESULT: the corrupted subject went unnoticed"
    exit 1
fi
if [ $vrc = 0 ] && [ $POINTOK = 0 ]; then
    RESULT=0
    echo "RESULT: delivery chain OK"
    exit 0
fi
echo "RESULT: delivery chain FAILED"
exit 1
