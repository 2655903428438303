"""zor end to end, the search filter: the real program in tmux on the sample
address book (made by zorbat from examples/address.bat) with the installed
condition database KENSAKU beside ZOR.HLP. A partial match of a Japanese
word in the address field, the walk over its matches in the selection mode,
a stored condition taken from KENSAKU with Tab, quit, reopen, and both
databases checked by zorcheck."""

import os
import re
import unittest

from zortest import SOURCE, package_files, read_db, run, sample_database, wait_until, zor_in_tmux

TITLE = "File(1):JUSHO.DB"
NAME_ROW, ADDRESS_ROW = 5, 11  # the form: 番号 3, 氏名 5, フリガナ 7, 郵便番号 9, 住所 11-12


def sample_records():
    """(name, address) of every record of the sample batch file, in order."""
    with open(os.path.join(SOURCE, "examples", "address.bat"), encoding="utf-8") as f:
        text = f.read()
    body = text.split("#APPEND", 1)[1].split("\n#END", 1)[0]
    records = []
    for chunk in re.split(r"\n#[^\n]*", body):
        values = re.findall(r'"([^"\n]*)",', chunk)
        if len(values) >= 5:
            records.append((values[1], values[4]))
    return records


class ZorSearchTest(unittest.TestCase):
    def setUp(self):
        self.root, self.tmp = sample_database(self)
        package_files(self, self.root, ("ZOR.DEF", "ZOR.HLP", "KENSAKU.DB", "KENSAKU.IDX"))

    def start(self, *args):
        t = zor_in_tmux(self, self.root, self.tmp, *args)
        t.wait_for(TITLE)
        return t

    def row(self, t, n):
        """Row n of the screen once zor waits for a key."""
        return t.wait_ready().splitlines()[n].rstrip()

    def walk(self, t):
        """Names shown from the current record on, with S, until the last match."""
        names = [self.row(t, NAME_ROW)]
        addresses = [self.row(t, ADDRESS_ROW)]
        for _ in range(40):
            before = names[-1]
            t.text("s")
            wait_until(lambda: self.row(t, NAME_ROW) != before or "最終ﾚｺｰﾄﾞです" in self.row(t, 1),
                       what="next match or the end")
            if "最終ﾚｺｰﾄﾞです" in self.row(t, 1):
                self.assertEqual(self.row(t, NAME_ROW), before)
                return names, addresses
            names.append(self.row(t, NAME_ROW))
            addresses.append(self.row(t, ADDRESS_ROW))
        self.fail("the walk did not end")

    def quit(self, t):
        t.text("q")
        t.wait_for("Zorを終了しますか?")
        t.keys("Enter")
        t.wait_for("[exit 0]")

    def test_filter_walk_condition_database_and_files(self):
        records = sample_records()
        self.assertEqual(len(records), len(read_db(os.path.join(self.root, "JUSHO.DB"))[1]))
        t = self.start("JUSHO")
        # K: 部分一致, the field 住所 (four down from 番号), the text 中区.
        t.text("k")
        t.wait_for("【検索文字列の入力】")
        t.keys("Enter")
        for _ in range(4):
            t.keys("C-x")
        t.wait_screen(lambda s: "検索ﾌｨｰﾙﾄﾞ：住所" in s, what="the field chooser on 住所")
        t.keys("Enter")
        t.text("中区")
        t.keys("Enter")
        t.wait_for("《部分一致》5:中区")
        self.assertIn("検", self.row(t, 0)[:10])
        t.text("t")
        t.wait_for("先頭ﾚｺｰﾄﾞです")
        names, addresses = self.walk(t)
        expected = [n for n, a in records if "中区" in a]
        self.assertGreaterEqual(len(expected), 2)
        self.assertEqual(sorted(names), sorted(expected))  # each match once, in the index's order
        self.assertTrue(all("中区" in a for a in addresses), addresses)

        # The copy dialog (U) sums up the filter it will copy under; Esc leaves it.
        t.text("u")
        t.wait_for("【 データベースの複製・追加 】")
        t.wait_for("検  索  条  件 ：部分一致")
        self.assertIn("検 索フィールド：住所", t.screen())
        t.keys("Escape")
        t.wait_screen(lambda s: "データベースの複製" not in s, what="the copy dialog closed")

        # ＤＢ検索: up from the first kind; KENSAKU opens as File(2).
        t.text("k")
        t.wait_for("【検索文字列の入力】")
        t.keys("C-e")
        t.keys("Enter")
        t.wait_for("File(2):KENSAKU.DB")
        t.wait_for("検索条件を画面上に選択してTABキーを押して下さい")
        for _ in range(12):
            if self.row(t, 3) == "近畿地方の人":
                break
            before = self.row(t, 3)
            t.text("s")
            wait_until(lambda: self.row(t, 3) != before or "最終" in self.row(t, 1), what="next condition")
        self.assertEqual(self.row(t, 3), "近畿地方の人")
        t.keys("Tab")
        t.wait_for(TITLE)
        t.wait_for("《複合検索》[5]%=大阪府||")
        t.text("t")
        t.wait_for("先頭ﾚｺｰﾄﾞです")
        names, _ = self.walk(t)
        kinki = ("大阪府", "京都府", "兵庫県", "奈良県", "滋賀県", "和歌山県")
        self.assertEqual(sorted(names), sorted(n for n, a in records if a.startswith(kinki)))
        self.quit(t)

        # Reopened: the same records, and both databases sound.
        t = self.start("JUSHO")
        self.quit(t)
        self.assertEqual(len(read_db(os.path.join(self.root, "JUSHO.DB"))[1]), len(records))
        for name in ("JUSHO", "KENSAKU"):
            r = run("zorcheck", name, cwd=self.root)
            self.assertEqual(r.returncode, 0, r.stdout.decode("utf-8", "replace") +
                             r.stderr.decode("utf-8", "replace"))


if __name__ == "__main__":
    unittest.main()
