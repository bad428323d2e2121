#!/usr/bin/env python3
"""Fails when a module under src/ includes a header of its own floor or a higher one.

  layout_check.py FLOORS_TXT SRC_DIR

The floors come from the build (floors.txt, which CMake writes from the list it links the
libraries by): a line each from the bottom, the floor's name and then its folders under src/.
A module may include its own headers and those of any lower floor; what only tests use of the
host (host/testing.h) is for the host itself and the tests, and what its two implementations
share (host/line_reading.h) for the host alone.
"""
import pathlib
import re
import sys


def read_floors(path):
    """The floor of each folder under src/, numbered from 1 at the bottom."""
    floors = {}
    for number, line in enumerate(pathlib.Path(path).read_text(encoding="utf-8").splitlines(), 1):
        for folder in line.split()[1:]:
            floors[folder] = number
    return floors


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')


def main() -> int:
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    floors = read_floors(sys.argv[1])
    src = pathlib.Path(sys.argv[2])
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        module = path.relative_to(src).parts[0]
        if module not in floors:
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
            if used not in floors:
                faults.append(f"{path}:{number}: includes {used}/, which is no module")
            elif floors[used] >= floors[module]:
                faults.append(f"{path}:{number}: {module}/ (floor {floors[module]}) includes "
                              f"{used}/ (floor {floors[used]})")
    for fault in faults:
        print(fault)
    print(f"layout: {len(faults)} includes against the floors")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
