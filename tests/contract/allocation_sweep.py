#!/usr/bin/env python3
"""Fails each allocation of a hatch in turn and checks the contract after every run.

  allocation_sweep.py BINARY PRELOAD SETUP

PRELOAD is the fail_allocation library. A clean run counts the allocations the program makes
from the start of main to its exit; then one run fails the first, one the second, and so on up
to the last, each on a fresh point setup. SETUP is plain, k (-k) or k-across-file-systems (-k
of a file on another file system, which copies it). Every run must end hatched whole with exit
0, or undone with exit 203 (out of memory): any other exit code, a signal (an abort from an
exception that escaped), or a run that left part of a hatch breaks the contract.

Prints one line of counts. Exit 0 when every run kept the contract, 1 when not, 77 when the
setup's second file system is missing, or the library cannot be preloaded into this build (a
sanitized one), and CI is unset.
"""
import argparse
import collections
import concurrent.futures
import os
import pathlib
import re
import resource
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import contract_check  # noqa: E402

ENVIRONMENT = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C"}
OUT_OF_MEMORY = 203
SETUPS = {"plain": (False, False), "k": (True, False), "k-across-file-systems": (True, True)}


def skip(reason, installable=True):
    print(f"SKIP: {reason}")
    sys.exit(1 if installable and os.environ.get("CI") else 77)


def other_file_system():
    candidate = pathlib.Path(os.environ.get("ZADAZI_OTHER_FILE_SYSTEM", "/dev/shm"))
    if not candidate.is_dir() or candidate.stat().st_dev == pathlib.Path(tempfile.gettempdir()).stat().st_dev:
        skip(f"{candidate} is not a second file system next to {tempfile.gettempdir()}", installable=False)
    return str(candidate)


def run_once(binary, preload, kill, options, failing):
    """One run with the `failing`-th allocation failed (0: none); returns its exit code, the
    contract's breaks and, with failing 0, the count of allocations."""
    setup = contract_check.PointSetup(**options)
    count_file = setup.root.parent / (setup.root.name + ".count")
    try:
        before = setup.snapshot()
        environment = dict(ENVIRONMENT, LD_PRELOAD=preload, ZADAZI_FAIL_ALLOCATION=str(failing))
        if failing == 0:
            environment["ZADAZI_ALLOCATION_COUNT"] = str(count_file)
        result = subprocess.run([binary] + setup.args(kill), cwd=setup.root, input=contract_check.DESCRIPTION,
                                capture_output=True, env=environment, timeout=60)
        problems = contract_check.check(setup, before, setup.snapshot(), kill, result.returncode, result.stdout)
        if result.returncode not in (0, OUT_OF_MEMORY):
            ended = f"signal {signal.Signals(-result.returncode).name}" if result.returncode < 0 \
                else f"exit {result.returncode}"
            last_line = result.stdout.decode("latin-1").strip().splitlines()[-1:] or [""]
            problems.insert(0, f"ended with {ended} ({last_line[0]!r})")
        count = int(count_file.read_text()) if failing == 0 and count_file.exists() else None
        return result.returncode, problems, count
    finally:
        count_file.unlink(missing_ok=True)
        setup.remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("preload")
    parser.add_argument("setup", choices=list(SETUPS))
    options = parser.parse_args()
    binary = str(pathlib.Path(options.binary).resolve())
    preload = str(pathlib.Path(options.preload).resolve())
    kill, elsewhere = SETUPS[options.setup]
    setup_options = {"files_dir": other_file_system()} if elsewhere else {}
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # the aborted runs' core dumps
    code, problems, count = run_once(binary, preload, kill, setup_options, 0)
    if code != 0 or problems or count is None:
        skip(f"a clean run with the library preloaded ended with {code}, counting {count}: {problems}",
             installable=False)
    workers = int(os.environ.get("ZADAZI_SWEEP_JOBS", min(8, os.cpu_count() or 1)))
    ends, breaks, kinds = collections.Counter(), [], collections.Counter()
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        runs = pool.map(lambda n: (n, run_once(binary, preload, kill, setup_options, n)), range(1, count + 1))
        for failing, (code, problems, _) in runs:
            ends["hatched whole" if code == 0 and not problems else
                 "undone with 203" if code == OUT_OF_MEMORY and not problems else "broken"] += 1
            if problems:
                breaks.append(failing)
                kinds[re.sub(r"\S*/(\S+)", r"\1", problems[0])] += 1
                if len(breaks) <= 10:
                    print(f"BREAK allocation {failing} failed: " + "; ".join(problems))
    if breaks:
        print("broken at allocations: " + ", ".join(map(str, breaks[:40])) + (" ..." if len(breaks) > 40 else ""))
        for kind, number in kinds.most_common():
            print(f"  {number} x {kind}")
    print(f"allocations {options.setup}: {count} allocations from main on; {count} runs: {ends['hatched whole']} "
          f"hatched whole, {ends['undone with 203']} undone with 203, {len(breaks)} contract breaks")
    sys.exit(1 if breaks else 0)


if __name__ == "__main__":
    main()
