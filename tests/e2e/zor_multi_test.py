"""zor end to end, two databases open: the real program in tmux on the
sample address book JUSHO (the front file) and a second book URA of the same
fields (the back file), opened with O. Tab goes between them; # copies the
front record into URA's current record; & adds it to URA; the quit
question closes only JUSHO, then the program ends. Both files are then read
back slot by slot and checked by zorcheck."""

import os
import unittest

from zortest import package_files, read_db, run, sample_database, wait_until, zor_in_tmux

URA_BATCH = """#START
#CREATE
"URA"
"7"
"番号,1,6"
"氏名,1,0"
"フリガナ,1,0"
"郵便番号,1,4"
"住所,2,0"
"電話,1,4"
"メモ,5,1"
#MKINDEX
"読み順"
"3"
#APPEND
"90001",
"裏 一郎",
"うら いちろう",
"100-0001",
"東京都千代田区",
"03-0000-0000",
"裏の住所録。"
#END
"""
NAME_ROW = 5  # the form: 番号 3, 氏名 5, フリガナ 7 ...


class ZorMultiTest(unittest.TestCase):
    def setUp(self):
        self.root, self.tmp = sample_database(self)
        with open(os.path.join(self.root, "ura.bat"), "w", encoding="utf-8") as f:
            f.write(URA_BATCH)
        r = run("zorbat", "ura.bat", cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
        package_files(self, self.root, ("ZOR.DEF", "ZOR.HLP"))

    def start(self, *args):
        t = zor_in_tmux(self, self.root, self.tmp, *args)
        t.wait_for("File(1):JUSHO.DB")
        self.settled(t)
        return t

    def settled(self, t):
        """Waits until zor waits for a key with its frame (and memo) drawn whole."""
        t.wait_screen(lambda s: "メモ" in s, what="a settled screen")

    def row(self, t, n):
        rows = t.screen().splitlines()
        return rows[n].rstrip() if n < len(rows) else ""

    def tab_to(self, t, title):
        t.keys("Tab")
        t.wait_for(title)
        self.settled(t)

    def test_front_record_into_the_back_file(self):
        jusho_before = read_db(os.path.join(self.root, "JUSHO.DB"))[1]
        t = self.start("JUSHO")
        t.text("s")  # the second record of JUSHO's first index is the one sent
        wait_until(lambda: "File(1)" in self.row(t, 0), what="the title")
        self.settled(t)
        front_name = self.row(t, NAME_ROW)
        front = next(r for r in jusho_before if r[1].decode("cp932") == front_name)

        t.text("o")
        t.wait_for("新しいデータベース名:")
        t.text("URA")
        t.keys("Enter")
        t.wait_for("File(2):URA.DB")
        self.settled(t)
        self.assertEqual(self.row(t, NAME_ROW), "裏 一郎")
        self.tab_to(t, "File(1):JUSHO.DB")
        self.assertEqual(self.row(t, NAME_ROW), front_name)  # its own position kept

        # # into URA's current record (裏 一郎), then & (after which URA's
        # index is on the record added).
        t.text("#")
        t.wait_for("表ﾚｺ－ﾄﾞから裏ﾚｺｰﾄﾞへの複写をしますか?")
        t.keys("Enter")
        t.wait_for("裏ﾚｺｰﾄﾞに複写しました")
        self.settled(t)
        t.text("&")
        t.wait_for("表ﾚｺ－ﾄﾞを裏ﾌｧｲﾙへ転送をしますか?")
        t.keys("Enter")
        t.wait_for("裏ﾚｺｰﾄﾞに転送しました")
        self.settled(t)
        self.assertIn("File(1):JUSHO.DB", self.row(t, 0))

        # The quit question: not all files, this one: URA stays, as File(1).
        t.text("q")
        t.wait_for("全てのﾌｧｲﾙをｸﾛｰｽﾞしますか?")
        t.keys("Space")
        t.wait_for("このﾌｧｲﾙをｸﾛｰｽﾞしますか?")
        t.keys("Enter")
        t.wait_for("File(1):URA.DB")
        t.text("q")
        t.wait_for("Zorを終了しますか?")
        t.keys("Enter")
        t.wait_for("[exit 0]")

        self.assertEqual(read_db(os.path.join(self.root, "JUSHO.DB"))[1], jusho_before)
        ura = read_db(os.path.join(self.root, "URA.DB"))[1]
        self.assertEqual(len(ura), 2)
        self.assertIn(front, ura)  # & : the front record, field for field
        first = next(r for r in ura if r[0] == b"90001")
        memo = first[6].decode("cp932")
        # # : the front record's fields, one per line, after the memo's text
        lines = [v.decode("cp932").rstrip("\n") for v in front]
        self.assertTrue(memo.startswith("裏の住所録。\n"), memo)
        self.assertEqual(memo[len("裏の住所録。\n"):].rstrip("\n").split("\n"),
                         "\n".join(lines).split("\n"))
        for name in ("JUSHO", "URA"):
            r = run("zorcheck", name, cwd=self.root)
            self.assertEqual(r.returncode, 0, r.stdout.decode("utf-8", "replace") +
                             r.stderr.decode("utf-8", "replace"))
            self.assertFalse(os.path.exists(os.path.join(self.root, name + ".JNL")))


if __name__ == "__main__":
    unittest.main()
