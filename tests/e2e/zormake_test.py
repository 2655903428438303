"""zormake end to end: the real program in a UTF-8 terminal (tmux) creates a
database with Japanese field names and its indexes; the files are checked
afterwards: the data file header and the index descriptors byte for byte,
and the whole database with zorcheck."""

import os
import subprocess
import unittest

import zortest


def data_file_names(path):
    """The field names stored in a .DB file's header, decoded from CP932."""
    names, _ = zortest.read_db(path)
    return [n.decode("cp932") for n in names]


def answer(t, prompt, typed=None, *keys):
    """Waits for the prompt, then types the text and the named keys; the
    screen as it was when the prompt appeared."""
    s = t.wait_for(prompt)
    if typed:
        t.text(typed)
    if keys:
        t.keys(*keys)
    return s


class ZormakeTest(unittest.TestCase):
    def test_creates_a_database_with_japanese_fields_and_indexes(self):
        zormake = zortest.program("zormake")
        with zortest.ScratchDir() as d, zortest.Tmux(f"{zormake} 住所録", cwd=d) as t:
            answer(t, "新データベース[住所録]を", "y")
            answer(t, "フィールドの個数 :", "4", "Enter")
            # 氏名: fixed length, input method on, 1 line.
            answer(t, "行数", "氏名", "Enter", "Enter", "Space", "Enter", "Enter")
            # 住所: variable length, input method on, 3 lines.
            t.text("住所")
            t.keys("Enter", "Space", "Enter", "Space", "Enter")
            t.text("3")
            t.keys("Enter")
            # 電話: fixed length, input method off, 1 line.
            t.text("電話")
            t.keys("Enter", "Enter", "Enter", "Enter")
            # 番号: serial number, input method off, 1 line; the cursor keys
            # move over the positions as Ctrl-D / Ctrl-S do.
            t.text("番号")
            t.keys("Enter", "Space", "Space", "Right", "Left", "Right", "Enter", "Enter")
            s = t.wait_for("(4) 番号")
            self.assertIn("(2) 住所", s)
            self.assertIn("不定長  ｵﾝ    3", s)
            self.assertIn("連番", s)
            t.keys("Escape")
            s = answer(t, "これで登録しますか?", "y")
            s = answer(t, "実行しますか?", "y")
            self.assertIn('"住所"', s)
            for prompt, typed in (("新データベースの作成を完了しました。", None),
                                  ("いまからインデックス・キーを定義します。", None),
                                  ("キー・フィールドNo.を指定してください :", "2"),
                                  ("番号エラーです。", None),
                                  ("キー・フィールドNo.を指定してください :", "1,3"),
                                  ("新インデックス名 :", "SHIMEI"),
                                  ("インデックス<SHIMEI>が作成できました。", None)):
                answer(t, prompt, typed, "Enter")
            s = answer(t, "さらにインデックスを定義しますか?", "n")
            self.assertIn("SHIMEI(1,3)", s)
            answer(t, "無事終了しました。おつかれさまでした。", None, "Enter")
            s = t.wait_for("[exit 0]")
            self.assertIn("zormake..終了", s)

            files = sorted(os.listdir(d))
            self.assertEqual(files, ["住所録.DB", "住所録.IDX"])
            self.assertEqual(data_file_names(os.path.join(d, "住所録.DB")),
                             ["氏名,01,0", "住所,03,1", "電話,01,4", "番号,01,6"])
            # The index file holds a descriptor key per index: 00, the index
            # name, 00, then each key field's name and 00.
            with open(os.path.join(d, "住所録.IDX"), "rb") as f:
                idx = f.read()
            for name, keys in (("$BANGO", ["番号,01,6"]), ("SHIMEI", ["氏名,01,0", "電話,01,4"])):
                desc = b"\0" + name.encode() + b"\0" + b"".join(k.encode("cp932") + b"\0" for k in keys)
                self.assertIn(desc, idx, name)
            self.check_with_zorcheck(d, "住所録")

    def check_with_zorcheck(self, cwd, name):
        try:
            zorcheck = zortest.program("zorcheck")
        except unittest.SkipTest:
            self.skipTest("zorcheck is not built")
        env = dict(os.environ, LANG="C.UTF-8")
        r = subprocess.run([zorcheck, name], cwd=cwd, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
        out = (r.stdout + r.stderr).decode("utf-8", "replace")
        self.assertEqual(r.returncode, 0, out)
        self.assertIn("異常はありません", out)

    def test_nothing_is_made_when_the_user_ends(self):
        zormake = zortest.program("zormake")
        with zortest.ScratchDir() as d:
            # ZOR.DEF (found through ZOR) sets a 20-line screen: 8 fields at most.
            with open(os.path.join(d, "ZOR.DEF"), "w", encoding="utf-8") as f:
                f.write("V=30\n#START\n; 画面の行数\nV=20\n#END\n")
            with zortest.Tmux(zormake, cwd=d, env={"ZOR": d}) as t:
                self.end_before_anything_is_made(t)
            self.assertEqual(os.listdir(d), ["ZOR.DEF"])

    def end_before_anything_is_made(self, t):
        answer(t, "フィールドの個数 :", "9", "Enter")
        answer(t, "使用ﾌｨｰﾙﾄﾞは 8までです。", None, "Enter")
        t.text("1")
        t.keys("Enter")
        answer(t, "(1)", "A", "Enter", "Escape")
        answer(t, "これで登録しますか?", "y")
        answer(t, "実行しますか?", "n")
        answer(t, "zormakeを終了しますか?", "y")
        s = t.wait_for("[exit 0]")
        self.assertIn("zormake..終了", s)

    def make_one_field_database(self, t):
        answer(t, "フィールドの個数 :", "1", "Enter")
        answer(t, "(1)", "A", "Enter", "Escape")
        answer(t, "これで登録しますか?", "y")
        answer(t, "実行しますか?", "y")
        answer(t, "新データベースの作成を完了しました。", None, "Enter")
        answer(t, "いまからインデックス・キーを定義します。", None, "Enter")
        answer(t, "キー・フィールドNo.を指定してください :", None, "Escape")
        answer(t, "zormakeを終了しますか?", "y")
        return t.wait_for("[exit ")

    def test_works_in_an_80x24_terminal(self):
        zormake = zortest.program("zormake")
        with zortest.ScratchDir() as d, zortest.Tmux(f"{zormake} ADDR", cwd=d, height=24) as t:
            s = answer(t, "新データベース[ADDR]を", "y")
            self.assertNotIn("80x2", s)
            self.assertIn("[exit 0]", self.make_one_field_database(t))
            self.assertEqual(sorted(os.listdir(d)), ["ADDR.DB", "ADDR.IDX"])

    def test_an_absolute_host_path_is_the_name(self):
        zormake = zortest.program("zormake")
        with zortest.ScratchDir() as d, zortest.ScratchDir() as elsewhere:
            target = os.path.join(d, "ADDR")
            with zortest.Tmux(f"{zormake} {target}", cwd=elsewhere) as t:
                answer(t, "新データベース[", "y")
                self.assertIn("[exit 0]", self.make_one_field_database(t))
            self.assertEqual(sorted(os.listdir(d)), ["ADDR.DB", "ADDR.IDX"])
            self.assertEqual(os.listdir(elsewhere), [])

    def test_two_names_wait_for_a_key(self):
        zormake = zortest.program("zormake")
        with zortest.ScratchDir() as d, zortest.Tmux(f"{zormake} ONE TWO", cwd=d) as t:
            t.wait_for("ファイル名は１つしか指定できません。[ﾘﾀｰﾝ]")
            self.assertNotIn("[exit ", t.screen())
            t.keys("Enter")
            s = t.wait_for("[exit 1]")
            self.assertIn("ファイル名は１つしか指定できません。", s)
            self.assertEqual(os.listdir(d), [])

    def test_command_line(self):
        with zortest.ScratchDir() as d:
            self.command_line(d)
            for bad in ("-x", "V=5", "W=200", "fep=maybe", "-L"):
                r = zortest.run("zormake", bad, "ADDR", cwd=d)
                self.assertEqual(r.returncode, 1, bad)
                self.assertIn(f"<{bad}>", r.stderr.decode("utf-8"), bad)
            self.assertEqual(os.listdir(d), [])

    def command_line(self, d):
        r = zortest.run("zormake", "-?", cwd=d)
        self.assertEqual(r.returncode, 0)
        self.assertIn("[書式]  zormake [ｽｲｯﾁ] [新規ﾌｧｲﾙ名]", r.stdout.decode("utf-8"))
        r = zortest.run("zormake", "ONE", "TWO", cwd=d)
        self.assertEqual(r.returncode, 1)
        self.assertIn("ファイル名は１つしか指定できません。", r.stderr.decode("utf-8"))
        r = zortest.run("zormake", "14=1234567890", cwd=d)
        self.assertEqual(r.returncode, 1)
        self.assertIn("ﾊﾟﾗﾒｰﾀ ｴﾗｰ !!", r.stderr.decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
