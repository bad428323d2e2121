#!/usr/bin/env python3
"""Every file-system call position of a hatch failed in turn, with EIO, ENOSPC, EACCES and
EMFILE, and writes with a closed pipe's EPIPE and SIGPIPE; the contract checked after each run.

  fault_sweep.py BINARY [--kill] [SETUP]
      --named-temp-files   with hidden temporary names instead of unnamed files
      --source-elsewhere   the file on another file system, so that -k copies it
      --log                with a LOG file
      --options            with -d @DIZ -l @DIZ -r: the FILE_ID.DIZ read from an archive
"""
import pathlib
import re
import signal
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from strace_sweep import (  # noqa: E402
    extra_injections, main, mode_name, run_once, sweep, trace_clean_run, sweep_setup)

ERRNOS = ["EIO", "ENOSPC", "EACCES", "EMFILE"]
FILE_SYSTEM_CALLS = {
    "open", "openat", "openat2", "creat", "read", "pread64", "readv", "write", "pwrite64", "writev",
    "close", "fsync", "fdatasync", "fstat", "newfstatat", "statx", "stat", "lstat", "fstatfs", "statfs",
    "link", "linkat", "unlink", "unlinkat", "rename", "renameat", "renameat2", "getdents64",
    "copy_file_range", "sendfile", "splice", "fchmod", "fchmodat", "chmod", "fchown", "utimensat",
    "lseek", "ftruncate", "fallocate", "mkdir", "mkdirat", "readlink", "readlinkat", "access",
    "faccessat", "faccessat2", "fcntl", "getcwd", "ioctl", "dup", "dup2", "dup3", "flock",
}


def fault_sweep(binary, kill):
    calls = [call for call in trace_clean_run(binary, kill, sweep_setup)
             if not (extra_injections and call.name == "access")]
    jobs = []
    for call in calls:
        if call.name in FILE_SYSTEM_CALLS:
            for errno in ERRNOS:
                jobs.append(f"{call.name}:error={errno}:when={call.count}")
            if call.name == "write":  # a closed pipe: the kernel sends SIGPIPE with EPIPE
                jobs.append(f"write:error=EPIPE:signal=SIGPIPE:when={call.count}")

    def work(injection):
        problems, code = run_once(binary, kill, injection)
        if code == -signal.SIGPIPE:
            problems = ["killed by SIGPIPE"] + problems
        return problems

    breaks = sweep(jobs, work, lambda job: job, lambda job: re.sub(r":error=[A-Z]+(:signal=SIGPIPE)?:when=", " #", job))
    names = sorted({call.name for call in calls if call.name in FILE_SYSTEM_CALLS})
    positions = sum(1 for call in calls if call.name in FILE_SYSTEM_CALLS)
    print(f"faults {mode_name(kill)}: {positions} call positions of {' '.join(names)}; "
          f"{len(jobs)} runs, {len(breaks)} contract breaks")
    return not breaks



if __name__ == "__main__":
    main(__doc__, fault_sweep, setup_options=True)
