#!/usr/bin/env python3
"""Kills hatches with SIGKILL at random times and counts what the killed runs left.

  kill_test.py BINARY [--runs N] [--seed S]

For each of four modes (plain, -k, -k with -d @DIZ -l @DIZ -r, -k from another file system) N
runs (500 by default) are started on fresh point setups and sent SIGKILL after a random delay within the time a clean run
takes. A killed run may leave nothing or the whole hatch. None may leave a file cut short, a
temporary file, or the file to hatch lost or changed. At most 1 % of the killed runs of all
modes together may leave a harmful part of a hatch (a message whose file is not there, or a
file-attach message without its TIC-attach message): the test fails when the count shows a higher share, that is when a
share of 1 % would give that many or more in fewer than 1 of 100 such tests. Named outbound
files that no message sends (the TIC file and the moved file, named and flushed before the
messages are), a TIC-attach message alone (named before the file-attach message), and with -k
the hidden second name the run tries before the CRC, are only left over, and counted apart.

Prints one line of counts per mode and one for all. Exit 0 when the bounds hold, 1 when not, 77
when the machine has no second file system (that mode is then left out) and CI is unset.
"""
import argparse
import math
import concurrent.futures
import os
import pathlib
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import contract_check  # noqa: E402

ENVIRONMENT = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C", "ASAN_OPTIONS": "detect_leaks=0"}
PARTIAL_HATCH_BOUND = 0.01  # the share of killed runs that may leave a harmful part of the hatch


def other_file_system():
    candidate = pathlib.Path(os.environ.get("ZADAZI_OTHER_FILE_SYSTEM", "/dev/shm"))
    if candidate.is_dir() and candidate.stat().st_dev != pathlib.Path(tempfile.gettempdir()).stat().st_dev:
        return str(candidate)
    return None


def start(binary, setup, kill):
    process = subprocess.Popen([binary] + setup.args(kill), cwd=setup.root, env=ENVIRONMENT,
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    process.stdin.write(contract_check.DESCRIPTION)
    process.stdin.close()
    return process


def clean_duration(binary, kill, options):
    setup = contract_check.PointSetup(**options)
    try:
        began = time.monotonic()
        code = start(binary, setup, kill).wait(timeout=60)
        if code != 0:
            sys.exit(f"a clean run failed with {code}")
        return time.monotonic() - began
    finally:
        setup.remove()


def typical_duration(binary, kill, options, workers):
    """The median time of a clean run, with as many running at once as the killed runs will."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        return statistics.median(pool.map(lambda _: clean_duration(binary, kill, options), range(4 * workers)))


def whole_file_problems(setup, before, after):
    """New files that are not whole: a TIC file or message cut short, a copy not the source's."""
    problems = []
    for path, entry in after.items():
        if path in before:
            continue
        name = pathlib.Path(path).name
        content = entry[2] or b""
        # A whole TIC file ends in its password line.
        lines = content.split(b"\r\n")
        if name.endswith(".tic") and not (len(lines) > 1 and lines[-1] == b"" and lines[-2].startswith(b"Pw ")):
            problems.append(f"{name} cut short")
        elif name.endswith(".msg") and not (len(content) > contract_check.HEADER_SIZE and content.endswith(b"\r\n")):
            problems.append(f"{name} cut short")
        elif name == contract_check.FILE_NAME and entry != before[str(setup.archive)]:
            problems.append(f"{name} is not the source's bytes and mode")
    return problems


def harmful(setup, before, after):
    """True when what a killed run left makes the mailer send something wrong: a message whose
    file is not there, or a file-attach message without its TIC-attach message (the file would
    go without its TIC file). Named outbound files that no message sends are only left over, and
    so is a TIC-attach message alone: it sends a TIC file whose file is there to be sent."""
    messages = [path for path in after if path not in before and pathlib.Path(path).parent == setup.netmail]
    subjects = [contract_check._subject(after[path][2] or b"") for path in messages]
    if any(subject not in after for subject in subjects):
        return True
    return any(not subject.endswith(".tic") for subject in subjects) and len(messages) < 2


def above_bound(partial, killed, bound, significance=0.01):
    """True when `partial` of `killed` runs is too many for a share of `bound`: the chance of
    that many or more at that share is below `significance` (one-sided binomial test). The
    share measured moves by a few tenths of a percent from run to run; this keeps the test
    from failing on chance while a real regression (a share of 2 % or more) still fails."""
    at_most = sum(math.comb(killed, k) * bound**k * (1 - bound) ** (killed - k) for k in range(partial))
    return 1 - at_most < significance


def one_run(binary, kill, options, delay):
    """Returns the run's outcome: finished, nothing, whole, harmful or left over, and any breaks."""
    setup = contract_check.PointSetup(**options)
    try:
        before = setup.snapshot()
        process = start(binary, setup, kill)
        time.sleep(delay)
        process.send_signal(signal.SIGKILL)
        code = process.wait(timeout=60)
        after = setup.snapshot()
        if code != -signal.SIGKILL:
            return "finished", []
        # A run killed while it tries whether the system gives the file a second name there
        # (two calls before the CRC) leaves that hidden name, which the next run removes: left over.
        source_bytes = before[str(setup.archive)][2]
        breaks = [f"temporary file left: {path}" for path in contract_check.hidden_or_temporary(after)
                  if not (pathlib.Path(path).parent == setup.outbound and after[path][2] == source_bytes)]
        breaks += whole_file_problems(setup, before, after)
        hatched = contract_check.check(setup, before, after, kill, 0, b"")
        # Killed between the last name and erasing the source: the hatch is whole, the source stays.
        hatched = [problem for problem in hatched if not problem.startswith("-k left the source in place")]
        source = str(setup.archive)
        if not hatched:
            outcome = "whole"
        elif after == before:
            outcome = "nothing"
        else:
            outcome = "harmful" if harmful(setup, before, after) else "left over"
            if after.get(source) != before[source]:
                breaks.append("the file to hatch was lost or changed")
        return outcome, breaks
    finally:
        setup.remove()


def run_mode(binary, name, kill, options, runs, rng, workers):
    typical = typical_duration(binary, kill, options, workers)
    delays = [rng.uniform(0, typical) for _ in range(runs)]
    counts = {"finished": 0, "nothing": 0, "whole": 0, "harmful": 0, "left over": 0}
    breaks = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for outcome, problems in pool.map(lambda delay: one_run(binary, kill, options, delay), delays):
            counts[outcome] += 1
            breaks += problems
    killed = runs - counts["finished"]
    share = counts["harmful"] / killed if killed else 0.0
    left_share = counts["left over"] / killed if killed else 0.0
    print(f"{name}: {runs} runs of {typical * 1000:.1f} ms killed at random times; {killed} killed: "
          f"{counts['nothing']} left nothing, {counts['whole']} the whole hatch, {counts['harmful']} a harmful "
          f"part ({share:.1%}), {counts['left over']} only left over ({left_share:.1%}); "
          f"{len(breaks)} files cut short, temporary files or lost sources")
    for problem in breaks[:10]:
        print(f"BREAK {name}: {problem}")
    return killed, counts["harmful"], len(breaks)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=500)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--bound", type=float, default=PARTIAL_HATCH_BOUND,
                        help="the share of killed runs that may leave a harmful part of a hatch")
    options = parser.parse_args()
    binary = str(pathlib.Path(options.binary).resolve())
    seed = options.seed if options.seed is not None else random.randrange(1 << 32)
    print(f"seed {seed}")
    rng = random.Random(seed)
    # More runs at once make each link wait for the others' flushes: the share of a run that the
    # publish step takes then grows with the machine's load rather than with the program.
    workers = int(os.environ.get("ZADAZI_KILL_JOBS", min(2, os.cpu_count() or 1)))
    modes = [("plain", False, {}), ("-k", True, {}), ("-k -d @DIZ -l @DIZ -r", True, {"options": True})]
    elsewhere = other_file_system()
    if elsewhere:
        modes.append(("-k from another file system", True, {"files_dir": elsewhere}))
    results = [run_mode(binary, name, kill, setup, options.runs, rng, workers) for name, kill, setup in modes]
    killed, partial, breaks = (sum(column) for column in zip(*results))
    share = partial / killed if killed else 0.0
    too_many = above_bound(partial, killed, options.bound)
    print(f"all: {killed} killed, {partial} harmful parts of a hatch ({share:.2%}; at most {options.bound:.0%}: "
          f"{'exceeded' if too_many else 'held'}), {breaks} files cut short, temporary files or lost sources")
    if breaks or too_many:
        sys.exit(1)
    if not elsewhere:
        print("SKIP: no second file system for the -k copy (/dev/shm)")
        sys.exit(1 if os.environ.get("CI") else 77)


if __name__ == "__main__":
    main()
