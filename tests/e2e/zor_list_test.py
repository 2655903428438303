"""zor end to end, list mode: the real program in tmux on the sample database
(made by zorbat from examples/address.bat): the list of the sample, paging,
deleting a record in list mode, quitting, reopening, and the files checked."""

import os
import unittest

from zortest import quit_zor, read_db, run, sample_database, wait_until, zor_in_tmux

TITLE = "File(1):JUSHO.DB"
FIRST_ROW, ROWS = 3, 19  # the list rows of the sample's form on 80 x 24


def list_names(screen):
    """The 氏名 column of each list row (layout 0: 番号 | 氏名 |)."""
    lines = screen.splitlines()
    names = []
    for line in lines[FIRST_ROW:FIRST_ROW + ROWS]:
        parts = line.split("|")
        if len(parts) >= 2 and parts[1].strip():
            names.append(parts[1].strip())
    return names


class ZorListTest(unittest.TestCase):
    def setUp(self):
        self.root, self.tmp = sample_database(self)

    def start(self, *args, **size):
        return zor_in_tmux(self, self.root, self.tmp, *args, **size)

    def names_in_file(self):
        fields, records = read_db(os.path.join(self.root, "JUSHO.DB"))
        return [r[1].decode("cp932") for r in records]

    def search_address(self, t, text):
        """K: 部分一致, the field 住所 (four down from 番号), the text."""
        t.text("k")
        t.wait_for("【検索文字列の入力】")
        t.keys("Enter")
        for _ in range(4):
            t.keys("C-x")
        wait_until(lambda: "検索ﾌｨｰﾙﾄﾞ：住所" in t.screen(), what="the field chooser on 住所")
        t.keys("Enter")
        t.text(text)
        t.keys("Enter")

    def quit(self, t):
        quit_zor(self, t)

    def test_list_page_delete_quit_reopen(self):
        in_file = self.names_in_file()
        self.assertEqual(len(in_file), 30)
        t = self.start("I=読み順", "JUSHO")
        t.wait_for(TITLE)
        t.text("h")
        s = t.wait_for("一 覧")
        first_page = list_names(s)
        self.assertEqual(len(first_page), ROWS, s)
        self.assertEqual(first_page[0], "阿部 陽子")  # あべ ようこ comes first by reading

        # Next page: the old last row becomes the first row.
        t.text("c")  # cursor to the last row
        t.text("c")  # the next page
        wait_until(lambda: list_names(t.screen())[:1] == first_page[-1:], what="the next page")
        second_page = list_names(t.screen())
        self.assertEqual(len(second_page), 30 - ROWS + 1)  # to the end of the index
        t.text("c")
        t.wait_for("最終ﾍﾟｰｼﾞです")

        # Back to the first page; delete its second row.
        t.text("t")
        wait_until(lambda: list_names(t.screen()) == first_page, what="the first page again")
        t.text("x")
        t.text("y")
        t.wait_for("このﾚｺｰﾄﾞを消去します。いいですか?")
        t.text("y")
        t.wait_for("データが消滅しました")
        gone = first_page[1]
        after = list_names(t.screen())
        self.assertEqual(after[:ROWS - 1], [first_page[0]] + first_page[2:], t.screen())
        self.assertEqual(after[ROWS - 1], second_page[1])  # the record after the page came in
        self.assertNotIn(gone, after)

        # Back to the record-selection mode: the form shows the record that followed.
        t.text("h")
        s = t.wait_for("選 択")
        self.assertIn(first_page[2], s)
        self.quit(t)

        # The record is gone from the files, and they are sound.
        names = self.names_in_file()
        self.assertEqual(len(names), 29)
        self.assertNotIn(gone, names)
        self.assertEqual(sorted(names + [gone]), sorted(in_file))
        self.assertFalse(os.path.exists(os.path.join(self.root, "JUSHO.JNL")))
        r = run("zorcheck", "JUSHO", cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stdout.decode("utf-8", "replace") + r.stderr.decode("utf-8", "replace"))

        # Reopened, the list no longer holds it.
        t = self.start("-I", "I=読み順", "JUSHO")
        s = t.wait_for("一 覧")
        self.assertEqual(list_names(s), [first_page[0]] + first_page[2:] + [second_page[1]])
        self.quit(t)

    def test_filter_walk_and_delete_in_list_mode(self):
        _, records = read_db(os.path.join(self.root, "JUSHO.DB"))
        expected = [r[1].decode("cp932") for r in records if "中区".encode("cp932") in r[4]]
        self.assertGreaterEqual(len(expected), 3)
        t = self.start("I=読み順", "JUSHO")
        t.wait_for(TITLE)
        t.text("h")
        t.wait_for("一 覧")
        self.search_address(t, "中区")
        s = t.wait_for("《部分一致》5:中区")
        wait_until(lambda: len(list_names(t.screen())) == len(expected), what="the filtered page")
        matches = list_names(t.screen())
        self.assertEqual(sorted(matches), sorted(expected), t.screen())
        self.assertIn("一 覧", t.screen().splitlines()[0])

        # The walk: down to the last match, and no further.
        for _ in range(len(matches) - 1):
            t.text("x")
        t.text("x")
        t.wait_for("最終ﾚｺｰﾄﾞです")
        self.assertEqual(list_names(t.screen()), matches)

        # Delete the second match: the others stay, in order.
        t.text("t")
        wait_until(lambda: "最終ﾚｺｰﾄﾞです" not in t.screen(), what="the first page")
        t.text("x")
        t.text("y")
        t.wait_for("このﾚｺｰﾄﾞを消去します。いいですか?")
        t.text("y")
        t.wait_for("データが消滅しました")
        gone = matches[1]
        wait_until(lambda: list_names(t.screen()) == [matches[0]] + matches[2:], what="the page without it")

        # V: the filter off, the whole list from the cursor's record on (読み順:
        # the readings' Shift-JIS bytes in order).
        _, left = read_db(os.path.join(self.root, "JUSHO.DB"))
        by_reading = [r[1].decode("cp932") for r in sorted(left, key=lambda r: r[2])]
        at = by_reading.index(matches[2])
        t.text("v")
        wait_until(lambda: list_names(t.screen()) == by_reading[at:at + ROWS], what="the unfiltered page")
        self.quit(t)

        names = self.names_in_file()
        self.assertEqual(len(names), 29)
        self.assertNotIn(gone, names)
        r = run("zorcheck", "JUSHO", cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stdout.decode("utf-8", "replace") + r.stderr.decode("utf-8", "replace"))

        # Reopened: the filter again finds the others only.
        t = self.start("-I", "I=読み順", "JUSHO")
        t.wait_for("一 覧")
        self.search_address(t, "中区")
        t.wait_for("《部分一致》5:中区")
        wait_until(lambda: list_names(t.screen()) == [matches[0]] + matches[2:], what="the filtered page")
        self.quit(t)

    def test_a_terminal_with_more_rows_lists_more_records(self):
        t = self.start("-I", "I=読み順", "JUSHO", height=30)
        s = t.wait_for("一 覧")
        rows = [l for l in s.splitlines()[FIRST_ROW:] if l.count("|") >= 2]
        self.assertEqual(len(rows), ROWS + 6, s)
        self.quit(t)


if __name__ == "__main__":
    unittest.main()
