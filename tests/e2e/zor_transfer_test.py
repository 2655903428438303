"""zor end to end: copying and writing out databases in tmux.

The batch header and the continuous output in the batch form, joined into
one batch file, rebuild the sample database through zorbat with the same
records and indexes; the spreadsheet CSV reads back through Python's csv
module value for value; the CSV form with backslash escapes is written byte
for byte; a write error is reported; U duplicates a database."""

import csv
import io
import os
import shlex
import unittest

from zortest import SOURCE, ScratchDir, Tmux, program, read_db, run

TITLE = "File(1):"


def make_sample(folder):
    r = run("zorbat", os.path.join(SOURCE, "examples", "address.bat"), cwd=folder, stdin=b"\n" * 20)
    assert r.returncode == 0, r.stderr.decode("utf-8", "replace")


def make_db(folder, text):
    """A database from a UTF-8 batch file's text."""
    path = os.path.join(folder, "make.bat")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    r = run("zorbat", path, cwd=folder, stdin=b"\n" * 20)
    assert r.returncode == 0, r.stderr.decode("utf-8", "replace")


def sjis(values):
    return [v.decode("cp932") for v in values]


def shown(value):
    """A stored text as the output writes it: one trailing line end dropped."""
    return value[:-1] if value.endswith("\n") else value


class TransferTest(unittest.TestCase):
    def setUp(self):
        self.scratch = ScratchDir()
        self.root = self.scratch.__enter__()
        self.addCleanup(self.scratch.__exit__, None, None, None)
        self.tmp = os.path.join(self.root, "tmp")
        os.mkdir(self.tmp)

    def start(self, *args, env=None):
        cmd = ("cd " + shlex.quote(self.root) + " && " + shlex.quote(os.path.abspath(program("zor"))) +
               "".join(" " + shlex.quote(a) for a in args))
        full_env = {"TMP": self.tmp, "LANG": "C.UTF-8", "ZOR_ESC_DELAY": "30",
                    "PATH": os.path.dirname(os.path.abspath(program("zor"))) + ":/usr/bin:/bin"}
        full_env.update(env or {})
        t = Tmux(cmd, cwd=self.root, width=80, height=24, env=full_env)
        self.addCleanup(t.close)
        t.wait_for(TITLE)
        return t

    def answer(self, t, prompt, text):
        t.wait_for(prompt)
        t.text(text)
        t.keys("Enter")

    def output(self, t, name, form, start="1", end="1"):
        """L: the continuous output into a file."""
        t.text("l")
        self.answer(t, "連続出力するファイル名(画面=[con]):", name)
        self.answer(t, "出力の形式 :", form)
        self.answer(t, "出力の開始位置 :", start)
        self.answer(t, "出力の終了位置 :", end)

    def quit(self, t):
        t.text("q")
        t.wait_for("Zorを終了しますか?")
        t.keys("Enter")
        t.wait_for("[exit 0]")

    def test_header_and_batch_output_rebuild_the_database(self):
        make_sample(self.root)
        t = self.start("JUSHO")
        t.text("\\")
        t.wait_for("#CREATEのヘッダーを出力しますか?")
        t.text("y")
        self.answer(t, "ヘッダーを出力するファイル名 :", "head.bat")
        self.answer(t, "新ﾃﾞｰﾀﾍﾞｰｽ名(適当ならﾘﾀｰﾝ):", "REBUILT")
        t.wait_for("ヘッダー出力完了")
        self.output(t, "recs.bat", "2")
        t.wait_for("連続出力終了")
        self.quit(t)

        with open(os.path.join(self.root, "head.bat"), encoding="utf-8") as f:
            head = f.read()
        with open(os.path.join(self.root, "recs.bat"), encoding="utf-8") as f:
            recs = f.read()
        self.assertTrue(head.startswith('#START\n#CREATE\n"REBUILT"\n"7"\n"番号,01,6"\n'), head)
        self.assertIn('#MKINDEX\n"郵便番号順"\n"4,3"\n', head)
        self.assertTrue(recs.startswith("#START\n#OPEN\n"), recs[:80])
        self.assertTrue(recs.endswith('"\n#END\n'), recs[-80:])
        with open(os.path.join(self.root, "all.bat"), "w", encoding="utf-8") as f:
            f.write(head + recs[recs.index("#APPEND\n"):])
        r = run("zorbat", "all.bat", cwd=self.root, stdin=b"\n" * 20)
        self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))

        names, records = read_db(os.path.join(self.root, "JUSHO.DB"))
        new_names, new_records = read_db(os.path.join(self.root, "REBUILT.DB"))
        self.assertEqual(new_names, names)
        self.assertEqual(len(records), 30)
        self.assertEqual(sorted(new_records), sorted(records))
        check = run("zorcheck", "REBUILT", cwd=self.root)
        self.assertEqual(check.returncode, 0, check.stdout.decode("utf-8", "replace"))
        self.assertIn("3", check.stdout.decode("utf-8", "replace"))

    def test_spreadsheet_csv_reads_back_value_for_value(self):
        make_db(self.root,
                '#START\n#CREATE\n"SHEET"\n"3"\n"名前,1,0"\n"メモ,3,1"\n"数,1,4"\n'
                '#MKINDEX\n"名前順"\n"1"\n#APPEND\n'
                '"山田, 太郎",\n"「引用」と\n"二重"の引用符\n三行目",\n"00123"\n#\n'
                '"鈴木",\n"",\n"-1.5"\n#\n'
                '"表示\tタブ",\n"a\\b ﾊﾝｶｸ ～",\n" 空白 "\n#END\n')
        t = self.start("SHEET")
        self.output(t, "sheet.csv", "4")
        t.wait_for("連続出力終了")
        self.quit(t)
        with open(os.path.join(self.root, "sheet.csv"), "rb") as f:
            raw = f.read()
        rows = list(csv.reader(io.StringIO(raw.decode("utf-8"), newline="")))
        names, records = read_db(os.path.join(self.root, "SHEET.DB"))
        self.assertEqual(rows[0], [n.decode("cp932").split(",")[0] for n in names])
        expected = sorted([shown(v) for v in sjis(r)] for r in records)
        self.assertEqual(sorted(rows[1:]), expected)
        self.assertIn("\r\n", raw.decode("utf-8"))

    def test_csv_form_escapes_byte_for_byte(self):
        make_db(self.root,
                '#START\n#CREATE\n"ESC"\n"2"\n"A,1,0"\n"B,3,1"\n#APPEND\n'
                '"x",\n""hi"\n\n"\n#\n'
                '"tab\there",\n"back\\slash 表"\n#END\n')
        for charset, encoding in (("UTF-8", "utf-8"), ("SJIS", "cp932")):
            t = self.start("ESC", env={"ZOR_CHARSET": charset})
            name = "e-" + charset + ".csv"
            self.output(t, name, "3")
            t.wait_for("連続出力終了")
            self.quit(t)
            with open(os.path.join(self.root, name), "rb") as f:
                raw = f.read()
            # The second value of the first record is "hi" in quotes on a
            # line of its own and an empty line after it (as the editor
            # stores a text typed as "hi" and Return): its last line end is
            # dropped and the other one written as backslash and n.
            expected = ('"x","\\"hi\\"\\n"\n'
                        '"tab\\there","back\\slash 表"\n').encode(encoding)
            self.assertEqual(raw, expected, charset)

    def test_a_write_error_is_reported(self):
        make_sample(self.root)
        t = self.start("JUSHO")
        self.output(t, "/dev/full", "1")
        t.wait_for("ディスクがいっぱいか、書き込みエラー")
        t.keys("Enter")
        t.wait_for("書き込み最終ﾚｺｰﾄﾞに移動します")
        t.keys("Enter")
        self.assertNotIn("連続出力終了", t.screen())
        self.quit(t)

    def test_u_duplicates_the_database(self):
        make_sample(self.root)
        t = self.start("JUSHO")
        t.text("u")
        self.answer(t, "追加・複製する外部ﾌｧｲﾙ名 >", "dup")
        t.wait_for("新ﾌｧｲﾙとして複製しますか?")
        t.text("y")
        t.wait_for("追加・複製が完了しました")
        t.keys("Enter")
        t.wait_for(TITLE)
        self.quit(t)
        _, records = read_db(os.path.join(self.root, "JUSHO.DB"))
        _, copied = read_db(os.path.join(self.root, "DUP.DB"))
        self.assertEqual(sorted(copied), sorted(records))
        check = run("zorcheck", "DUP", cwd=self.root)
        self.assertEqual(check.returncode, 0, check.stdout.decode("utf-8", "replace"))


if __name__ == "__main__":
    unittest.main()
