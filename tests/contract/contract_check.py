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
DIZ_ARCHIVE = pathlib.Path(__file__).resolve().parent.parent / "archives" / "diz.rar"
SUBJECT_OFFSET, SUBJECT_WIDTH, HEADER_SIZE = 72, 72, 190


def archive_bytes(size):
    """Bytes of every value in a prime period, so that a shifted or cut copy shows."""
    return (bytes(range(251)) * (size // 251 + 1))[:size]


class PointSetup:
    """A point setup in a fresh temporary directory, already holding an older TIC file, a
    waiting file in the outbound and messages with a gap. files_dir puts the file to hatch on
    another file system (a -k move is then a copy). log names a LOG file beside the setup, which
    every run appends to."""

    def __init__(self, size=3000, files_dir=None, mode=0o640, log=False, options=False, root_dir=None,
                 netmail_dir=None):
        # A short name: the outbound's path must fit its 59 characters under a TMPDIR of 35.
        # root_dir puts the whole setup on another file system; netmail_dir the netmail directory.
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="zc-", dir=root_dir))
        self.netmail = pathlib.Path(tempfile.mkdtemp(prefix="zc-netmail-", dir=netmail_dir)) \
            if netmail_dir else self.root / "netmail"
        self.outbound = self.root / "outbound"
        self.netmail.mkdir(exist_ok=True)
        self.outbound.mkdir()
        self.files = pathlib.Path(tempfile.mkdtemp(prefix="zadazi-contract-files-", dir=files_dir)) \
            if files_dir else self.root / "files"
        self.files.mkdir(exist_ok=True)
        self.log = self.root.parent / (self.root.name + ".log") if log else None
        config = CONFIG if netmail_dir is None else CONFIG.replace("NETMAIL = netmail", f"NETMAIL = {self.netmail}")
        (self.root / "zadazi.cfg").write_text(config + (f"LOG = {self.log}\n" if log else ""))
        (self.outbound / "ZV120001.tic").write_bytes(b"Area MYFILES\r\nFile older.zip\r\n")
        (self.outbound / "older.zip").write_bytes(b"an older file the mailer has not sent yet")
        for number in (1, 2, 4):
            (self.netmail / f"{number}.msg").write_bytes(f"waiting message {number}".encode())
        self.archive = self.files / FILE_NAME
        # With the options, a real archive: its FILE_ID.DIZ gives the description and LDesc lines.
        self.options = options
        self.archive.write_bytes(DIZ_ARCHIVE.read_bytes() if options else archive_bytes(size))
        try:
            self.archive.chmod(mode)
        except OSError:  # FAT through FUSE keeps no modes
            pass

    def args(self, kill):
        return [AREA, str(self.archive)] + (["-k"] if kill else []) + (OPTIONS if self.options else [])

    def trees(self):
        return [self.root] + [tree for tree in (self.files, self.netmail) if not tree.is_relative_to(self.root)]

    def snapshot(self):
        return {str(path): entry for tree in self.trees() for path, entry in _walk(tree)}

    def remove(self):
        for tree in self.trees():
            shutil.rmtree(tree, ignore_errors=True)
        if self.log is not None and self.log.exists():
            self.log.unlink()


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


# What a stopped run leaves, as the tosser and the mailer will read it. A left-over name is only
# clutter; a harmful one makes the mailer send something wrong or fail to send at all.

def _is_temporary(path):
    name = pathlib.Path(path).name
    return name.startswith(".") or name.lower().endswith(".tmp")


def _tic_fields(content):
    """File and Crc of a TIC file, and whether it is whole (it ends in its password line)."""
    lines = content.split(b"\r\n")
    whole = len(lines) > 1 and lines[-1] == b"" and lines[-2].startswith(b"Pw ")
    fields = {line.split(b" ", 1)[0].lower(): line.partition(b" ")[2] for line in lines if b" " in line}
    return fields.get(b"file", b"").decode("latin-1"), fields.get(b"crc", b"").decode("latin-1"), whole


def _message_whole(content):
    return len(content) > HEADER_SIZE and content.endswith(b"\r\n")


def stopped_run_problems(new, present, sources, outbound):
    """Judges what stopped runs left in a point.

    new: {path: bytes} of the names in the netmail and outbound directories that were not there
    before; present: {path: bytes} of every file there is now (attached files lie elsewhere too);
    sources: {path: bytes} of each file to hatch as it was before the runs; outbound: its path.
    Returns (harmful, left_over, hatched): two lists of (the hatched file's name or None, text)
    and the set of names whose hatch is whole. Harmful: a message whose file or TIC file is not
    there, a file whose bytes are not its TIC file's Crc, a file-attach message without its
    TIC-attach, a name with a cut or empty file, a file to hatch lost or changed. Left over: an
    outbound file no message sends, a TIC file sent without its file (its processor waits for
    the file), a temporary file."""
    harmful, left_over = [], []
    outbound = pathlib.Path(outbound)
    source_bytes = {pathlib.Path(path).name.lower(): content for path, content in sources.items()}
    tics, attached, tic_attached = {}, set(), set()
    for path, content in new.items():
        if _is_temporary(path):
            left_over.append((None, f"temporary file {path}"))
        elif path.lower().endswith(".tic") and pathlib.Path(path).parent == outbound:
            name, crc, whole = _tic_fields(content)
            tics[path] = (name.lower(), crc)
            if not whole:
                harmful.append((name.lower() or None, f"{path} is cut short ({len(content)} bytes)"))
    for path, content in new.items():
        if not path.lower().endswith(".msg") or _is_temporary(path):
            continue
        subject = _subject(content) if len(content) >= SUBJECT_OFFSET + SUBJECT_WIDTH else ""
        key = pathlib.Path(subject).name.lower() or None
        if not _message_whole(content):
            harmful.append((key, f"{path} is cut short ({len(content)} bytes)"))
            continue
        attached.add(subject)
        if subject in tics:
            tic_attached.add(subject)
            continue
        if subject.lower().endswith(".tic") and pathlib.Path(subject).parent == outbound:
            harmful.append((None, f"{path} attaches {subject}, which is not there"))
            continue
        sent = present.get(subject)
        described = [tic for tic, (name, _) in tics.items() if name == key]
        if sent is None:
            harmful.append((key, f"{path} attaches {subject}, which is not there"))
        elif not described:
            harmful.append((key, f"{path} attaches {subject}, and no TIC file describes it"))
        elif "%08X" % zlib.crc32(sent) not in (tics[tic][1] for tic in described):
            harmful.append((key, f"{subject} is not the bytes its TIC file's Crc describes"))
    for path, (name, _) in tics.items():
        file_attaches = [s for s in attached if s not in tics and pathlib.Path(s).name.lower() == name]
        if path not in tic_attached:
            if file_attaches:
                harmful.append((name, f"{file_attaches[0]} is attached without its TIC file's message"))
            else:
                left_over.append((name, f"{path} is sent by no message"))
        elif not file_attaches:
            left_over.append((name, f"{path} is sent without its file"))
    for path, content in new.items():
        if pathlib.Path(path).parent != outbound or _is_temporary(path) or path in tics:
            continue
        key = pathlib.Path(path).name.lower()
        if source_bytes.get(key) != content:
            harmful.append((key, f"{path} is not the file's bytes ({len(content)} bytes)"))
        elif path not in attached:
            left_over.append((key, f"{path} is sent by no message"))
    for path, content in sources.items():
        key = pathlib.Path(path).name.lower()
        if present.get(path) == content or present.get(str(outbound / pathlib.Path(path).name)) == content:
            continue
        harmful.append((key, f"the file to hatch {path} was lost or changed"))
    broken = {key for key, _ in harmful}
    hatched = {name for path, (name, _) in tics.items() if path in tic_attached and name not in broken and
               any(s not in tics and pathlib.Path(s).name.lower() == name for s in attached)}
    return harmful, left_over, hatched
