"""Helpers for whole-program tests: where the built programs are, scratch
folders, running a program with input, and a tmux terminal to drive the
full-screen programs."""

import os
import shlex
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import uuid

BIN = os.environ.get("ZOR_BIN", os.path.join(os.path.dirname(__file__), "../../build/release/bin"))
SOURCE = os.environ.get("ZOR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))


def program(name):
    path = os.path.join(BIN, name)
    if not os.path.exists(path):
        raise unittest.SkipTest(f"{name} is not built")
    return path


def run(name, *args, stdin=b"", cwd=None, env=None, timeout=60):
    """Runs a program to its end; returns the CompletedProcess (bytes)."""
    full_env = dict(os.environ)
    full_env.setdefault("LANG", "C.UTF-8")
    if env:
        full_env.update(env)
    return subprocess.run([program(name), *args], input=stdin, cwd=cwd, env=full_env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


class ScratchDir:
    """A temporary working folder, removed afterwards."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="zor-e2e-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


class Tmux:
    """One program in its own tmux server, in a UTF-8 terminal of the given size."""

    def __init__(self, command, cwd=None, width=80, height=25, env=None):
        self.socket = "zor-" + uuid.uuid4().hex[:12]
        self.cwd = cwd
        envs = []
        for k, v in (env or {}).items():
            envs += ["-e", f"{k}={v}"]
        self._tmux("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(height),
                   *envs, "sh", "-c", command + "; echo \"[exit $?]\"; sleep 30")
        self._tmux("set", "-g", "remain-on-exit", "on")
        self._tmux("set", "-sg", "escape-time", "10")

    def _tmux(self, *args, check=True):
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        return subprocess.run(["tmux", "-L", self.socket, *args], cwd=self.cwd, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=check)

    def keys(self, *keys):
        """Named keys as tmux knows them (Enter, Escape, Up, C-x ...)."""
        self._tmux("send-keys", *keys)

    def text(self, text):
        """Literal UTF-8 text."""
        self._tmux("send-keys", "-l", text)

    def hex(self, data):
        """Exact bytes."""
        self._tmux("send-keys", "-H", *[f"{b:02x}" for b in data])

    def screen(self):
        return self._tmux("capture-pane", "-p").stdout.decode("utf-8", "replace")

    def wait_for(self, text, timeout=10.0):
        """Polls until the text is on the screen; returns the screen."""
        end = time.time() + timeout
        while True:
            s = self.screen()
            if text in s:
                return s
            if time.time() > end:
                raise AssertionError(f"{text!r} did not appear; screen:\n{s}")
            time.sleep(0.05)

    def close(self):
        self._tmux("kill-server", check=False)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def tmux_display(tmux, fmt):
    """A tmux format value of the pane (#{cursor_x}, #{alternate_on} ...)."""
    return tmux._tmux("display", "-p", fmt).stdout.decode().strip()


def tmux_resize(tmux, width, height):
    """Resizes the tmux window (the program gets SIGWINCH)."""
    tmux._tmux("resize-window", "-x", str(width), "-y", str(height))


def tmux_child_pids(tmux):
    """Process ids of the programs the pane's shell started."""
    pane = tmux_display(tmux, "#{pane_pid}")
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", pane], stdout=subprocess.PIPE).stdout.decode()
    return [int(p) for p in out.split()]


def wait_until(predicate, timeout=10.0, what="condition"):
    """Polls until predicate() is true."""
    end = time.time() + timeout
    while not predicate():
        if time.time() > end:
            raise AssertionError(f"{what} not reached")
        time.sleep(0.05)


def read_db(path):
    """(field names, records) of a .DB data file, checked slot by slot.

    The file is a header (16-bit names size, 16-bit field count, the field
    names each ended by a NUL) and then slots, one after the other: a signed
    16-bit length L, then L bytes of record (the field values each ended by
    a NUL, then up to 2 unused bytes) or, for L < 0, -L bytes of hole. A
    record is the list of its values (Shift-JIS bytes); a record that ends
    before its last field has only the fields it holds. Holes are skipped.
    A layout the engine could not read raises AssertionError."""
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) >= 4, f"{path}: no header"
    names_size, count = struct.unpack_from("<HH", data, 0)
    names = data[4:4 + names_size].split(b"\0")
    assert 4 + names_size <= len(data) and names[-1] == b"" and len(names) == count + 1, \
        f"{path}: names size {names_size} and field count {count} do not fit the names"
    records = []
    at = 4 + names_size
    while at < len(data):
        assert at + 2 <= len(data), f"{path}: slot length cut off at {at}"
        (length,) = struct.unpack_from("<h", data, at)
        assert length != 0, f"{path}: zero slot length at {at}"
        body = data[at + 2:at + 2 + abs(length)]
        assert len(body) == abs(length), f"{path}: slot at {at} runs past the end"
        if length > 0:
            records.append(_record_values(body, count, f"{path}: record at {at}"))
        at += 2 + abs(length)
    return names[:-1], records


def _record_values(body, count, where):
    values, pos = [], 0
    while len(values) < count:
        end = body.find(b"\0", pos)
        if end < 0:
            break
        values.append(body[pos:end])
        pos = end + 1
    assert len(body) - pos <= 2, f"{where}: more than 2 unused bytes after its fields"
    return values


def sample_database(test):
    """A scratch folder for a unittest.TestCase holding the sample address
    book JUSHO (made by zorbat from examples/address.bat), a tmp folder and
    an empty ZOR.DEF (so no installed one is read); removed after the test.
    Returns (folder, tmp folder)."""
    scratch = ScratchDir()
    root = scratch.__enter__()
    test.addCleanup(scratch.__exit__, None, None, None)
    r = run("zorbat", os.path.join(SOURCE, "examples", "address.bat"), cwd=root)
    test.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
    tmp = os.path.join(root, "tmp")
    os.mkdir(tmp)
    with open(os.path.join(root, "ZOR.DEF"), "w") as f:
        f.write("#START\n#END\n")
    return root, tmp


def zor_in_tmux(test, root, tmp, *args, width=80, height=24):
    """zor with these arguments in an 80 x 24 tmux terminal, in root, with
    TMP, ZOR and PATH pointing at the scratch folder and the built programs;
    closed after the test."""
    zor = os.path.abspath(program("zor"))
    cmd = "cd " + shlex.quote(root) + " && " + shlex.quote(zor) + "".join(
        " " + shlex.quote(a) for a in args)
    env = {"TMP": tmp, "LANG": "C.UTF-8", "ZOR_ESC_DELAY": "30", "SHELL": "/bin/sh",
           "ZOR": root, "PATH": os.path.dirname(zor) + ":/usr/bin:/bin"}
    t = Tmux(cmd, cwd=root, width=width, height=height, env=env)
    test.addCleanup(t.close)
    return t


def quit_zor(test, t):
    """Q and Return in zor's record-selection mode: the program ends with
    exit status 0."""
    t.text("q")
    t.wait_for("Zorを終了しますか?")
    t.keys("Enter")
    s = t.wait_for("[exit ")
    test.assertEqual(int(s.split("[exit ")[1].split("]")[0]), 0, s)


class SampleTest(unittest.TestCase):
    """zor on the sample database (sample_database) in an 80 x 24 tmux
    terminal (zor_in_tmux), with the checks such tests make: the program
    ends with exit status 0 after Q, and zorcheck finds the files sound
    with no journal left."""

    TITLE = "File(1):JUSHO.DB"

    def setUp(self):
        self.root, self.tmp = sample_database(self)

    def start(self, *args):
        t = zor_in_tmux(self, self.root, self.tmp, *args)
        t.wait_for(self.TITLE)
        return t

    def row(self, t, n):
        return t.screen().splitlines()[n]

    def quit(self, t):
        quit_zor(self, t)

    def check_files(self):
        r = run("zorcheck", "JUSHO", cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stdout.decode("utf-8", "replace") + r.stderr.decode("utf-8", "replace"))
        self.assertFalse(os.path.exists(os.path.join(self.root, "JUSHO.JNL")))

    def records(self):
        """The records by serial number, each the list of its values (text)."""
        names, recs = read_db(os.path.join(self.root, "JUSHO.DB"))
        return {r[0].decode("cp932").strip(): [v.decode("cp932") for v in r] for r in recs}
