#!/usr/bin/env python3
"""The file changed while the run writes its messages: appended to, or replaced by a file of
the same size and time; the run must notice, fail and undo.

  late_change.py BINARY
"""
import os
import pathlib
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import contract_check  # noqa: E402
from strace_sweep import (  # noqa: E402
    ENVIRONMENT, TIMEOUT, describe_end, main, mode_name, sweep, trace_clean_run)

def append_to(path):
    with open(path, "ab") as file:
        file.write(b"more")


def replace_by_look_alike(path):
    other = path.with_name("other.zip")
    other.write_bytes(b"o" * path.stat().st_size)
    os.utime(other, ns=(path.stat().st_atime_ns, path.stat().st_mtime_ns))
    other.replace(path)


def late_change(binary, kill, step, change):
    """Holds the run for two seconds on the console line of a later step and changes the file
    meanwhile: the run must notice at its end, fail, and undo what it wrote."""
    calls = trace_clean_run(binary, kill)
    call = next(call for call in calls if call.name == "write" and step in call.line)
    setup = contract_check.PointSetup()
    try:
        before = setup.snapshot()
        process = subprocess.Popen(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                                    f"inject=write:delay_exit=2000000:when={call.count}", binary] + setup.args(kill),
                                   cwd=setup.root, env=ENVIRONMENT, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        process.stdin.write(contract_check.DESCRIPTION)
        process.stdin.close()
        output = bytearray()
        while step.encode() not in output:
            byte = process.stdout.read(1)
            if not byte:
                break
            output += byte
        if not setup.archive.exists():
            process.kill()
            process.wait()
            return [f"the file was gone from its path at {step!r}"]
        change(setup.archive)
        before[str(setup.archive)] = setup.snapshot()[str(setup.archive)]
        output += process.stdout.read()
        code = process.wait(timeout=TIMEOUT)
        problems = contract_check.check(setup, before, setup.snapshot(), kill, code, bytes(output))
        line = f' - "{setup.archive}" changed while it was being hatched\n'.encode()
        if code != 1 or line not in output:
            problems.append(f"ended with {describe_end(code)} and without the line {line!r}")
        return problems
    finally:
        setup.remove()


def late_change_sweep(binary):
    steps = ["Writing File Attach - ", "Writing TIC Attach - "]
    jobs = [(kill, step, change) for kill in (False, True) for step in steps
            for change in (append_to, replace_by_look_alike)]
    breaks = sweep(jobs, lambda job: late_change(binary, *job),
                   lambda job: f"{job[2].__name__} at {job[1]!r} {mode_name(job[0])}")
    print(f"changes after the TIC file: {len(jobs)} runs, {len(breaks)} contract breaks")
    return not breaks


if __name__ == "__main__":
    main(__doc__, late_change_sweep)
