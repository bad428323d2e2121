# The point and uplink of the delivery tests, sourced by delivery_chain.sh and crashmail_week.sh:
# Zadazi (point 2:123/45.6) -> crashmail SCAN -> binkd (point, poll) -> binkd (uplink 2:123/45).
# Only 127.0.0.1 is used; everything lives in a mktemp -d tree, removed on success, kept (path
# printed) on failure. Set KEEP_TREE=1 to keep it always.

AREA=MYFILES
FPW=SECRET
POINT_ADDR=2:123/45.6
UPLINK_ADDR=2:123/45
UPLINK_NAME="Boss Node"
SESSPW=ChainSess1
DESC="A test file"
# Messages and mail are read in one time zone, whatever the machine's.
export TZ=UTC
# Debian puts binkd in /usr/sbin, which an ordinary user's PATH (and cron's) leaves out.
export PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin

now_ms() { local t=${EPOCHREALTIME:-}; [ -n "$t" ] || t=$(date +%s.%N); t=${t/,/.}; local f=${t#*.}000; echo $(( ${t%%.*} * 1000 + 10#${f:0:3} )); }
T0=$(now_ms)
stamp() { local d=$(( $(now_ms) - T0 )); printf '%d.%02ds' $(( d / 1000 )) $(( d % 1000 / 10 )); }
say() { echo "[$(stamp)] $*"; }
fail() { echo "FAIL: $*"; exit 1; }

# Exits 77, or 1 when CI is set, since CI must run everything.
skip() {  # what hint
    echo "SKIP: $1"
    echo "      $2"
    [ -n "${CI:-}" ] && exit 1
    exit 77
}

need_tools() {  # tool...
    local missing="" t
    for t in "$@"; do command -v "$t" >/dev/null 2>&1 || missing="$missing $t"; done
    [ -z "$missing" ] || skip "missing:$missing" "install with: apt-get install -y crashmail binkd python3 coreutils faketime iproute2"
}

absolute_binary() {  # path -> sets ZBIN
    case $1 in /*) ZBIN=$1 ;; *) ZBIN=$PWD/$1 ;; esac
    [ -f "$ZBIN" ] && [ -x "$ZBIN" ] || { echo "error: $ZBIN is not an executable file" >&2; exit 2; }
}

# ---------------------------------------------------------------- tree + cleanup
make_tree() {  # name
    # Short names (a NAME of up to five letters): the point's paths must fit Zadazi's limits
    # under a TMPDIR of 35 characters, the outbound 59 and the file to hatch 70.
    TREE=$(mktemp -d "${TMPDIR:-/tmp}/z$1-XXXXXX") || { echo "error: mktemp failed" >&2; exit 1; }
    P=$TREE/p  # the point
    U=$TREE/uplink
    CM=$P/crashmail
    UPLINK_PID=""
    RESULT=1
    trap cleanup EXIT
    trap 'echo "interrupted" >&2; exit 1' INT TERM HUP
    mkdir -p "$P/files" "$P/netmail" "$P/out" \
             "$CM/inbound" "$CM/outbound" "$CM/packets" "$CM/temp" "$CM/bad" \
             "$U/inbound" "$U/inbound-insecure" "$U/outbound" || fail "cannot create tree"
    PY=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/delivery_chain_checks.py
}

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

# ---------------------------------------------------------------- the point's settings
write_point_config() {
    cat > "$P/zadazi.cfg" <<EOF
ADDRESS = $POINT_ADDR
SYSOP = Point Operator
NETMAIL = $P/netmail
OUTBOUND = $P/out
FECHO = $AREA,$FPW,$UPLINK_ADDR,$UPLINK_NAME
EOF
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
}

crashmail_scan() {
    say "crashmail SCAN"
    # In the point's directory, where the example's relative paths start.
    (cd "$P" && timeout 10 crashmail SETTINGS "${CM_PREFS:-$CM/crashmail.prefs}" SCAN) > "$CM/crashmail.out" 2>&1
    local rc=$?
    grep -E 'Exporting|Routing|exported|error|Error' "$CM/crashmail.out" | sed 's/^/  crashmail: /'
    [ $rc = 124 ] && fail "crashmail did not finish within 10 s"
    [ $rc = 0 ] || fail "crashmail exited with status $rc"
}

# ---------------------------------------------------------------- binkd on both sides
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

# Picks a free port once; the point's binkd calls it, whether or not the uplink listens.
pick_port() {
    PORT=$(python3 "$PY" freeport) || fail "cannot pick a port"
    write_binkd_cfg "$P/binkd.cfg" "$POINT_ADDR" "$P/binkd.log" "$CM/inbound" "$CM/inbound" "$CM/outbound" \
        "node $UPLINK_ADDR@fidonet 127.0.0.1:$PORT $SESSPW" \
        "try 1" "remove-try-files" "connect-timeout 5" "rescan-delay 1" "call-delay 1"
}

start_uplink() {
    local attempt i
    for attempt in 1 2 3; do
        : > "$U/binkd.log"
        write_binkd_cfg "$U/binkd.cfg" "$UPLINK_ADDR" "$U/binkd.log" "$U/inbound" "$U/inbound-insecure" "$U/outbound" \
            "listen 127.0.0.1:$PORT" "node $POINT_ADDR@fidonet - $SESSPW"
        binkd -s -q "$U/binkd.cfg" > "$U/binkd.out" 2>&1 &
        UPLINK_PID=$!
        for i in $(seq 1 20); do            # up to 2 s
            grep -q "listen on 127.0.0.1:$PORT" "$U/binkd.log" 2>/dev/null && break 2
            kill -0 "$UPLINK_PID" 2>/dev/null || break
            sleep 0.1
        done
        stop_uplink
        [ "$attempt" = 3 ] || pick_port     # the port was taken meanwhile
    done
    [ -n "$UPLINK_PID" ] || fail "uplink binkd did not start listening (see $U/binkd.log)"
    say "uplink binkd listening on 127.0.0.1:$PORT (pid $UPLINK_PID)"
}

# One call of the point's binkd; returns 0 when the session with the uplink completed.
poll_uplink() {
    local before brc i
    before=$(grep -c "done (to $UPLINK_ADDR@fidonet, OK" "$P/binkd.log" 2>/dev/null)
    say "point binkd -p"
    (cd "$P" && timeout 20 binkd -p -q "$P/binkd.cfg") > "$P/binkd.out" 2>&1
    brc=$?
    [ $brc = 124 ] && echo "  point binkd did not finish within 20 s"
    [ "$(grep -c "done (to $UPLINK_ADDR@fidonet, OK" "$P/binkd.log" 2>/dev/null)" -gt "${before:-0}" ] || return 1
    # the uplink logs its side of the session when its server process is done
    for i in $(seq 1 30); do
        grep -q "done (from $POINT_ADDR@fidonet, OK" "$U/binkd.log" && return 0
        sleep 0.1
    done
    fail "uplink binkd did not log a completed session"
}

# ---------------------------------------------------------------- iftoss, the uplink's gateway
# iftoss (fetched by scripts/fetch-ifgate) writes its mail under the fixed /tmp/ifmail: it runs
# in a mount namespace of its own, with a private directory bound over /tmp.
find_iftoss() {
    IFTOSS=${IFTOSS:-}
    if [ -z "$IFTOSS" ]; then
        IFTOSS=$("$(dirname "${BASH_SOURCE[0]}")/../../scripts/fetch-ifgate" 2>"$TREE/fetch-ifgate.err") || IFTOSS=""
    fi
    if [ -z "$IFTOSS" ] || [ ! -x "$IFTOSS" ] || ldd "$IFTOSS" 2>/dev/null | grep -q "not found"; then
        cat "$TREE/fetch-ifgate.err" 2>/dev/null
        skip "no iftoss that runs" "fetch it with scripts/fetch-ifgate; apt-get install -y libgdbm-compat4"
    fi
    if unshare -m true 2>/dev/null; then
        UNSHARE=(unshare -m)
    elif unshare -rm true 2>/dev/null; then
        UNSHARE=(unshare -rm)
    else
        skip "no mount namespace (unshare -m) for iftoss" "run as root, or allow user namespaces"
    fi
    # Copied in, since /tmp, where they may be, is out of sight in the namespace.
    local work=$TREE/iftoss
    mkdir -p "$work/tmp" "$work/inb" "$work/outb"
    cp "$IFTOSS" "$work/iftoss" && cp -r "$(dirname "$IFTOSS")/maptabs" "$work/maptabs" || fail "cannot copy iftoss"
    cat > "$work/config" <<EOF
logfile		iflog
debugfile	ifdebug
verbose		0
address		$UPLINK_ADDR
myfqdn		uplink.example
inbound		inb
listinbound	inb
protinbound	inb
outbound	outb
public		inb
database	ifdbm
sequencer	seq
msgidbm		ifmsgids
maptabdir	maptabs
EOF
}

# Turns one packet into mail in $TREE/iftoss/tmp/ifmail.
run_iftoss() {  # packet
    (cd "$TREE/iftoss" && "${UNSHARE[@]}" sh -c 'mount --bind tmp /tmp && exec ./iftoss -N -I config' < "$1") \
        > "$TREE/iftoss/out" 2>&1 || { cat "$TREE/iftoss/out"; fail "iftoss failed on $1"; }
}
