#!/usr/bin/env bash
# Measures hatches of the release build against tools doing the same work on the same files,
# with hyperfine (medians, warm page cache, a fresh point setup before every run), and prints
# one table of medians and ratios against the project's targets.
#
#   bench/compare.sh            # about five minutes; needs hyperfine, rhash, python3, GNU time
#
# ZADAZI_COMPARE_DIR (default build/compare) must lie on the disk file system the outbound is
# meant for; ZADAZI_COMPARE_SHM (default /dev/shm/zadazi-compare) on another one, a tmpfs.
# RUNS sets the runs of the fast rows (default 20); rows that write 1 GiB to disk take 5.
# Both directories are removed at the end; 2 GiB of disk and 1 GiB of memory are needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${ZADAZI_COMPARE_DIR:-$root/build/compare}
shm=${ZADAZI_COMPARE_SHM:-/dev/shm/zadazi-compare}
runs=${RUNS:-20}
slow_runs=5

for tool in hyperfine rhash python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (apt-get install hyperfine rhash python3 time)" >&2; exit 1; }
done

echo "== building the release preset" >&2
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j"$(nproc)" >/dev/null)
zadazi=$root/build/release/zadazi

# The hatched paths must fit the attach message (70 characters), the outbound the TIC name.
if ((${#work} > 40 || ${#shm} > 50)); then
  echo "compare.sh: $work or $shm is too long for a hatch; set ZADAZI_COMPARE_DIR/ZADAZI_COMPARE_SHM" >&2
  exit 1
fi

cleanup() { rm -rf "$work" "$shm"; }
trap cleanup EXIT
rm -rf "$work" "$shm"
mkdir -p "$work"/{data,point,source,names,json} "$shm"/source
data=$work/data
point=$work/point
json=$work/json

echo "== making the files" >&2
head -c 1G /dev/urandom >"$data/big.bin"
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

# The point: the netmail and outbound directories are made anew before every run.
cat >"$point/zadazi.cfg" <<'EOF'
ADDRESS = 2:5020/1234.5
NETMAIL = netmail
OUTBOUND = outbound
FECHO = BENCH,SECRET,2:5020/1234,Boss Node
EOF
fresh_point="rm -rf $point/netmail $point/outbound && mkdir $point/netmail $point/outbound"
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

echo "== warming the page cache" >&2
cat "$data/big.bin" "$data/big.bin" "$shm/big.bin" "$data/small.bin" >/dev/null
ls -U "$names/netmail" "$names/outbound" >/dev/null

measure() {  # measure NAME RUNS hyperfine-arguments...: one JSON file per group
  local name=$1 count=$2
  shift 2
  echo "== $name" >&2
  hyperfine -N --style basic --warmup "$((count > slow_runs ? 3 : 1))" --runs "$count" \
    --export-json "$json/$name.json" "$@" >&2
}

cd "$point"
measure big "$runs" \
  --prepare "sh -c '$fresh_point'" -n "hatch" "$zadazi BENCH $data/big.bin" \
  --prepare "true" -n "cat" "cat $data/big.bin" \
  --prepare "true" -n "rhash" "rhash --crc32 $data/big.bin" \
  --prepare "true" -n "python" "python3 $work/crc32.py $data/big.bin"
measure keep "$slow_runs" \
  --prepare "sh -c '$fresh_source'" -n "hatch -k" "$zadazi BENCH $work/source/big.bin -k" \
  --prepare "sh -c '$fresh_source'" -n "cp" \
  "sh -c 'cp $work/source/big.bin $point/outbound/big.bin && sync $point/outbound/big.bin $point/outbound && rm $work/source/big.bin'"
measure keep_across "$slow_runs" \
  --prepare "sh -c '$fresh_shm_source'" -n "hatch -k" "$zadazi BENCH $shm/source/big.bin -k" \
  --prepare "sh -c '$fresh_shm_source'" -n "cp" \
  "sh -c 'cp $shm/source/big.bin $point/outbound/big.bin && sync $point/outbound/big.bin $point/outbound && rm $shm/source/big.bin'"
measure small "$runs" \
  --prepare "sh -c '$fresh_point'" -n "hatch" "$zadazi BENCH $data/small.bin" \
  --prepare "true" -n "cat" "cat $data/small.bin"
cd "$names"
measure names "$runs" \
  --prepare "sh -c '$fresh_names'" -n "hatch" "$zadazi BENCH $data/small.bin" \
  --prepare "true" -n "ls" "ls -U $names/netmail $names/outbound"
cd "$point"

echo "== peak resident size" >&2
peak() {  # peak FILE [PROGRAM...]: the maximum resident size in KiB
  sh -c "$fresh_point"
  local file=$1
  shift
  /usr/bin/time -f %M -o "$work/peak" "$@" "$file" >/dev/null </dev/null
  cat "$work/peak"
}
{
  echo "hatch_1k $(peak "$data/small.bin" "$zadazi" BENCH)"
  echo "hatch_1g $(peak "$data/big.bin" "$zadazi" BENCH)"
  echo "hatch_4g $(peak "$data/huge.bin" "$zadazi" BENCH)"
  echo "cat_1g $(peak "$data/big.bin" cat)"
} >"$json/peak.txt"

python3 - "$json" <<'EOF'
import json, sys
folder = sys.argv[1]

def medians(name):
    with open(f"{folder}/{name}.json") as f:
        return {r["command"]: r["median"] * 1000 for r in json.load(f)["results"]}

big, keep, across = medians("big"), medians("keep"), medians("keep_across")
small, names = medians("small"), medians("names")
peak = dict(line.split() for line in open(f"{folder}/peak.txt"))
cp = "cp S D && sync D DIR && rm S"
rows = [  # what (empty: a further yardstick for the row above), ours, against, theirs, target
    ("non-k hatch, 1 GiB", big["hatch"], "cat", big["cat"], 1.5),
    ("", big["hatch"], "rhash --crc32", big["rhash"], None),
    ("", big["hatch"], "python3 zlib.crc32", big["python"], None),
    ("-k hatch, 1 GiB, same file system", keep["hatch -k"], "non-k hatch", big["hatch"], 1.1),
    ("", keep["hatch -k"], cp, keep["cp"], None),
    ("-k hatch, 1 GiB, tmpfs to disk", across["hatch -k"], cp, across["cp"], 1.2),
    ("hatch, 60,000 names in each directory", names["hatch"], "ls -U of both", names["ls"], 2.0),
    ("1 KiB hatch", small["hatch"], "cat", small["cat"], 3.0),
]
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
EOF
