#!/usr/bin/env python3
"""Kills hatches with SIGKILL at random times and judges what the killed runs left.

  kill_test.py BINARY SETUP [--runs N] [--seed S]

SETUP is one of the rows of SETUPS below: plain, -k, -k from another file system, -k with the
options (-d @DIZ -l @DIZ -r), -k on a FUSE
file system without unnamed files (bindfs), 32 runs at once into one point, and a FAT volume
through FUSE, plain and with -k. Each run starts on a fresh point setup (the 32 at once share
one) and gets SIGKILL after a random delay within the time a clean run takes there.

What a killed run leaves is judged as the tosser and the mailer will read it:
  harmful   a message whose file or TIC file is not there, a file whose bytes are not its TIC
            file's Crc, a file-attach message without its TIC-attach, a name with a cut or empty
            file, the file to hatch lost or changed;
  left over an outbound file that no message sends, a temporary file (the next run removes it).
A run that ends by itself must keep the whole contract (exit 0 hatched whole, else undone).

The test fails when runs that ended by themselves broke the contract, or when harmful runs are
more than a setup's bound of the killed ones. The FAT rows have no bound (a name there shows an
empty file for an instant) and report their figures only.

Exit 0 when the bounds hold, 1 when not, 77 when the setup's file system cannot be had here
(no second file system, no FUSE) and CI is unset.
"""
import argparse
import collections
import concurrent.futures
import contextlib
import os
import pathlib
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import contract_check  # noqa: E402

ENVIRONMENT = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C", "ASAN_OPTIONS": "detect_leaks=0"}
HARMFUL_BOUND = 0.002  # the share of killed runs that may leave something harmful

# name: (-k, where the point or the file lies, runs at once into one point, bound on harmful
# runs, runs): enough killed runs for a share of 0.2 % to be a few of them.
SETUPS = {
    "plain": (False, "here", 1, HARMFUL_BOUND, 3000),
    "k": (True, "here", 1, HARMFUL_BOUND, 3000),
    "k-across-file-systems": (True, "file elsewhere", 1, HARMFUL_BOUND, 3000),
    "k-options": (True, "here, -d @DIZ -l @DIZ -r", 1, HARMFUL_BOUND, 3000),
    "k-fuse": (True, "bindfs", 1, HARMFUL_BOUND, 3000),
    "32-at-once": (False, "here", 32, HARMFUL_BOUND, 3000),
    "fat": (False, "fat", 1, None, 1000),
    "k-fat": (True, "fat", 1, None, 1000),
}


def skip(reason):
    # CI runs as root, where every setup must be had; an ordinary user may lack FUSE.
    print(f"SKIP: {reason}")
    sys.exit(1 if os.environ.get("CI") and os.geteuid() == 0 else 77)


def other_file_system():
    candidate = pathlib.Path(os.environ.get("ZADAZI_OTHER_FILE_SYSTEM", "/dev/shm"))
    if candidate.is_dir() and candidate.stat().st_dev != pathlib.Path(tempfile.gettempdir()).stat().st_dev:
        return str(candidate)
    skip(f"{candidate} is not a second file system next to {tempfile.gettempdir()}")


@contextlib.contextmanager
def fuse_mount(kind):
    """A FUSE file system for the point setups: bindfs over a directory, or a FAT image. Under
    /tmp itself, since the setup's paths must stay short under a long TMPDIR."""
    tool = "bindfs" if kind == "bindfs" else "fusefat"
    if shutil.which(tool) is None or shutil.which("fusermount") is None:
        skip(f"{tool} is missing (apt-get install -y {tool} dosfstools)")
    work = pathlib.Path(tempfile.mkdtemp(prefix="zk", dir="/tmp"))
    mount_point = work / "m"
    mount_point.mkdir()
    if kind == "bindfs":
        (work / "b").mkdir()
        command = ["bindfs", str(work / "b"), str(mount_point)]
    else:
        image = work / "fat.img"
        with open(image, "wb") as file:
            file.truncate(256 << 20)
        # Debian puts it in /sbin, which an ordinary user's PATH leaves out.
        mkfs = shutil.which("mkfs.vfat", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
        if mkfs is None:
            skip("mkfs.vfat is missing (apt-get install -y dosfstools)")
        subprocess.run([mkfs, str(image)], check=True, capture_output=True)
        command = ["fusefat", "-o", "rw+", str(image), str(mount_point)]
    mounted = subprocess.run(command, capture_output=True)
    try:
        if mounted.returncode != 0:
            skip(f"{' '.join(command)} failed: {mounted.stderr.decode(errors='replace').strip()}")
        yield str(mount_point)
    finally:
        if mounted.returncode == 0:
            subprocess.run(["fusermount", "-u", "-z", str(mount_point)], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


class Point:
    """A point setup with `count` files to hatch, each named apart so that runs at once can be
    told apart by what they left."""

    def __init__(self, options, count):
        self.setup = contract_check.PointSetup(**options)
        self.sources = [self.setup.archive] + [self.setup.files / f"f{index:02}.zip" for index in range(1, count)]
        for index, source in enumerate(self.sources[1:], start=1):
            source.write_bytes(contract_check.archive_bytes(3000 + index))
        self.before = self.setup.snapshot()

    def start(self, binary, source, kill):
        extra = contract_check.OPTIONS if self.setup.options else []
        process = subprocess.Popen([binary, contract_check.AREA, str(source)] + (["-k"] if kill else []) + extra,
                                   cwd=self.setup.root, env=ENVIRONMENT, stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        process.began = time.monotonic()
        try:
            process.stdin.write(contract_check.DESCRIPTION)
            process.stdin.close()
        except BrokenPipeError:  # killed already, or -d gave the description and nothing reads it
            pass
        process.watcher = threading.Thread(target=ended, args=(process,), daemon=True)
        process.watcher.start()
        return process


def ended(process):
    process.wait()
    process.ended = time.monotonic()


def run_point(binary, kill, options, count, delays):
    """Starts `count` runs into one point, kills each after its delay (None: let it finish), and
    returns each run's end and file name with the judgement of what they left."""
    point = Point(options, count)
    try:
        processes, timers = [], []
        for source, delay in zip(point.sources, delays):
            processes.append(point.start(binary, source, kill))
            if delay is not None:
                timers.append(threading.Timer(delay, processes[-1].send_signal, (signal.SIGKILL,)))
                timers[-1].start()
        codes, durations = [], []
        for process in processes:  # each run's time from its start to its end
            codes.append(process.wait(timeout=120))
            process.watcher.join()  # its end time is noted by the thread that waited for it
            durations.append(process.ended - process.began)
        for timer in timers:
            timer.cancel()
        after = point.setup.snapshot()
        sources = {str(source): point.before[str(source)][2] for source in point.sources}
        files = {path: entry[2] for path, entry in after.items() if entry[2] is not None}
        new = {path: content for path, content in files.items() if path not in point.before}
        harmful, left_over, hatched = contract_check.stopped_run_problems(new, files, sources, point.setup.outbound)
        harmful += [(None, f"{path} was changed or removed") for path, entry in point.before.items()
                    if path not in sources and after.get(path) != entry]
        harmful, left_over = (name_runs(problems, point.sources, processes) for problems in (harmful, left_over))
        breaks = []
        if count == 1 and codes[0] != -signal.SIGKILL:
            breaks = contract_check.check(point.setup, point.before, after, kill, codes[0], b"")
        ends = [(code, source.name) for code, source in zip(codes, point.sources)]
        return ends, harmful, left_over, hatched, breaks, durations
    finally:
        point.setup.remove()


def name_runs(problems, sources, processes):
    """Names the run of each problem that names none: the only run, or the one whose process
    number a temporary file's name holds."""
    by_process = {str(process.pid): source.name.lower() for process, source in zip(processes, sources)}
    named = []
    for key, text in problems:
        if key is None and len(sources) == 1:
            key = sources[0].name.lower()
        elif key is None:
            number = re.search(r"/\.zadazi-(\d+)-", text)
            key = by_process.get(number.group(1)) if number else None
        named.append((key, text))
    return named


def typical_duration(binary, kill, options, count, bound, workers):
    """The median time of a clean run, with as many running at once as the killed runs will."""
    durations, failed = [], None
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        points = list(pool.map(lambda _: run_point(binary, kill, options, count, [None] * count),
                               range(3 if count > 1 else 6 * workers)))
    for ends, harmful, _, _, breaks, elapsed in points:
        if any(code != 0 for code, _ in ends) or harmful or breaks:
            if bound is not None:
                sys.exit(f"a clean run did not hatch whole: it ended with {ends[0][0]}; "
                         f"{[text for _, text in harmful] + breaks}\n{clean_run_output(binary, kill, options)}")
            failed = ends[0][0]
        durations += elapsed
    if failed is not None:
        print(f"a clean run does not hatch here: it ends with {failed}")
    return statistics.median(durations)


def clean_run_output(binary, kill, options):
    """What a clean run shows on the console, to tell why it did not hatch."""
    point = Point(options, 1)
    try:
        result = subprocess.run([binary] + point.setup.args(kill), cwd=point.setup.root, env=ENVIRONMENT,
                                input=contract_check.DESCRIPTION, capture_output=True, timeout=60)
        return result.stdout.decode("latin-1") + result.stderr.decode("latin-1")
    finally:
        point.setup.remove()


def kind_of(text):
    """A problem's text without its paths and numbers, to count problems of one kind."""
    return re.sub(r"\S*/\S*|\d+", "_", text)


def run_setup(binary, name, runs, rng):
    kill, where, count, bound, default_runs = SETUPS[name]
    runs = runs or default_runs
    with contextlib.ExitStack() as stack:
        options = {}
        if where == "file elsewhere":
            options["files_dir"] = other_file_system()
        elif where.startswith("here, -d"):
            options["options"] = True
        elif where in ("bindfs", "fat"):
            options["root_dir"] = stack.enter_context(fuse_mount(where))
        # Two points at a time; more at once would make every run wait for the others'
        # flushes, and the share of a run its last steps take would grow.
        workers = 1 if count > 1 else int(os.environ.get("ZADAZI_KILL_JOBS", 2))
        typical = typical_duration(binary, kill, options, count, bound, workers)
        points = max(1, round(runs / count))
        delays = [[rng.uniform(0, typical) for _ in range(count)] for _ in range(points)]
        tally = collections.Counter()
        kinds = {"harmful": collections.Counter(), "left over": collections.Counter()}
        examples, breaks = {}, []
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            for ends, harmful, left_over, hatched, point_breaks, _ in pool.map(
                    lambda point_delays: run_point(binary, kill, options, count, point_delays), delays):
                breaks += point_breaks
                harmful_names = {key for key, _ in harmful}
                left_names = {key for key, _ in left_over}
                for what, problems in (("harmful", harmful), ("left over", left_over)):
                    for _, text in problems:
                        kinds[what][kind_of(text)] += 1
                        examples.setdefault(kind_of(text), text)
                for code, file_name in ends:
                    key = file_name.lower()
                    if code != -signal.SIGKILL:
                        tally["ended by itself"] += 1
                        if count > 1 and (code != 0 or key not in hatched or key in harmful_names):
                            breaks.append(f"{file_name}: ended with {code}, not hatched whole")
                    elif key in harmful_names:
                        tally["harmful"] += 1
                    elif key in left_names:
                        tally["left over"] += 1
                    elif key in hatched:
                        tally["whole"] += 1
                    else:
                        tally["nothing"] += 1
                # Harmful files no run can be named for (a message cut before its subject).
                tally["harmful"] += sum(1 for key, _ in harmful if key is None)
    killed = points * count - tally["ended by itself"]
    share = {what: tally[what] / killed if killed else 0.0 for what in ("harmful", "left over")}
    exceeded = bound is not None and share["harmful"] > bound
    verdict = "no bound" if bound is None else f"at most {bound:.1%}: {'exceeded' if exceeded else 'held'}"
    print(f"{name}: {points * count} runs of {typical * 1000:.1f} ms"
          f"{f' in points of {count} at once' if count > 1 else ''} killed at random times; {killed} killed: "
          f"{tally['nothing']} left nothing, {tally['whole']} the whole hatch, "
          f"{tally['left over']} left over ({share['left over']:.2%}), "
          f"{tally['harmful']} harmful ({share['harmful']:.2%}; {verdict}); "
          f"{len(breaks)} contract breaks of runs that ended by themselves")
    for what, counter in kinds.items():
        for kind, number in counter.most_common(6):
            print(f"  {what}: {number} x {examples[kind]}")
    for problem in breaks[:10]:
        print(f"BREAK {name}: {problem}")
    return not exceeded and not breaks


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("setup", choices=list(SETUPS))
    parser.add_argument("--runs", type=int, default=None, help="runs in all (the setup's own number)")
    parser.add_argument("--seed", type=int, default=None)
    options = parser.parse_args()
    binary = str(pathlib.Path(options.binary).resolve())
    seed = options.seed if options.seed is not None else random.randrange(1 << 32)
    print(f"seed {seed}")
    sys.exit(0 if run_setup(binary, options.setup, options.runs, random.Random(seed)) else 1)


if __name__ == "__main__":
    main()
