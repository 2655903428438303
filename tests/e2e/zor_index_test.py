"""zor's index commands and key-field search end to end, in tmux on the
sample database (made by zorbat from examples/address.bat): an index made
over two fields (the running count, the order of the cards), the key-field
search over it (exact and by the beginning of the values), the key list,
the program ended and started again on the new index, the index removed;
zorcheck after each run."""

import os
import shlex
import unittest

from zortest import SOURCE, ScratchDir, Tmux, program, read_db, run, wait_until

TITLE = "File(1):JUSHO.DB"
NAME_ROW = 5  # 番号 tag on row 2, its text on 3; 氏名 tag on 4, its text on 5


def sample_records(path):
    """(氏名, 電話) of every card, decoded."""
    fields, records = read_db(path)
    names = [f.decode("cp932").split(",")[0] for f in fields]
    name, phone = names.index("氏名"), names.index("電話")
    return [(r[name].decode("cp932"), r[phone].decode("cp932")) for r in records]


class ZorIndex(unittest.TestCase):
    def setUp(self):
        self.scratch = ScratchDir()
        self.root = self.scratch.__enter__()
        self.addCleanup(self.scratch.__exit__, None, None, None)
        r = run("zorbat", os.path.join(SOURCE, "examples", "address.bat"), cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
        self.tmp = os.path.join(self.root, "tmp")
        os.mkdir(self.tmp)
        with open(os.path.join(self.root, "ZOR.DEF"), "w") as f:
            f.write("#START\n#END\n")

    def start(self, *args):
        zor = os.path.abspath(program("zor"))
        cmd = "cd " + shlex.quote(self.root) + " && " + shlex.quote(zor) + "".join(
            " " + shlex.quote(a) for a in args)
        env = {"TMP": self.tmp, "LANG": "C.UTF-8", "ZOR_ESC_DELAY": "30", "SHELL": "/bin/sh",
               "ZOR": self.root, "PATH": os.path.dirname(zor) + ":/usr/bin:/bin"}
        t = Tmux(cmd, cwd=self.root, width=80, height=24, env=env)
        self.addCleanup(t.close)
        self.settled(t)
        return t

    def settled(self, t, title=TITLE):
        """Waits until the selection screen is drawn whole and stays."""
        def whole(s):
            lines = s.splitlines()
            return title in s and len(lines) > 23 and lines[NAME_ROW].strip() != ""

        return t.wait_screen(whole, what="the whole selection screen")

    def name(self, t):
        """The 氏名 shown once zor waits for a key."""
        lines = t.wait_ready().splitlines()
        return lines[NAME_ROW].strip() if len(lines) > NAME_ROW else ""

    def quit(self, t):
        t.text("q")
        t.wait_for("Zorを終了しますか?")
        t.keys("Enter")
        screen = t.wait_for("[exit ")
        self.assertEqual(int(screen.split("[exit ")[1].split("]")[0]), 0)
        r = run("zorcheck", "JUSHO", cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())
        return r.stdout.decode("utf-8", "replace")

    def menu(self, t, item):
        """I, then the item once the menu is there (the selection mode drops
        keys typed ahead of its command)."""
        t.text("i")
        t.wait_for("インデックス：(1)選択")
        t.text(item)

    def list_steps(self, t, index):
        """Down-keys from the first entry of the shown index list to index."""
        for line in t.screen().splitlines():
            if f"){index}" in line:
                number = line.split(f"){index}")[0].rsplit("(", 1)[1]
                return int(number) - 1
        raise AssertionError(f"{index} not in the list:\n{t.screen()}")

    def test_make_search_list_reopen_and_remove_an_index(self):
        cards = sample_records(os.path.join(self.root, "JUSHO.DB"))
        by_phone = sorted(cards, key=lambda c: (c[1].encode("cp932"), c[0].encode("cp932")))
        t = self.start("I=読み順", "JUSHO")

        # I 2: the fields listed, the key typed as 6,2 (電話, then 氏名).
        t.text("i")
        t.wait_for("インデックス：(1)選択 (2)新規作成 (3)削除 (4)初期化 (5)ｷｰﾘｽﾄ")
        t.text("2")
        s = t.wait_for("インデックスのキーとなるフィールドの番号を選択 :")
        self.assertIn("(06)電話,01,4", s)
        self.assertIn("(07)メモ,05,1", s)
        t.text("6,2")
        t.keys("Enter")
        t.wait_for("この順番でよろしいですか?(y/n)")
        t.text("y")
        t.wait_for("新インデックス名 :")
        t.text("電話順")
        t.keys("Enter")
        t.wait_for("新インデックス作成を完了しました")
        s = self.settled(t, "Index:電話順")
        self.assertEqual(self.name(t), by_phone[0][0], "the first card by phone")

        # F: two key fields, exact values.
        t.text("f")
        s = t.wait_for("(2) 氏名,01,0")
        self.assertIn("(1) 電話,01,4", s)
        t.text(by_phone[5][1])
        t.keys("Enter")
        t.text(by_phone[5][0])
        t.keys("Enter")
        t.wait_for("みつけました!!")
        wait_until(lambda: self.name(t) == by_phone[5][0], what="the card found")

        # The beginnings of both values find the card too.
        target = next(c for c in by_phone if c[1].startswith("052-231"))
        t.text("f")
        t.wait_for("(2) 氏名,01,0")
        t.text("052-231")
        t.keys("Enter")
        t.text(target[0][0])
        t.keys("Enter")
        t.wait_for("みつけました!!")
        wait_until(lambda: self.name(t) == target[0], what="the card found by its beginning")

        # A value no card has: not found, the first card shown.
        t.text("f")
        t.wait_for("(2) 氏名,01,0")
        t.text("999")
        t.keys("Enter")
        t.text("x")
        t.keys("Enter")
        t.wait_for("ありませんでした")
        wait_until(lambda: self.name(t) == by_phone[0][0], what="the first card shown")

        # I 5: the key list.
        self.menu(t, "5")
        s = t.wait_for("【現在登録されているインデックス・キー 一覧】")
        self.assertIn("電話順", s)
        self.assertIn("  電話,01,4   氏名,01,0", s)
        t.text(" ")
        self.settled(t, "Index:電話順")
        self.quit(t)

        # Started again on the new index: it was committed whole.
        t = self.start("I=電話順", "JUSHO")
        self.assertIn("Index:電話順", t.screen())
        self.assertEqual(self.name(t), by_phone[0][0])
        t.text("s")
        wait_until(lambda: self.name(t) == by_phone[1][0], what="the second card by phone")

        # I 3: removed (the current index): the first index again.
        self.menu(t, "3")
        t.wait_for("インデックス:削除")
        t.text(" " * self.list_steps(t, "電話順"))
        t.keys("Enter")
        t.wait_for("ほんとうですか？")
        t.text("y")
        t.wait_for("** 削除しました **")
        t.wait_gone("削除しました")
        s = self.settled(t)
        self.assertNotIn("Index:電話順", s)
        out = self.quit(t)
        self.assertNotIn("電話順", out)

        t = self.start("I=電話順", "JUSHO")  # gone: the program falls back
        self.assertNotIn("Index:電話順", t.screen())
        self.quit(t)


if __name__ == "__main__":
    unittest.main()
