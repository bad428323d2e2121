#!/usr/bin/env python3
"""INT, TERM, HUP, QUIT, PIPE, XCPU, ALRM, USR1 and a real-time signal delivered at every call
position of a hatch; the run must end by the signal (or hatch whole where the hatch was complete
or the signal is ignored), and keep the contract.

  signal_sweep.py BINARY [--kill] [SETUP]
      --named-temp-files   with hidden temporary names instead of unnamed files
      --source-elsewhere   the file on another file system, so that -k copies it
      --log                with a LOG file
      --options            with -d @DIZ -l @DIZ -r: the FILE_ID.DIZ read from an archive
"""
import pathlib
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from strace_sweep import (  # noqa: E402
    SANITIZER_ARTIFACT, SIGNALS, describe_end, extra_injections, main, mode_name, run_once,
    signal_number, strace_signal, sweep, sweep_setup, trace_clean_run)

# Memory calls that the loader and the sanitizer runtime make on their own schedule: their
# count up to a given point can differ from run to run.
MEMORY_CALLS = {"mmap", "munmap", "mprotect", "madvise", "brk", "mremap"}


def handler_installed_at(calls, signal_name):
    """Index of the call that gives the signal its handler (SIG_IGN for SIGPIPE); None if never."""
    traced_name = signal_name
    if signal_name.startswith("SIGRTMIN+"):  # strace's SIGRT_n is the kernel's first plus n
        traced_name = f"SIGRT_{signal_number(signal_name) - 32}"
    for index, call in enumerate(calls):
        if call.name == "rt_sigaction" and f"({traced_name}, {{sa_handler=" in call.line:
            if "sa_handler=SIG_DFL" not in call.line.split("}")[0]:
                return index
    return None


def signal_sweep(binary, kill):
    calls = trace_clean_run(binary, kill, sweep_setup)
    last_change = max(index for index, call in enumerate(calls) if call.changes_files())
    # Left out: strace starting the program, the process ending (no signal is seen after it), and
    # the calls that --named-temp-files fails throughout.
    left_out = ("execve", "exit_group") + (("access",) if extra_injections else ())
    positions = [index for index, call in enumerate(calls) if call.name not in left_out]
    jobs = [(signal_name, index) for signal_name in SIGNALS for index in positions]
    installed = {name: handler_installed_at(calls, name) for name in SIGNALS}
    ended_otherwise, contract_broken = [], []

    def work(job):
        signal_name, index = job
        call = calls[index]
        problems, code = run_once(binary, kill, f"{call.name}:signal={strace_signal(signal_name)}:when={call.count}")
        if problems and problems != [SANITIZER_ARTIFACT]:
            contract_broken.append(job)
        number = signal_number(signal_name)

        def allowed_ends(handled):
            if signal_name == "SIGPIPE" and handled:
                return {0}  # ignored: the run goes on as if nothing happened
            if handled and index >= last_change:
                return {-number, 0}  # the hatch is complete once this call has run
            return {-number}

        handled = installed[signal_name] is not None and index >= installed[signal_name]
        allowed = allowed_ends(handled)
        if call.name in MEMORY_CALLS:
            # The n-th of these need not fall on the same side of the handler's installation, nor
            # of the hatch's last change, as in the clean trace (the sanitizer's runtime and the
            # allocator call them as they need); the contract is checked all the same.
            allowed = allowed_ends(True) | allowed_ends(False) | ({0} if installed[signal_name] is not None else set())
        if code is not None and code not in allowed:
            problems = [f"ended with {describe_end(code)}, expected {' or '.join(map(describe_end, allowed))}"] + problems
            ended_otherwise.append((job, problems[0]))
        return problems

    def describe(job):
        return f"{job[0]} at {calls[job[1]].name} #{calls[job[1]].count} (call {job[1] + 1})"

    breaks = sweep(jobs, work, describe, lambda job: describe(job).split(" (")[0])
    for job, problem in ended_otherwise[:10]:
        print(f"ENDED OTHERWISE {describe(job)}: {problem}")
    print(f"signals {mode_name(kill)}: {len(SIGNALS)} signals at {len(positions)} call positions; {len(jobs)} runs, "
          f"{len(contract_broken)} contract breaks, {len(ended_otherwise)} not ended by the signal")
    return not breaks



if __name__ == "__main__":
    main(__doc__, signal_sweep, setup_options=True)
