"""Text find and replace in edit mode end to end, in tmux on the sample
database: Ctrl-Q A over the whole memo field without and with the question
(a match never taken from the second byte of a double-byte character),
Ctrl-Q F forward and Ctrl-L repeating it to the end of the field, Ctrl-T;
the stored record is the replaced text, the other cards are unchanged and
zorcheck finds the database sound."""

import os
import re
import unittest

from zortest import read_db, run, sample_database, wait_until, zor_in_tmux

MEMO = "大学の同期。\n毎年一月に新年会の幹事をしてくれる。"


def cards(path):
    """Every card as a list of decoded values, trailing line ends dropped."""
    _, records = read_db(path)
    return [[v.decode("cp932").rstrip("\n") for v in r] for r in records]


def status(t):
    """(line, column) of the edit status line."""
    m = re.search(r"Lin:\s*(\d+) Col:\s*(\d+)", t.screen().splitlines()[0])
    assert m, t.screen()
    return int(m.group(1)), int(m.group(2))


class ZorFindReplace(unittest.TestCase):
    def setUp(self):
        self.root, self.tmp = sample_database(self)
        self.db = os.path.join(self.root, "JUSHO.DB")

    def replace_all(self, t, text, by, ask):
        """Ctrl-Q A: the texts, 全域検索 (two steps right) and the question
        (あり, or Space to なし)."""
        t.keys("C-q")
        t.text("a")
        t.wait_for("検索文字列:")
        t.text(text)
        t.keys("Enter")
        t.wait_for("置換文字列:")
        t.text(by)
        t.keys("Enter")
        t.wait_for("全域検索")
        t.keys("C-d", "C-d", "Enter")
        t.wait_for("置換問い合せ")
        if not ask:
            t.text(" ")
        t.keys("Enter")

    def test_replace_the_whole_field_find_and_repeat(self):
        before = cards(self.db)
        self.assertEqual(before[0][6], MEMO)
        t = zor_in_tmux(self, self.root, self.tmp, "I=$BANGO", "-F7", "JUSHO")  # the memo current
        t.wait_for("山田 太郎")
        t.wait_for("ﾍﾙﾌﾟ")
        t.keys("Enter")
        t.wait_for("編 集")

        # ア is 83 41: its second byte is an "A" that must not be replaced.
        t.text("アイA")
        wait_until(lambda: status(t) == (1, 6), what="the cursor after アイA")
        self.replace_all(t, "A", "B", ask=False)
        t.wait_for("終了しました")
        self.assertIn("アイB大学の同期。", t.screen())

        # Asked before the replacement: y replaces, and the field wraps on.
        self.replace_all(t, "新年会", "忘年会の二次会", ask=True)
        t.wait_for("変換しますか?")
        t.text("y")
        t.wait_for("終了しました")
        self.assertIn("毎年一月に忘年会の二次会の幹事をしてくれる。", t.screen())

        # Ctrl-Q F forward from the start of the field, then Ctrl-L.
        t.keys("C-q")
        t.text("r")  # the start of the field's text
        wait_until(lambda: status(t) == (1, 1), what="the start of the field")
        t.keys("C-q")
        t.text("f")
        t.wait_for("検索文字列:")
        t.text("。")
        t.keys("Enter")
        t.wait_for("↑")
        t.keys("Enter")
        wait_until(lambda: status(t) == (1, 16), what="the first 。 (after アイB大学の同期)")
        t.keys("C-l")
        wait_until(lambda: status(t) == (2, 43), what="the second 。")
        t.keys("C-l")
        t.wait_for("見つかりません")
        self.assertEqual(status(t), (2, 43))

        t.keys("C-t")
        wait_until(lambda: t.screen().startswith("選 択"), what="the card registered")
        t.text("q")
        t.wait_for("Zorを終了しますか?")
        t.keys("Enter")
        t.wait_for("[exit 0]")

        r = run("zorcheck", "JUSHO", cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())
        # The longer card may have moved in the file: by its number.
        after = {c[0]: c for c in cards(self.db)}
        self.assertEqual(len(after), len(before))
        first = after.pop(before[0][0])
        self.assertEqual(first[6], "アイB大学の同期。\n毎年一月に忘年会の二次会の幹事をしてくれる。")
        self.assertEqual(first[:6], before[0][:6])
        self.assertEqual(after, {c[0]: c for c in before[1:]})


if __name__ == "__main__":
    unittest.main()
