"""zor end to end: the external editor and the stored layout, in tmux on the
sample database (made by zorbat from examples/address.bat). The editor is a
small shell script given as E=: one that asks for a word on the terminal
(so the terminal was handed over) and adds it to the name, one that changes
nothing, one that ends with an error, one that deletes a header line (back
to it, then given up). Then a layout made in the field panel
is stored, the program started again, the layout recalled, and the index
file checked after each run."""

import os
import stat
import unittest

from zortest import SampleTest, wait_until

NAME_ROW = 5  # the 氏名 field's text (its tag is on row 4)
KANA_TAG_ROW = 6  # フリガナ's tag row


class ZorRecfileTest(SampleTest):
    def editor(self, name, body):
        path = os.path.join(self.root, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, stat.S_IRWXU)
        return path

    def files(self):
        out = []
        for ext in ("DB", "IDX"):
            with open(os.path.join(self.root, "JUSHO." + ext), "rb") as f:
                out.append(f.read())
        return out

    def test_the_editor_gets_the_terminal_and_its_change_is_registered(self):
        before = self.records()
        ed = self.editor("ask.sh", "printf 'EDITOR READY\\n'; IFS= read -r word; "
                                   "sed -i \"/<<No. 2 氏名>>/{n;s/\\$/ $word/}\" \"$1\"")
        t = self.start("E=" + ed, "I=読み順", "JUSHO")
        first = self.row(t, NAME_ROW).strip()
        serial = [k for k, v in before.items() if v[1].strip() == first][0]
        t.hex(b"\x1c")  # Ctrl-\: the external editor
        t.wait_for("EDITOR READY")
        t.text("様")
        t.keys("Enter")
        wait_until(lambda: self.row(t, NAME_ROW).strip() == first + " 様", what="the changed name shown")
        self.assertIn("選 択", t.screen())
        self.quit(t)
        self.check_files()
        after = self.records()
        self.assertEqual(len(after), len(before))
        self.assertEqual(after[serial][1], first + " 様\n")
        for k, v in before.items():
            if k != serial:
                self.assertEqual(after[k], v, k)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "ZOR.TMP")))

    def test_an_editor_that_changes_nothing_writes_nothing(self):
        before = self.files()
        ed = self.editor("none.sh", "exit 0")
        t = self.start("E=" + ed, "I=読み順", "JUSHO")
        shown = self.row(t, NAME_ROW)
        t.hex(b"\x1c")
        wait_until(lambda: "選 択" in t.screen() and self.row(t, NAME_ROW) == shown, what="back unchanged")
        t.text(" ")  # Space: the editor once more
        wait_until(lambda: "選 択" in t.screen() and self.row(t, NAME_ROW) == shown, what="back unchanged")
        self.quit(t)
        self.assertEqual(self.files(), before)
        self.check_files()

    def test_an_editor_that_fails_leaves_the_record_and_says_so(self):
        before = self.files()
        ed = self.editor("fail.sh", "sed -i \"/<<No. 2 氏名>>/{n;s/\\$/ X/}\" \"$1\"; exit 3")
        t = self.start("E=" + ed, "I=読み順", "JUSHO")
        t.hex(b"\x1c")
        t.wait_for("エディターが終了ｺｰﾄﾞ3で終わりました。ﾚｺｰﾄﾞはそのままです")
        t.keys("Enter")
        t.wait_for("編集したﾌｧｲﾙを残しました")
        t.keys("Enter")
        wait_until(lambda: "選 択" in t.screen(), what="back in the selection mode")
        self.quit(t)
        self.assertEqual(self.files(), before)
        with open(os.path.join(self.tmp, "ZOR.TMP"), encoding="utf-8") as f:
            self.assertIn(" X\n", f.read())
        self.check_files()

    def test_too_few_separators_go_back_to_the_editor_until_it_gives_up(self):
        # First run: the first header line deleted; second run: nothing.
        before = self.files()
        ed = self.editor("cut.sh", 'd=$(dirname "$0"); printf "RUN\\n" >> "$d/runs"; '
                                   'if [ ! -f "$d/ran" ]; then touch "$d/ran"; sed -i 1d "$1"; fi; exit 0')
        t = self.start("E=" + ed, "I=読み順", "JUSHO")
        shown = self.row(t, NAME_ROW)
        t.hex(b"\x1c")
        t.wait_for("のデータ中のセパレーターが足りませんでした。")
        t.wait_for("もういちどエディターにもどります。")
        t.keys("Enter")
        wait_until(lambda: "選 択" in t.screen() and self.row(t, NAME_ROW) == shown, what="back unchanged")
        with open(os.path.join(self.root, "runs")) as f:
            self.assertEqual(f.read(), "RUN\nRUN\n")
        self.quit(t)
        self.assertEqual(self.files(), before)
        self.check_files()

    def test_a_stored_layout_comes_back_after_a_restart(self):
        t = self.start("I=読み順", "JUSHO")
        self.assertIn("フリガナ", self.row(t, KANA_TAG_ROW))
        t.text("/")
        t.wait_for("フィールド設定")
        for _ in range(5):  # past the three items to フリガナ (position 2)
            t.keys("Down")
        t.text(" ")  # hidden
        # (tmux shows a blank after an ambiguous-width mark such as □)
        wait_until(lambda: any("□" in r and "フリガナ▽" in r for r in t.screen().splitlines()),
                   what="フリガナ hidden in the panel")
        for _ in range(3):  # up to 記憶
            t.keys("Up")
        t.keys("Enter")
        t.wait_for("記憶させますか?")
        t.text("y")
        t.wait_for("記憶しました")
        wait_until(lambda: "フィールド設定" not in t.screen(), what="the panel closed")
        self.assertNotIn("フリガナ", t.screen())
        self.quit(t)
        self.check_files()
        with open(os.path.join(self.root, "JUSHO.IDX"), "rb") as f:
            f.seek(256)
            self.assertEqual(f.read(8), b"mel'coru")

        t = self.start("I=読み順", "JUSHO")
        self.assertIn("フリガナ", self.row(t, KANA_TAG_ROW))  # opened with the defined layout
        t.text("/")
        t.wait_for("フィールド設定")
        t.keys("Down")  # 呼び出し
        t.keys("Enter")
        wait_until(lambda: "フィールド設定" not in t.screen() and "フリガナ" not in t.screen(),
                   what="the stored layout applied")
        self.assertIn("郵便番号", self.row(t, KANA_TAG_ROW))  # the next field moved up
        t.text("!")  # "!": the stored layout (as it is) ...
        t.text("!")  # ... and again: the defined layout
        wait_until(lambda: "フリガナ" in t.screen(), what="the defined layout back")
        self.quit(t)
        self.check_files()


if __name__ == "__main__":
    unittest.main()
