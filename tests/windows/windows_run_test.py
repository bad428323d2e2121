#!/usr/bin/env python3
"""Runs the Windows build (zadazi.exe) under wine in fresh point setups on DOS-style paths and
compares console bytes, exit codes and the files written, as the POSIX run tests do.

wine shows the Linux file system as drive Z:, so a setup in /tmp/zw-abc is Z:\\TMP\\ZW-ABC to
the program. Expects WINEPREFIX (already started) and WINEDEBUG in the environment."""

import argparse
import atexit
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from windows_on_console import run_on_console  # noqa: E402

PROGRAM = ""
HOLDER = ""
GOLDEN = Path()
WINE = "wine"

CONFIG = (
    "; Zadazi test point\r\n"
    "ADDRESS = 2:123/45.6\r\n"
    "SYSOP = Point Operator\r\n"
    "NETMAIL = netmail\r\n"
    "OUTBOUND = outbound\r\n"
    "FECHO = myfiles,secret,2:123/45,Boss Node\r\n"
)
ARCHIVE = bytes(i % 251 for i in range(3000))
STEP = b" \xfe "
HEADER_SIZE = 190
SUBJECT = slice(72, 144)
DATE = slice(144, 164)


def dos(path):
    """The DOS form of a Linux path, as the program shows it: on Z:, upper-cased."""
    return ("Z:" + str(path).replace("/", "\\")).upper()


def console(*steps):
    """Console lines after the banner, CR LF each."""
    return b"".join(line + b"\r\n" for line in steps)


def plain_console(crc, copied=None):
    lines = [STEP + b"Reading CFG...", STEP + b"Reading CFG complete.", STEP + b"Counting CRC...",
             STEP + b"CRC is: " + crc.encode(), b" ? Description: A test file", STEP + b"Writing TIC - Done"]
    if copied is not None:
        lines.append(STEP + b"Copying %d bytes - Done." % copied)
    lines += [STEP + b"Writing File Attach - Done", STEP + b"Writing TIC Attach - Done", b" = Bye..."]
    return console(*lines)


def crc_text(data):
    return "%08X" % zlib.crc32(data)


def tic(file_name, crc, size):
    return (b"AREA MYFILES\r\nOrigin 2:123/45.6\r\nFrom 2:123/45.6\r\nTo Boss Node, 2:123/45\r\n"
            b"File " + file_name + b"\r\nDesc A test file\r\nSize %d\r\nCrc " % size + crc.encode() +
            b"\r\nCreated by Zadazi 1.0\r\nPath 2:123/45.6 # UTC\r\nSeenby 2:123/45.6\r\nPw SECRET\r\n")


def masked_tic(data):
    """The TIC file with the time of its Path line masked, once that time is sound: its Unix
    time and its UTC text agree, and it is now."""
    m = re.search(rb"\r\nPath [^ ]+ ([0-9]+) ([^\r]+) UTC\r\n", data)
    if not m or time.asctime(time.gmtime(int(m[1]))).encode() != m[2] or abs(time.time() - int(m[1])) > 60:
        return data
    return data[:m.start(1)] + b"#" + data[m.end(2):]


def after_banner(output):
    lines = output.split(b"\n", 2)
    if len(lines) < 3 or b"Zadazi" not in lines[0]:
        return b""
    return lines[2]


_locales = {}  # locale: the LOCPATH it was built into, "" where the system has it, None where neither


def locale_env(locale):
    """The environment for LC_ALL=locale. ru_RU.UTF-8 gives a Russian Windows (code pages 1251 and
    866); where the system lacks that locale it is built into a directory of its own (LOCPATH), so
    that wine still gives Linux file names in UTF-8."""
    if locale not in _locales:
        known = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
        _locales[locale] = "" if locale.lower().replace("utf-8", "utf8") in known else None
        if _locales[locale] is None and shutil.which("localedef"):
            folder = tempfile.mkdtemp(prefix="zw-locale-")
            atexit.register(shutil.rmtree, folder, True)
            name, charmap = locale.split(".")
            if subprocess.run(["localedef", "-i", name, "-f", charmap, os.path.join(folder, locale)],
                              capture_output=True).returncode == 0:
                _locales[locale] = folder
    env = dict(os.environ, LC_ALL=locale)
    if _locales[locale]:
        env["LOCPATH"] = _locales[locale]
    return env


def names_files_in_utf8(locale):
    """Whether wine run in the locale gives Linux file names in UTF-8."""
    locale_env(locale)
    return _locales[locale] is not None


def drive_c():
    return Path(os.environ["WINEPREFIX"]) / "drive_c"


class PointSetup:
    """A configuration, netmail and outbound directories and files/arc.zip in a fresh directory;
    on_c puts it on wine's C: instead of Z:."""

    def __init__(self, config=CONFIG, on_c=False):
        self.on_c = on_c
        self.tree = Path(tempfile.mkdtemp(prefix="zw-", dir=drive_c() if on_c else None))
        self.netmail = self.tree / "netmail"
        self.outbound = self.tree / "outbound"
        self.files = self.tree / "files"
        for d in (self.netmail, self.outbound, self.files):
            d.mkdir()
        (self.tree / "zadazi.cfg").write_text(config, encoding="ascii")
        self.archive = self.files / "arc.zip"
        self.archive.write_bytes(ARCHIVE)

    def close(self):
        for p in self.tree.rglob("*"):
            p.chmod(0o755 if p.is_dir() else 0o644)  # read-only files too
        shutil.rmtree(self.tree, ignore_errors=True)

    def dos(self, path):
        """The DOS form of a path in the setup, as the program shows it."""
        if self.on_c:
            return ("C:\\" + str(Path(path).relative_to(drive_c())).replace("/", "\\")).upper()
        return dos(path)

    def hatch(self, *args, description=b"A test file\n", locale="C.UTF-8"):
        env = locale_env(locale)  # wine takes the arguments in the locale's encoding
        run = subprocess.run([WINE, PROGRAM, *args], cwd=self.tree, input=description, capture_output=True,
                             env=env, timeout=60)
        return run.returncode, run.stdout

    def written(self):
        """Every file in the netmail and outbound directories, by relative name."""
        return sorted(str(p.relative_to(self.tree)) for d in (self.netmail, self.outbound) for p in d.iterdir())


class HeldOpen:
    """The file held open by another program (the helper) in one of its modes, while in the block."""

    def __init__(self, mode, path):
        self.mode, self.path = mode, path

    def __enter__(self):
        self.holder = subprocess.Popen([WINE, HOLDER, self.mode, dos(self.path)], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE)
        if self.holder.stdout.readline().strip() != b"held":
            raise RuntimeError("the helper could not hold " + str(self.path))
        return self

    def __exit__(self, *exc):
        self.holder.stdin.close()
        self.holder.wait(timeout=60)
        self.holder.stdout.close()


def short_path(path):
    """The short form (aliases) the file system gives a path."""
    run = subprocess.run([WINE, HOLDER, "short", dos(path)], capture_output=True, timeout=60)
    return run.stdout.strip().decode()


def golden_message(name, subject, previous=b""):
    """A golden message with its subject set over the previous message's, whose bytes after the
    NUL stay as they were; date and serial are masked when compared."""
    message = bytearray((GOLDEN / name).read_bytes())
    field = bytearray(previous.ljust(SUBJECT.stop - SUBJECT.start, b"\0"))
    field[:len(subject) + 1] = subject + b"\0"
    message[SUBJECT] = field
    return bytes(message)


def masked(message):
    message = bytearray(message)
    message[DATE] = b"#" * (DATE.stop - DATE.start)
    return re.sub(rb"(\x01MSGID: [^ ]+ )[0-9A-Za-z#]{8}", rb"\1########", bytes(message))


class WindowsHatchTest(unittest.TestCase):
    def setUp(self):
        self.point = PointSetup()
        self.addCleanup(self.point.close)

    def assertHatched(self, code, output, file_path, file_name, data, kill=False):
        """A whole hatch: console, TIC file, both messages naming the same file."""
        crc = crc_text(data)
        self.assertEqual(code, 0, output)
        self.assertEqual(after_banner(output), plain_console(crc, len(data) if kill else None))
        self.assertEqual(masked_tic((self.point.outbound / "ZV120001.tic").read_bytes()), tic(file_name, crc, len(data)))
        self.assertTrue(file_path.endswith(b"\\" + file_name), "the TIC file names the file that is sent")
        ticPath = self.point.dos(self.point.outbound).encode() + b"\\ZV120001.tic"
        prefix = "kill" if kill else "plain"
        first = (self.point.netmail / "2.msg").read_bytes()
        second = (self.point.netmail / "3.msg").read_bytes()
        self.assertEqual(first[SUBJECT].rstrip(b"\0"), file_path)
        self.assertEqual(masked(first), masked(golden_message(prefix + ".2.msg", file_path)))
        self.assertEqual(masked(second), masked(golden_message(prefix + ".3.msg", ticPath, file_path)))

    def assertNothingWritten(self):
        self.assertEqual(self.point.written(), [])

    def test_a_bare_name_in_the_current_directory(self):
        (self.point.tree / "arc.zip").write_bytes(ARCHIVE)
        code, output = self.point.hatch("myfiles", "arc.zip")
        self.assertHatched(code, output, dos(self.point.tree / "arc.zip").encode(), b"ARC.ZIP", ARCHIVE)

    def test_a_long_name_is_opened_and_sent_as_it_is(self):
        # A file of the cut name lies beside it: that one must not be hatched.
        long_file = self.point.files / "nodelist_2026.zip"
        long_file.write_bytes(b"the real nodelist")
        (self.point.files / "NODELIST.ZIP").write_bytes(b"another file")
        for given in ("files\\nodelist_2026.zip", str(long_file.relative_to(self.point.tree))):
            with self.subTest(given=given):
                for d in (self.point.netmail, self.point.outbound):
                    for p in d.iterdir():
                        p.unlink()
                code, output = self.point.hatch("myfiles", given)
                self.assertHatched(code, output, dos(long_file).encode(), b"NODELIST_2026.ZIP", b"the real nodelist")

    def test_a_bare_long_name(self):
        (self.point.tree / "nodelist_2026.zip").write_bytes(ARCHIVE)
        code, output = self.point.hatch("myfiles", "nodelist_2026.zip")
        self.assertHatched(code, output, dos(self.point.tree / "nodelist_2026.zip").encode(), b"NODELIST_2026.ZIP",
                           ARCHIVE)

    def test_a_name_with_two_dots_keeps_both(self):
        (self.point.files / "arc.tar.gz").write_bytes(ARCHIVE)
        code, output = self.point.hatch("myfiles", "FILES\\arc.tar.gz")
        self.assertHatched(code, output, dos(self.point.files / "arc.tar.gz").encode(), b"ARC.TAR.GZ", ARCHIVE)

    def test_slashes_separate_and_are_sent_as_backslashes(self):
        point = self.point
        outbound = dos(point.outbound).replace("\\", "/") + "/"
        (point.tree / "zadazi.cfg").write_text(CONFIG.replace("OUTBOUND = outbound", "OUTBOUND = " + outbound.lower()))
        code, output = point.hatch("myfiles", "files/arc.zip")
        self.assertHatched(code, output, dos(point.archive).encode(), b"ARC.ZIP", ARCHIVE)

    def test_a_cyrillic_name_is_held_exactly(self):
        (self.point.files / "ФАЙЛ.zip").write_bytes(ARCHIVE)
        code, output = self.point.hatch("myfiles", "files/ФАЙЛ.zip")
        name = "ФАЙЛ.ZIP".encode("cp866")
        self.assertHatched(code, output, dos(self.point.files).encode() + b"\\" + name, name, ARCHIVE)

    def test_kill_moves_the_file_into_the_outbound(self):
        code, output = self.point.hatch("myfiles", "files\\arc.zip", "-k")
        self.assertHatched(code, output, dos(self.point.outbound).encode() + b"\\ARC.ZIP", b"ARC.ZIP", ARCHIVE,
                           kill=True)
        self.assertFalse(self.point.archive.exists())
        self.assertEqual((self.point.outbound / "ARC.ZIP").read_bytes(), ARCHIVE)

    def test_kill_with_a_different_file_waiting_is_refused(self):
        (self.point.outbound / "arc.zip").write_bytes(b"an older file")
        code, output = self.point.hatch("myfiles", "files\\arc.zip", "-k")
        self.assertEqual(code, 1, output)
        self.assertIn(b"\r\n - ", after_banner(output))
        self.assertEqual(self.point.written(), ["outbound/arc.zip"])
        self.assertEqual((self.point.outbound / "arc.zip").read_bytes(), b"an older file")
        self.assertEqual(self.point.archive.read_bytes(), ARCHIVE)

    def test_a_name_queued_already_or_named_like_a_temporary_file_is_refused(self):
        other = self.point.files / "other"
        other.mkdir()
        (other / "ARC.ZIP").write_bytes(b"another file of the name")
        (self.point.files / "~ZABCDEF.TMP").write_bytes(b"the only copy")
        (self.point.outbound / "~ZQWERTY.TMP").write_bytes(b"left by a run killed outright")
        self.assertEqual(self.point.hatch("myfiles", "files\\arc.zip")[0], 0)
        before = self.point.written()
        self.assertNotIn("outbound/~ZQWERTY.TMP", before, "the temporary file of an ended run is removed")
        for args, words in (
                (("files\\arc.zip",), b" is queued already: "),
                (("files\\other\\arc.zip",), b' - A different file of the name "ARC.ZIP" is queued: '),
                (("files\\~zabcdef.tmp", "-k"), b" is named like a run's temporary file"),
        ):
            code, output = self.point.hatch("myfiles", *args)
            self.assertEqual(code, 1, output)
            self.assertIn(words, output)
            self.assertEqual(self.point.written(), before)
        self.assertEqual((self.point.files / "~ZABCDEF.TMP").read_bytes(), b"the only copy")

    def test_a_missing_file_is_refused(self):
        code, output = self.point.hatch("myfiles", "files\\missing.zip")
        self.assertEqual(code, 1, output)
        path = dos(self.point.files).encode() + b"\\MISSING.ZIP"
        self.assertEqual(after_banner(output), console(
            STEP + b"Reading CFG...", STEP + b"Reading CFG complete.",
            b' - Error reading "' + path + b'": there is no such file', b" = Exiting...",
            b" = Nothing of this run is left."))
        self.assertNothingWritten()

    def test_zadazi_cfg_saved_in_utf8_is_converted(self):
        # Notepad saves UTF-8, with or without a byte order mark; code page 866 stays as it is.
        bom = b"\xef\xbb\xbf"
        boss = "Босс Нод"
        cases = [
            ("a byte order mark", bom + CONFIG.replace("Boss Node", boss).encode("utf-8")),
            ("UTF-8 without a mark", CONFIG.replace("Boss Node", boss).encode("utf-8")),
            ("code page 866", CONFIG.replace("Boss Node", boss).encode("cp866")),
            # The mark would hide the first line's keyword.
            ("a mark before ADDRESS", bom + CONFIG.split("\r\n", 1)[1].replace("Boss Node", boss).encode("utf-8")),
        ]
        for what, config in cases:
            with self.subTest(what):
                point = PointSetup()
                self.addCleanup(point.close)
                (point.tree / "zadazi.cfg").write_bytes(config)
                code, output = point.hatch("myfiles", "files\\arc.zip")
                self.assertEqual(code, 0, output)
                self.assertNotIn(b"\r\n - ", after_banner(output))
                to = b"To " + boss.encode("cp866") + b", 2:123/45\r\n"
                self.assertIn(to, (point.outbound / "ZV120001.tic").read_bytes())
                self.assertEqual((point.netmail / "2.msg").read_bytes()[36:72].split(b"\0")[0], boss.encode("cp866"))

    def test_the_log_gets_a_start_and_an_end_line_per_run(self):
        (self.point.tree / "zadazi.cfg").write_text(CONFIG + "LOG = zadazi.log\r\n", encoding="ascii")
        self.assertEqual(self.point.hatch("myfiles", "files\\arc.zip")[0], 0)
        self.assertEqual(self.point.hatch("nothere", "files\\arc.zip")[0], 1)
        # DOS paths are upper-cased, so wine creates the file under the upper-case name.
        log = (self.point.tree / "ZADAZI.LOG").read_bytes()
        self.assertEqual(log.count(b"\r\n"), log.count(b"\n"), "a Windows text file's line ends")
        lines = log.decode("cp866").splitlines()
        stamp = r"\d\d [A-Z][a-z]{2} \d\d:\d\d:\d\d \[\d+\] "
        archive, tree = re.escape(dos(self.point.archive)), re.escape(dos(self.point.tree))
        expected = [
            r"\+ " + stamp + "begin, area MYFILES, file " + archive,
            r"\+ " + stamp + "hatched, area MYFILES, file " + archive + r", 3000 bytes, CRC 4636A985: " + tree +
            r"\\OUTBOUND\\ZV120001\.tic, messages 2 and 3 in " + tree + r"\\NETMAIL\\",
            r"\+ " + stamp + "begin, area NOTHERE, file " + archive,
            r"! " + stamp + r"failed \(refused\), exit code 1: Error: Couldn't find area \"NOTHERE\" in cfg; undone",
        ]
        self.assertEqual(len(lines), len(expected), lines)
        for line, pattern in zip(lines, expected):
            self.assertRegex(line, "^" + pattern)

    def test_a_utf8_character_code_page_866_lacks_is_refused_naming_the_line(self):
        (self.point.tree / "zadazi.cfg").write_bytes(CONFIG.replace("Boss Node", "Boss — Node").encode("utf-8"))
        code, output = self.point.hatch("myfiles", "files\\arc.zip")
        self.assertEqual(code, 1, output)
        self.assertIn(b"\r\n - Line 6 of zadazi.cfg holds a character that code page 866 lacks\r\n", output)
        self.assertNothingWritten()

    def test_a_utf8_directory_names_its_folder(self):
        (self.point.tree / "почта").mkdir()
        (self.point.tree / "zadazi.cfg").write_bytes(CONFIG.replace("NETMAIL = netmail", "NETMAIL = почта")
                                                     .encode("utf-8"))
        code, output = self.point.hatch("myfiles", "files\\arc.zip")
        self.assertEqual(code, 0, output)
        self.assertEqual(sorted(p.name for p in (self.point.tree / "почта").iterdir()), ["2.msg", "3.msg"])

    def test_a_name_code_page_866_cannot_hold_is_refused(self):
        # Best fit would take "café.zip" for "cafe.zip" and hatch that other file.
        (self.point.files / "café.zip").write_bytes(ARCHIVE)
        (self.point.files / "cafe.zip").write_bytes(b"another file")
        code, output = self.point.hatch("myfiles", "files\\café.zip")
        self.assertEqual(code, 1, output)
        self.assertEqual(after_banner(output), console(
            b' - Argument "files\\caf?.zip" has characters code page 866 cannot hold', b" = Exiting."))
        self.assertNothingWritten()
        self.assertEqual(sorted(p.name for p in self.point.files.iterdir()), ["arc.zip", "cafe.zip", "café.zip"])

    def use_point(self, point):
        self.addCleanup(point.close)
        self.point = point

    def map_drive(self, folder):
        """A drive letter of its own for folder, as SUBST makes one; gone again after the test."""
        devices = Path(os.environ["WINEPREFIX"]) / "dosdevices"
        for letter in "klmnopqrstuvwxy":
            link = devices / (letter + ":")
            if not os.path.lexists(link):
                link.symlink_to(folder)
                self.addCleanup(link.unlink)
                return letter.upper() + ":"
        self.fail("no drive letter free")

    def test_kill_from_another_drive_letter_of_the_outbounds_volume(self):
        # Wine shows another volume serial through each letter, as Windows may for a mapped one.
        self.use_point(PointSetup(on_c=True))
        drive = self.map_drive(self.point.files)
        code, output = self.point.hatch("myfiles", drive + "\\arc.zip", "-k")
        self.assertHatched(code, output, self.point.dos(self.point.outbound).encode() + b"\\ARC.ZIP", b"ARC.ZIP",
                           ARCHIVE, kill=True)
        self.assertFalse(self.point.archive.exists())
        self.assertEqual((self.point.outbound / "ARC.ZIP").read_bytes(), ARCHIVE)

    def test_trailing_dots_and_blanks_give_the_name_win32_opens(self):
        for given in ("files\\arc.zip.", "files\\arc.zip...", "files.\\arc.zip. ."):
            with self.subTest(given=given):
                self.use_point(PointSetup())
                code, output = self.point.hatch("myfiles", given, "-k")
                self.assertHatched(code, output, dos(self.point.outbound).encode() + b"\\ARC.ZIP", b"ARC.ZIP", ARCHIVE,
                                   kill=True)
                self.assertEqual(sorted(p.name for p in self.point.outbound.iterdir()), ["ARC.ZIP", "ZV120001.tic"])

    def test_a_short_alias_is_sent_under_the_long_name(self):
        self.point.archive.rename(self.point.files / "nodelist_2026.zip")
        # NODE~SV4.ZIP is the alias wine makes for that name.
        code, output = self.point.hatch("myfiles", "files\\NODE~SV4.ZIP", "-k")
        self.assertHatched(code, output, dos(self.point.outbound).encode() + b"\\NODELIST_2026.ZIP",
                           b"NODELIST_2026.ZIP", ARCHIVE, kill=True)
        self.assertEqual(sorted(p.name for p in self.point.outbound.iterdir()), ["NODELIST_2026.ZIP", "ZV120001.tic"])

    def test_device_paths_are_refused(self):
        archive = dos(self.point.archive)
        for given in ("\\\\?\\" + archive, "\\\\.\\" + archive):
            with self.subTest(given=given):
                code, output = self.point.hatch("myfiles", given, "-k")
                self.assertEqual(code, 1, output)
                self.assertIn(b' - File path "' + given.encode() + b'" starts with \\\\?\\ or \\\\.\\, which a mailer '
                              b"can't use; give it with its drive letter\r\n = Exiting.\r\n", output)
                self.assertNothingWritten()
                self.assertEqual(self.point.archive.read_bytes(), ARCHIVE)
        outbound = "\\\\?\\" + dos(self.point.outbound)
        (self.point.tree / "zadazi.cfg").write_text(CONFIG.replace("OUTBOUND = outbound", "OUTBOUND = " + outbound))
        code, output = self.point.hatch("myfiles", "files\\arc.zip")
        self.assertEqual(code, 1, output)
        self.assertIn(b' - OUTBOUND directory "' + outbound.encode() + b'" starts with \\\\?\\ or \\\\.\\', output)
        self.assertNothingWritten()

    def test_a_drive_relative_directory_is_refused_saying_so(self):
        (self.point.tree / "zadazi.cfg").write_text(CONFIG.replace("NETMAIL = netmail", "NETMAIL = D:netmail"))
        code, output = self.point.hatch("myfiles", "files\\arc.zip")
        self.assertEqual(code, 1, output)
        self.assertIn(b' - NETMAIL directory "D:NETMAIL\\" is relative to the current directory of drive D:, which is not '
                      b"known here; give it in full\r\n", output)
        self.assertNothingWritten()

    def test_kill_of_a_read_only_file_moves_it_and_leaves_it_deletable(self):
        # The user asked for the file to be moved and, once sent, deleted by the mailer.
        self.point.archive.chmod(0o444)
        code, output = self.point.hatch("myfiles", "files\\arc.zip", "-k")
        self.assertHatched(code, output, dos(self.point.outbound).encode() + b"\\ARC.ZIP", b"ARC.ZIP", ARCHIVE,
                           kill=True)
        self.assertFalse(self.point.archive.exists())
        self.assertTrue((self.point.outbound / "ARC.ZIP").stat().st_mode & 0o200, "the mailer can delete it")

    # ---- Files in use, devices, and what -k leaves -------------------------------------------

    def test_a_file_another_program_holds_is_refused_as_in_use(self):
        # A download still running ("write"), or a program that shares nothing ("alone"): the CRC
        # would not be of the bytes the mailer sends.
        for mode in ("write", "alone"):
            for kill in ((), ("-k",)):
                with self.subTest(mode=mode, kill=kill):
                    with HeldOpen(mode, self.point.archive):
                        code, output = self.point.hatch("myfiles", "files\\arc.zip", *kill)
                    self.assertEqual(code, 1, output)
                    self.assertIn(b' - Error reading "' + dos(self.point.archive).encode() + b'": another program has it'
                                  b" open for writing, or without sharing (a download still running?); hatch it once"
                                  b" that program has closed it\r\n", output)
                    self.assertNothingWritten()
                    self.assertEqual(self.point.archive.read_bytes(), ARCHIVE)

    def test_no_other_program_may_write_the_file_while_the_run_holds_it(self):
        # The description is asked for after the CRC: a writer that comes then would change what
        # the mailer sends. Once the run has ended the file is free again.
        def writer_holds():
            held = subprocess.run([WINE, HOLDER, "write", dos(self.point.archive)], input=b"", capture_output=True,
                                  timeout=60)
            return held.returncode == 0

        for kill in ((), ("-k",)):
            with self.subTest(kill=kill):
                for d in (self.point.netmail, self.point.outbound):
                    for p in d.iterdir():
                        p.unlink()
                if kill:
                    self.point.archive.write_bytes(ARCHIVE)
                env = dict(os.environ, LC_ALL="C.UTF-8")
                run = subprocess.Popen([WINE, PROGRAM, "myfiles", "files\\arc.zip", *kill], cwd=self.point.tree,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
                output = b""
                while b"Description: " not in output:
                    chunk = run.stdout.read1(4096)
                    if not chunk:
                        break
                    output += chunk
                self.assertFalse(writer_holds(), "a writer opened the file during the run")
                output += run.communicate(b"A test file\n", timeout=60)[0]
                self.assertHatched(run.returncode, output, dos(self.point.outbound if kill else self.point.files)
                                   .encode() + b"\\ARC.ZIP", b"ARC.ZIP", ARCHIVE, kill=bool(kill))
                if not kill:
                    self.assertTrue(writer_holds(), "the file is free again once the run has ended")

    def test_kill_says_why_the_source_stays(self):
        # Held for reading without sharing its deletion: hatched from the outbound's name.
        with HeldOpen("read", self.point.archive):
            code, output = self.point.hatch("myfiles", "files\\arc.zip", "-k")
        self.assertEqual(code, 0, output)
        self.assertIn(b"\r\n - Can't delete \"ARC.ZIP\": another program has it open; the copy in the outbound is"
                      b" sent, delete this one yourself\r\n = Bye...\r\n", output)
        self.assertEqual((self.point.outbound / "ARC.ZIP").read_bytes(), ARCHIVE)
        self.assertEqual(self.point.archive.read_bytes(), ARCHIVE)

    def test_device_names_are_refused_as_devices(self):
        for given in ("CON", "files\\nul.zip", "com1.txt", "files\\Lpt9.tar.gz"):
            for kill in ((), ("-k",)):
                with self.subTest(given=given, kill=kill):
                    code, output = self.point.hatch("myfiles", given, *kill)
                    self.assertEqual(code, 1, output)
                    name = given.split("\\")[-1].upper().encode()
                    self.assertEqual(after_banner(output), console(
                        b' - "' + name + b'" is a device of Windows (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9,'
                        b" with any extension), not a file: rename the file to hatch it", b" = Exiting."))
                    self.assertNothingWritten()

    # ---- Paths as the file system names them -------------------------------------------------

    def test_dot_names_and_doubled_separators_are_resolved(self):
        point = self.point
        outbound = dos(point.tree) + "\\\\.\\files\\..\\outbound"
        (point.tree / "zadazi.cfg").write_text(CONFIG.replace("OUTBOUND = outbound", "OUTBOUND = " + outbound))
        code, output = point.hatch("myfiles", "files\\..\\files\\\\arc.zip")
        self.assertHatched(code, output, dos(point.archive).encode(), b"ARC.ZIP", ARCHIVE)

    def test_short_directories_stay_where_their_long_form_would_not_do(self):
        # "MY FILES" would bring a blank into the subject; the long form of the other would not fit.
        blank = self.point.tree / "my files"
        deep = self.point.files / ("long_directory_" * 2) / ("another_long_directory_" * 2)
        for folder in (blank, deep):
            with self.subTest(folder=folder.name):
                folder.mkdir(parents=True)
                (folder / "nodelist_2026.zip").write_bytes(ARCHIVE)
                given = short_path(folder / "nodelist_2026.zip")
                self.assertIn("~", given.rsplit("\\", 1)[0])
                code, output = self.point.hatch("myfiles", given)
                expected = (given.rsplit("\\", 1)[0] + "\\NODELIST_2026.ZIP").upper().encode()
                self.assertHatched(code, output, expected, b"NODELIST_2026.ZIP", ARCHIVE)
                for d in (self.point.netmail, self.point.outbound):
                    for p in d.iterdir():
                        p.unlink()

    # ---- Cyrillic letters in any case --------------------------------------------------------

    def test_cyrillic_tags_and_names_are_upper_cased(self):
        (self.point.tree / "zadazi.cfg").write_text(CONFIG.replace("myfiles", "ФАЙЛЫ"), encoding="utf-8")
        (self.point.files / "отчёт_№5.zip").write_bytes(ARCHIVE)
        code, output = self.point.hatch("файлы", "files\\отчёт_№5.zip", "-k")
        self.assertEqual(code, 0, output)
        name = "ОТЧЁТ_№5.ZIP"
        self.assertEqual(sorted(p.name for p in self.point.outbound.iterdir()), ["ZV120001.tic", name])
        ticFile = (self.point.outbound / "ZV120001.tic").read_bytes()
        self.assertTrue(ticFile.startswith("AREA ФАЙЛЫ\r\n".encode("cp866")), ticFile)
        self.assertIn(b"\r\nFile " + name.encode("cp866") + b"\r\n", ticFile)

    # ---- zadazi.cfg saved as "ANSI" ----------------------------------------------------------

    def test_zadazi_cfg_in_the_ansi_code_page_is_told_from_code_page_866(self):
        # On a Russian Windows the ANSI code page is 1251: older editors save zadazi.cfg in it.
        boss = "Босс Нод"
        folder = self.point.tree / "ИСХОДЯЩИЕ"
        folder.mkdir()
        with_folder = CONFIG.replace("Boss Node", boss).replace("OUTBOUND = outbound", "OUTBOUND = ИСХОДЯЩИЕ")
        if not names_files_in_utf8("ru_RU.UTF-8"):
            # Without the locale on the Linux side wine gives Linux names in another code set.
            folder, with_folder = self.point.outbound, CONFIG.replace("Boss Node", boss)
        for what, config in (("code page 1251", with_folder.encode("cp1251")),
                             ("code page 866", with_folder.encode("cp866"))):
            with self.subTest(what):
                for p in list(folder.iterdir()) + list(self.point.netmail.iterdir()):
                    p.unlink()
                (self.point.tree / "zadazi.cfg").write_bytes(config)
                code, output = self.point.hatch("myfiles", "files\\arc.zip", locale="ru_RU.UTF-8")
                self.assertEqual(code, 0, output)
                self.assertNotIn(b"\r\n - ", after_banner(output))
                self.assertIn(b"To " + boss.encode("cp866") + b", 2:123/45\r\n", (folder / "ZV120001.tic").read_bytes())
                self.assertEqual((self.point.netmail / "2.msg").read_bytes()[36:72].split(b"\0")[0],
                                 boss.encode("cp866"))

    def test_zadazi_cfg_read_plausibly_in_neither_code_page_is_refused_naming_the_line(self):
        # Box drawing in code page 866, signs in 1251: no reading of it is text.
        (self.point.tree / "zadazi.cfg").write_bytes(CONFIG.replace("Point Operator", "Point \u2502\u2524 Op")
                                                     .encode("cp866"))
        code, output = self.point.hatch("myfiles", "files\\arc.zip", locale="ru_RU.UTF-8")
        self.assertEqual(code, 1, output)
        self.assertIn(b" - Line 3 of zadazi.cfg reads as text neither in code page 866 nor in code page 1251 (ANSI),"
                      b" so its code page can't be told: save zadazi.cfg as UTF-8, or correct the line\r\n", output)
        self.assertNothingWritten()

    def test_the_banner_fits_an_80_column_console(self):
        code, output = self.point.hatch()
        self.assertTrue(all(len(line) <= 79 for line in output.split(b"\r\n")[:2]), output)

    def test_ctrl_c_while_copying_leaves_nothing_behind(self):
        # Large enough that the copy is still running when the interrupt comes; sparse, so cheap.
        big = self.point.files / "big.zip"
        with open(big, "wb") as f:
            f.truncate(2 << 30)
        env = dict(os.environ, LC_ALL="C.UTF-8")
        run = subprocess.Popen([WINE, PROGRAM, "myfiles", "files\\big.zip", "-k"], cwd=self.point.tree,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        run.stdin.write(b"A test file\n")
        run.stdin.close()
        output = b""
        while b"Copying" not in output:
            chunk = run.stdout.read1(4096)
            if not chunk:
                break
            output += chunk
        self.assertIn(b"Copying", output)
        run.send_signal(signal.SIGINT)  # wine hands it to the console control handler
        output += run.stdout.read()
        code = run.wait(timeout=60)
        self.assertEqual(code, 130, "as a shell gives it for SIGINT, and a batch file's errorlevel 1 catches")
        self.assertNotIn(b"Bye", output)
        self.assertNothingWritten()
        self.assertEqual(big.stat().st_size, 2 << 30)


# The description rule, as on POSIX hosts in a UTF-8 locale (tests/run/code_set_test.cpp holds the
# same table): UTF-8 converted, look-alikes for typographic punctuation, anything else as it is,
# and a character code page 866 lacks refusing the run.
LACKING = b" - The description holds a character code page 866 lacks: "
DESCRIPTION_CASES = [
    ("Новый файл".encode(), "Новый файл".encode("cp866"), None),
    ("New — nodelist “2026” «x» ‘y’…\u00a0end – 1".encode(), b"New - nodelist \"2026\" \"x\" 'y'... end - 1", None),
    ("Новый".encode("cp866"), "Новый".encode("cp866"), None),
    (b"x" * 80 + "€".encode(), None, b" - The description is longer than the 80 bytes of a TIC file's line; it is never cut"),
    ("New nodelist €".encode(), None, LACKING + b'U+20AC, after "New nodelist "'),
    ("Кириллица — café ✓".encode(), None, LACKING + b'U+00E9, after "' + "Кириллица - caf".encode("cp866") + b'"'),
    ("✓ done".encode(), None, LACKING + b"U+2713, at its start"),
]


class WindowsDescriptionTest(unittest.TestCase):
    def setUp(self):
        self.point = PointSetup()
        self.addCleanup(self.point.close)

    def test_piped_descriptions_follow_the_one_rule(self):
        for typed, desc, refusal in DESCRIPTION_CASES:
            with self.subTest(typed=typed):
                for d in (self.point.netmail, self.point.outbound):
                    for p in d.iterdir():
                        p.unlink()
                code, output = self.point.hatch("myfiles", "files\\arc.zip", description=typed + b"\r\n")
                if refusal is None:
                    self.assertEqual(code, 0, output)
                    self.assertIn(b"\r\nDesc " + desc + b"\r\n", (self.point.outbound / "ZV120001.tic").read_bytes())
                else:
                    self.assertEqual(code, 1, output)
                    # after the line, as a console would have echoed it
                    self.assertIn(b" ? Description: ", output)
                    self.assertIn(b"\r\n" + refusal + b"\r\n = Exiting.\r\n", output)
                    self.assertEqual(self.point.written(), [])

    def test_runs_sharing_a_file_take_a_line_each(self):
        (self.point.files / "two.zip").write_bytes(b"another file")
        for ends in (b"\r", b"\r\n", b"\n"):
            with self.subTest(ends=ends):
                for d in (self.point.netmail, self.point.outbound):
                    for p in d.iterdir():
                        p.unlink()
                (self.point.tree / "input").write_bytes(b"first" + ends + b"second" + ends)
                # One open file for both runs, as a shell's redirection of a block gives it.
                with open(self.point.tree / "input", "rb") as shared:
                    for name in ("arc.zip", "two.zip"):
                        subprocess.run([WINE, PROGRAM, "myfiles", "files\\" + name], cwd=self.point.tree, stdin=shared,
                                       capture_output=True, timeout=60)
                self.assertIn(b"\r\nDesc first\r\n", (self.point.outbound / "ZV120001.tic").read_bytes())
                self.assertIn(b"\r\nDesc second\r\n", (self.point.outbound / "ZV120002.tic").read_bytes())

    def test_a_line_beyond_64_kib_is_refused(self):
        (self.point.tree / "input").write_bytes(b"x" * (10 << 20) + b"\n")
        with open(self.point.tree / "input", "rb") as given:
            run = subprocess.run([WINE, PROGRAM, "myfiles", "files\\arc.zip"], cwd=self.point.tree, stdin=given,
                                 capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn(b" - The description is longer than 64 KiB: standard input has no line end in its first 65536"
                      b" bytes\r\n", run.stdout)
        self.assertEqual(self.point.written(), [])


def screen_lines(output):
    """The lines a terminal shows for output: carriage returns, line feeds and erases to the
    line's end are followed; other controls are left out."""
    lines, line, column = [], bytearray(), 0
    for token in re.findall(rb"\x1b\[[0-9;?]*[A-Za-z]|[\r\n]|[^\x1b\r\n]", output):
        if token == b"\r":
            column = 0
        elif token == b"\n":
            lines.append(bytes(line).rstrip())
            line, column = bytearray(), 0
        elif token == b"\x1b[K":
            del line[column:]
        elif not token.startswith(b"\x1b"):
            line[column:column + 1] = token
            column += 1
    return lines + [bytes(line).rstrip()]


def windows_process_running(program_name, marker):
    """The pid of the wine process whose Windows command line runs program_name with an argument
    holding marker (unique to one test), or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            args = Path("/proc", entry, "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if args and args[0].lower().endswith(program_name) and any(marker in a for a in args[1:]):
            return int(entry)
    return None


class WindowsConsoleRunTest(unittest.TestCase):
    """The program on a console of its own (a pseudo-terminal that wine makes a console of),
    started from cmd, which shows its exit status and the console's code page afterwards."""

    def setUp(self):
        self.point = PointSetup()
        self.addCleanup(self.point.close)
        self.archive = dos(self.point.archive)

    def run_in_cmd(self, line, react, code_page=437):
        program = PROGRAM.replace("/", "\\")
        command = "chcp %d >nul & Z:%s %s & call echo exit %%^errorlevel%% & chcp" % (code_page, program, line)
        code, output = run_on_console(["cmd", "/c", command], cwd=self.point.tree, react=react)
        self.assertEqual(code, 0, output)
        return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", output)

    def test_ctrl_c_at_the_prompt_ends_with_its_status_and_puts_the_console_back(self):
        sent = []

        def interrupt(terminal, output):
            if not sent and b"Description:" in output:
                time.sleep(0.3)
                os.write(terminal, b"half typed")  # no Enter: the line stays open
                time.sleep(0.5)
                pid = windows_process_running(b"zadazi.exe", self.archive.encode())
                self.assertIsNotNone(pid)
                os.kill(pid, signal.SIGINT)  # wine hands it to the console control handler
                sent.append(pid)

        shown = self.run_in_cmd("myfiles %s -k" % self.archive, interrupt)
        self.assertTrue(sent)
        # The line typed so far is ended; the exit code is the one a shell gives for SIGINT.
        self.assertRegex(shown, rb" \? Description: ?half typed\r\r\n - Interrupted by Ctrl-C\r\r\n = Nothing of this run is left."
                                rb"\r\r\nexit 130\r")
        self.assertIn(b"Active code page: 437", shown)
        self.assertEqual(self.point.written(), [])
        self.assertEqual(self.point.archive.read_bytes(), ARCHIVE)

    def test_a_typed_character_code_page_866_lacks_is_asked_for_again(self):
        # The console's own code page would make "Кириллица - cafe ?" of it, exit 0.
        typed = []

        def type_lines(terminal, output):
            if output.count(b"Description:") > len(typed):
                time.sleep(0.3)
                line = "Кириллица — café ✓" if not typed else "Кириллица — cafe ok"
                os.write(terminal, line.encode() + b"\r")
                typed.append(line)

        shown = self.run_in_cmd("myfiles %s" % self.archive, type_lines)
        self.assertIn(b"exit 0", shown)
        self.assertIn(b"lacks: U+00E9, after", shown)
        self.assertEqual(len(typed), 2)
        self.assertIn(b"\r\nDesc " + "Кириллица - cafe ok".encode("cp866") + b"\r\n",
                      (self.point.outbound / "ZV120001.tic").read_bytes())

    def test_ctrl_c_during_the_crc_erases_its_progress_line(self):
        big = self.point.files / "big.zip"
        with open(big, "wb") as f:
            f.truncate(8 << 30)  # sparse: cheap, and still counting after a second
        sent = []

        def interrupt(terminal, output):
            if not sent and re.search(rb"Counting CRC.*%", output, re.S):
                pid = windows_process_running(b"zadazi.exe", b"BIG.ZIP")
                self.assertIsNotNone(pid)
                os.kill(pid, signal.SIGINT)  # wine hands it to the console control handler
                sent.append(pid)

        program = PROGRAM.replace("/", "\\")
        code, output = run_on_console(["cmd", "/c", "Z:%s myfiles %s & call echo exit %%^errorlevel%%" % (program, dos(big))],
                                      cwd=self.point.tree, react=interrupt)
        self.assertIsNotNone(code, output)
        self.assertTrue(sent)
        lines = screen_lines(output)
        at = next((i for i, line in enumerate(lines) if b"exit 130" in line), None)
        self.assertIsNotNone(at, lines)
        self.assertEqual(lines[at - 3:at + 1], [STEP.replace(b"\xfe", "\u25a0".encode()) + b"Counting CRC...",
                                                b" - Interrupted by Ctrl-C", b" = Nothing of this run is left.",
                                                b"exit 130"])
        self.assertEqual(self.point.written(), [])

    def test_a_copy_across_drives_is_made_in_the_crc_read_and_an_interrupt_leaves_nothing(self):
        shm = Path("/dev/shm")
        if not shm.is_dir() or shm.stat().st_dev == self.point.tree.stat().st_dev:
            self.skipTest("no second file system in /dev/shm")
        outbound = Path(tempfile.mkdtemp(prefix="zw-", dir=shm))
        self.addCleanup(shutil.rmtree, outbound, True)
        (self.point.tree / "zadazi.cfg").write_text(CONFIG.replace("OUTBOUND = outbound", "OUTBOUND = " + dos(outbound)))
        big = self.point.files / "big.zip"
        with open(big, "wb") as f:
            f.truncate(3 << 30)  # sparse; the copy is interrupted once its progress shows
        # The copy is written in the read that computes the CRC: its progress is that step's.
        progress = re.compile(rb"Counting CRC\.\.\.\r*\n   \d+%%  \d+ of %d bytes" % (3 << 30))
        sent = []

        (self.point.tree / "description.txt").write_bytes(b"A test file\r\n")

        def interrupt(terminal, output):
            if not sent and progress.search(re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", output)):
                pid = windows_process_running(b"zadazi.exe", b"BIG.ZIP")
                self.assertIsNotNone(pid)
                os.kill(pid, signal.SIGINT)
                sent.append(pid)

        shown = self.run_in_cmd("myfiles %s -k < description.txt" % dos(big), interrupt)
        self.assertTrue(sent, shown)
        self.assertIn(b"exit 130", shown)
        self.assertEqual(list(outbound.iterdir()), [])
        self.assertEqual(big.stat().st_size, 3 << 30)

    def test_a_redirected_description_is_read_in_the_consoles_code_page(self):
        # After chcp 1251, or from a file an editor saved as "ANSI"; UTF-8 is still taken as such.
        for what, code_page, given in (("code page 1251", 1251, "Новый файл".encode("cp1251")),
                                       ("UTF-8", 1251, "Новый файл".encode()),
                                       ("code page 65001", 65001, "Новый файл".encode())):
            with self.subTest(what, code_page=code_page):
                for d in (self.point.netmail, self.point.outbound):
                    for p in d.iterdir():
                        p.unlink()
                (self.point.tree / "description.txt").write_bytes(given + b"\r\n")
                shown = self.run_in_cmd("myfiles %s < description.txt" % self.archive, None, code_page)
                self.assertIn(b"exit 0", shown)
                self.assertIn(b"\r\nDesc " + "Новый файл".encode("cp866") + b"\r\n",
                              (self.point.outbound / "ZV120001.tic").read_bytes())

    def test_typed_description_with_the_output_redirected_ends_the_prompts_line(self):
        typed = []
        out_file = self.point.tree / "out.txt"

        def type_description(terminal, output):
            # The program waits at the prompt, its output going to the file.
            if not typed and out_file.exists() and b"Description" in out_file.read_bytes():
                time.sleep(0.3)
                os.write(terminal, b"Typed on the console\r")
                typed.append(True)

        shown = self.run_in_cmd("myfiles %s > out.txt" % self.archive, type_description)
        self.assertIn(b"exit 0", shown)
        out = out_file.read_bytes()
        self.assertIn(b" ? Description: \r\n" + STEP + b"Writing TIC - Done\r\n", out)
        self.assertIn(b"Desc Typed on the console\r\n", (self.point.outbound / "ZV120001.tic").read_bytes())


def main():
    global PROGRAM, HOLDER, GOLDEN, WINE
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--holder", required=True)
    parser.add_argument("--golden", required=True)
    parser.add_argument("--wine", default="wine")
    args, rest = parser.parse_known_args()
    PROGRAM, HOLDER, GOLDEN, WINE = args.program, args.holder, Path(args.golden), args.wine
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
