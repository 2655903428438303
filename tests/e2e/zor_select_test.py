"""zor's record-selection mode end to end, in tmux on the sample database
(made by zorbat from examples/address.bat): moves, a mark and the way back
to it, a deletion with its question, counting, the command shell with its
key wait and the repaint, the function-key label row, quit; then the files
reopened (by zor, by their bytes) and checked with zorcheck."""

import os
import unittest

from zortest import read_db, run, sample_database, wait_until, zor_in_tmux

TITLE = "File(1):JUSHO.DB"
NAME_ROW = 5  # the form: 番号 tag on row 2, its text on 3; 氏名 tag on 4, text on 5


def names_in(path):
    """The 氏名 values of a .DB file, decoded."""
    fields, records = read_db(path)
    column = [f.decode("cp932").split(",")[0] for f in fields].index("氏名")
    return [r[column].decode("cp932") for r in records]


class ZorSelect(unittest.TestCase):
    def setUp(self):
        self.root, self.tmp = sample_database(self)

    def start(self, *args):
        t = zor_in_tmux(self, self.root, self.tmp, *args)
        self.settled(t)
        return t

    def settled(self, t):
        """Waits until the selection screen is drawn whole (frames may show
        it in parts while it is drawn) and returns it."""
        def whole(s):
            lines = s.splitlines()
            return TITLE in s and len(lines) > 23 and "ﾍﾙﾌﾟ" in lines[23] and lines[NAME_ROW].strip() != ""

        return t.wait_screen(whole, what="the whole selection screen")

    def row(self, t, n):
        """Row n of the screen once zor waits for a key."""
        lines = t.wait_ready().splitlines()
        return lines[n] if len(lines) > n else ""

    def name(self, t):
        return self.row(t, NAME_ROW).strip()

    def press(self, t, key, then_row_changes=True):
        before = self.name(t)
        t.text(key)
        if then_row_changes:
            wait_until(lambda: self.name(t) != before, what=f"a new record after {key!r}")
        return self.name(t)

    def exit_code(self, t):
        screen = t.wait_for("[exit ")
        return int(screen.split("[exit ")[1].split("]")[0])

    def test_move_mark_go_back_delete_quit_and_reopen(self):
        db = os.path.join(self.root, "JUSHO.DB")
        before = names_in(db)
        t = self.start("I=読み順", "JUSHO")
        self.assertIn("ﾍﾙﾌﾟ", t.screen().splitlines()[23], "the label row on the last row")
        first = self.name(t)
        second = self.press(t, "s")
        t.text("m")
        t.wait_for("このﾚｺｰﾄﾞをﾏｰｸしました")
        self.press(t, "s")
        fourth = self.press(t, "s")
        self.assertNotIn(fourth, (first, second))
        self.assertEqual(self.press(t, "g"), second, "back to the mark")
        t.text("y")
        t.wait_for("このﾚｺｰﾄﾞを消去します。いいですか？")
        self.assertEqual(self.name(t), second)
        t.text(" ")  # N: nothing happens
        t.wait_gone("いいですか")
        self.assertEqual(self.name(t), second)
        t.text("y")
        t.wait_for("このﾚｺｰﾄﾞを消去します。いいですか？")
        t.text("y")
        wait_until(lambda: self.name(t) != second, what="the record after the deleted one")
        third = self.name(t)
        t.text("-")
        s = t.wait_for("ﾃｷｽﾄ領域25Kﾊﾞｲﾄ")
        self.assertIn(f"{len(before) - 1:7d} ﾚｺｰﾄﾞ", s)
        t.text("x")
        t.wait_gone("ﾃｷｽﾄ領域")
        self.assertEqual(self.name(t), third, "counting keeps the position")
        self.assertEqual(self.press(t, "t"), first)
        # The mark moved on with its record's deletion, to the one that followed.
        self.assertEqual(self.press(t, "g"), third)
        t.text("q")
        t.wait_for("Zorを終了しますか? (Y[ret]/N[space/esc]):")
        t.keys("Enter")
        self.assertEqual(self.exit_code(t), 0)

        after = names_in(db)
        self.assertEqual(len(after), len(before) - 1)
        self.assertNotIn(second, after)
        self.assertEqual(sorted(after + [second]), sorted(before))
        r = run("zorcheck", "JUSHO", cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())

        t = self.start("I=読み順", "JUSHO")  # reopened: the deleted one is not there
        self.assertEqual(self.name(t), first)
        self.assertEqual(self.press(t, "s"), third)
        t.text("q")
        t.wait_for("Zorを終了しますか?")
        t.keys("Enter")
        self.assertEqual(self.exit_code(t), 0)

    def test_the_command_shell_waits_for_a_key_and_the_screen_comes_back(self):
        t = self.start("JUSHO")
        shown = self.name(t)
        t.text("z")
        t.wait_for("ＤＯＳコマンド:")
        t.text("echo hello-from-$((6*7))")
        t.keys("Enter")
        s = t.wait_for("★なにかキーを押してください")
        self.assertIn("hello-from-42", s)  # the command's output in the terminal
        self.assertNotIn(TITLE, s)
        t.text("k")
        s = self.settled(t)
        self.assertEqual(self.name(t), shown)
        self.assertIn("ﾍﾙﾌﾟ", s.splitlines()[23])
        t.keys("C-z")  # the shell itself, until exit
        t.wait_for("EXITでZorにかえってきてくださいね。")
        t.text("echo inside-$((2+3)); exit")
        t.keys("Enter")
        s = self.settled(t)
        self.assertEqual(self.name(t), shown)
        self.assertIn("ﾍﾙﾌﾟ", s.splitlines()[23])
        t.text("q")
        t.wait_for("Zorを終了しますか?")
        t.keys("Enter")
        self.assertEqual(self.exit_code(t), 0)


if __name__ == "__main__":
    unittest.main()
