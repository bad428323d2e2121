#!/usr/bin/env python3
"""Fails when a module under src/ includes a header of its own floor or a higher one.

The floors, from the bottom: text, host, frame, config, crc and files, tic and netmail, run.
A module may include its own headers and those of any lower floor; what only tests use of the
host (host/testing.h) is for the host itself and the tests, and what its two implementations
share (host/line_reading.h) for the host alone.
"""
import pathlib
import re
import sys

FLOORS = {
    "text": 1,
    "host": 2,
    "frame": 3,
    "config": 4,
    "crc": 5,
    "files": 5,
    "tic": 6,
    "netmail": 6,
    "run": 7,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        module = path.relative_to(src).parts[0]
        if module not in FLOORS:
            faults.append(f"{path}: folder {module}/ has no floor in the layout")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            used = match.group(1)
            if line.strip().endswith('"host/testing.h"') and module != "host":
                faults.append(f"{path}:{number}: includes host/testing.h, which only tests may use")
                continue
            if line.strip().endswith('"host/line_reading.h"') and module != "host":
                faults.append(f"{path}:{number}: includes host/line_reading.h, which is the host's own")
                continue
            if used == module:
                continue
            if used not in FLOORS:
                faults.append(f"{path}:{number}: includes {used}/, which is no module")
            elif FLOORS[used] >= FLOORS[module]:
                faults.append(f"{path}:{number}: {module}/ (floor {FLOORS[module]}) includes "
                              f"{used}/ (floor {FLOORS[used]})")
    for fault in faults:
        print(fault)
    print(f"layout: {len(faults)} includes against the floors")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
