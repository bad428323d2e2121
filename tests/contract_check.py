"""The contract every run of zadazi keeps, checked on a point setup that already holds files.

Exit 0 means hatched, whole: one new TIC file, two new messages attaching it and the file, and
with -k the file moved into the outbound. Any other end leaves every directory as it was (names,
bytes, modes), no temporary or hidden file anywhere, and the file to hatch at its path with its
bytes.
"""
import os
import pathlib
import shutil
import stat
import tempfile
import zlib

CONFIG = (
    "; contract test point\n"
    "ADDRESS = 2:123/45.6\n"
    "SYSOP = Point Operator\n"
    "NETMAIL = netmail\n"
    "OUTBOUND = outbound\n"
    "FECHO = myfiles,secret,2:123/45,Boss Node\n"
)
AREA = "myfiles"
FILE_NAME = "arc.zip"
DESCRIPTION = b"A contract test file\n"
# The options of a hatch that reads the archive's FILE_ID.DIZ twice and names what it replaces.
OPTIONS = ["-d", "@DIZ", "-l", "@DIZ", "-r", "ARC.*"]
OPTION_LINES = ["Replaces ARC.*", "LDesc Weekly, for points"]
DIZ_ARCHIVE = pathlib.Path(__file__).resolve().parent / "archives" / "diz.rar"
SUBJECT_OFFSET, SUBJECT_WIDTH, HEADER_SIZE = 72, 72, 190


def archive_bytes(size):
    """Bytes of every value in a prime period, so that a shifted or cut copy shows."""
    return (bytes(range(251)) * (size // 251 + 1))[:size]


class PointSetup:
    """A point setup in a fresh temporary directory, already holding an older TIC file, a
    waiting file in the outbound and messages with a gap. files_dir puts the file to hatch on
    another file system (a -k move is then a copy). log names a LOG file beside the setup, which
    every run appends to."""

    def __init__(self, size=3000, files_dir=None, mode=0o640, log=False, options=False):
        # A short name: the outbound's path must fit its 59 characters under a TMPDIR of 35.
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="zc-"))
        self.netmail = self.root / "netmail"
        self.outbound = self.root / "outbound"
        self.netmail.mkdir()
        self.outbound.mkdir()
        self.external = files_dir is not None
        self.files = pathlib.Path(tempfile.mkdtemp(prefix="zadazi-contract-files-", dir=files_dir)) \
            if files_dir else self.root / "files"
        self.files.mkdir(exist_ok=True)
        self.log = self.root.parent / (self.root.name + ".log") if log else None
        (self.root / "zadazi.cfg").write_text(CONFIG + (f"LOG = {self.log}\n" if log else ""))
        (self.outbound / "ZV120001.tic").write_bytes(b"Area MYFILES\r\nFile older.zip\r\n")
        (self.outbound / "older.zip").write_bytes(b"an older file the mailer has not sent yet")
        for number in (1, 2, 4):
            (self.netmail / f"{number}.msg").write_bytes(f"waiting message {number}".encode())
        self.archive = self.files / FILE_NAME
        # With the options, a real archive: its FILE_ID.DIZ gives the description and LDesc lines.
        self.options = options
        self.archive.write_bytes(DIZ_ARCHIVE.read_bytes() if options else archive_bytes(size))
        self.archive.chmod(mode)

    def args(self, kill):
        return [AREA, str(self.archive)] + (["-k"] if kill else []) + (OPTIONS if self.options else [])

    def snapshot(self):
        trees = [self.root] + ([self.files] if self.external else [])
        return {str(path): entry for tree in trees for path, entry in _walk(tree)}

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)
        if self.log is not None and self.log.exists():
            self.log.unlink()
        if self.external:
            shutil.rmtree(self.files, ignore_errors=True)


def _walk(tree):
    for directory, dirs, files in os.walk(tree):
        for name in sorted(dirs + files):
            path = pathlib.Path(directory) / name
            info = path.lstat()
            if stat.S_ISLNK(info.st_mode):
                content = os.readlink(path)
            elif stat.S_ISREG(info.st_mode):
                content = path.read_bytes()
            else:
                content = None
            yield path, (stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), content)


def hidden_or_temporary(snapshot):
    return [path for path in snapshot
            if pathlib.Path(path).name.startswith(".") or pathlib.Path(path).name.endswith(".tmp")]


def check(setup, before, after, kill, exit_code, output):
    """The contract's breaks for one run, as texts; empty when it held."""
    problems = [f"temporary or hidden file left: {path}" for path in hidden_or_temporary(after)]
    if exit_code != 0:
        for path in sorted(set(before) | set(after)):
            if before.get(path) != after.get(path):
                what = "appeared" if path not in before else "vanished" if path not in after else "changed"
                ended = f"signal {-exit_code}" if exit_code < 0 else f"exit {exit_code}"
                problems.append(f"failed run ({ended}) left {path} {what}")
        return problems
    return problems + _check_hatched(setup, before, after, kill, output)


def _check_hatched(setup, before, after, kill, output):
    problems = []
    source = str(setup.archive)
    source_entry = before[source]
    moved_to = str(setup.outbound / FILE_NAME)
    undeletable = b" - Can't delete " in output
    for path, entry in before.items():
        if path == source and kill and not undeletable:
            if path in after:
                problems.append("-k left the source in place without saying it could not delete it")
        elif after.get(path) != entry:
            problems.append(f"hatch changed or removed {path}")
    new = {path: entry for path, entry in after.items() if path not in before}
    tics = [p for p in new if pathlib.Path(p).parent == setup.outbound and p.endswith(".tic")]
    messages = [p for p in new if pathlib.Path(p).parent == setup.netmail and p.endswith(".msg")]
    expected_new = len(tics) + len(messages) + (1 if kill else 0)
    if len(tics) != 1 or len(messages) != 2 or len(new) != expected_new:
        problems.append(f"exit 0 but new files are {sorted(new)}")
        return problems
    sent = source
    if kill:
        if new.get(moved_to) != source_entry:
            problems.append("-k: the copy in the outbound is not the source's bytes and mode")
        sent = moved_to
    tic = new[tics[0]][2]
    crc = "%08X" % zlib.crc32(source_entry[2])
    for line in [f"File {FILE_NAME}", f"Crc {crc}", f"Size {len(source_entry[2])}", "AREA MYFILES"] + \
            (OPTION_LINES if setup.options else []):
        if f"\r\n{line}\r\n".encode() not in b"\r\n" + tic:
            problems.append(f"TIC file lacks the line {line!r}")
    subjects = sorted(_subject(new[p][2]) for p in messages)
    if subjects != sorted([sent, tics[0]]):
        problems.append(f"messages attach {subjects}, not {sent} and {tics[0]}")
    for path in messages:
        if not new[path][2].endswith(b"\r\n"):
            problems.append(f"{path} is cut short")
    return problems


def _subject(message):
    field = message[SUBJECT_OFFSET:SUBJECT_OFFSET + SUBJECT_WIDTH] if len(message) > HEADER_SIZE else b""
    return field.split(b"\0")[0].decode("latin-1")
