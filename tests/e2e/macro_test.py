"""zor with macros and function-key labels, in a real terminal (tmux): a
macro file named with @ is started by its key and drives the record-
selection mode; with -L the labels of ZORKEY.TBL show on the screen; the
database is sound afterwards (zorcheck)."""

import os
import re
import shutil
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


def row(s, y):
    return s.split("\n")[y].strip()


def wait_row(t, y, text, what):
    """Waits for row y to read text, with zor idle (no macro running, no
    zorkey child: keys typed while one runs are dropped when zor takes the
    terminal back)."""
    return t.wait_screen(lambda s: row(s, y) == text, what=what)


def quit_zor(t):
    t.wait_ready()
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
                wait_row(t, 1, index + "1", "the macro's message")
                t.text("k")                                      # the key the macro waits for
                wait_row(t, 1, "", "line 1 cleared")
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
                wait_row(t, 1, "1件", "the count")
                t.text("k")
                wait_row(t, 1, "", "line 1 cleared")
                quit_zor(t)
            check_db(self, d)

    def test_macro_adds_a_record(self):
        zor = zortest.program("zor")
        with zortest.ScratchDir() as d:
            make_jusho(d)
            _, before = zortest.read_db(os.path.join(d, "JUSHO.DB"))
            with open(os.path.join(d, "ADD.MAC"), "w", encoding="utf-8") as f:
                # A new record (Ctrl-A), a name typed into the field the form
                # starts on, then permit (a macro may not write records
                # without it) and Ctrl-T: register.
                f.write('#start\n#sentaku ^Or "add"\n^A "マクロ追加" permit ^T\n')
            with zortest.Tmux(f"{zor} @ADD.MAC JUSHO", cwd=d, env=self.env(d)) as t:
                t.wait_for("Index:")
                t.hex(b"\x0f")
                t.text("r")
                path = os.path.join(d, "JUSHO.DB")
                zortest.wait_until(lambda: len(zortest.read_db(path)[1]) == len(before) + 1,
                                   what="the new record in the data file")
                # The macro ends when the program asks for its next key (a
                # key typed before that would ask whether to stop the macro):
                # once zor waits for a key, the macro is over.
                t.wait_ready()
                t.keys("Escape")      # leave the next, empty record of the append mode
                s = t.wait_screen(lambda s: row(s, 0).startswith("選"), what="back in the selection mode")
                self.assertNotIn("中止しますか", s)
                quit_zor(t)
            _, after = zortest.read_db(path)
            added = [r for r in after if any("マクロ追加".encode("cp932") in v for v in r)]
            self.assertEqual(len(added), 1, after[-1])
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
