#!/usr/bin/env python3
"""Runs zadazi with one thing going wrong at a time and checks the contract after every run.

  contract_sweep.py BINARY faults  [--kill]   every file-system call position failed in turn,
                                              with EIO, ENOSPC, EACCES and EMFILE, and
                                              writes with a closed pipe's EPIPE and SIGPIPE
  contract_sweep.py BINARY signals [--kill]   INT, TERM, HUP, QUIT, PIPE, XCPU, ALRM, USR1 and a
                                              real-time signal at every call position
      --named-temp-files (faults, signals)    with hidden temporary names instead of unnamed files
      --source-elsewhere (faults, signals)    the file on another file system, so that -k copies it
      --options (faults, signals)             with -d @DIZ -l @DIZ -r: the FILE_ID.DIZ read from an archive
  contract_sweep.py BINARY prompt-signals     the same signals at the description prompt: while the run
                                              waits, and as the prompt is written; an alarm set
                                              before the program was started (perl's alarm and exec);
                                              a hang-up under nohup, which the run ignores
  contract_sweep.py BINARY killed-copy        SIGKILL during a -k copy of a large file across file systems
  contract_sweep.py BINARY late-change        the file changed while the run writes its messages
  contract_sweep.py BINARY no-links           a file system with neither hard links nor a rename that
                                              never replaces: hatches whole, and a failure at the end
                                              undone
  contract_sweep.py BINARY large-file         a file large enough for two threads to read it, from its
                                              start and from its end (or, not in memory, from its
                                              middle): either thread's reads failed, the thread not
                                              started, signals while both read

The call positions come from a trace of a clean run; strace's injection fails the call or
delivers the signal there. Prints one line of counts at the end. Exit 0 when every run kept the
contract, 1 when one did not, 77 when strace (or a second file system) is missing and CI is unset.
"""
import argparse
import concurrent.futures
import os
import pathlib
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import contract_check  # noqa: E402

ERRNOS = ["EIO", "ENOSPC", "EACCES", "EMFILE"]
# The first six, and a few of the others that end a process by default: an alarm (one can be
# inherited across exec), a user signal, a real-time signal.
SIGNALS = ["SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGPIPE", "SIGXCPU", "SIGALRM", "SIGUSR1", "SIGRTMIN+2"]
# Memory calls that the loader and the sanitizer runtime make on their own schedule: their
# count up to a given point can differ from run to run.
MEMORY_CALLS = {"mmap", "munmap", "mprotect", "madvise", "brk", "mremap"}
FILE_SYSTEM_CALLS = {
    "open", "openat", "openat2", "creat", "read", "pread64", "readv", "write", "pwrite64", "writev",
    "close", "fsync", "fdatasync", "fstat", "newfstatat", "statx", "stat", "lstat", "fstatfs", "statfs",
    "link", "linkat", "unlink", "unlinkat", "rename", "renameat", "renameat2", "getdents64",
    "copy_file_range", "sendfile", "splice", "fchmod", "fchmodat", "chmod", "fchown", "utimensat",
    "lseek", "ftruncate", "fallocate", "mkdir", "mkdirat", "readlink", "readlinkat", "access",
    "faccessat", "faccessat2", "fcntl", "getcwd", "ioctl", "dup", "dup2", "dup3", "flock",
}
CHANGING_CALLS = {"link", "linkat", "unlink", "unlinkat", "rename", "renameat", "renameat2", "fchmod", "utimensat"}
COPYING_CALLS = {"write", "pwrite64", "copy_file_range", "sendfile", "splice"}
PROMPT = b" ? Description: "
# LeakSanitizer cannot run under ptrace; a sanitized build's other checks still do.
ENVIRONMENT = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C", "ASAN_OPTIONS": "detect_leaks=0"}
TIMEOUT = 60
# A sanitized build whose start-up read of its options was failed turns its leak checker on,
# which cannot run under ptrace and ends a whole hatch with 1: the runtime's doing, not the program's.
LEAK_CHECKER_UNDER_PTRACE = b"LeakSanitizer has encountered a fatal error"
SANITIZER_ARTIFACT = "sanitizer runtime"
# With --named-temp-files every access() fails, so the program finds no /proc/self/fd to name an
# unnamed file through and uses hidden temporary names, as on file systems without O_TMPFILE.
NAMED_TEMP_FILES = ["-e", "inject=access:error=ENOENT"]
extra_injections = []
# With --source-elsewhere the file to hatch lies on a second file system, so -k copies it.
sweep_setup = {}


def signal_number(name):
    if name.startswith("SIGRTMIN+"):
        return signal.SIGRTMIN + int(name.split("+")[1])
    return getattr(signal, name)


def strace_signal(name):
    """strace numbers the real-time signals from the kernel's first one, the C library from its
    own: a number means the same signal to both."""
    return str(signal_number(name)) if name.startswith("SIGRTMIN") else name


def skip(reason, installable=True):
    """CI installs what the sweeps need, so a missing tool fails there; a missing second file
    system is the machine's and skips everywhere."""
    print(f"SKIP: {reason}")
    sys.exit(1 if installable and os.environ.get("CI") else 77)


class Call:
    """One system call of a clean run: its name, its number among calls of that name, its line."""

    def __init__(self, name, count, line):
        self.name, self.count, self.line = name, count, line

    def changes_files(self):
        return self.name in CHANGING_CALLS or (self.name.startswith("open") and "O_CREAT" in self.line)


def trace_clean_run(binary, kill, setup_options=None, cold=False):
    setup = contract_check.PointSetup(**(setup_options or {}))
    if cold:
        evict(setup.archive)
    trace = setup.root.parent / (setup.root.name + ".trace")
    try:
        result = subprocess.run(["strace", "-f", "-qq", "-s", "64", "-o", str(trace)] + extra_injections +
                                [binary] + setup.args(kill),
                                cwd=setup.root, input=contract_check.DESCRIPTION, capture_output=True,
                                env=ENVIRONMENT, timeout=TIMEOUT)
        if result.returncode != 0:
            sys.exit(f"the clean run failed with {result.returncode}:\n{result.stdout.decode('latin-1')}")
        calls, counts = [], {}
        for line in trace.read_text(errors="replace").splitlines():
            match = re.match(r"^(?:\d+\s+)?([a-z_0-9]+)\(", line)
            if match:
                name = match.group(1)
                counts[name] = counts.get(name, 0) + 1
                calls.append(Call(name, counts[name], line))
        return calls
    finally:
        trace.unlink(missing_ok=True)
        setup.remove()


def run_once(binary, kill, injection):
    """One run under strace with one injection; the contract's breaks and how the run ended."""
    setup = contract_check.PointSetup(**sweep_setup)
    try:
        before = setup.snapshot()
        names = injection.split(":")[0] + (",access" if extra_injections else "")
        command = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"trace={names}", "-e",
                   f"inject={injection}"] + extra_injections + [binary] + setup.args(kill)
        try:
            result = subprocess.run(command, cwd=setup.root, input=contract_check.DESCRIPTION,
                                    capture_output=True, env=ENVIRONMENT, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return ["the run hung"], None
        problems = contract_check.check(setup, before, setup.snapshot(), kill, result.returncode, result.stdout)
        if problems and LEAK_CHECKER_UNDER_PTRACE in result.stderr:
            return [SANITIZER_ARTIFACT], result.returncode
        return problems, result.returncode
    finally:
        setup.remove()


def sweep(jobs, work, describe, position=None):
    """Runs work(job) for every job in parallel; work returns a list of problems. Prints the first
    breaks in full and every broken position in short; returns the breaks."""
    breaks, artifacts = [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers()) as pool:
        for job, problems in zip(jobs, pool.map(work, jobs)):
            if problems == [SANITIZER_ARTIFACT]:
                artifacts += 1
            elif problems:
                breaks.append(job)
                if len(breaks) <= 10:
                    print(f"BREAK {describe(job)}: " + "; ".join(problems))
    broken = list(dict.fromkeys((position or describe)(job) for job in breaks))
    if broken:
        more = f" and {len(broken) - 30} more" if len(broken) > 30 else ""
        print("broken at: " + ", ".join(broken[:30]) + more)
    if artifacts:
        print(f"left out: {artifacts} runs where the sanitizer's leak checker failed under strace")
    return breaks


def workers():
    return int(os.environ.get("ZADAZI_SWEEP_JOBS", min(8, os.cpu_count() or 1)))


def mode_name(kill):
    return (("with -k" if kill else "plain") + (", named temporary files" if extra_injections else "") +
            (", from another file system" if "files_dir" in sweep_setup else "") +
            (", with a log" if "log" in sweep_setup else "") +
            (", with -d @DIZ -l @DIZ -r" if "options" in sweep_setup else ""))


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


def describe_end(code):
    if code >= 0:
        return f"exit {code}"
    if -code >= signal.SIGRTMIN:
        return f"signal SIGRTMIN+{-code - signal.SIGRTMIN}"
    return f"signal {signal.Signals(-code).name}"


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


def other_file_system():
    candidate = pathlib.Path(os.environ.get("ZADAZI_OTHER_FILE_SYSTEM", "/dev/shm"))
    if not candidate.is_dir() or candidate.stat().st_dev == pathlib.Path(tempfile.gettempdir()).stat().st_dev:
        skip(f"{candidate} is not a second file system next to {tempfile.gettempdir()}", installable=False)
    return str(candidate)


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


# Large enough that a second thread hashes its end, backwards, while it is in the system's cache,
# or its second half where it is not.
LARGE_FILE = 24 << 20


def evict(path):
    """Takes the file out of the page cache, so that a run must read it from the disk."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("what", choices=["faults", "signals", "prompt-signals", "killed-copy", "late-change",
                                         "no-links", "large-file"])
    parser.add_argument("--kill", action="store_true", help="hatch with -k")
    parser.add_argument("--named-temp-files", action="store_true",
                        help="faults and signals: as where the file system has no unnamed files")
    parser.add_argument("--source-elsewhere", action="store_true",
                        help="faults and signals: the file to hatch on another file system, so that -k copies")
    parser.add_argument("--log", action="store_true", help="faults and signals: with a LOG file")
    parser.add_argument("--options", action="store_true",
                        help="faults and signals: -d @DIZ -l @DIZ -r, the FILE_ID.DIZ read from an archive")
    options = parser.parse_args()
    if options.named_temp_files:
        extra_injections.extend(NAMED_TEMP_FILES)
    binary = str(pathlib.Path(options.binary).resolve())
    if options.what != "prompt-signals" and shutil.which("strace") is None:
        skip("strace is missing (apt-get install -y strace)")
    # Core dumps of the signalled runs would land in the point setup.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    if options.source_elsewhere:
        sweep_setup["files_dir"] = other_file_system()
    if options.log:
        sweep_setup["log"] = True
    if options.options:
        sweep_setup["options"] = True
    if options.what == "faults":
        kept = fault_sweep(binary, options.kill)
    elif options.what == "signals":
        kept = signal_sweep(binary, options.kill)
    elif options.what == "prompt-signals":
        kept = prompt_sweep(binary)
    elif options.what == "late-change":
        kept = late_change_sweep(binary)
    elif options.what == "no-links":
        kept = no_links(binary)
    elif options.what == "large-file":
        kept = large_file(binary)
    else:
        kept = killed_copy(binary)
    sys.exit(0 if kept else 1)


if __name__ == "__main__":
    main()
