"""zor with macros and function-key labels, in a real terminal (tmux): a
macro file named with @ is started by its key and drives the record-
selection mode; with -L the labels of ZORKEY.TBL show on the screen; the
database is sound afterwards (zorcheck)."""

import os
import re
import shutil
import subprocess
import time
import unittest

import zortest

ADDRESS_BAT = os.path.join(zortest.SOURCE, "examples", "address.bat")
ZORKEY_TBL = os.path.join(zortest.SOURCE, "share", "ZORKEY.TBL")
SAMPLE_MAC = os.path.join(zortest.SOURCE, "share", "SAMPLE.MAC")

MACROS = """#start
#sentaku ^Oa "walk"
^T S S status indexname (2) nmsg getkey pop(Z)
#sentaku ^Ob "bad"
"x" oops
"""


def make_jusho(d):
    r = zortest.run("zorbat", ADDRESS_BAT, cwd=d)
    assert r.returncode == 0, r.stderr.decode("utf-8", "replace")


def check_db(test, d):
    r = zortest.run("zorcheck", "JUSHO", cwd=d)
    test.assertEqual(r.returncode, 0, r.stdout.decode("utf-8", "replace") + r.stderr.decode("utf-8", "replace"))


def row(t, y):
    return t.screen().split("\n")[y].strip()


def children_of(pid):
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], stdout=subprocess.PIPE).stdout.decode()
    return out.split()


def wait_idle(t):
    """Until zor runs no child program (zorkey): keys typed while one runs
    are dropped when zor takes the terminal back."""
    zortest.wait_until(lambda: all(not children_of(p) for p in zortest.tmux_child_pids(t)),
                       what="zor without a child program")
    time.sleep(0.3)


def quit_zor(t):
    wait_idle(t)
    t.keys("q")
    t.wait_for("終了しますか")
    t.keys("y")
    t.wait_for("[exit 0]")


class MacroInTheTerminal(unittest.TestCase):
    def env(self, d):
        return {"ZOR": d, "TMP": d, "LANG": "C.UTF-8"}

    def test_macro_file_from_the_command_line_started_by_its_key(self):
        zor = zortest.program("zor")
        with zortest.ScratchDir() as d:
            make_jusho(d)
            with open(os.path.join(d, "M.MAC"), "w", encoding="utf-8") as f:
                f.write(MACROS)
            with zortest.Tmux(f"{zor} @M.MAC JUSHO", cwd=d, env=self.env(d)) as t:
                title = t.wait_for("Index:")
                index = re.search(r"Index:(\S+)", title).group(1)
                t.hex(b"\x0f")
                t.text("a")
                # The macro went to the first record and two forward, and
                # shows the index name and the status of the last move (1).
                zortest.wait_until(lambda: row(t, 1) == index + "1", what="the macro's message")
                t.text("k")                                      # the key the macro waits for
                zortest.wait_until(lambda: row(t, 1) == "", what="line 1 cleared")
                t.hex(b"\x0f")
                t.text("b")
                t.wait_for("ﾏｸﾛ定義ｴﾗｰ[oops] 5行目")
                t.text("k")
                quit_zor(t)
            check_db(self, d)

    def test_sample_macro_counts_the_records_holding_a_value(self):
        zor = zortest.program("zor")
        with zortest.ScratchDir() as d:
            make_jusho(d)
            shutil.copy(SAMPLE_MAC, os.path.join(d, "SAMPLE.MAC"))
            with zortest.Tmux(f"{zor} @SAMPLE.MAC JUSHO", cwd=d, env=self.env(d)) as t:
                t.wait_for("Index:")
                t.hex(b"\x0f")
                t.text("c")
                t.wait_for("探す値:")
                t.text("00001")      # the serial number of one record (the current field)
                t.keys("Enter")
                zortest.wait_until(lambda: row(t, 1) == "1件", what="the count")
                t.text("k")
                zortest.wait_until(lambda: row(t, 1) == "", what="line 1 cleared")
                quit_zor(t)
            check_db(self, d)

    def test_function_key_labels_with_l(self):
        zor = zortest.program("zor")
        zortest.program("zorkey")
        with zortest.ScratchDir() as d:
            make_jusho(d)
            shutil.copy(ZORKEY_TBL, os.path.join(d, "ZORKEY.TBL"))
            with zortest.Tmux(f"{zor} -L JUSHO", cwd=d, env=self.env(d)) as t:
                screen = t.wait_for("ﾍﾙﾌﾟ")
                label_row = [r for r in screen.split("\n") if "ﾍﾙﾌﾟ" in r][0]
                for label in ("編集", "追加", "検索", "一覧", "終了"):
                    self.assertIn(label, label_row, screen)
                quit_zor(t)
            check_db(self, d)


if __name__ == "__main__":
    unittest.main()
