"""zor end to end: edit mode in tmux on the sample database (made by zorbat
from examples/address.bat): a record's Japanese text edited and registered,
two records appended with their serial numbers, the program ended and
started again to find every change, the integrity checker on the files
after each run."""

import os
import signal
import unittest

from zortest import SampleTest, tmux_child_pids, tmux_resize, wait_until

NAME_ROW = 5   # the 氏名 field's text (its tag is on row 4)


class ZorEditTest(SampleTest):
    def test_edit_register_append_and_find_it_all_again(self):
        before = self.records()
        t = self.start("I=読み順", "-F2", "JUSHO")
        first = self.row(t, NAME_ROW).strip()
        serial = [k for k, v in before.items() if v[1] == first][0]

        # Edit the name and the memo of the record shown, then register.
        t.keys("Enter")
        t.wait_for("編 集")
        t.text("改")
        for _ in range(5):  # to the memo field
            t.keys("C-z")
        t.text("追記の行。")
        t.keys("Enter")
        t.keys("C-t")
        t.wait_for("登録しました")
        wait_until(lambda: "選 択" in t.screen(), what="back in the selection mode")
        self.assertEqual(self.row(t, NAME_ROW).strip(), "改" + first)

        # Two new records, each with the next serial number.
        t.text("a")
        t.wait_for("追 加")
        wait_until(lambda: self.row(t, 3).strip() == "00031", what="serial 00031 offered")
        t.text("新規 一郎")
        t.keys("C-t")
        wait_until(lambda: self.row(t, 3).strip() == "00032", what="serial 00032 offered")
        t.text("新規 二郎")
        t.keys("C-t")
        wait_until(lambda: self.row(t, 3).strip() == "00033", what="a third empty form")
        t.keys("Escape")  # nothing typed there: out at once
        wait_until(lambda: "選 択" in t.screen(), what="back in the selection mode")
        self.quit(t)
        self.check_files()

        after = self.records()
        self.assertEqual(len(after), len(before) + 2)
        self.assertEqual(after[serial][1], "改" + first + "\n")
        self.assertIn("追記の行。\n", after[serial][6])
        self.assertEqual(after["00031"][1], "新規 一郎\n")
        self.assertEqual(after["00032"][1], "新規 二郎\n")
        for k, v in before.items():
            if k != serial:
                self.assertEqual(after[k], v, k)

        # Started again: the changes are there, by the serial-number index.
        t = self.start("I=$BANGO", "-F2", "JUSHO")
        t.keys("C-b")  # the last record
        wait_until(lambda: self.row(t, NAME_ROW).strip() == "新規 二郎", what="00032 shown")
        t.text("d")  # the one before
        wait_until(lambda: self.row(t, NAME_ROW).strip() == "新規 一郎", what="00031 shown")
        t.keys("C-t")  # the first record, then on to the one edited
        wait_until(lambda: self.row(t, 3).strip() == "00001", what="the first record")
        for _ in range(int(serial) - 1):
            shown = self.row(t, 3).strip()
            t.text("s")
            wait_until(lambda: self.row(t, 3).strip() != shown, what="the next record")
        self.assertEqual(self.row(t, 3).strip(), serial)
        self.assertEqual(self.row(t, NAME_ROW).strip(), "改" + first)
        self.quit(t)
        self.check_files()

    def test_a_registered_card_survives_the_program_being_killed(self):
        before = self.records()
        t = self.start("I=$BANGO", "-F2", "JUSHO")
        t.keys("Enter")
        t.wait_for("編 集")
        t.text("生存")
        t.keys("C-t")
        t.wait_for("登録しました")
        wait_until(lambda: "選 択" in t.screen(), what="back in the selection mode")
        t.keys("Enter")  # into edit mode again, typing, never registered
        t.wait_for("編 集")
        t.text("消える")
        wait_until(lambda: "消える" in t.screen(), what="typed")
        for pid in tmux_child_pids(t):
            os.kill(pid, signal.SIGKILL)
        t.wait_for("[exit ")
        self.check_files()
        after = self.records()
        self.assertEqual(after["00001"][1], "生存" + before["00001"][1] + "\n")
        self.assertEqual(len(after), len(before))

    def test_a_resize_while_editing_keeps_the_text(self):
        t = self.start("I=$BANGO", "-F7", "JUSHO")  # the memo field current
        t.keys("Enter")
        t.wait_for("編 集")
        t.text("大きな画面で")
        wait_until(lambda: "大きな画面で" in t.screen(), what="typed")
        tmux_resize(t, 80, 30)
        wait_until(lambda: len(t.screen().splitlines()) >= 30 and "大きな画面で" in t.screen() and
                   [i for i, l in enumerate(t.screen().splitlines())
                    if l.startswith("‥ ‥ ‥ ‥") and "メモ" not in l] == [28],
                   what="the form laid out on 30 rows with the text kept")
        self.assertIn("編 集", t.screen())
        t.text("!")
        t.keys("C-t")
        t.wait_for("登録しました")
        wait_until(lambda: "選 択" in t.screen(), what="back in the selection mode")
        self.quit(t)
        self.assertTrue(self.records()["00001"][6].startswith("大きな画面で!"))


if __name__ == "__main__":
    unittest.main()
