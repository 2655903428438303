"""zor end to end: the real program in tmux on the sample database (made by
zorbat from examples/address.bat): start-up, moves, quit, the terminal given
back, exit codes, start-up through zorfile, a damaged index file, terminal
sizes and a signal."""

import fcntl
import os
import shlex
import signal
import subprocess
import unittest

from zortest import (ScratchDir, Tmux, program, run, tmux_child_pids, tmux_display, tmux_resize,
                     SOURCE)

TITLE = "File(1):JUSHO.DB"


def process_name(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()


def make_sample(folder):
    r = run("zorbat", os.path.join(SOURCE, "examples", "address.bat"), cwd=folder)
    assert r.returncode == 0, r.stderr.decode("utf-8", "replace")


class ZorTest(unittest.TestCase):
    def setUp(self):
        self.scratch = ScratchDir()
        self.root = self.scratch.__enter__()
        self.addCleanup(self.scratch.__exit__, None, None, None)
        make_sample(self.root)
        self.tmp = os.path.join(self.root, "tmp")
        os.mkdir(self.tmp)

    def start(self, *args, width=80, height=24, env=None):
        cmd = ("cd " + shlex.quote(self.root) + " && " + shlex.quote(os.path.abspath(program("zor"))) +
               "".join(" " + shlex.quote(a) for a in args))
        full_env = {"TMP": self.tmp, "LANG": "C.UTF-8", "ZOR_ESC_DELAY": "30",
                    "PATH": os.path.dirname(os.path.abspath(program("zor"))) + ":/usr/bin:/bin"}
        full_env.update(env or {})
        t = Tmux(cmd, cwd=self.root, width=width, height=height, env=full_env)
        self.addCleanup(t.close)
        return t

    def exit_code(self, t):
        screen = t.wait_for("[exit ")
        return int(screen.split("[exit ")[1].split("]")[0])

    def assert_terminal_restored(self, t):
        self.assertEqual(tmux_display(t, "#{alternate_on}"), "0")
        self.assertEqual(tmux_display(t, "#{cursor_flag}"), "1")

    def test_start_move_and_quit(self):
        t = self.start("I=読み順", "JUSHO")
        s = t.wait_for(TITLE)
        self.assertIn("Index:読み順", s)
        self.assertIn("選 択", s)
        # 氏名 (the form: tag on row 4, text on row 5): the whole frame is drawn
        first = s.splitlines()[5]
        self.assertNotEqual(first.strip(), "")
        t.text("s")
        t.wait_screen(lambda s: s.splitlines()[5] != first, what="next record shown")
        t.keys("C-t")
        t.wait_screen(lambda s: s.splitlines()[5] == first, what="first record again")
        t.text("q")
        t.wait_for("Zorを終了しますか? (Y[ret]/N[space/esc]):")
        t.keys("Enter")
        self.assertEqual(self.exit_code(t), 0)
        self.assertIn("Zor..終了", t.screen())
        self.assert_terminal_restored(t)

    def test_the_memo_field_takes_the_rows_of_a_larger_terminal(self):
        t = self.start("JUSHO", height=24)
        def bar_rows(s):
            return [i for i, l in enumerate(s.splitlines())
                    if l.startswith("‥ ‥ ‥ ‥") and "メモ" not in l]

        # The last form row is 22; row 23 is the function-key row.
        self.assertEqual(bar_rows(t.wait_for(TITLE)), [22])
        tmux_resize(t, 80, 30)
        t.wait_screen(lambda s: bar_rows(s) == [28], what="the bar moved to row 28")
        t.text("q")
        t.wait_for("Zorを終了しますか?")  # Enter typed before it would be dropped as type-ahead
        t.keys("Enter")
        self.assertEqual(self.exit_code(t), 0)

    def test_a_small_terminal_shows_a_message_until_it_grows(self):
        t = self.start("JUSHO", width=70, height=20)
        t.wait_for("the terminal is too small")
        t.text("q")  # typed blind: dropped, the program acts on nothing
        t.wait_read()  # (read after the terminal grew, it would act)
        tmux_resize(t, 80, 24)
        s = t.wait_for(TITLE)
        self.assertNotIn("Zorを終了しますか?", s)
        t.text("q")
        t.wait_for("Zorを終了しますか?")
        t.keys("Enter")
        self.assertEqual(self.exit_code(t), 0)

    def test_start_through_the_file_selector(self):
        t = self.start()
        t.wait_for("ZORFILE")
        t.wait_for("JUSHO.DB")
        # The databases of the folder: the subfolder tmp first, then JUSHO.DB.
        for _ in range(6):
            if "JUSHO" in self.current_entry(t):
                break
            t.keys("Right")
        self.assertIn("JUSHO", self.current_entry(t))
        t.keys("Enter")
        t.wait_for(TITLE)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "$$$.TMP")))
        t.text("q")
        t.wait_for("Zorを終了しますか?")  # Enter typed before it would be dropped as type-ahead
        t.keys("Enter")
        self.assertEqual(self.exit_code(t), 0)

    def current_entry(self, t):
        t.wait_ready()
        out = t._tmux("capture-pane", "-p", "-e").stdout.decode("utf-8", "replace")
        # The current entry is drawn in reverse cyan (TAG12 "36;7"); the
        # title and the folder row are in reverse too, in other colours.
        mark = "\x1b[7m\x1b[36m"
        if mark not in out:
            return ""
        return out.split(mark, 1)[1].split("\x1b", 1)[0].strip()

    def test_selector_cancelled_ends_normally(self):
        t = self.start()
        t.wait_for("ZORFILE")
        t.text("q")
        self.assertEqual(self.exit_code(t), 0)
        self.assert_terminal_restored(t)

    def test_a_damaged_index_file_gives_its_message_and_a_clean_failure(self):
        with open(os.path.join(self.root, "JUSHO.IDX"), "r+b") as f:
            f.seek(512)
            f.write(b"\x7f" * 1024)
        t = self.start("JUSHO")
        self.assertEqual(self.exit_code(t), 1)
        s = t.screen()
        self.assertIn("error code = [", s)
        self.assertIn("Zor..終了", s)
        self.assert_terminal_restored(t)

    def test_a_missing_index_file_opens_with_the_physical_index_only_when_asked(self):
        os.remove(os.path.join(self.root, "JUSHO.IDX"))
        t = self.start("JUSHO")
        self.assertEqual(self.exit_code(t), 1)
        self.assertIn("-p ﾊﾟﾗﾒｰﾀで起動すれば", t.screen())
        t = self.start("-P", "JUSHO")
        s = t.wait_for(TITLE)
        self.assertIn("Index:Physical Index", s)
        t.text("q")
        t.wait_for("Zorを終了しますか?")  # Enter typed before it would be dropped as type-ahead
        t.keys("Enter")
        self.assertEqual(self.exit_code(t), 0)

    def test_a_database_another_program_holds_is_not_opened(self):
        with open(os.path.join(self.root, "JUSHO.DB"), "rb") as held:
            fcntl.flock(held.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
            t = self.start("JUSHO")
            self.assertEqual(self.exit_code(t), 1)
            s = t.screen()
            self.assertIn("他のプログラムがこのデータベースを開いています。", s)
            self.assert_terminal_restored(t)

    def test_sigterm_ends_through_the_normal_end(self):
        t = self.start("JUSHO")
        t.wait_for(TITLE)
        pids = tmux_child_pids(t)
        zor = [p for p in pids if process_name(p) == "zor"]
        if not zor:  # the pane's shell may exec the command
            zor = pids
        os.kill(zor[0], signal.SIGTERM)
        self.assertEqual(self.exit_code(t), 128 + signal.SIGTERM)
        self.assertIn("Zor..終了", t.screen())
        self.assert_terminal_restored(t)

    def test_usage_and_bad_switches_without_a_terminal(self):
        r = run("zor", "--help", cwd=self.root)
        self.assertEqual(r.returncode, 0)
        self.assertIn("使い方:", r.stdout.decode("utf-8"))
        r = run("zor", "-Y", cwd=self.root)
        self.assertEqual(r.returncode, 2)
        self.assertIn("zor: -Y: 知らないスイッチです", r.stderr.decode("utf-8"))
        self.assertIn("使い方:", r.stdout.decode("utf-8"))
        r = run("zor", "JUSHO", "OTHER", cwd=self.root)
        self.assertEqual(r.returncode, 1)
        self.assertIn("DBﾌｧｲﾙ重複指定は不可[OTHER]", r.stderr.decode("utf-8"))
        r = run("zor", "JUSHO", cwd=self.root)  # no terminal
        self.assertEqual(r.returncode, 1)
        self.assertIn("端末で起動してください", r.stderr.decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
