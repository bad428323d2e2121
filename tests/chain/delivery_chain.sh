#!/usr/bin/env bash
# Delivers Zadazi hatches through real FidoNet software and checks what reaches the uplink:
#   Zadazi (point 2:123/45.6) -> crashmail SCAN -> binkd (point, poll) -> binkd (uplink 2:123/45)
# and then what the uplink's gateway iftoss (Debian's ifgate) makes of the netmail: the Date of
# each mail equals its message's time to the second, and every message has a Message-ID of its own.
# Zadazi runs with its clock set to 23 Nov 2024 23:59:41 (a two-digit day).
#
# Usage: delivery_chain.sh ZADAZI_BINARY [--kill] [--options] [--hatches N] [--corrupt-subject] [--old-forms] [--example]
#   --kill             hatch with -k (Zadazi moves the file into its OUTBOUND first)
#   --options          hatch with -d, -r and -l: the Replaces and LDesc lines must arrive as written
#   --hatches N        hatch N files in a row (default 1)
#   --corrupt-subject  after Zadazi ran, upper-case the path in the file-attach message's subject;
#                      the test then passes only when the uplink's file check fails
#   --old-forms        after Zadazi ran, rewrite its files into the forms it wrote before (a
#                      20-character date, serials of letters and digits, INTL with points, no
#                      Path line); the test then passes only when each of those checks fails
#   --example          the point is a copy of example/ with its zadazi.cfg, crashmail.prefs and
#                      binkd.cfg as shipped; point and uplink then run in a network namespace of
#                      their own, on binkp's port of a loopback that no other binkd shares
#
# Exit: 0 passed, 1 failed, 2 usage error, 77 a tool missing (a failure when CI is set).
# Set KEEP_TREE=1 to keep the test tree; IFTOSS=path to use an iftoss of your own.

set -u
set -o pipefail

usage() { echo "usage: $0 ZADAZI_BINARY [--kill] [--options] [--hatches N] [--corrupt-subject] [--old-forms] [--example]" >&2; exit 2; }

[ $# -ge 1 ] || usage
ALL_ARGS=("$@")
ARG_BINARY=$1; shift
CORRUPT=0; KILL=0; HATCHES=1; OLD_FORMS=0; EXAMPLE=0; OPTIONS=0
while [ $# -gt 0 ]; do
    case $1 in
        --example) EXAMPLE=1 ;;
        --corrupt-subject) CORRUPT=1 ;;
        --kill) KILL=1 ;;
        --options) OPTIONS=1 ;;
        --old-forms) OLD_FORMS=1 ;;
        --hatches) shift; [[ ${1:-} =~ ^[1-9][0-9]?$ ]] || usage; HATCHES=$1 ;;
        *) usage ;;
    esac
    shift
done

. "$(dirname "$0")/chain_common.sh"
need_tools crashmail binkd python3 timeout faketime unshare
absolute_binary "$ARG_BINARY"
FAKE_TIME="2024-11-23 23:59:41"
EXAMPLE_DIR=$(cd "$(dirname "$0")/../../example" && pwd)

if [ "$EXAMPLE" = 1 ]; then
    # The example's binkd.cfg calls the uplink at 127.0.0.1 on binkp's own port, which a binkd
    # of the system may hold (Debian's package starts one): both sides get a loopback of their own.
    if [ -z "${ZADAZI_CHAIN_NETNS:-}" ]; then
        need_tools ip
        export ZADAZI_CHAIN_NETNS=1
        for how in "unshare -n" "unshare -rn"; do
            $how true 2>/dev/null || continue
            exec $how bash -c 'ip link set lo up && exec bash "$@"' bash "$0" "${ALL_ARGS[@]}"
        done
        skip "no network namespace (unshare -n) for the example's fixed binkp port" \
            "run as root, or allow user namespaces"
    fi
    # The example point's own settings (example/zadazi.cfg) and the session password of its binkd.cfg.
    AREA=PNTFILES; FPW=SECRET; POINT_ADDR=2:5020/1234.5; UPLINK_ADDR=2:5020/1234; UPLINK_NAME="Boss Node"
    SESSPW=ChangeMe
fi

# The example keeps its OUTBOUND's name (outbound/): its tree's own name is shorter, so that it
# fits the 59 characters under the longest TMPDIR the tests allow.
if [ "$EXAMPLE" = 1 ]; then make_tree ex; else make_tree chain; fi
if [ "$EXAMPLE" = 1 ]; then
    cp -r "$EXAMPLE_DIR/." "$P" || fail "cannot copy the example point"
    ZOUT=$P/outbound
    CM_PREFS=$P/crashmail.prefs
    pick_port() { PORT=24554; }  # as binkd.cfg's node line has it: binkp's own
else
    write_point_config
    ZOUT=$P/out
fi
find_iftoss

# ---------------------------------------------------------------- 1. the files to hatch
mkdir -p "$TREE/original"
NAMES=()
for i in $(seq 1 "$HATCHES"); do
    if [ "$HATCHES" = 1 ]; then name=arc.zip; else name=$(printf 'f%02d.zip' "$i"); fi
    NAMES+=("$name")
    head -c $(( 4096 + RANDOM % 8192 )) /dev/urandom > "$P/files/$name" || fail "cannot create $name"
    cp "$P/files/$name" "$TREE/original/$name" || fail "cannot keep a copy of $name"  # -k erases it
done

# ---------------------------------------------------------------- 2. Zadazi
KOPT=()
[ "$KILL" = 1 ] && KOPT=(-k)
REPLACES=""; LDESC=""
if [ "$OPTIONS" = 1 ]; then
    # A long description with an empty line and one in code page 866 ("Нодлист зоны 2").
    LDESC=$TREE/ldesc.txt
    printf 'Weekly nodelist for points\r\n\r\n\x8d\xae\xa4\xab\xa8\xe1\xe2 \xa7\xae\xad\xeb 2\r\n' > "$LDESC"
    REPLACES='ARC.*'
    KOPT+=(-d "$DESC" -r "$REPLACES" -l "@$LDESC")
fi
POINTOK=0
# libfaketime is preloaded; a sanitizer's runtime then does not come first, which is harmless here.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
for name in "${NAMES[@]}"; do
    say "running Zadazi ($ZBIN $AREA $P/files/$name ${KOPT[*]}) at $FAKE_TIME"
    ( cd "$P" && echo "$DESC" | timeout 10 faketime -f "@$FAKE_TIME" "$ZBIN" "$AREA" "$P/files/$name" "${KOPT[@]}" ) \
        > "$TREE/zadazi.out" 2>&1
    zrc=$?
    [ "$HATCHES" = 1 ] && sed 's/^/  zadazi: /' "$TREE/zadazi.out"
    [ $zrc = 124 ] && fail "Zadazi did not finish within 10 s"
    [ $zrc = 0 ] || { sed 's/^/  zadazi: /' "$TREE/zadazi.out"; fail "Zadazi exited with status $zrc"; }
    if [ "$KILL" = 1 ]; then attached=$ZOUT/$name; else attached=$P/files/$name; fi
    python3 "$PY" pointcheck "$P/netmail" "$attached" > "$TREE/pointcheck.out" || { cat "$TREE/pointcheck.out"; POINTOK=1; }
done
[ "$HATCHES" = 1 ] && cat "$TREE/pointcheck.out"

if [ "$CORRUPT" = 1 ]; then
    python3 "$PY" corrupt "$P/netmail" "${NAMES[0]}" || fail "could not apply --corrupt-subject"
fi
if [ "$OLD_FORMS" = 1 ]; then
    python3 "$PY" oldforms "$P/netmail" "$ZOUT" || fail "could not apply --old-forms"
fi
cp -a "$P/netmail" "$TREE/stored-netmail" || fail "cannot keep the messages"

# ---------------------------------------------------------------- 3. crashmail and binkd
crashmail_scan
for f in "$CM"/outbound/*; do
    [ -f "$f" ] || continue
    case $f in *lo) echo "  $(basename "$f"): $(wc -l < "$f") file(s)" ;; *) echo "  queued: $(basename "$f")" ;; esac
done
pick_port
start_uplink
poll_uplink || fail "no completed binkp session with $UPLINK_ADDR in $P/binkd.log"
stop_uplink
say "session done"
echo "  left in Zadazi's OUTBOUND: $(ls "$ZOUT" | wc -l) file(s)"
echo "  left in crashmail's PACKETDIR: $(ls "$CM/packets" | tr '\n' ' ')"

# ---------------------------------------------------------------- 4. checks at the uplink
python3 "$PY" verify "$U/inbound" "$U/inbound-insecure" "$TREE/original" "$AREA" "$POINT_ADDR" \
    "$UPLINK_ADDR" "$UPLINK_NAME" "$DESC" "$FPW" "$KILL" "$REPLACES" "$LDESC" | tee "$TREE/verify.out"
vrc=$?

# ---------------------------------------------------------------- 5. the uplink's gateway
mkdir -p "$TREE/packets"
python3 "$PY" packets "$U/inbound" "$TREE/packets" || fail "cannot take the packets apart"
for pkt in "$TREE"/packets/*; do
    [ -f "$pkt" ] || continue
    say "iftoss < $(basename "$pkt")"
    run_iftoss "$pkt"
done
python3 "$PY" mailcheck "$TREE/iftoss/tmp/ifmail" "$TREE/stored-netmail" "$FAKE_TIME" | tee -a "$TREE/verify.out"
mrc=$?
say "finished"

if [ "$CORRUPT" = 1 ]; then
    # The run must have gone through, and the corrupted attach must have lost the file.
    if [ $vrc != 0 ] && grep -q "^FAIL: hatched file ${NAMES[0]} arrived at the uplink" "$TREE/verify.out"; then
        RESULT=0
        echo "RESULT: the corrupted subject was caught at the uplink, as it must be"
        exit 0
    fi
    echo "RESULT: the corrupted subject went unnoticed"
    exit 1
fi
if [ "$OLD_FORMS" = 1 ]; then
    missed=""
    for check in "packed date" "INTL" "MSGID" "Path" "iftoss Date" "iftoss Message-ID"; do
        grep -q "^FAIL: $check" "$TREE/verify.out" || missed="$missed, $check"
    done
    if [ -z "$missed" ]; then
        RESULT=0
        echo "RESULT: every old form was caught, as it must be"
        exit 0
    fi
    echo "RESULT: old forms went unnoticed by:${missed#,}"
    exit 1
fi
if [ $vrc = 0 ] && [ $mrc = 0 ] && [ $POINTOK = 0 ]; then
    RESULT=0
    echo "RESULT: delivery chain OK"
    exit 0
fi
echo "RESULT: delivery chain FAILED"
exit 1
