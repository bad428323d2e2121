#!/usr/bin/env python3
"""Runs a Windows program under wine with standard input and output on a pseudo-terminal, which
wine turns into a console, and ends with the program's exit status. Its output is passed on.
run_on_console is also what the run tests use for the console cases."""

import os
import pty
import select
import subprocess
import sys
import time


def run_on_console(args, cwd=None, react=None, timeout=50):
    """Runs wine with args on a new pseudo-terminal. react(terminal, output) is called with the
    terminal's controlling side and the output so far, on each arrival and every 0.2 s, to type
    or to interrupt. Returns the exit status (None after the timeout) and the terminal's output."""
    controller, terminal = pty.openpty()
    program = subprocess.Popen([os.environ.get("ZADAZI_WINE", "wine"), *args], cwd=cwd, stdin=terminal,
                               stdout=terminal, stderr=subprocess.DEVNULL)
    os.close(terminal)
    output = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([controller], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(controller, 65536)
            except OSError:  # the terminal's last user has gone
                break
            if not chunk:
                break
            output += chunk
        elif program.poll() is not None:
            break
        if react is not None:
            react(controller, output)
    os.close(controller)
    try:
        return program.wait(timeout=max(1.0, deadline - time.monotonic())), output
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
        return None, output


def main():
    code, output = run_on_console(sys.argv[1:])
    sys.stdout.buffer.write(output)
    if code is None:
        print("\nstill running after the timeout")
        return 1
    return code


if __name__ == "__main__":
    sys.exit(main())
