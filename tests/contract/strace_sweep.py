"""What the contract sweeps share: runs of zadazi under strace with one thing going wrong, the
contract checked after each (contract_check.py), many at once, and the command line of a sweep.

The call positions come from a trace of a clean run; strace's injection fails the call or
delivers the signal there. A sweep prints one line of counts at the end. Exit 0 when every run
kept the contract, 1 when one did not, 77 when strace (or a second file system) is missing and
CI is unset.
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

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import contract_check  # noqa: E402

# The first six, and a few of the others that end a process by default: an alarm (one can be
# inherited across exec), a user signal, a real-time signal.
SIGNALS = ["SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGPIPE", "SIGXCPU", "SIGALRM", "SIGUSR1", "SIGRTMIN+2"]
CHANGING_CALLS = {"link", "linkat", "unlink", "unlinkat", "rename", "renameat", "renameat2", "fchmod", "utimensat"}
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


def evict(path):
    """Takes the file out of the page cache, so that a run must read it from the disk."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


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


def describe_end(code):
    if code >= 0:
        return f"exit {code}"
    if -code >= signal.SIGRTMIN:
        return f"signal SIGRTMIN+{-code - signal.SIGRTMIN}"
    return f"signal {signal.Signals(-code).name}"



def other_file_system():
    candidate = pathlib.Path(os.environ.get("ZADAZI_OTHER_FILE_SYSTEM", "/dev/shm"))
    if not candidate.is_dir() or candidate.stat().st_dev == pathlib.Path(tempfile.gettempdir()).stat().st_dev:
        skip(f"{candidate} is not a second file system next to {tempfile.gettempdir()}", installable=False)
    return str(candidate)



def main(description, check, setup_options=False, needs_strace=True):
    """The command line of one sweep: BINARY, and with setup_options --kill and the point setups
    of the call sweeps; runs check(binary[, kill]) and exits with the contract's verdict."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    if setup_options:
        parser.add_argument("--kill", action="store_true", help="hatch with -k")
        parser.add_argument("--named-temp-files", action="store_true",
                            help="as where the file system has no unnamed files")
        parser.add_argument("--source-elsewhere", action="store_true",
                            help="the file to hatch on another file system, so that -k copies")
        parser.add_argument("--log", action="store_true", help="with a LOG file")
        parser.add_argument("--options", action="store_true",
                            help="-d @DIZ -l @DIZ -r, the FILE_ID.DIZ read from an archive")
    options = parser.parse_args()
    if setup_options and options.named_temp_files:
        extra_injections.extend(NAMED_TEMP_FILES)
    binary = str(pathlib.Path(options.binary).resolve())
    if needs_strace and shutil.which("strace") is None:
        skip("strace is missing (apt-get install -y strace)")
    # Core dumps of the signalled runs would land in the point setup.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    if not setup_options:
        sys.exit(0 if check(binary) else 1)
    if options.source_elsewhere:
        sweep_setup["files_dir"] = other_file_system()
    if options.log:
        sweep_setup["log"] = True
    if options.options:
        sweep_setup["options"] = True
    sys.exit(0 if check(binary, options.kill) else 1)
