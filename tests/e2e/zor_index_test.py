"""zor's index commands and key-field search end to end, in tmux on the
sample database (made by zorbat from examples/address.bat): an index made
over two fields (the running count, the order of the cards), the key-field
search over it (exact and by the beginning of the values), the key list,
the program ended and started again on the new index, the index removed;
zorcheck after each run."""

import os
import unittest

from zortest import read_db, run, sample_database, wait_until, zor_in_tmux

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
        self.root, self.tmp = sample_database(self)

    def start(self, *args):
        t = zor_in_tmux(self, self.root, self.tmp, *args)
        self.settled(t)
        return t

    def settled(self, t, title=TITLE):
        """Waits until the selection screen is drawn whole, zor waiting for a key."""
        def whole(s):
            lines = s.splitlines()
            return title in s and len(lines) > 23 and lines[NAME_ROW].strip() != ""

        return t.wait_screen(whole, what="the whole selection screen")

    def name(self, t):
        lines = t.screen().splitlines()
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
        wait_until(lambda: "削除しました" not in t.screen(), what="the message's pause over")
        s = self.settled(t)
        self.assertNotIn("Index:電話順", s)
        out = self.quit(t)
        self.assertNotIn("電話順", out)

        t = self.start("I=電話順", "JUSHO")  # gone: the program falls back
        self.assertNotIn("Index:電話順", t.screen())
        self.quit(t)

    def test_at_sign_adds_the_missing_key_and_initialising_keeps_the_cards(self):
        before = sample_records(os.path.join(self.root, "JUSHO.DB"))
        t = self.start("I=読み順", "JUSHO")

        # @ on the reading index (one key field): a reading no card has, not
        # even by its beginning, adds a card holding it and opens that card
        # for editing on its reading; X typed there, Ctrl-T registers it.
        t.text("@")
        t.wait_for("(1) フリガナ,01,0")
        t.text("ゑびす はなこ")
        t.keys("Enter")
        t.wait_for("ありませんでした")
        s = t.wait_for("編 集")
        wait_until(lambda: "ありませんでした" not in t.screen(), what="the form of the new card")
        s = t.screen()
        self.assertIn("ゑびす はなこ", s)
        self.assertNotIn(before[0][0], s, "the card shown before the search is not on the form")
        t.text("X")
        t.keys("C-t")
        wait_until(lambda: t.screen().startswith("選 択") and "Xゑびす はなこ" in t.screen(),
                   what="the card registered")
        out = self.quit(t)
        self.assertIn("ﾚｺｰﾄﾞ31件", out)
        self.assertIn("ｲﾝﾃﾞｯｸｽ4個", out)
        fields, records = read_db(os.path.join(self.root, "JUSHO.DB"))
        names = [f.decode("cp932").split(",")[0] for f in fields]
        reading = names.index("フリガナ")
        added = [r for r in records if r[reading].decode("cp932").startswith("Xゑびす")]
        self.assertEqual(len(added), 1, "one card added")
        self.assertEqual(added[0][reading].decode("cp932").rstrip("\n"), "Xゑびす はなこ")
        self.assertEqual([v.rstrip(b"\n") for i, v in enumerate(added[0]) if i != reading],
                         [b""] * (len(names) - 1), "every other field empty")
        after = sample_records(os.path.join(self.root, "JUSHO.DB"))
        self.assertEqual(sorted(after), sorted(before + [("\n", "\n")]), "the other cards unchanged")

        # I 4 with y to both questions: only the physical index is left, every
        # card is still there, and the program goes on in file order.
        t = zor_in_tmux(self, self.root, self.tmp, "I=読み順", "JUSHO")
        # The new card comes first by its reading; its name is empty.
        t.wait_for("Xゑびす はなこ")
        self.assertIn("Index:読み順", t.wait_for("ﾍﾙﾌﾟ"))
        self.menu(t, "4")
        t.wait_for("インデックスファイルを初期化")
        t.text("y")
        t.wait_for("ほんとうですか？")
        t.text("y")
        t.wait_for("完了しました！")
        s = self.settled(t)
        self.assertNotIn("Index:読み順", s)
        self.assertEqual(self.name(t), before[0][0], "the first card in file order")
        out = self.quit(t)
        self.assertIn("ﾚｺｰﾄﾞ31件", out)
        self.assertIn("ｲﾝﾃﾞｯｸｽ1個, ｷｰ0個", out)
        self.assertEqual(sorted(sample_records(os.path.join(self.root, "JUSHO.DB"))), sorted(after))

if __name__ == "__main__":
    unittest.main()
