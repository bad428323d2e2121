#!/usr/bin/env python3
"""Cuts the power at every moment of a hatch and checks what the system finds when it starts again.

  power_cut_test.py BINARY

How a power cut is modelled. After a crash, only what was flushed is certain: a file's bytes as
they were at its last fsync or fdatasync, and a directory's names as they were at its last
fsync (syncfs and sync flush a whole file system, or all). Anything else may or may not have
reached the disk. The run goes once under strace, which records every call that writes bytes,
gives, moves or removes a name, or flushes, with the bytes written. A model of the point's
directories replays that record call by call. At each moment, each directory may have kept any
prefix of the name changes made in it that reaches at least its last flush (a journal keeps a
directory's changes in order; two directories, above all on two file systems, keep theirs
independently), and each file holds only its flushed bytes (bytes never flushed read as
nothing, as a file system that allocates late shows them). Every such image is checked as a
tosser and mailer would read it after the restart. The file to hatch was written just before
the run and never flushed, as a download is.

An image fails when it shows a message whose file or TIC file is not there, a file whose bytes
are not its TIC file's Crc, a name with a cut or empty file, a file that was there before gone,
or the file to hatch gone with no whole copy in the outbound. (A file-attach message whose
TIC-attach is not yet named is counted apart and fails nothing: two names in one directory can
always be cut between.) After the run has
ended with exit 0, the flushed state alone must hold the whole hatch.

Setups: plain and -k, with the netmail directory on another file system than the outbound,
the file on another file system (-k copies it), and hidden temporary names instead of unnamed
files. Prints one line per setup. Exit 0 when no image fails, 1 when one does, 77 when strace or
the second file system is missing and CI is unset.
"""
import collections
import itertools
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
TRACED = ("access,open,openat,creat,read,pread64,write,pwrite64,writev,pwritev,pwritev2,lseek,ftruncate,truncate,"
          "fallocate,fsync,fdatasync,syncfs,sync,close,dup,dup2,dup3,fcntl,link,linkat,rename,renameat,"
          "renameat2,unlink,unlinkat,copy_file_range,sendfile,splice,mkdir,mkdirat,rmdir,symlink,symlinkat,"
          "mknod,mknodat")
# As on file systems without unnamed files: every access() fails, so no /proc/self/fd is found.
NAMED_TEMP_FILES = ["-e", "inject=access:error=ENOENT"]
# name: (-k, where the netmail directory or the file lies, strace injections)
SETUPS = {
    "plain, netmail on another file system": (False, "netmail", []),
    "-k": (True, None, []),
    "-k, netmail on another file system": (True, "netmail", []),
    "-k from another file system": (True, "files", []),
    "-k, hidden temporary names": (True, None, NAMED_TEMP_FILES),
}


def skip(reason, installable=True):
    print(f"SKIP: {reason}")
    sys.exit(1 if installable and os.environ.get("CI") else 77)


class Unmodelled(Exception):
    """A call the model cannot replay: the test cannot judge the run and says so."""


# Reading strace's lines (strings in hexadecimal with -xx).

def split_arguments(text):
    """The top-level arguments of a call, split at commas outside quotes and brackets."""
    parts, depth, quoted, current = [], 0, False, ""
    index = 0
    while index < len(text):
        char = text[index]
        if quoted:
            current += char
            if char == "\\":
                current += text[index + 1]
                index += 1
            elif char == '"':
                quoted = False
        elif char == '"':
            quoted, current = True, current + char
        elif char in "[{(":
            depth, current = depth + 1, current + char
        elif char in "]})":
            depth, current = depth - 1, current + char
        elif char == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += char
        index += 1
    if current.strip():
        parts.append(current.strip())
    return parts


def string_bytes(argument):
    """The bytes of a quoted string argument; a string cut short by strace stops the test."""
    match = re.fullmatch(r'"((?:\\x[0-9a-f]{2})*)"(\.\.\.)?', argument)
    if not match:
        raise Unmodelled(f"not a whole string: {argument[:60]}")
    if match.group(2):
        raise Unmodelled("a string cut short by strace")
    return bytes.fromhex(match.group(1).replace("\\x", ""))


def calls_of(trace):
    """(name, arguments, result) of each finished call, a call split across threads joined."""
    pending = {}
    for line in trace.splitlines():
        pid, _, rest = line.partition(" ")
        rest = rest.strip()
        if rest.endswith("<unfinished ...>"):
            pending[pid] = rest[: -len("<unfinished ...>")]
            continue
        resumed = re.match(r"<\.\.\. \w+ resumed>(.*)", rest)
        if resumed:
            rest = pending.pop(pid, "") + resumed.group(1)
        match = re.fullmatch(r"(\w+)\((.*)\)\s+=\s+(-?\d+|\?)(.*)", rest)
        if match:
            result = int(match.group(3)) if match.group(3) != "?" else None
            yield match.group(1), split_arguments(match.group(2)), result


# The model of the point's directories.

class Inode:
    def __init__(self, content=b"", durable=b""):
        self.content = bytearray(content)
        self.durable = bytes(durable)


class Model:
    def __init__(self, setup, cwd):
        self.cwd = cwd
        self.tracked = [str(tree) for tree in setup.trees()]
        self.devices = {}
        self.entries = {}  # directory: {name: inode} at the start, all flushed
        for tree in setup.trees():
            for directory, _, files in os.walk(tree):
                self.devices[directory] = os.stat(directory).st_dev
                self.entries[directory] = {name: Inode(content, content)
                                           for name in files
                                           for content in [(pathlib.Path(directory) / name).read_bytes()]}
        source = setup.archive
        self.entries[str(source.parent)][source.name].durable = b""  # written just before, not flushed
        # directory: its changes in order, each a list of (name, inode, or None for a removal)
        # that a journal keeps whole: a rename removes one name and gives another at once.
        self.changes = collections.defaultdict(list)
        self.flushed = collections.defaultdict(int)  # directory: how many of its changes are flushed
        self.descriptors = {}  # number: [inode or directory path, offset]
        self.inode_device = {}

    def path_of(self, directory_argument, path_argument):
        path = os.fsdecode(string_bytes(path_argument))
        if not path.startswith("/"):
            base = self.cwd
            if directory_argument not in (None, "AT_FDCWD"):
                base = self.descriptors.get(int(directory_argument), [None])[0]
                if not isinstance(base, str):
                    raise Unmodelled(f"a path relative to descriptor {directory_argument}")
            path = os.path.join(base, path)
        return os.path.normpath(path)

    def is_tracked(self, path):
        return any(path == tree or path.startswith(tree + "/") for tree in self.tracked)

    def names(self, directory, count=None):
        """A directory's names after the first `count` of its changes (all when None)."""
        names = dict(self.entries.get(directory, {}))
        for change in self.changes[directory][:count]:
            for name, inode in change:
                if inode is None:
                    names.pop(name, None)
                else:
                    names[name] = inode
        return names

    def lookup(self, path):
        return self.names(os.path.dirname(path)).get(os.path.basename(path))

    def change(self, path, inode):
        if self.is_tracked(path):
            directory = os.path.dirname(path)
            if directory not in self.entries:
                raise Unmodelled(f"a name in a directory the run made: {path}")
            self.changes[directory].append([(os.path.basename(path), inode)])

    def inode_of(self, descriptor):
        entry = self.descriptors.get(int(descriptor))
        return entry[0] if entry and isinstance(entry[0], Inode) else None

    def write(self, descriptor, data, offset=None):
        entry = self.descriptors.get(int(descriptor))
        if not entry or not isinstance(entry[0], Inode):
            return
        at = entry[1] if offset is None else offset
        content = entry[0].content
        if len(content) < at:
            content.extend(b"\0" * (at - len(content)))
        content[at:at + len(data)] = data
        if offset is None:
            entry[1] += len(data)

    def flush_device(self, device):
        for directory, dev in self.devices.items():
            if device is None or dev == device:
                self.flushed[directory] = len(self.changes[directory])
        for directory in self.entries:
            for name, inode in self.names(directory).items():
                if device is None or self.devices[directory] == device:
                    inode.durable = bytes(inode.content)
        for inode, dev in self.inode_device.items():
            if device is None or dev == device:
                inode.durable = bytes(inode.content)

    def replay(self, name, arguments, result):
        if result is None or result < 0:
            return
        if name in ("open", "openat", "creat"):
            directory, rest = (arguments[0], arguments[1:]) if name == "openat" else (None, arguments)
            path = self.path_of(directory, rest[0])
            flags = "O_CREAT|O_WRONLY|O_TRUNC" if name == "creat" else rest[1]
            if not self.is_tracked(path):
                self.descriptors[result] = [path if "O_DIRECTORY" in flags else None, 0]
            elif "O_TMPFILE" in flags:
                inode = Inode()
                self.inode_device[inode] = self.devices.get(path.rstrip("/"))
                self.descriptors[result] = [inode, 0]
            elif path in self.entries:
                self.descriptors[result] = [path, 0]
            else:
                inode = self.lookup(path)
                if inode is None:
                    if "O_CREAT" not in flags:
                        raise Unmodelled(f"opened a name the model does not know: {path}")
                    inode = Inode()
                    self.change(path, inode)
                elif "O_TRUNC" in flags:
                    inode.content.clear()
                self.descriptors[result] = [inode, 0]
        elif name == "read":
            entry = self.descriptors.get(int(arguments[0]))
            if entry:
                entry[1] += result
        elif name == "lseek":
            entry = self.descriptors.get(int(arguments[0]))
            if entry:
                entry[1] = result
        elif name == "write":
            self.write(arguments[0], string_bytes(arguments[1])[:result])
        elif name == "pwrite64":
            self.write(arguments[0], string_bytes(arguments[1])[:result], int(arguments[3]))
        elif name in ("writev", "pwritev", "pwritev2"):
            data = b"".join(string_bytes(part) for part in re.findall(r'iov_base=("(?:[^"\\]|\\.)*"(?:\.\.\.)?)',
                                                                      arguments[1]))[:result]
            self.write(arguments[0], data, int(arguments[3]) if name != "writev" else None)
        elif name in ("copy_file_range", "sendfile"):
            self.copy(name, arguments, result)
        elif name in ("ftruncate", "truncate"):
            inode = self.inode_of(arguments[0]) if name == "ftruncate" else self.lookup(self.path_of(None, arguments[0]))
            if inode is not None:
                size = int(arguments[1])
                inode.content[:] = inode.content[:size] + b"\0" * max(0, size - len(inode.content))
        elif name == "fallocate":
            inode = self.inode_of(arguments[0])
            if inode is not None and "FALLOC_FL_KEEP_SIZE" not in arguments[1] and arguments[1] != "0" and \
                    "FALLOC_FL" in arguments[1]:
                raise Unmodelled(f"fallocate({', '.join(arguments)})")
            if inode is not None and "FALLOC_FL_KEEP_SIZE" not in arguments[1]:
                end = int(arguments[2]) + int(arguments[3])
                inode.content.extend(b"\0" * max(0, end - len(inode.content)))
        elif name in ("fsync", "fdatasync"):
            entry = self.descriptors.get(int(arguments[0]))
            if entry and isinstance(entry[0], Inode):
                entry[0].durable = bytes(entry[0].content)
            elif entry and isinstance(entry[0], str):
                self.flushed[entry[0]] = len(self.changes[entry[0]])
        elif name == "syncfs":
            entry = self.descriptors.get(int(arguments[0]))
            path = entry[0] if entry and isinstance(entry[0], str) else None
            self.flush_device(self.devices.get(path, -1) if path else -1)
        elif name == "sync":
            self.flush_device(None)
        elif name == "close":
            self.descriptors.pop(int(arguments[0]), None)
        elif name in ("dup", "dup2", "dup3") or (name == "fcntl" and "F_DUPFD" in arguments[1]):
            if int(arguments[0]) in self.descriptors:
                self.descriptors[result] = list(self.descriptors[int(arguments[0])])
        elif name in ("link", "linkat"):
            self.link(name, arguments)
        elif name in ("rename", "renameat", "renameat2"):
            self.rename(name, arguments)
        elif name in ("unlink", "unlinkat"):
            path = self.path_of(None, arguments[0]) if name == "unlink" else self.path_of(arguments[0], arguments[1])
            self.change(path, None)
        elif name in ("mkdir", "mkdirat"):
            path = self.path_of(None, arguments[0]) if name == "mkdir" else self.path_of(arguments[0], arguments[1])
            if self.is_tracked(path):  # its files are judged; the directory's own name is not
                self.entries[path] = {}
                self.devices[path] = self.devices.get(os.path.dirname(path))
        elif name == "rmdir":
            pass  # its names were removed one by one before
        elif name in ("splice", "symlink", "symlinkat", "mknod", "mknodat"):
            raise Unmodelled(f"{name}({', '.join(arguments)[:80]})")

    def copy(self, name, arguments, result):
        if name == "sendfile":
            out, source, offset = arguments[0], arguments[1], arguments[2]
        else:
            source, offset, out = arguments[0], arguments[1], arguments[2]
        entry = self.descriptors.get(int(source))
        inode = entry[0] if entry and isinstance(entry[0], Inode) else None
        if inode is None:
            if self.inode_of(out) is not None:
                raise Unmodelled(f"{name} from a file the model does not know")
            return
        at = entry[1] if offset == "NULL" else int(offset.strip("[]"))
        self.write(out, bytes(inode.content[at:at + result]), None if name == "sendfile" or
                   arguments[3] == "NULL" else int(arguments[3].strip("[]")))
        if offset == "NULL":
            entry[1] += result

    def link(self, name, arguments):
        if name == "link":
            inode, target = self.lookup(self.path_of(None, arguments[0])), self.path_of(None, arguments[1])
        else:
            old = os.fsdecode(string_bytes(arguments[1]))
            target = self.path_of(arguments[2], arguments[3])
            if "AT_EMPTY_PATH" in arguments[4] and old == "":
                inode = self.inode_of(arguments[0])
            elif re.fullmatch(r"/proc/self/fd/\d+", old):
                inode = self.inode_of(old.rsplit("/", 1)[1])
            else:
                inode = self.lookup(self.path_of(arguments[0], arguments[1]))
        if inode is None and self.is_tracked(target):
            raise Unmodelled(f"{name} of a file the model does not know to {target}")
        self.change(target, inode)

    def rename(self, name, arguments):
        if name == "rename":
            old, new = self.path_of(None, arguments[0]), self.path_of(None, arguments[1])
        else:
            old, new = self.path_of(arguments[0], arguments[1]), self.path_of(arguments[2], arguments[3])
            if name == "renameat2" and "RENAME_EXCHANGE" in arguments[4]:
                raise Unmodelled("renameat2 with RENAME_EXCHANGE")
        if not self.is_tracked(old) and not self.is_tracked(new):
            return
        if os.path.dirname(old) != os.path.dirname(new):
            raise Unmodelled(f"a rename from one directory to another: {old} to {new}")
        self.changes[os.path.dirname(old)].append([(os.path.basename(old), None),
                                                   (os.path.basename(new), self.lookup(old))])

    def images(self):
        """Every image a power cut now may leave, {path: bytes}: each directory with any prefix of
        its changes from its last flush on. The first is the one with the flushed changes alone."""
        directories = list(self.entries)
        choices = [range(self.flushed[directory], len(self.changes[directory]) + 1) for directory in directories]
        for counts in itertools.product(*choices):
            yield {os.path.join(directory, name): inode.durable
                   for directory, count in zip(directories, counts)
                   for name, inode in self.names(directory, count).items()}

    def state(self):
        return ({directory: len(changes) for directory, changes in self.changes.items()}, dict(self.flushed))


WITHOUT_TIC_ATTACH = "is attached without its TIC file's message"


def image_problems(image, initial, setup, source_bytes):
    """The harmful things an image shows, as texts."""
    source = str(setup.archive)
    new = {path: content for path, content in image.items() if initial.get(path) != content and path != source}
    harmful, _, hatched = contract_check.stopped_run_problems(new, image, {source: source_bytes}, setup.outbound)
    problems = [text for _, text in harmful if not text.startswith("the file to hatch") and
                not text.endswith(WITHOUT_TIC_ATTACH)]
    apart = [text for _, text in harmful if text.endswith(WITHOUT_TIC_ATTACH)]
    problems += [f"{path} is gone" for path in initial if path != source and path not in image]
    if source not in image and image.get(str(setup.outbound / setup.archive.name)) != source_bytes:
        problems.append("the file to hatch is gone, and no whole copy of it is in the outbound")
    return problems, apart, hatched


def run_setup(binary, name):
    kill, where, injections = SETUPS[name]
    options = {}
    if where:
        other = pathlib.Path(os.environ.get("ZADAZI_OTHER_FILE_SYSTEM", "/dev/shm"))
        if not other.is_dir() or other.stat().st_dev == pathlib.Path(tempfile.gettempdir()).stat().st_dev:
            skip(f"{other} is not a second file system next to {tempfile.gettempdir()}", installable=False)
        options["netmail_dir" if where == "netmail" else "files_dir"] = str(other)
    setup = contract_check.PointSetup(**options)
    trace = setup.root.parent / (setup.root.name + ".trace")
    try:
        initial = {path: entry[2] for path, entry in setup.snapshot().items() if entry[2] is not None}
        source_bytes = initial[str(setup.archive)]
        model = Model(setup, str(setup.root))
        result = subprocess.run(["strace", "-f", "-qq", "-xx", "-s", str(1 << 20), "-o", str(trace),
                                 "-e", f"trace={TRACED}"] + injections + [binary] + setup.args(kill),
                                cwd=setup.root, input=contract_check.DESCRIPTION, capture_output=True,
                                env=ENVIRONMENT, timeout=60)
        if result.returncode != 0:
            print(f"BREAK {name}: the traced run ended with {result.returncode}:\n{result.stdout.decode('latin-1')}")
            return False
        seen, failures, calls, moments, apart = set(), [], 0, 0, 0
        lost_after_exit = []
        try:
            for call in itertools.chain([None], calls_of(trace.read_text())):
                if call is not None:
                    calls += 1
                    before = model.state()
                    model.replay(*call)
                    if model.state() == before and call[0] not in ("fsync", "fdatasync", "syncfs", "sync"):
                        continue
                moments += 1
                for image in model.images():
                    key = tuple(sorted(image.items()))
                    if key in seen:
                        continue
                    seen.add(key)
                    problems, without_tic_attach, _ = image_problems(image, initial, setup, source_bytes)
                    apart += bool(without_tic_attach) and not problems
                    if problems:
                        failures.append((calls, call[0] if call else "start", problems))
            flushed = next(model.images())
            problems, _, hatched = image_problems(flushed, initial, setup, source_bytes)
            if setup.archive.name.lower() not in hatched:
                lost_after_exit = problems or ["the hatch is not whole in what was flushed"]
        except Unmodelled as reason:
            print(f"BREAK {name}: the model cannot replay the run: {reason}")
            return False
        kinds = collections.Counter(re.sub(r"\S*/(\S+)", r"\1", text) for _, _, problems in failures
                                    for text in problems)
        print(f"{name}: {calls} calls traced, {moments} moments that change what may be on disk, {len(seen)} "
              f"images: {len(failures)} harmful, {apart} more with a file-attach message alone; "
              f"after exit 0 the flushed state "
              f"{'lacks the whole hatch' if lost_after_exit else 'holds the whole hatch'}")
        for kind, number in kinds.most_common(8):
            print(f"  {number} x {kind}")
        for at, call_name, problems in failures[:3]:
            print(f"BREAK {name}: cut after call {at} ({call_name}): " + "; ".join(problems))
        for problem in lost_after_exit[:3]:
            print(f"BREAK {name}: cut after exit 0: {problem}")
        return not failures and not lost_after_exit
    finally:
        trace.unlink(missing_ok=True)
        setup.remove()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if shutil.which("strace") is None:
        skip("strace is missing (apt-get install -y strace)")
    binary = str(pathlib.Path(sys.argv[1]).resolve())
    results = [run_setup(binary, name) for name in SETUPS]
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
