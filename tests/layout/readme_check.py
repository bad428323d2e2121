#!/usr/bin/env python3
"""Fails when the README's layout section disagrees with the floors of the build.

  readme_check.py FLOORS_TXT README

The floors come from floors.txt, which CMake writes (a line each from the bottom: the floor's
name, then its folders under src/). The README's table has a row a floor, from the top down,
naming the floor's folders; its "Uses" column starts with a folder of the floor just below
("everything below" on the top floor, "nothing" on the bottom one); and the paragraph above it
names the floors' libraries (zadazi_NAME) from the top down.
"""
import pathlib
import re
import sys

FOLDER = re.compile(r"`src/([a-z_]+)`")
LIBRARY_LIST = re.compile(r"\((`zadazi_[a-z]+`(?:,\s*`zadazi_[a-z]+`)*)\)")
USED_FOLDER = re.compile(r"\b([a-z_]+)\b")


def layout_section(readme):
    text = readme.split("\n## Layout\n", 1)[1]
    return text.split("\n## ", 1)[0]


def check(floors, section):
    faults = []
    top_down = list(reversed(floors))
    rows = [line.split("|")[1:-1] for line in section.splitlines() if line.startswith("| `src/")]
    if len(rows) != len(top_down):
        faults.append(f"the table has {len(rows)} rows of folders under src/, the build {len(top_down)} floors")
    all_folders = {folder for _, folders in floors for folder in folders}
    for index, (row, (name, folders)) in enumerate(zip(rows, top_down)):
        listed = FOLDER.findall(row[0])
        if sorted(listed) != sorted(folders):
            faults.append(f"row {index + 1} names {', '.join(listed)}; the floor {name} holds {', '.join(folders)}")
        uses = row[-1].strip()
        if index == 0:
            expected = "everything below"
        elif index == len(top_down) - 1:
            expected = "nothing"
        else:
            expected = None
        if expected is not None:
            if uses != expected:
                faults.append(f"row {index + 1} ({name}) uses \"{uses}\", not \"{expected}\"")
            continue
        below = top_down[index + 1][1]
        named = [word for word in USED_FOLDER.findall(uses) if word in all_folders]
        if not named or named[0] not in below:
            faults.append(f"row {index + 1} ({name}) uses \"{uses}\": it does not start with the floor below "
                          f"({', '.join(below)})")
    match = LIBRARY_LIST.search(section)
    libraries = re.findall(r"zadazi_([a-z]+)", match.group(1)) if match else []
    if libraries != [name for name, _ in top_down]:
        faults.append(f"the libraries named are {', '.join(libraries) or 'none'}; the build's floors from the top "
                      f"are {', '.join(name for name, _ in top_down)}")
    return faults


def main() -> int:
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    floors = [(line.split()[0], line.split()[1:])
              for line in pathlib.Path(sys.argv[1]).read_text(encoding="utf-8").splitlines() if line.strip()]
    faults = check(floors, layout_section(pathlib.Path(sys.argv[2]).read_text(encoding="utf-8")))
    for fault in faults:
        print(fault)
    print(f"README layout: {len(faults)} differences from the build's {len(floors)} floors")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
