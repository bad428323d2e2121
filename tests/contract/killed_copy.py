#!/usr/bin/env python3
"""SIGKILL during a -k copy of a large file across file systems.

  killed_copy.py BINARY
"""
import pathlib
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import contract_check  # noqa: E402
from strace_sweep import (  # noqa: E402
    ENVIRONMENT, TIMEOUT, describe_end, main, other_file_system, trace_clean_run)

COPYING_CALLS = {"write", "pwrite64", "copy_file_range", "sendfile", "splice"}


def killed_copy(binary):
    """SIGKILL in the middle of a -k copy across file systems: no temporary file may remain,
    nothing may stand under the copy's final name, and the source is untouched."""
    options = {"size": 32 << 20, "files_dir": other_file_system(), "mode": 0o600}
    calls = trace_clean_run(binary, True, options)
    copying = next(index for index, call in enumerate(calls) if call.name == "write" and "Copying" in call.line)
    chunks = [call for call in calls[copying + 1:] if call.name in COPYING_CALLS and not call.line.split("(")[1]
              .startswith(("1,", "2,"))]
    kills = [chunks[0]] + ([chunks[1]] if len(chunks) > 1 else [])
    problems_seen = 0
    for call in kills:
        setup = contract_check.PointSetup(**options)
        try:
            before = setup.snapshot()
            command = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"trace={call.name}", "-e",
                       f"inject={call.name}:signal=SIGKILL:when={call.count}", binary] + setup.args(True)
            result = subprocess.run(command, cwd=setup.root, input=contract_check.DESCRIPTION,
                                    capture_output=True, env=ENVIRONMENT, timeout=TIMEOUT)
            after = setup.snapshot()
            problems = [f"temporary or hidden file left: {p}" for p in contract_check.hidden_or_temporary(after)]
            if result.returncode != -signal.SIGKILL:
                problems.append(f"ended with {describe_end(result.returncode)}, not by SIGKILL")
            if str(setup.outbound / contract_check.FILE_NAME) in after:
                problems.append("a copy stands under the final name")
            if after.get(str(setup.archive)) != before[str(setup.archive)]:
                problems.append("the source changed")
            if problems:
                problems_seen += 1
                print(f"BREAK SIGKILL at {call.name} #{call.count}: " + "; ".join(problems))
        finally:
            setup.remove()
    print(f"killed copy: {len(kills)} runs of a 32 MiB -k copy in {len(chunks)} calls, {problems_seen} contract breaks")
    return problems_seen == 0


if __name__ == "__main__":
    main(__doc__, killed_copy)
