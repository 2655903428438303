"""zorfile end to end: the real program in tmux, in a UTF-8 terminal of 80x25,
over a directory tree with Japanese file names."""

import os
import shlex
import signal
import subprocess
import unittest

from zortest import (ScratchDir, Tmux, program, tmux_child_pids, tmux_display, tmux_resize,
                     wait_until)

TITLE = "ZORFILE ファイル選択 Ver 1.4"


def make_tree(root):
    os.makedirs(os.path.join(root, "日本語フォルダ"))
    os.makedirs(os.path.join(root, "sub"))
    os.makedirs(os.path.join(root, "tmp"))
    for name in ("住所録.db", "memo.db", "readme.txt", os.path.join("日本語フォルダ", "名簿.db")):
        with open(os.path.join(root, name), "w") as f:
            f.write("x")


def process_state(pid):
    """The one-letter state of a process (T when stopped)."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def all_descendants(pid):
    """Process ids below pid."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid="], stdout=subprocess.PIPE).stdout.decode()
    children = {}
    for line in out.splitlines():
        p, pp = line.split()
        children.setdefault(pp, []).append(p)
    found, todo = [], [str(pid)]
    while todo:
        for c in children.get(todo.pop(), []):
            found.append(int(c))
            todo.append(c)
    return found


def process_name(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()


def settings_block(machine=0, tag12="36;7"):
    """The main program's settings block, as it hands it to the selector."""
    b = bytearray(0x47D)
    b[0:10] = b"/mel'coru/"
    b[0x2B] = 1  # CURSOR_OFF
    tags = {0: "", 2: "36;7", 4: "35;7", 6: "33;7", 7: "33", 9: "33", 10: "31;7", 12: tag12}
    for n, text in tags.items():
        at = 0x34 + n * 65
        b[at:at + len(text)] = text.encode()
    b[0x381:0x381 + 4] = b"[>5l"
    b[0x38C:0x38C + 4] = b"[>5h"
    b[0x47B] = machine
    return bytes(b).hex().upper()


class ZorfileTest(unittest.TestCase):
    def setUp(self):
        self.scratch = ScratchDir()
        self.root = self.scratch.__enter__()
        self.addCleanup(self.scratch.__exit__, None, None, None)
        make_tree(self.root)
        self.tmp = os.path.join(self.root, "tmp")
        self.handover = os.path.join(self.tmp, "$$$.TMP")

    def start(self, arg="*.db", env=None, width=80, height=25):
        cmd = ("cd " + shlex.quote(self.root) + " && " +
               shlex.quote(os.path.abspath(program("zorfile"))) + " " + shlex.quote(arg))
        full_env = {"TMP": self.tmp, "LANG": "C.UTF-8", "ZOR_ESC_DELAY": "30"}
        full_env.update(env or {})
        t = Tmux(cmd, cwd=self.root, width=width, height=height, env=full_env)
        self.addCleanup(t.close)
        return t

    def exit_code(self, t):
        screen = t.wait_for("[exit ")
        return int(screen.split("[exit ")[1].split("]")[0])

    def test_walk_into_a_directory_and_pick_a_file(self):
        t = self.start()
        s = t.wait_for(TITLE)
        self.assertIn("選択 <CR> 中止 Q/^U", s)
        self.assertIn("[*.DB        ]", s)
        self.assertIn("住所録.db", s)
        self.assertNotIn("readme.txt", s)
        # .. sub tmp 日本語フォルダ: three entries to the right, then in.
        t.keys("Right", "Right", "Right")
        t.keys("Enter")
        s = t.wait_for("名簿.db")
        self.assertIn("日本語フォルダ\\", s)
        t.keys("Right", "Enter")
        self.assertEqual(self.exit_code(t), 0)
        with open(self.handover, "rb") as f:
            path = f.read().decode("cp932")
        self.assertTrue(path.endswith("\\日本語フォルダ\\名簿.db"), path)
        self.assertTrue(path.startswith("C:\\"), path)
        self.assertEqual(os.stat(self.handover).st_mode & 0o777, 0o600)
        # The terminal is back to normal: the main screen, the cursor shown.
        self.assertEqual(tmux_display(t, "#{alternate_on}"), "0")
        self.assertEqual(tmux_display(t, "#{cursor_flag}"), "1")

    def test_cancel_with_q(self):
        t = self.start()
        t.wait_for(TITLE)
        t.text("q")
        self.assertEqual(self.exit_code(t), 1)
        self.assertFalse(os.path.exists(self.handover))

    def test_cancel_with_escape(self):
        t = self.start()
        t.wait_for(TITLE)
        t.keys("Escape")
        t.wait_for("中止しますか(Y[ret]/N[space/esc]):")
        t.keys("Escape")  # back to the list
        t.wait_screen(lambda s: "中止しますか" not in s, what="question cleared")
        t.keys("Escape")
        t.wait_for("中止しますか(")
        t.text("y")
        self.assertEqual(self.exit_code(t), 1)
        self.assertFalse(os.path.exists(self.handover))

    def test_typed_path_and_new_file(self):
        t = self.start("nothing.db")
        t.wait_for("一致するファイルはありません")
        t.keys("Tab")
        t.wait_for("ファイル名　")
        t.keys("C-t", "C-y")
        t.text("sub\\新規.db")
        t.keys("Enter")
        t.wait_for("[新規.DB")
        t.keys("Enter")
        self.assertEqual(self.exit_code(t), 0)
        with open(self.handover, "rb") as f:
            self.assertTrue(f.read().decode("cp932").endswith("\\sub\\新規.DB"))

    def test_as_the_main_programs_child(self):
        many = os.path.join(self.root, "many")
        os.makedirs(many)
        for i in range(50):
            open(os.path.join(many, f"f{1000 + i}.db"), "w").close()
        t = self.start(many + "/*.db", env={"ZOR_SETTINGS": settings_block(tag12="32;7")})
        s = t.wait_for("f1034.db")
        self.assertNotIn("f1035.db", s)  # six rows of six: a page of 36 entries
        t.keys("NPage")  # PgDn: the next page
        s = t.wait_for("f1049.db")
        self.assertNotIn("f1034.db", s)
        t.keys("PPage")  # PgUp: back
        t.wait_for("f1034.db")
        t.keys("End")    # the last entry
        t.keys("Enter")
        self.assertEqual(self.exit_code(t), 0)
        with open(self.handover, "rb") as f:
            self.assertTrue(f.read().decode("cp932").endswith("\\f1049.db"))

    def test_home_key_goes_to_the_home_directory(self):
        home = os.path.join(self.root, "日本語フォルダ")
        t = self.start(env={"HOME": home})
        t.wait_for(TITLE)
        t.text("/")
        t.wait_for("名簿.db")
        t.keys("Right", "Enter")
        self.assertEqual(self.exit_code(t), 0)
        with open(self.handover, "rb") as f:
            self.assertTrue(f.read().decode("cp932").endswith("\\日本語フォルダ\\名簿.db"))

    def test_cancel_after_paging(self):
        many = os.path.join(self.root, "many")
        os.makedirs(many)
        for i in range(50):
            open(os.path.join(many, f"f{1000 + i}.db"), "w").close()
        t = self.start(many + "/*.db", env={"ZOR_SETTINGS": settings_block()})
        t.wait_for("f1034.db")
        t.keys("C-c")
        t.wait_for("f1049.db")
        t.text("q")
        self.assertEqual(self.exit_code(t), 1)

    def test_killed_by_a_signal_restores_the_terminal(self):
        for sig in (signal.SIGTERM, signal.SIGUSR1):
            with self.subTest(signal=sig):
                state = os.path.join(self.root, f"state-{int(sig)}")
                os.makedirs(state)
                t = self.start(env={"TMPDIR": state})
                t.wait_for(TITLE)
                self.assertEqual(len(os.listdir(state)), 1)  # the shared console state
                self.assertEqual(tmux_display(t, "#{alternate_on}"), "1")
                for pid in tmux_child_pids(t):
                    os.kill(pid, sig)
                t.wait_for("[exit ")
                self.assertEqual(tmux_display(t, "#{alternate_on}"), "0")
                self.assertEqual(tmux_display(t, "#{cursor_flag}"), "1")
                self.assertEqual(os.listdir(state), [])  # removed on the signal too
                t.close()

    def test_stop_and_continue_give_the_terminal_back_and_repaint(self):
        # A job-control shell, as a user has it: the stopped program's shell
        # takes the terminal, "fg" gives it back.
        env = {"TMP": self.tmp, "LANG": "C.UTF-8", "PS1": "READY$ ", "ZOR_ESC_DELAY": "30"}
        t = Tmux("bash --norc --noprofile -i", cwd=self.root, env=env)
        self.addCleanup(t.close)
        t.wait_for("READY$")
        t.text("cd " + shlex.quote(self.root) + " && " + shlex.quote(os.path.abspath(program("zorfile"))) +
               " '*.db'")
        t.keys("Enter")
        t.wait_for(TITLE)
        pids = [p for p in all_descendants(tmux_display(t, "#{pane_pid}")) if process_name(p) == "zorfile"]
        self.assertEqual(len(pids), 1)
        os.kill(pids[0], signal.SIGTSTP)
        wait_until(lambda: process_state(pids[0]) == "T", what="stopped")
        s = t.wait_for("Stopped")
        self.assertEqual(tmux_display(t, "#{alternate_on}"), "0")
        self.assertNotIn(TITLE, s)
        t.text("fg")
        t.keys("Enter")
        t.wait_for(TITLE)  # repainted whole
        self.assertEqual(tmux_display(t, "#{alternate_on}"), "1")
        t.text("q")
        t.wait_screen(lambda s: s.rstrip().endswith("READY$"), what="back at the prompt")
        self.assertEqual(tmux_display(t, "#{alternate_on}"), "0")
        t.text("echo \"[zorfile $?]\"")
        t.keys("Enter")
        t.wait_for("[zorfile 1]")

    def test_terminal_of_24_rows(self):
        t = self.start(height=24)
        s = t.wait_for(TITLE)
        self.assertNotIn("80x25", s)
        t.keys("Escape")
        s = t.wait_for("中止しますか(")
        self.assertTrue(s.rstrip("\n").splitlines()[-1].startswith("中止しますか("), s)
        t.text("y")
        self.assertEqual(self.exit_code(t), 1)

    def test_small_terminal_gets_a_message_and_resize_repaints(self):
        t = self.start(width=70, height=20)
        t.wait_for("80x24")
        # Keys typed while the notice covers the list do not act on it.
        t.text("q")
        t.wait_read()  # (read after the terminal grew, it would act)
        tmux_resize(t, 80, 25)
        t.wait_for(TITLE)
        self.assertNotIn("[exit ", t.screen())
        t.text("q")
        self.assertEqual(self.exit_code(t), 1)

    def test_small_terminal_notice_fits_a_narrow_terminal(self):
        t = self.start(width=30, height=12)
        s = t.wait_for("80x24")
        self.assertIn("(now 30x12)", s)
        tmux_resize(t, 80, 24)
        t.wait_for(TITLE)
        t.text("q")
        self.assertEqual(self.exit_code(t), 1)


if __name__ == "__main__":
    unittest.main()
