#!/usr/bin/env python3
"""Checks, from a hatch's system calls, that what it writes reaches the disk in the order the
network reads it, so that a power cut at any moment leaves no message whose file is missing or
empty:

- the data of every file a message sends (the file itself when it stays where it is, its second
  name or its copy with -k, the TIC file) is flushed before the first message is named;
- the outbound directory is flushed after its last new name and before the first message is
  named;
- each message is flushed before it is named, and the netmail directory after the last one;
- with -k the source is erased only after that;
- nothing is written into either directory once the first name is given: a -k copy, also of a
  file the system refuses a second name (another user's, where hard links are protected), is
  made before.

  durable_order_test.py BINARY

Runs plain, -k (both also with the files written under hidden temporary names) and (where
/dev/shm is another file system) -k from another file system, under strace. Exit 0 when the order holds, 1 when not, 77 without strace.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import contract_check  # noqa: E402

ENVIRONMENT = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C", "ASAN_OPTIONS": "detect_leaks=0"}
CALLS = "linkat,link,renameat2,rename,fsync,fdatasync,unlink,unlinkat,write"
NOBODY = ["/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]
# fsync(5</tmp/zc-x/outbound/#1234 (deleted)>) = 0; linkat(5</...>, "", AT_FDCWD, "/tmp/...", ...) = 0
CALL = re.compile(r"^(?:\d+ +)?(\w+)\((.*)\) += (-?\d+)")
FD_PATH = re.compile(r"^\d+<([^>]*)>")
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')


def other_file_system():
    candidate = pathlib.Path("/dev/shm")
    if candidate.is_dir() and candidate.stat().st_dev != pathlib.Path(tempfile.gettempdir()).stat().st_dev:
        return str(candidate)
    return None


def traced_calls(binary, setup, kill, named_temp_files, as_nobody):
    """The run's successful calls in order, as (name, fd path or None, quoted paths)."""
    # In a directory of its own that nobody may write too: the run as nobody writes its trace.
    trace_dir = pathlib.Path(tempfile.mkdtemp(prefix="ztrace-"))
    trace_dir.chmod(0o777)
    trace = trace_dir / "calls.trace"
    # Without /proc to be found the files are written under hidden temporary names and renamed.
    injection = ["-e", "inject=access:error=ENOENT"] if named_temp_files else []
    calls = CALLS + (",access" if named_temp_files else "")
    try:
        result = subprocess.run((NOBODY if as_nobody else []) + ["strace", "-f", "-qq", "-y", "-o", str(trace), "-e",
                                 f"trace={calls}"] + injection + [binary] + setup.args(kill),
                                cwd=setup.root, input=contract_check.DESCRIPTION,
                                capture_output=True, env=ENVIRONMENT, timeout=60)
        if result.returncode != 0:
            sys.exit(f"the hatch failed with {result.returncode}:\n{result.stdout.decode(errors='replace')}")
        calls = []
        for line in trace.read_text(errors="replace").splitlines():
            match = CALL.match(line)
            if not match:
                continue
            name, arguments, result = match.group(1), match.group(2), int(match.group(3))
            if result < 0 or (result > 0 and name != "write"):
                continue
            fd = FD_PATH.match(arguments)
            calls.append((name, fd.group(1) if fd else None, QUOTED.findall(arguments)))
        return calls
    finally:
        shutil.rmtree(trace_dir, ignore_errors=True)


def order_problems(setup, calls, kill):
    outbound, netmail = str(setup.outbound), str(setup.netmail)
    source = str(setup.archive)

    def final_name(path):
        name = pathlib.PurePath(path).name
        return not name.startswith(".") and str(pathlib.PurePath(path).parent) in (outbound, netmail)

    # Each name given: where in the run, to which file (its descriptor's path) or from which path.
    named = []
    for index, (name, fd, paths) in enumerate(calls):
        if name in ("linkat", "link", "renameat2", "rename") and paths and final_name(paths[-1]):
            named.append((index, fd if fd is not None else paths[0], paths[-1]))
    messages = [entry for entry in named if str(pathlib.PurePath(entry[2]).parent) == netmail]
    in_outbound = [entry for entry in named if str(pathlib.PurePath(entry[2]).parent) == outbound]
    if len(messages) != 2 or len(in_outbound) != (2 if kill else 1):
        return [f"unexpected names given: {[entry[2] for entry in named]}"]
    first_message = min(index for index, _, _ in messages)
    last_message = max(index for index, _, _ in messages)
    last_outbound = max(index for index, _, _ in in_outbound)

    def flushed(what, before):
        return any(name in ("fsync", "fdatasync") and fd == what for name, fd, _ in calls[:before])

    problems = []
    sent = [entry for entry in in_outbound if not entry[2].endswith(".tic")]
    for _, file, path in in_outbound:
        if not flushed(file, first_message):
            problems.append(f"{path} ({file}) is not flushed before the first message names it")
    if not kill and not flushed(source, first_message):
        problems.append(f"{source}, sent from where it is, is not flushed before the first message names it")
    directory_flushes = [index for index, (name, fd, _) in enumerate(calls) if name == "fsync" and fd == outbound]
    if not any(last_outbound < index < first_message for index in directory_flushes):
        problems.append("the outbound directory is not flushed between its last new name and the first message")
    for index, file, path in messages:
        if not flushed(file, index):
            problems.append(f"{path} is not flushed before it is named")
    erased = [index for index, (name, _, paths) in enumerate(calls)
              if name in ("unlink", "unlinkat") and paths and paths[-1] == source]
    netmail_flushes = [index for index, (name, fd, _) in enumerate(calls) if name == "fsync" and fd == netmail]
    end = erased[0] if erased else len(calls)
    if not any(last_message < index < end for index in netmail_flushes):
        problems.append("the netmail directory is not flushed after the last message" +
                        (" and before the source is erased" if kill else ""))
    first_name = min(index for index, _, _ in named)
    late_writes = {fd for name, fd, _ in calls[first_name:]
                   if name == "write" and fd is not None and str(pathlib.PurePath(fd).parent) in (outbound, netmail)}
    for fd in sorted(late_writes):
        problems.append(f"{fd} is written after the first name is given")
    if kill and not erased:
        problems.append("-k did not erase the source")
    if kill and sent and erased and erased[0] < last_message:
        problems.append("the source is erased before the messages are named")
    return problems


def protects_hard_links():
    try:
        return pathlib.Path("/proc/sys/fs/protected_hardlinks").read_text().strip() == "1"
    except OSError:
        return False


def open_to_nobody(setup):
    """The directories writable for nobody; the file to hatch stays root's, readable only, so
    that the system refuses nobody a second name for it."""
    for directory in (setup.root, setup.netmail, setup.outbound, setup.files):
        directory.chmod(0o777)
    for path in setup.root.rglob("*"):
        if path.is_file():
            path.chmod(0o644)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = str(pathlib.Path(sys.argv[1]).resolve())
    if shutil.which("strace") is None:
        print("SKIP: strace is missing (apt-get install -y strace)")
        sys.exit(77)
    modes = [("plain", False, {}, False, False), ("-k", True, {}, False, False),
             ("plain, named temporary files", False, {}, True, False),
             ("-k, named temporary files", True, {}, True, False)]
    elsewhere = other_file_system()
    if elsewhere:
        modes.append(("-k from another file system", True, {"files_dir": elsewhere}, False, False))
    if os.geteuid() == 0 and pathlib.Path(NOBODY[0]).exists() and protects_hard_links():
        modes.append(("-k of another user's file, as nobody", True, {}, False, True))
    # Nobody may not reach the build tree (a clone in a directory of mode 0700): a copy of the
    # program where nobody reaches it.
    reachable = pathlib.Path(tempfile.mkdtemp(prefix="zbin-"))
    reachable.chmod(0o755)
    nobody_binary = str(reachable / "zadazi")
    shutil.copy2(binary, nobody_binary)
    failed = False
    for name, kill, options, named_temp_files, as_nobody in modes:
        setup = contract_check.PointSetup(**options)
        if as_nobody:
            open_to_nobody(setup)
        try:
            program = nobody_binary if as_nobody else binary
            problems = order_problems(setup, traced_calls(program, setup, kill, named_temp_files, as_nobody), kill)
        finally:
            setup.remove()
        print(f"{name}: {'held' if not problems else 'broken'}")
        for problem in problems:
            print(f"BREAK {name}: {problem}")
        failed = failed or bool(problems)
    shutil.rmtree(reachable, ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
