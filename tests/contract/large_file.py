#!/usr/bin/env python3
"""A file large enough for two threads to read it, from its start and from its end (or, not in
memory, from its middle): either thread's reads failed, the thread not started, signals while
both read.

  large_file.py BINARY
"""
import os
import pathlib
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import contract_check  # noqa: E402
from strace_sweep import (  # noqa: E402
    ENVIRONMENT, LEAK_CHECKER_UNDER_PTRACE, SANITIZER_ARTIFACT, TIMEOUT, describe_end, main,
    evict, signal_number, skip, sweep, trace_clean_run)

# Large enough that a second thread hashes its end, backwards, while it is in the system's cache,
# or its second half where it is not.
LARGE_FILE = 24 << 20


def large_file_run(binary, injection, expected, files_dir=None, kill=False, cold=False):
    setup = contract_check.PointSetup(size=LARGE_FILE, files_dir=files_dir)
    if cold:
        evict(setup.archive)
    try:
        before = setup.snapshot()
        command = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"trace={injection.split(':')[0]}", "-e",
                   f"inject={injection}", binary] + setup.args(kill)
        try:
            result = subprocess.run(command, cwd=setup.root, input=contract_check.DESCRIPTION, capture_output=True,
                                    env=ENVIRONMENT, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return ["the run hung"]
        problems = contract_check.check(setup, before, setup.snapshot(), kill, result.returncode, result.stdout)
        if problems and LEAK_CHECKER_UNDER_PTRACE in result.stderr:
            return [SANITIZER_ARTIFACT]
        if result.returncode != expected:
            problems.append(f"ended with {describe_end(result.returncode)}, expected {describe_end(expected)}")
        return problems
    finally:
        setup.remove()


def large_file(binary):
    """The main thread's failures end the run undone, as with any file; the second thread's only
    leave the rest to the main thread, and so does a thread that cannot start: the hatch is
    whole, with the file's CRC. Signals reach the main thread, which stops both and undoes."""
    calls = trace_clean_run(binary, False, {"size": LARGE_FILE})
    end = next(index for index, call in enumerate(calls) if call.name == "write" and "CRC is" in call.line)
    # The file is opened first for the lock that keeps other runs off it, then for the CRC.
    opened = [call for call in calls[:end]
              if call.name == "openat" and f"/{contract_check.FILE_NAME}\", O_RDONLY" in call.line][-1]
    fd = opened.line.rsplit("= ", 1)[1].strip()
    start = calls.index(opened)
    reads = [call for call in calls[start:end] if call.name == "read" and f"read({fd}, " in call.line]
    # strace counts a thread's calls apart: the main thread makes one of these (a probe), the
    # second thread the rest, so the second thread's n-th is when=n.
    in_memory = [call for call in calls if call.name == "preadv2"]
    if len(in_memory) < 3:
        skip(f"{tempfile.gettempdir()} cannot tell what of a file is in memory: one thread reads it", installable=False)
    # Where the two threads meet varies from run to run: the main thread's first read is certain,
    # and a second one (at the least the one at the end of the file).
    first = reads[0].count
    moved = [call for call in calls[start:end] if call.name == "lseek"]
    started = [call for call in calls if call.name in ("clone3", "clone")]
    jobs = [(f"read:error=EIO:when={first}", 100), (f"read:error=EIO:when={first + 1}+", 100)]
    jobs += [(f"{call.name}:error=EIO:when={call.count}", 100) for call in moved]
    jobs += [(f"{call.name}:error=EAGAIN:when={call.count}", 0) for call in started]
    jobs += [(f"preadv2:error=EIO:when={n}", 0) for n in (1, 2, 5)]
    for name in ("SIGINT", "SIGTERM", "SIGUSR1"):
        jobs += [(f"read:signal={name}:when={n}", -signal_number(name)) for n in (first, first + 1)]
        jobs += [(f"{call.name}:signal={name}:when={call.count}", -signal_number(name)) for call in moved + started]
    # On a file system that keeps its files in memory (tmpfs), which cannot tell what it holds,
    # the second thread reads with plain reads at an offset; the main thread makes no more than a
    # few of those (the loader's, its probe), so the later ones are the second thread's.
    elsewhere = os.environ.get("ZADAZI_OTHER_FILE_SYSTEM", "/dev/shm")
    kept_in_memory = []
    if pathlib.Path(elsewhere).is_dir():
        kept_in_memory = [call for call in trace_clean_run(binary, False, {"size": LARGE_FILE, "files_dir": elsewhere})
                          if call.name == "pread64"]
    if len(kept_in_memory) >= 20:
        jobs += [(f"pread64:error=EIO:when={n}", 0, elsewhere) for n in (10, 20)]
        # -k from there copies: both threads write their parts of the copy, and a write that
        # fails in either (the n-th of each) ends the run as a failed copy, undone.
        jobs += [(f"pwrite64:error=ENOSPC:when={n}", 101, elsewhere, True) for n in (1, 5, 30)]
        jobs += [(f"pread64:error=EIO:when={n}", 0, elsewhere, True) for n in (10, 20)]
    # Not in memory, the second thread reads the second half with reads at an offset that wait
    # for the disk; the main thread takes over where one fails.
    # strace counts each thread's calls apart; the main thread's two are the loader's.
    cold_calls = trace_clean_run(binary, False, {"size": LARGE_FILE}, cold=True)
    main_thread = cold_calls[0].line.split()[0]
    from_disk = [call for call in cold_calls if call.name == "pread64" and call.line.split()[0] != main_thread]
    if len(from_disk) >= 3:
        jobs += [(f"pread64:error=EIO:when={n}", 0, None, False, True) for n in sorted({3, len(from_disk)})]
        jobs += [(f"read:error=EIO:when={first + 1}+", 100, None, False, True)]
        jobs += [(f"{call.name}:error=EAGAIN:when={call.count}", 0, None, False, True) for call in started]
        jobs += [(f"read:signal=SIGTERM:when={first + 1}", -signal_number("SIGTERM"), None, False, True)]
    breaks = sweep(jobs, lambda job: large_file_run(binary, *job), lambda job: job[0])
    print(f"large file: {len(reads)} reads by the main thread, {len(in_memory)} from memory by the second, "
          f"{len(kept_in_memory)} at an offset on {elsewhere}, {len(from_disk)} at an offset from the disk; "
          f"{len(jobs)} runs, {len(breaks)} contract breaks")
    return not breaks


if __name__ == "__main__":
    main(__doc__, large_file)
