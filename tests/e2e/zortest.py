"""Helpers for whole-program tests: where the built programs are, scratch
folders, running a program with input, and a tmux terminal to drive the
full-screen programs.

How to write a terminal test that passes on a loaded machine
------------------------------------------------------------
The programs draw lazily and drop type-ahead: a frame reaches the terminal
in pieces while the program works (a progress frame every 50 ms), and a
prompt may flush the keys typed before it reads. So a test never reads the
screen or types on the strength of time passing; it waits for a state:

- ``t.wait_for("text")`` returns once the text is on the screen *and* the
  program is idle, waiting for a key, with every byte it wrote shown: the
  returned screen is the whole frame, and keys typed next are read, not
  dropped. Type the next key only after such a wait. (A text the program
  shows only while it works, a message during a pause, is taken when seen
  and the wait still ends only once the program is idle.)
- ``t.wait_screen(lambda s: ..., what="...")`` is the same for any
  condition on the screen text (rows, counts, something gone).
- ``t.screen()`` is the settled screen now (it waits for the program to be
  idle); ``t.capture()`` is the raw one, for states shown while it works.
- ``t.wait_cursor(x, y)`` waits for the cursor (0-based column and row).
- ``t.wait_ready()`` waits for the program to be idle waiting for a key
  (after keys were typed: until it has read them and is idle again).
- ``t.wait_read()`` waits until the keys typed last were read, for keys
  typed where the program takes them in and drops them (a notice).
- ``ready=False`` on these waits checks the screen alone: only for states
  the program shows while it is busy (a running count, a pause message).
- ``wait_until(predicate)`` polls any other condition (files, processes).

Every wait polls with a generous deadline (DEADLINE seconds, overridden by
ZOR_E2E_DEADLINE); the deadline only ends a test that is stuck, it measures
nothing. Never use time.sleep() to let a program catch up, and never rerun
a failed scenario: wait for the state the test reads next instead.

"Idle, waiting for a key" is read from /proc: every process the pane runs
sleeps in a key wait (poll on the terminal without a short timeout, or a
read of it), its terminal holds no unread input, and nothing it wrote is
still on the way to tmux (two captures around unchanged process state).
Where /proc hides a process's system call (ptrace restrictions), a
sleeping process counts as waiting: the check is weaker, never wrong the
other way."""

import fcntl
import os
import platform
import shlex
import shutil
import struct
import subprocess
import tempfile
import termios
import time
import unittest
import uuid

BIN = os.environ.get("ZOR_BIN", os.path.join(os.path.dirname(__file__), "../../build/release/bin"))
SOURCE = os.environ.get("ZOR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
# Seconds a wait gives the program before the test is declared stuck: large,
# because sanitizer builds in a parallel run on a loaded machine are slow.
DEADLINE = float(os.environ.get("ZOR_E2E_DEADLINE", "90"))
POLL = 0.05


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


# System call numbers (x86_64) of the ways a program waits for a key.
_SYS_READ, _SYS_POLL, _SYS_SELECT, _SYS_PSELECT6, _SYS_PPOLL = 0, 7, 23, 270, 271
# A poll with a timeout shorter than this waits for the rest of an escape
# sequence (or sleeps while keys are held back), not for a new key.
_KEY_WAIT_MIN_MS = 200


def _proc_read(pid, name):
    try:
        with open(f"/proc/{pid}/{name}") as f:
            return f.read()
    except OSError:  # gone, or not ours to read
        return None


def _proc_table():
    """{pid: (parent pid, name, state)} of every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = _proc_read(entry, "stat")
        if not stat:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        rest = stat[stat.rindex(")") + 2:].split()
        table[int(entry)] = (int(rest[1]), name, rest[0])
    return table


def _in_key_wait(pid, state):
    """True when the process sleeps waiting for terminal input."""
    if state != "S":
        return False
    call = (_proc_read(pid, "syscall") or "").split()
    if call and not call[0].isdigit():  # "running"
        return False
    if call and platform.machine() == "x86_64":
        fields = call
        nr, args = int(fields[0]), [int(a, 16) for a in fields[1:7]]
        if nr == _SYS_POLL:
            timeout = args[2] & 0xffffffff
            timeout = timeout - (1 << 32) if timeout >= 1 << 31 else timeout
            return args[1] >= 1 and (timeout < 0 or timeout >= _KEY_WAIT_MIN_MS)
        if nr == _SYS_PPOLL:
            return args[1] >= 1 and args[2] == 0
        if nr == _SYS_READ:
            return args[0] == 0
        return nr in (_SYS_SELECT, _SYS_PSELECT6)
    wchan = (_proc_read(pid, "wchan") or "0").strip()
    if wchan == "0":  # hidden: a sleeping process is all that can be seen
        return True
    return any(w in wchan for w in ("poll", "select", "tty_read", "wait_woken"))


class Tmux:
    """One program in its own tmux server, in a UTF-8 terminal of the given size.

    The command runs under `sh -c`, followed by `echo "[exit N]"` and a
    pause that keeps the pane (and its last screen) for the test."""

    def __init__(self, command, cwd=None, width=80, height=25, env=None):
        self.socket = "zor-" + uuid.uuid4().hex[:12]
        self.cwd = cwd
        self._pane_pid = None
        self._tty = None
        self._sent_at = None  # bytes read by the programs before the last keys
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

    def _sending(self):
        self._sent_at = self._programs_read()

    def keys(self, *keys):
        """Named keys as tmux knows them (Enter, Escape, Up, C-x ...)."""
        self._sending()
        self._tmux("send-keys", *keys)

    def text(self, text):
        """Literal UTF-8 text."""
        self._sending()
        self._tmux("send-keys", "-l", text)

    def hex(self, data):
        """Exact bytes."""
        self._sending()
        self._tmux("send-keys", "-H", *[f"{b:02x}" for b in data])

    def capture(self):
        """The screen as tmux has it now, whatever the program is doing."""
        return self._tmux("capture-pane", "-p").stdout.decode("utf-8", "replace")

    def screen(self):
        """The screen once the program waits for a key with all it wrote
        shown (see wait_ready): what a test reads between its keys."""
        return self.wait_ready()

    # -- the program's state, read from /proc --------------------------------

    def programs(self):
        """{pid: (parent pid, name, state)} of the processes the pane runs
        now: the command and its children, not the pane's shell nor its
        closing pause."""
        if self._pane_pid is None:
            self._pane_pid = int(tmux_display(self, "#{pane_pid}"))
        table = _proc_table()
        found, todo = {}, [self._pane_pid]
        while todo:
            parent = todo.pop()
            for pid, (ppid, name, state) in table.items():
                if ppid == parent and not (parent == self._pane_pid and name == "sleep"):
                    found[pid] = (ppid, name, state)
                    todo.append(pid)
        return found

    def _programs_read(self):
        """{pid: bytes read so far} of the pane's programs."""
        out = {}
        for pid in self.programs():
            io = _proc_read(pid, "io") or ""
            out[pid] = next((int(l.split()[1]) for l in io.splitlines() if l.startswith("rchar:")), None)
        return out

    def _unread_input(self):
        if self._tty is None:
            self._tty = tmux_display(self, "#{pane_tty}")
        try:
            fd = os.open(self._tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        except OSError:
            return 0
        try:
            return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]
        finally:
            os.close(fd)

    def keys_read(self):
        """True once the keys typed last were read from the terminal (some
        program of the pane read since, or the programs changed)."""
        if self._sent_at is None:
            return True
        read_now = self._programs_read()
        unchanged = read_now.keys() == self._sent_at.keys() and all(
            read_now[p] == self._sent_at[p] for p in read_now if read_now[p] is not None)
        if unchanged and any(v is not None for v in read_now.values()) or self._unread_input():
            return False
        self._sent_at = None
        return True

    def _idle_state(self):
        """None while the pane's programs work; otherwise a token of their
        state (which pids, bytes written) that changes when they act."""
        if not self.keys_read():
            return None
        # Stopped processes (job control) and zombies read nothing.
        procs = {pid: p for pid, p in self.programs().items() if p[2] not in ("T", "t", "Z")}
        parents = {ppid for ppid, _, _ in procs.values()}
        for pid, (_, name, state) in procs.items():
            if pid not in parents and not _in_key_wait(pid, state):
                return None
        if self._unread_input():
            return None
        written = []
        for pid in sorted(procs):
            io = _proc_read(pid, "io") or ""
            written.append((pid, next((l for l in io.splitlines() if l.startswith("wchar:")), "")))
        return tuple(written)

    def settled_screen(self):
        """The screen if the program is idle waiting for a key and the screen
        shows all it wrote (two equal captures around an unchanged state);
        None otherwise."""
        before = self._idle_state()
        if before is None:
            return None
        first = self.capture()
        second = self.capture()
        if first != second or self._idle_state() != before:
            return None
        return second

    # -- waits ------------------------------------------------------------------

    def wait_screen(self, predicate, what="the screen state", timeout=None, ready=True, passing=False):
        """Polls until predicate(screen) holds on a settled screen (on any
        screen when ready=False); returns that screen.

        passing=True also takes a state the program shows only while it
        works (a message during a pause): once the predicate held on some
        screen, the wait ends when the program is next idle, and returns
        the settled screen if the predicate still holds, else the screen
        it held on."""
        end = time.monotonic() + (timeout or DEADLINE)
        last, seen = "", None
        while True:
            if not ready:
                s = last = self.capture()
                if predicate(s):
                    return s
            else:
                s = self.settled_screen()
                if s is not None:
                    last = s
                    if predicate(s):
                        return s
                    if seen is not None:
                        return seen
                elif passing and seen is None:
                    raw = self.capture()
                    if predicate(raw):
                        seen = raw
            if time.monotonic() > end:
                state = "" if not ready else f" (program idle: {self._idle_state() is not None})"
                raise AssertionError(f"{what} not reached{state}; screen:\n{last or self.capture()}")
            time.sleep(POLL)

    def wait_for(self, text, timeout=None, ready=True):
        """Polls until the text is on the screen, then until the program
        waits for a key; returns the screen (settled, or the one the text
        was on when the program showed it only while working)."""
        return self.wait_screen(lambda s: text in s, what=f"{text!r} on the screen",
                                timeout=timeout, ready=ready, passing=True)

    def wait_gone(self, text, timeout=None, ready=True):
        """Polls until the text is no longer on the screen; returns the screen."""
        return self.wait_screen(lambda s: text not in s, what=f"{text!r} gone from the screen",
                                timeout=timeout, ready=ready)

    def wait_ready(self, timeout=None):
        """Polls until the program waits for a key with all its output shown
        (after keys: until it has read them); returns the screen."""
        return self.wait_screen(lambda s: True, what="the program waiting for a key", timeout=timeout)

    def wait_read(self, timeout=None):
        """Polls until the keys typed last were read, whatever the program
        does next (for keys a program must take in and drop)."""
        wait_until(self.keys_read, timeout=timeout, what="the keys read by the program")

    def cursor(self):
        """(column, row) of the cursor, 0-based."""
        x, y = tmux_display(self, "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def wait_cursor(self, x, y, timeout=None):
        """Polls until the program waits for a key with the cursor at
        (column x, row y); returns the screen."""
        return self.wait_screen(lambda s: self.cursor() == (x, y),
                                what=f"the cursor at ({x}, {y}) (now {self.cursor()})", timeout=timeout)

    def row(self, y):
        """Row y (0-based) of a settled screen."""
        return self.wait_ready().split("\n")[y]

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


def wait_until(predicate, timeout=None, what="condition"):
    """Polls until predicate() is true (for conditions off the screen: use
    Tmux.wait_screen for the screen)."""
    end = time.monotonic() + (timeout or DEADLINE)
    while not predicate():
        if time.monotonic() > end:
            raise AssertionError(f"{what} not reached")
        time.sleep(POLL)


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


def package_files(test, root, names):
    """Copies the package's own files (ZOR.DEF, ZOR.HLP, ZOR.PRV ... as
    built beside the programs) into root; the test is skipped when one is
    not built."""
    share = os.path.join(os.path.dirname(os.path.abspath(program("zor"))), "..", "share", "zor")
    for name in names:
        if not os.path.exists(os.path.join(share, name)):
            raise unittest.SkipTest(f"{name} is not built")
        shutil.copy(os.path.join(share, name), root)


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
        """Row n of the screen once zor waits for a key."""
        return t.wait_ready().splitlines()[n]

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
