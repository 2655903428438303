"""zor end to end, the pull-down menu and the proverbs: the real program in
tmux with -M on the sample address book, the package's ZOR.DEF and its
proverb file ZOR.PRV (found beside ZOR.HLP). A menu command runs and the
menu's rows become the form's again; a saying of ZOR.PRV is shown over the
form and the form comes back; a proverb file that is missing gives its
message; Q from the menu ends the program."""

import os
import unittest

from zortest import SOURCE, package_files, sample_database, wait_until, zor_in_tmux

TITLE = "File(1):JUSHO.DB"
MENU_BAR = "選択モードのメニュー"  # (■ may take two columns in tmux)


def sayings():
    """The first line of every saying of the package's proverb file."""
    with open(os.path.join(SOURCE, "share", "ZOR.PRV"), encoding="utf-8") as f:
        text = f.read()
    return [s.split("\n", 1)[0] for s in text.split("$") if s.strip()]


class ZorMenuTest(unittest.TestCase):
    def setUp(self):
        self.root, self.tmp = sample_database(self)
        package_files(self, self.root, ("ZOR.DEF", "ZOR.HLP", "ZOR.PRV"))

    def start(self, *args):
        t = zor_in_tmux(self, self.root, self.tmp, *args)
        t.wait_for(TITLE)
        t.wait_for("メモ")
        self.settled(t)
        return t

    def settled(self, t):
        """Waits until zor waits for a key with its frame drawn whole."""
        t.wait_ready()

    def row(self, t, n):
        rows = t.screen().splitlines()
        return rows[n].rstrip() if n < len(rows) else ""

    def test_a_menu_command_and_quit_from_the_menu(self):
        t = self.start("-M", "JUSHO")
        first = t.screen()
        t.text("s")
        wait_until(lambda: t.screen() != first, what="the next record")
        # Esc: the menu at rows 20..22; right twice is T:先頭, the first record.
        t.keys("Escape")
        t.wait_for(MENU_BAR)
        self.assertIn("S:次へ", self.row(t, 21))
        self.assertIn("Q:終了", self.row(t, 22))
        t.keys("Right", "Right", "Enter")
        t.wait_for("先頭ﾚｺｰﾄﾞです")
        wait_until(lambda: MENU_BAR not in t.screen(), what="the menu's rows given back")
        shown = t.screen().splitlines()
        for n, line in enumerate(first.splitlines()):
            if n != 1:
                self.assertEqual(shown[n].rstrip(), line.rstrip(), f"row {n}")
        # Down to the second row, right to its end: Q:終了 asks, Enter ends.
        t.keys("Escape")
        t.wait_for(MENU_BAR)
        t.keys("Down", *(["Right"] * 7), "Enter")
        t.wait_for("Zorを終了しますか?")
        t.keys("Enter")
        t.wait_for("[exit 0]")

    def test_a_proverb_and_the_form_back(self):
        t = self.start("JUSHO")
        before = t.screen()
        t.text("p")
        wait_until(lambda: self.row(t, 3) in sayings(), what="a saying on row 3")
        self.assertEqual(self.row(t, 2), "")
        t.keys("Space")
        wait_until(lambda: t.screen() == before, what="the form back")
        t.text("q")
        t.wait_for("Zorを終了しますか?")
        t.keys("Enter")
        t.wait_for("[exit 0]")

    def test_a_missing_proverb_file(self):
        t = self.start("Q=NOSUCH.PRV", "JUSHO")
        before = t.screen()
        t.text("p")
        t.wait_for("諺ﾃﾞｰﾀがオープンできません")
        wait_until(lambda: t.screen() == before, what="the message gone")
        t.text("q")
        t.wait_for("Zorを終了しますか?")
        t.keys("Enter")
        t.wait_for("[exit 0]")


if __name__ == "__main__":
    unittest.main()
