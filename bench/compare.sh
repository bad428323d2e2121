#!/usr/bin/env bash
# Measures hatches of the release build against tools doing the same work on the same files,
# with hyperfine (medians, a fresh point setup before every run, the commands of a row taking
# turns), and prints one table of medians and ratios against the project's targets.
#
#   bench/compare.sh            # about a quarter of an hour; needs hyperfine, rhash, python3, GNU time, strace
#
# ZADAZI_COMPARE_DIR (default build/compare) must lie on the disk file system the outbound is
# meant for; ZADAZI_COMPARE_SHM (default /dev/shm/zadazi-compare) on another one, a tmpfs.
# RUNS sets the rounds of the fast rows (default 20); rows that write 1 GiB to the disk or read
# it from there take 5. JOBS sets the build's parallel jobs (default 6). Both directories are
# removed at the end; 3 GiB of disk and 1 GiB of memory are needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${ZADAZI_COMPARE_DIR:-$root/build/compare}
shm=${ZADAZI_COMPARE_SHM:-/dev/shm/zadazi-compare}
runs=${RUNS:-20}
slow_runs=5

for tool in hyperfine rhash python3 /usr/bin/time strace cc; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (apt-get install hyperfine rhash python3 time strace gcc)" >&2; exit 1; }
done

# The bench preset is the release build with the yardsticks of bench/ beside it.
echo "== building the bench preset" >&2
build=$root/build/bench
configured=$(cd "$root" && cmake --preset bench 2>&1) || { echo "$configured" >&2; exit 1; }
(cd "$root" && cmake --build --preset bench -j"${JOBS:-6}" >/dev/null)
zadazi=$build/zadazi
floor=$build/bench/durable_floor
one_thread=$build/bench/one_thread_crc
routine=$(sed -n 's/^-- CRC-32 block routine: //p' <<<"$configured")
editor=$(sed -n 's/^-- Line editing at a terminal: //p' <<<"$configured")
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "CRC-32 routine: $routine; line editor: $editor; build type: $build_type" >&2
# Figures of a build without the fast CRC, or an unoptimised one, describe no build anyone uses.
case $routine in
  ISA-L*) ;;
  *) echo "compare.sh: the build's CRC routine is \"$routine\", not ISA-L (apt-get install libisal-dev pkg-config)" >&2
     exit 1 ;;
esac
case $build_type in
  Release | RelWithDebInfo) ;;
  *) echo "compare.sh: the build type is \"$build_type\", not an optimised one" >&2; exit 1 ;;
esac

# The hatched paths must fit the attach message (70 characters), the outbound the TIC name,
# from the longer of the two working directories too.
if ((${#work} > 36 || ${#shm} > 50)); then
  echo "compare.sh: $work or $shm is too long for a hatch; set ZADAZI_COMPARE_DIR/ZADAZI_COMPARE_SHM" >&2
  exit 1
fi
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

cleanup() { rm -rf "$work" "$shm"; }
trap cleanup EXIT
rm -rf "$work" "$shm"
mkdir -p "$work"/{data,point,point-longer,source,names,json} "$shm"/source
# The floor of reading a point's directories, with and without the message headers.
cc -O2 -o "$work/list_dirs" "$root/bench/list_dirs.c"
data=$work/data
point=$work/point
json=$work/json

echo "== making the files" >&2
# How a file was written decides how fast the page cache hands it out again: cat reads a file
# written in 1 MiB blocks faster than one written in small blocks. Both are measured.
dd if=/dev/urandom of="$data/big.bin" bs=1M count=1024 iflag=fullblock status=none
head -c 1G /dev/urandom >"$data/big_small_blocks.bin"
head -c 1K /dev/urandom >"$data/small.bin"
cp "$data/big.bin" "$shm/big.bin"
truncate -s 4G "$data/huge.bin"  # sparse: read as 4 GiB of zeros, takes no disk
cat >"$work/crc32.py" <<'EOF'
import sys, zlib
crc = 0
with open(sys.argv[1], "rb") as f:
    while block := f.read(1 << 20):
        crc = zlib.crc32(block, crc)
print(f"{crc:08X}")
EOF
# Takes a file's pages out of the page cache: all of them, or those of its first half.
cat >"$work/evict.py" <<'EOF'
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
half = os.fstat(fd).st_size // 2 if sys.argv[2:] == ["front"] else 0
os.posix_fadvise(fd, 0, half, os.POSIX_FADV_DONTNEED)
EOF
evict="python3 $work/evict.py"

# The point: the netmail and outbound directories are made anew before every run.
cat >"$point/zadazi.cfg" <<'EOF'
ADDRESS = 2:5020/1234.5
NETMAIL = netmail
OUTBOUND = outbound
FECHO = BENCH,SECRET,2:5020/1234,Boss Node
EOF
fresh_point="rm -rf $point/netmail $point/outbound && mkdir $point/netmail $point/outbound"
# The same point under a longer path: where the program's blocks land must not change its speed.
longer=$work/point-longer
cp "$point/zadazi.cfg" "$longer/"
fresh_longer="rm -rf $longer/netmail $longer/outbound && mkdir $longer/netmail $longer/outbound"
# -k erases the name it hatched: a new hard link to the data before each run gives it one.
# The sync lets the disk finish with the last run's 1 GiB (its removal, discards) first.
fresh_source="$fresh_point && ln -f $data/big.bin $work/source/big.bin && sync"
fresh_shm_source="$fresh_point && ln -f $shm/big.bin $shm/source/big.bin && sync"

# 60,000 taken names in each directory; a run's own new files are removed after it.
names=$work/names
mkdir "$names/netmail" "$names/outbound"
python3 - "$names" <<'EOF'
import os, sys
for number in range(1, 60001):
    digits = str(number)
    tic = "ZV12" + digits.rjust(4, "0") + ".tic"
    for path in (f"{sys.argv[1]}/netmail/{number}.msg", f"{sys.argv[1]}/outbound/{tic}"):
        os.close(os.open(path, os.O_CREAT | os.O_WRONLY, 0o644))
EOF
cp "$point/zadazi.cfg" "$names/"
touch "$names/.stamp"
sleep 0.01
fresh_names="find $names/netmail $names/outbound -newer $names/.stamp -type f -delete"

# 256 small hatches into a point (the first argument), all started together or one after
# another; each hatches a name of its own (a name is queued once at a time), all of them names
# of small.bin.
many=$work/many
mkdir -p "$many/netmail" "$many/outbound" "$data/many"
cp "$point/zadazi.cfg" "$many/"
for i in $(seq 256); do ln "$data/small.bin" "$data/many/$i.bin"; done
cat >"$work/many.sh" <<EOF
#!/bin/sh
cd "\$1"
# The description is given on the command line; xargs gives each run /dev/null as its input.
if [ "\$2" = together ]; then
  seq 256 | xargs -P 256 -I NAME $zadazi BENCH $data/many/NAME.bin -d bench >/dev/null
else
  for i in \$(seq 256); do $zadazi BENCH $data/many/\$i.bin -d bench </dev/null; done >/dev/null
fi
EOF
chmod +x "$work/many.sh"
fresh_many="rm -rf $many/netmail $many/outbound && mkdir $many/netmail $many/outbound"

echo "== warming the page cache" >&2
cat "$data/big.bin" "$data/big_small_blocks.bin" "$shm/big.bin" "$data/small.bin" >/dev/null
ls -U "$names/netmail" "$names/outbound" >/dev/null

# interleaved NAME ROUNDS LABEL PREPARE COMMAND [LABEL PREPARE COMMAND...]: one hyperfine call
# that runs the commands in turn, ROUNDS times, one run for each "LABEL#round": a machine that
# slows down or speeds up meanwhile slows every command of the row alike. One unmeasured round
# goes first.
interleaved() {
  local name=$1 rounds=$2
  shift 2
  local commands=("$@") args=() round i
  echo "== $name" >&2
  for ((i = 0; i < ${#commands[@]}; i += 3)); do
    sh -c "${commands[i + 1]}" && sh -c "${commands[i + 2]}" </dev/null >/dev/null
  done
  for ((round = 1; round <= rounds; round++)); do
    for ((i = 0; i < ${#commands[@]}; i += 3)); do
      args+=(--prepare "${commands[i + 1]}" -n "${commands[i]}#$round" "${commands[i + 2]}")
    done
  done
  hyperfine -N --style none --runs 1 --export-json "$json/$name.json" "${args[@]}"
}

cd "$point"
for file in big big_small_blocks; do
  interleaved "$file" "$runs" \
    hatch "sh -c '$fresh_point'" "sh -c 'cd $point && exec $zadazi BENCH $data/$file.bin -d bench'" \
    "hatch, longer path" "sh -c '$fresh_longer'" "sh -c 'cd $longer && exec $zadazi BENCH $data/$file.bin -d bench'" \
    cat "true" "cat $data/$file.bin" \
    "one thread" "true" "$one_thread $data/$file.bin" \
    rhash "true" "rhash --crc32 $data/$file.bin" \
    python "true" "python3 $work/crc32.py $data/$file.bin"
done
interleaved tmpfs "$runs" \
  hatch "sh -c '$fresh_point'" "$zadazi BENCH $shm/big.bin -d bench" \
  "one thread" "true" "$one_thread $shm/big.bin" \
  cat "true" "cat $shm/big.bin"
# Each command of these rows gets the hatch's fresh point: the journal's commit of its removals
# and new directories takes some of the disk's time during the read.
uncached="$fresh_point && $evict $data/big.bin"
interleaved cold "$slow_runs" \
  hatch "sh -c '$uncached'" "$zadazi BENCH $data/big.bin -d bench" \
  "one thread" "sh -c '$uncached'" "$one_thread $data/big.bin" \
  cat "sh -c '$uncached'" "cat $data/big.bin"
half_cached="$fresh_point && cat $data/big.bin >/dev/null && $evict $data/big.bin front"
interleaved partly "$slow_runs" \
  hatch "sh -c '$half_cached'" "$zadazi BENCH $data/big.bin -d bench" \
  "one thread" "sh -c '$half_cached'" "$one_thread $data/big.bin" \
  cat "sh -c '$half_cached'" "cat $data/big.bin"
cat "$data/big.bin" >/dev/null
interleaved keep "$slow_runs" \
  "hatch -k" "sh -c '$fresh_source'" "$zadazi BENCH $work/source/big.bin -k -d bench" \
  hatch "sh -c '$fresh_point && sync'" "$zadazi BENCH $data/big.bin -d bench" \
  cp "sh -c '$fresh_source'" \
  "sh -c 'cp $work/source/big.bin $point/outbound/big.bin && sync $point/outbound/big.bin $point/outbound && rm $work/source/big.bin'"
interleaved keep_across "$slow_runs" \
  "hatch -k" "sh -c '$fresh_shm_source'" "$zadazi BENCH $shm/source/big.bin -k -d bench" \
  cp "sh -c '$fresh_shm_source'" \
  "sh -c 'cp $shm/source/big.bin $point/outbound/big.bin && sync $point/outbound/big.bin $point/outbound && rm $shm/source/big.bin'"
interleaved small "$runs" \
  hatch "sh -c '$fresh_point'" "$zadazi BENCH $data/small.bin -d bench" \
  floor "sh -c '$fresh_point'" "$floor $point/outbound $point/netmail" \
  cat "true" "cat $data/small.bin"
cd "$names"
interleaved names "$runs" \
  hatch "sh -c '$fresh_names'" "$zadazi BENCH $data/small.bin -d bench" \
  list "true" "$work/list_dirs $names/netmail $names/outbound" \
  "list and read headers" "true" "$work/list_dirs -m $names/netmail $names/outbound"
cd "$point"
interleaved many "$slow_runs" \
  together "sh -c '$fresh_many'" "$work/many.sh $many together" \
  "one after another" "sh -c '$fresh_many'" "$work/many.sh $many one-by-one"
interleaved many_names "$slow_runs" \
  together "sh -c '$fresh_names'" "$work/many.sh $names together" \
  "one after another" "sh -c '$fresh_names'" "$work/many.sh $names one-by-one"

echo "== flushes and peak resident size" >&2
sh -c "$fresh_point"
strace -f -qq -o "$work/flushes" -e trace=fsync,fdatasync,sync_file_range,syncfs,sync \
  "$zadazi" BENCH "$data/small.bin" -d bench </dev/null >/dev/null
# A sync_file_range that only starts the writeback waits for nothing and makes nothing durable.
awk '/^([0-9]+ +)?(fsync|fdatasync|syncfs|sync)\(/ || /^([0-9]+ +)?sync_file_range\(.*WAIT_AFTER/ { n++ }
     END { print n + 0 }' "$work/flushes" >"$json/flushes.txt"
peak() {  # peak COMMAND...: the maximum resident size in KiB
  sh -c "$fresh_point"
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null </dev/null
  cat "$work/peak"
}
{
  echo "hatch_1k $(peak "$zadazi" BENCH "$data/small.bin" -d bench)"
  echo "hatch_1g $(peak "$zadazi" BENCH "$data/big.bin" -d bench)"
  echo "hatch_4g $(peak "$zadazi" BENCH "$data/huge.bin" -d bench)"
  echo "cat_1g $(peak cat "$data/big.bin")"
  echo "hatch_names $(cd "$names" && /usr/bin/time -f %M -o "$work/peak" "$zadazi" BENCH "$data/small.bin" -d bench \
    >/dev/null </dev/null && cat "$work/peak")"
  sh -c "$fresh_names"
} >"$json/peak.txt"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$json" "$routine" "$editor" "$load_before" "$load_after" <<'EOF'
import json, statistics, sys
folder, routine, editor, load_before, load_after = sys.argv[1:6]

def medians(name):
    times = {}
    with open(f"{folder}/{name}.json") as f:
        for result in json.load(f)["results"]:
            times.setdefault(result["command"].rsplit("#", 1)[0], []).extend(result["times"])
    return {command: statistics.median(values) * 1000 for command, values in times.items()}

rows_measured = ("big", "big_small_blocks", "tmpfs", "cold", "partly", "keep", "keep_across", "small", "names",
                 "many", "many_names")
big, small_blocks, tmpfs, cold, partly, keep, across, small, names, many, many_names = map(medians, rows_measured)
peak = dict(line.split() for line in open(f"{folder}/peak.txt"))
flushes = int(open(f"{folder}/flushes.txt").read().strip() or 0)
cp = "cp S D && sync D DIR && rm S"
rows = [  # what (empty: a further yardstick for the row above), ours, against, theirs, target
    ("plain hatch, cached 1 GiB written in 1 MiB blocks", big["hatch"], "cat", big["cat"], 1.0),
    ("the same, from a longer working directory", big["hatch, longer path"], "cat", big["cat"], 1.0),
    ("", big["hatch"], "one thread", big["one thread"], None),
    ("", big["hatch"], "rhash --crc32", big["rhash"], None),
    ("", big["hatch"], "python3 zlib.crc32", big["python"], None),
    ("plain hatch, cached 1 GiB written in small blocks", small_blocks["hatch"], "cat", small_blocks["cat"], 1.0),
    ("the same, from a longer working directory", small_blocks["hatch, longer path"], "cat", small_blocks["cat"], 1.0),
    ("", small_blocks["hatch"], "one thread", small_blocks["one thread"], None),
    ("", small_blocks["hatch"], "rhash --crc32", small_blocks["rhash"], None),
    ("plain hatch, 1 GiB on tmpfs", tmpfs["hatch"], "one thread", tmpfs["one thread"], 1.0),
    ("", tmpfs["hatch"], "cat", tmpfs["cat"], None),
    ("plain hatch, 1 GiB not in memory", cold["hatch"], "one thread", cold["one thread"], 1.0),
    ("", cold["hatch"], "cat", cold["cat"], None),
    ("plain hatch, 1 GiB, its first half not in memory", partly["hatch"], "one thread", partly["one thread"], 1.0),
    ("", partly["hatch"], "cat", partly["cat"], None),
    ("-k hatch, 1 GiB, same file system", keep["hatch -k"], "non-k hatch", keep["hatch"], 1.1),
    ("", keep["hatch -k"], cp, keep["cp"], None),
    ("-k hatch, 1 GiB, tmpfs to disk", across["hatch -k"], cp, across["cp"], 1.05),
    ("hatch, 60,000 names in each directory", names["hatch"], "list_dirs -m: lists both, reads each *.msg header",
     names["list and read headers"], 1.5),
    ("hatch, 60,000 names, against listing alone", names["hatch"], "list_dirs: lists both", names["list"], 1.5),
    ("1 KiB hatch", small["hatch"], "durable floor", small["floor"], 1.25),
    ("", small["hatch"], "cat", small["cat"], None),
    ("256 1 KiB hatches started at once", many["together"], "256 one after another", many["one after another"], 0.25),
    ("the same, into 60,000 names in each directory", many_names["together"], "256 one after another",
     many_names["one after another"], 0.25),
]
print(f"CRC-32 routine: {routine}; line editor: {editor}; load average {load_before} before, {load_after} after")
print()
print("| what | zadazi (ms) | against | its median (ms) | ratio | target | met |")
print("| --- | ---: | --- | ---: | ---: | ---: | --- |")
for what, ours, against, theirs, target in rows:
    ratio = ours / theirs
    if not what:
        print(f"| | | {against} | {theirs:.1f} | {ratio:.2f} x | | |")
        continue
    met = "yes" if ratio <= target else "NO"
    print(f"| {what} | {ours:.1f} | {against} | {theirs:.1f} | {ratio:.2f} x | <= {target} x | {met} |")
for size, key in (("1 KiB", "hatch_1k"), ("1 GiB", "hatch_1g"), ("4 GiB", "hatch_4g")):
    mib = int(peak[key]) / 1024
    print(f"| peak resident size, {size} | {mib:.2f} MiB | cat, 1 GiB | {int(peak['cat_1g']) / 1024:.2f} MiB | | < 4 MiB | {'yes' if mib < 4 else 'NO'} |")
mib = int(peak["hatch_names"]) / 1024
print(f"| peak resident size, 60,000 names in each directory | {mib:.2f} MiB | | | | < 4 MiB | {'yes' if mib < 4 else 'NO'} |")
print(f"| flushes of a 1 KiB hatch | {flushes} | | | | 6 | {'yes' if flushes <= 6 else 'NO'} |")
EOF
