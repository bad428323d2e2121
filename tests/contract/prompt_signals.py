#!/usr/bin/env python3
"""The sweep's signals at the description prompt: while the run waits, and as the prompt is
written; an alarm set before the program was started (perl's alarm and exec); a hang-up under
nohup, which the run ignores.

  prompt_signals.py BINARY
"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import threading

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import contract_check  # noqa: E402
from strace_sweep import (  # noqa: E402
    ENVIRONMENT, SIGNALS, describe_end, main, mode_name, signal_number, strace_signal, sweep,
    trace_clean_run)

PROMPT = b" ? Description: "


def process_state(pid):
    try:
        return pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def traced_child(strace_pid):
    children = pathlib.Path(f"/proc/{strace_pid}/task/{strace_pid}/children").read_text().split()
    return int(children[0]) if children else None


# An alarm set before exec stays set in the program: it goes off while the run waits.
ALARM_BEFORE_EXEC = "alarm set before exec"
# A hang-up that nohup set to be ignored stays ignored: the run takes its description.
UNDER_NOHUP = "under nohup"


def at_prompt(binary, kill, signal_name, prompt_write=None):
    """Delivers the signal at the description prompt, with standard input open and empty: sent
    once the run sleeps in its read, or, with prompt_write, injected as the prompt is written
    (before the read begins), or, with ALARM_BEFORE_EXEC, from an alarm that perl set before it
    started the program. A handled signal must end the run; SIGPIPE, and a signal sent
    UNDER_NOHUP, are ignored."""
    setup = contract_check.PointSetup()
    number = signal_number(signal_name)
    try:
        before = setup.snapshot()
        command = [binary] + setup.args(kill)
        alarm = prompt_write == ALARM_BEFORE_EXEC
        ignored = signal_name == "SIGPIPE" or prompt_write == UNDER_NOHUP
        if alarm:
            command = ["perl", "-e", "alarm 2; exec @ARGV or exit 127"] + command
        elif prompt_write == UNDER_NOHUP:
            command = ["nohup"] + command
            prompt_write = None
        elif prompt_write:
            command = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                       f"inject=write:signal={strace_signal(signal_name)}:when={prompt_write}"] + command
        process = subprocess.Popen(command, cwd=setup.root, env=ENVIRONMENT, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        output = bytearray()
        while PROMPT not in output:
            byte = process.stdout.read(1)
            if not byte:
                break
            output += byte
        program = traced_child(process.pid) if prompt_write and not alarm else process.pid
        reader = threading.Thread(target=lambda: output.extend(process.stdout.read()))
        reader.start()
        problems = [] if PROMPT in output else ["no prompt"]
        if not prompt_write and not alarm:
            for _ in range(500):
                if process_state(program) != "R":
                    break
                threading.Event().wait(0.01)
            process.send_signal(number)
        expected = 0 if ignored else -number
        try:
            if ignored:  # the run takes its description and goes on
                process.stdin.write(contract_check.DESCRIPTION)
                process.stdin.flush()
            code = process.wait(timeout=5)
        except BrokenPipeError:
            code = process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            problems.append("still waiting for the description 5 seconds after the signal")
            os.kill(program, signal.SIGKILL)
            code = process.wait()
        try:
            process.stdin.close()
        except BrokenPipeError:
            pass
        reader.join()
        if code != expected:
            problems.append(f"ended with {describe_end(code)}, expected {describe_end(expected)}")
        return problems + contract_check.check(setup, before, setup.snapshot(), kill, code, bytes(output))
    finally:
        setup.remove()


def prompt_sweep(binary):
    prompt_writes = {}
    if shutil.which("strace"):
        for kill in (False, True):
            calls = trace_clean_run(binary, kill)
            prompt_writes[kill] = next(c.count for c in calls if c.name == "write" and "Description" in c.line)
    jobs = [(signal_name, kill, None) for kill in (False, True) for signal_name in SIGNALS]
    jobs += [(signal_name, kill, write) for kill, write in prompt_writes.items() for signal_name in SIGNALS]
    if shutil.which("perl"):
        jobs += [("SIGALRM", kill, ALARM_BEFORE_EXEC) for kill in (False, True)]
    jobs += [("SIGHUP", kill, UNDER_NOHUP) for kill in (False, True)]

    def describe(job):
        when = job[2] if job[2] in (ALARM_BEFORE_EXEC, UNDER_NOHUP) else \
            "as the prompt is written" if job[2] else "while the run waits"
        return f"{job[0]} {when} {mode_name(job[1])}"

    breaks = sweep(jobs, lambda job: at_prompt(binary, job[1], job[0], job[2]), describe)
    print(f"signals at the prompt: {len(jobs)} runs, {len(breaks)} broken")
    return not breaks


if __name__ == "__main__":
    main(__doc__, prompt_sweep, needs_strace=False)
