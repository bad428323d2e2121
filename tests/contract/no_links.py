#!/usr/bin/env python3
"""A file system with neither hard links nor a rename that never replaces: hatches whole, and a
failure at the end is undone.

  no_links.py BINARY
"""
import os
import pathlib
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import contract_check  # noqa: E402
from strace_sweep import (  # noqa: E402
    ENVIRONMENT, TIMEOUT, describe_end, main, sweep)

# As on a FAT volume through FUSE: no unnamed files, no hard links, no rename that never replaces,
# no owners.
NO_LINKS = ["-e", "inject=access:error=ENOENT", "-e", "inject=link,linkat:error=EPERM",
            "-e", "inject=renameat2:error=EINVAL", "-e", "inject=fchown:error=ENOSYS"]


def no_links_run(binary, kill, options, fail_last_flush):
    setup = contract_check.PointSetup(**options)
    try:
        before = setup.snapshot()
        command = ["strace", "-f", "-qq", "-o", "/dev/null"] + NO_LINKS
        if fail_last_flush:  # the netmail directory's flush, the sixth, comes after every name is given
            command += ["-e", "inject=fsync:error=EIO:when=6+"]
        result = subprocess.run(command + [binary] + setup.args(kill), cwd=setup.root,
                                input=contract_check.DESCRIPTION, capture_output=True, env=ENVIRONMENT,
                                timeout=TIMEOUT)
        problems = contract_check.check(setup, before, setup.snapshot(), kill, result.returncode, result.stdout)
        expected = 101 if fail_last_flush else 0
        if result.returncode != expected:
            problems.append(f"ended with {describe_end(result.returncode)}, expected exit {expected}")
        return problems
    finally:
        setup.remove()


def no_links(binary):
    modes = [(False, {}), (True, {})]
    elsewhere = os.environ.get("ZADAZI_OTHER_FILE_SYSTEM", "/dev/shm")
    if pathlib.Path(elsewhere).is_dir():
        modes.append((True, {"files_dir": elsewhere}))
    jobs = [(kill, options, fail) for kill, options in modes for fail in (False, True)]
    breaks = sweep(jobs, lambda job: no_links_run(binary, *job),
                   lambda job: f"{'failed at the end' if job[2] else 'whole'} "
                               f"{'with -k' if job[0] else 'plain'}{' from elsewhere' if job[1] else ''}")
    print(f"without links: {len(jobs)} runs, {len(breaks)} contract breaks")
    return not breaks


if __name__ == "__main__":
    main(__doc__, no_links)
