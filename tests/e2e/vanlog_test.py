"""vanlog end to end: showing logs, filing them into databases, duplicates,
board files, NIFTY logs through logshift, and the error exits."""

import os
import resource
import shutil
import signal
import subprocess
import unittest

import zortest

FIXTURES = os.path.join(zortest.SOURCE, "tools", "vanlog", "testdata")
STARS = "*" * 78


def fixture(name):
    return os.path.join(FIXTURES, name)


def sjis(text):
    return text.encode("cp932")


class Vanlog(unittest.TestCase):
    def setUp(self):
        zortest.program("vanlog")
        self.scratch = zortest.ScratchDir()
        self.dir = self.scratch.__enter__()
        self.env = {"TMP": self.dir}

    def tearDown(self):
        self.scratch.__exit__(None, None, None)

    def vanlog(self, *args, env=None):
        full = dict(self.env)
        full.update(env or {})
        return zortest.run("vanlog", *args, cwd=self.dir, env=full)

    def db_file(self, name):
        for f in os.listdir(self.dir):
            if f.upper() == name.upper():
                return os.path.join(self.dir, f)
        self.fail(f"{name} not made; folder has {os.listdir(self.dir)}")

    def check_db(self, name):
        try:
            zortest.program("zorcheck")
        except unittest.SkipTest:
            return
        r = zortest.run("zorcheck", name, cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())

    def out(self, r):
        return r.stdout.decode("utf-8"), r.stderr.decode("utf-8")

    # ---- showing ----

    def test_usage(self):
        for args in ([], ["-?"], ["-x"], ["-s"]):
            r = self.vanlog(*args)
            self.assertEqual(r.returncode, 1, args)
            _, err = self.out(r)
            self.assertIn("使用法: vanlog <ﾛｸﾞﾌｧｲﾙ>[#<dbﾌｧｲﾙ>|@<ﾎﾞｰﾄﾞﾌｧｲﾙ>]", err)
            self.assertIn("(*8) -f = full_name", err)
        # An option vanlog does not have is named above the usage, also
        # beside a log (it is not taken for the log's name).
        for args in (["-x"], ["-x", fixture("rb.log")]):
            r = self.vanlog(*args)
            self.assertEqual(r.returncode, 1, args)
            _, err = self.out(r)
            self.assertLess(err.index("<-x>"), err.index("使用法: vanlog"), args)

    def test_show_only_opens_no_database(self):
        r = self.vanlog(fixture("rb.log"))
        out, err = self.out(r)
        self.assertEqual(r.returncode, 0, err)
        self.assertIn("VANLOG Ver1.9 .......1993.11.23", err)
        self.assertIn("登録データは[ 0 ]件でした。", err)
        self.assertEqual(out.count(STARS + "\n"), 6)
        self.assertIn("登録番号  ＝ＳＩＧ電 #0123\nハンドル名＝ABC12345\n日　　　付＝93/ 1/ 5   9: 7\n"
                      "行　　　数＝  3\nタ イ トル＝  はじめての投稿\n閲覧タイプ＝ＲＢタイプ\n"
                      "内　　　容＝\n一行目です。\n二行目です。\n三行目です。\n" + STARS, out)
        self.assertEqual([f for f in os.listdir(self.dir) if f.upper().startswith("PCVAN")], [])

    def test_shift_jis_log_and_shift_jis_output(self):
        with open(fixture("mail.log"), encoding="utf-8") as f:
            text = f.read()
        log = os.path.join(self.dir, "mail.sjis")
        with open(log, "wb") as f:
            f.write(sjis(text.replace("\n", "\r\n")))
        utf8 = self.vanlog(fixture("mail.log"))
        r = self.vanlog(log)
        self.assertEqual(r.stdout, utf8.stdout)
        self.assertIn("*** キャンセル ***\n", r.stdout.decode())
        self.assertIn("閲覧タイプ＝メイルタイプ\n", r.stdout.decode())
        r = self.vanlog(log, env={"ZOR_CHARSET": "SJIS"})
        self.assertIn(sjis("発信者：JKL22222 田中"), r.stdout)

    # ---- filing ----

    def test_default_database_then_duplicates_skipped(self):
        r = self.vanlog(fixture("numeric.log"), "-s")
        out, err = self.out(r)
        self.assertEqual(r.returncode, 0, err)
        self.assertEqual(out, "")  # -s shows nothing
        self.assertIn(" PCVAN がみつかりませんので新ＤＢを作成します。", err)
        self.assertIn("ｶｳﾝﾄ[      1]\b\b\b\b\b\b\b\b", err)
        self.assertIn("登録データは[ 5 ]件でした。", err)
        names, records = zortest.read_db(self.db_file("PCVAN.DB"))
        self.assertEqual(names, [sjis(n) for n in ["日　付,1,0", "タイトル,1,0", "内　容,10,1",
                                                    "登録番号,1,0", "ハンドル名,1,0", "メ　モ,1,0"]])
        self.assertEqual(len(records), 5)
        first = records[1]
        self.assertEqual(first[0], sjis("93/12/ 1  20:16"))
        self.assertEqual(first[1], sjis("  ページのある投稿"))
        self.assertEqual(first[2], sjis("\n".join(f"L{i:02d}" for i in range(1, 31))))
        self.assertEqual(first[3], sjis("ＦＯＲＵ #0201"))
        self.assertEqual(first[4:], [b"NUM00002", b""])
        self.check_db("PCVAN")

        # Second run over the same log: everything is a duplicate.
        r = self.vanlog(fixture("numeric.log"), "-s", "-u")
        _, err = self.out(r)
        self.assertEqual(r.returncode, 0, err)
        self.assertIn(" PCVAN をオープンしました。", err)
        self.assertIn("登録データは[ 0 ]件でした。", err)
        self.assertIn("重複データは[ 5 ]件で、この登録を回避しました。", err)
        self.assertEqual(len(zortest.read_db(self.db_file("PCVAN.DB"))[1]), 5)

    def test_unduplicate_stores_the_line_feed_form(self):
        r = self.vanlog(fixture("mail.log"), "#mails", "-e", "-u")
        out, err = self.out(r)
        self.assertEqual(r.returncode, 0, err)
        self.assertIn(" mails がみつかりませんので新ＤＢを作成します。", err)
        self.assertEqual(out.count(STARS), 5)  # -e shows as well
        _, records = zortest.read_db(self.db_file("MAILS.DB"))
        self.assertEqual([rec[3] for rec in records],
                         [sjis(f"メイル #001234{i} \n") for i in range(5, 10)])
        # The kept header of the mail to several recipients is in its text.
        self.assertTrue(records[4][2].startswith(sjis("#0012349 ABC12345")))
        self.assertEqual(records[3][2], sjis("*** データなし ***"))
        r = self.vanlog(fixture("mail.log"), "#mails", "-s", "-u")
        self.assertIn("重複データは[ 5 ]件", r.stderr.decode())
        self.check_db("mails")

    def test_board_file_routes_to_two_databases(self):
        board = os.path.join(self.dir, "ボード.txt")
        with open(board, "w", encoding="utf-8") as f:
            f.write("; boards\nＦＯＲＵ=forum\nその他=first\nその他=rest\n")
        log = os.path.join(self.dir, "both.log")
        with open(log, "w", encoding="utf-8") as f:
            for name in ("numeric.log", "mail.log"):
                with open(fixture(name), encoding="utf-8") as src:
                    f.write(src.read())
        r = self.vanlog(log, "@" + board, "-s", "-u")
        _, err = self.out(r)
        self.assertEqual(r.returncode, 0, err)
        self.assertEqual(len(zortest.read_db(self.db_file("FORUM.DB"))[1]), 5)
        self.assertEqual(len(zortest.read_db(self.db_file("REST.DB"))[1]), 5)
        self.assertFalse(any(f.upper().startswith("FIRST") for f in os.listdir(self.dir)))
        self.assertIn("登録データは[ 10 ]件でした。", err)
        self.check_db("forum")
        self.check_db("rest")
        r = self.vanlog(log, "@" + board, "-s", "-u")
        self.assertIn("重複データは[ 10 ]件", r.stderr.decode())

    def test_database_names_differing_in_a_second_byte_are_two_databases(self):
        # ア is 83 41 and ヂ is 83 61: a comparison that folds case byte by
        # byte takes them for one name and files both boards into the first.
        board = os.path.join(self.dir, "b.txt")
        with open(board, "w", encoding="utf-8") as f:
            f.write("ＡＡ=dbア\nＢＢ=dbヂ\nその他=rest\n")
        log = os.path.join(self.dir, "two.log")
        with open(log, "w", encoding="utf-8") as f:
            for board_name, n in (("ＡＡ", 1), ("ＢＢ", 2)):
                f.write(f"#000{n}/0002　{board_name}\n★タイトル (ABCDEFGH)  93/11/23  12:3{n} (  1)\n"
                        f"  題{n}\n★内容\n本文{n}\n\n")
        r = self.vanlog(log, "@" + board, "-s")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual([rec[2] for rec in zortest.read_db(self.db_file("dbア.DB"))[1]], [sjis("本文1")])
        self.assertEqual([rec[2] for rec in zortest.read_db(self.db_file("dbヂ.DB"))[1]], [sjis("本文2")])

    def test_nifty_log_through_logshift(self):
        shutil.copy(fixture("nifty.log"), os.path.join(self.dir, "NIF0101.LOG"))
        r = self.vanlog("NIF0101.LOG", "-s")
        _, err = self.out(r)
        self.assertEqual(r.returncode, 0, err)
        _, records = zortest.read_db(self.db_file("PCVAN.DB"))
        self.assertEqual([rec[3] for rec in records],
                         [sjis("ＮＩＦＴＹフォーラム #00123"), sjis("メイル #00123456")])
        self.assertEqual(records[1][0], sjis("93/11/23  12:34:56"))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "zor$$$.$$$")))

    def test_logshift_stand_in(self):
        out = os.path.join(self.dir, "shifted")
        r = zortest.run("logshift", "-d", fixture("nifty.log"), out, cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        with open(out, "rb") as a, open(fixture("nifty.log"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertEqual(os.stat(out).st_mode & 0o777, 0o600)
        # An existing file or link of that name is never written through.
        target = os.path.join(self.dir, "target")
        with open(target, "w") as f:
            f.write("keep")
        link = os.path.join(self.dir, "link")
        os.symlink(target, link)
        for name in (out, link):
            r = zortest.run("logshift", "-d", fixture("nifty.log"), name, cwd=self.dir)
            self.assertEqual(r.returncode, 1, name)
        with open(target) as f:
            self.assertEqual(f.read(), "keep")
        self.assertEqual(zortest.run("logshift", fixture("nifty.log"), out).returncode, 1)

    def test_logshift_missing(self):
        alone = os.path.join(self.dir, "bin")
        os.mkdir(alone)
        shutil.copy(zortest.program("vanlog"), alone)
        r = subprocess.run([os.path.join(alone, "vanlog"), fixture("nifty.log"), "-n"], cwd=self.dir,
                           env={"TMP": self.dir, "PATH": "/nonexistent", "LANG": "C.UTF-8"},
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn(" LOGSHIFT.EXE が起動できません。", r.stderr.decode())

    def test_long_message_in_parts_and_kept_header(self):
        body = [f"{i:04d} " + "長い投稿の本文です。" * 2 for i in range(1, 701)]
        log = os.path.join(self.dir, "long.log")
        with open(log, "w", encoding="utf-8") as f:
            f.write("#0042/0100　ＬＯＮＧ\n★タイトル (LONG0001)  93/11/23  12:34 (700)\n  長文\n★内容\n")
            f.write("\n".join(body) + "\n")
        r = self.vanlog(log, "#long", "-s", "-p")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertIn("登録データは[ 3 ]件でした。", r.stderr.decode())
        _, records = zortest.read_db(self.db_file("LONG.DB"))
        self.assertEqual([rec[0] for rec in records],
                         [sjis(f"93/11/23  12:34{{{k}}}") for k in (1, 2, 3)])
        self.assertEqual([rec[1] for rec in records], [sjis(f"  長文{{{k}}}") for k in (1, 2, 3)])
        header = sjis("#0042/0100　ＬＯＮＧ\n★タイトル (LONG0001)  93/11/23  12:34 (700)\n  長文\n★内容\n")
        self.assertTrue(records[0][2].startswith(header + sjis(body[0])))
        self.assertTrue(records[1][2].startswith(sjis(body[300])))
        self.assertEqual(b"\n".join(rec[2] for rec in records), header + sjis("\n".join(body)))
        self.check_db("long")

    # ---- errors ----

    def test_error_exits(self):
        board = os.path.join(self.dir, "bad.txt")
        with open(board, "w", encoding="utf-8") as f:
            f.write("ＦＯＲＵ forum\n")
        cases = [
            ((fixture("rb.log"), "#x"), "-s か -e を指定してください。"),
            ((fixture("rb.log"), "#x", "@y", "-s"), "#<file> @<file>が同時に指定されています。"),
            (("no-such.log",), "ログファイルがオープンできません"),
            ((fixture("rb.log"), "@no-such-board"), "no-such-board がオープンできません"),
            ((fixture("rb.log"), "@" + board), "'='がありません"),
            ((fixture("nocount.log"),), "異常発生"),
            ((fixture("rb.log"), "-u"), "データベースがオープンできていません。"),
        ]
        for args, message in cases:
            r = self.vanlog(*args)
            self.assertEqual(r.returncode, 1, args)
            self.assertIn(message, r.stderr.decode(), args)
        self.assertFalse(any(f.upper().startswith("X.") for f in os.listdir(self.dir)))

    def test_error_after_adding_keeps_what_was_added(self):
        log = os.path.join(self.dir, "mixed.log")
        with open(log, "w", encoding="utf-8") as f:
            with open(fixture("numeric.log"), encoding="utf-8") as src:
                f.write(src.read())
            with open(fixture("sixdigits.log"), encoding="utf-8") as src:
                f.write(src.read())
        r = self.vanlog(log, "-s")
        self.assertEqual(r.returncode, 1)
        self.assertIn("5桁以上は対応していません。", r.stderr.decode())
        self.assertEqual(len(zortest.read_db(self.db_file("PCVAN.DB"))[1]), 5)
        self.check_db("PCVAN")
        # The index file was written too: the next -u run finds them all.
        r = self.vanlog(fixture("numeric.log"), "-s", "-u")
        self.assertIn("重複データは[ 5 ]件", r.stderr.decode())

    def test_unduplicate_needs_the_registration_index(self):
        r = self.vanlog(fixture("rb.log"), "-s")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        # The "(  0)" message is stored with the no-data mark as its text.
        self.assertEqual(zortest.read_db(self.db_file("PCVAN.DB"))[1][4][2], sjis("*** データなし ***"))
        os.remove(self.db_file("PCVAN.IDX"))
        r = self.vanlog(fixture("rb.log"), "-s", "-u")
        self.assertEqual(r.returncode, 1)
        self.assertIn("\"登録番号,1,0\"をキーにしたインデックスが存在しません。", r.stderr.decode())

    def test_unreadable_database_is_not_replaced(self):
        path = os.path.join(self.dir, "PCVAN.DB")
        with open(path, "wb") as f:
            f.write(b"\x01")
        r = self.vanlog(fixture("rb.log"), "-s")
        self.assertEqual(r.returncode, 1)
        self.assertIn("PCVAN がオープンできません", r.stderr.decode())
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"\x01")

    def test_write_failure_ends_with_the_engine_message(self):
        log = os.path.join(self.dir, "many.log")
        with open(log, "w", encoding="utf-8") as f:
            for i in range(400):
                f.write(f"#{i:04d}/0999　ＢＯＡＲＤ\n★タイトル (ID{i:06d})  93/11/23  12:34 (  1)\n"
                        f"  題 {i}\n★内容\n" + "本文" * 40 + "\n\n")

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (24576, 24576))

        r = subprocess.run([zortest.program("vanlog"), log, "-s"], cwd=self.dir, preexec_fn=small_files,
                           env=dict(os.environ, LANG="C.UTF-8"), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(r.returncode, 1, r.stderr.decode())
        self.assertIn("line=532\n\nディスクが一杯か、書き込みエラーです", r.stdout.decode())
        names, records = zortest.read_db(self.db_file("PCVAN.DB"))
        self.assertGreater(len(records), 50)
        self.assertEqual(records[-1][3], sjis(f"ＢＯＡＲ #{len(records) - 1:04d}"))
        self.check_db("PCVAN")

    def test_display_reader_going_away_does_not_stop_adding(self):
        p = subprocess.Popen([zortest.program("vanlog"), fixture("numeric.log"), "-e"], cwd=self.dir,
                             env=dict(os.environ, LANG="C.UTF-8"), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        p.stdout.close()
        err = p.stderr.read().decode()
        self.assertEqual(p.wait(timeout=60), 0, err)
        self.assertIn("登録データは[ 5 ]件でした。", err)
        self.assertEqual(len(zortest.read_db(self.db_file("PCVAN.DB"))[1]), 5)
        self.check_db("PCVAN")

    def test_bad_characters_of_a_utf8_log_are_marked_and_counted(self):
        # One byte that is not UTF-8 in a UTF-8 log, and a character that
        # Shift-JIS cannot hold: the log is still UTF-8, the messages are
        # filed with 〓 in their place, and the end says how many there were.
        with open(fixture("rb.log"), "rb") as f:
            raw = f.read()
        first = "二行目です。".encode("utf-8")
        self.assertIn(first, raw)
        raw = raw.replace(first, "二行目".encode("utf-8") + b"\xff" + "です\U0001F600。".encode("utf-8"), 1)
        log = os.path.join(self.dir, "bad.log")
        with open(log, "wb") as f:
            f.write(raw)
        r = self.vanlog(log, "-s")
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 0, err)
        self.assertIn("登録データは[ 6 ]件でした。", err)
        line = raw[:raw.index(b"\xff")].count(b"\n") + 1
        self.assertIn(f"bad.log: {line}行目から、UTF-8 でない(または Shift-JIS にない)文字 2 個を〓にしました。", err)
        texts = [rec[2] for rec in zortest.read_db(self.db_file("PCVAN.DB"))[1]]
        self.assertIn(sjis("一行目です。\n二行目〓です〓。\n三行目です。"), texts)
        self.check_db("PCVAN")

    def test_message_longer_than_the_window_is_filed_whole_in_parts(self):
        body = [f"{i:03d} " + "本文" * 18 for i in range(500)]  # 500 lines of 76 bytes in Shift-JIS
        log = os.path.join(self.dir, "long.log")
        with open(log, "w", encoding="utf-8") as f:
            f.write("番号またはコマンド(RB)>=RB\n#0001/0002　ＢＯＡＲＤ\n"
                    "★タイトル (AAAAAAAA)  93/11/23  12:34 (500)\n  長文\n★内容\n")
            f.write("\n".join(body) + "\n\n")
            f.write("#0002/0002　ＢＯＡＲＤ\n★タイトル (BBBBBBBB)  93/11/23  12:35 (  1)\n  次\n★内容\nnext\n")
        self.assertGreater(len("\n".join(body).encode("cp932")), 32768)
        r = self.vanlog(log, "-s")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertIn("登録データは[ 3 ]件でした。", r.stderr.decode())
        recs = zortest.read_db(self.db_file("PCVAN.DB"))[1]
        self.assertEqual([rec[1] for rec in recs], [sjis("  長文{1}"), sjis("  長文{2}"), sjis("  次")])
        self.assertEqual(recs[0][2] + b"\n" + recs[1][2], sjis("\n".join(body)))
        self.check_db("PCVAN")

    def test_database_of_other_fields_is_not_written(self):
        zortest.program("zorbat")
        bat = os.path.join(self.dir, "mk.bat")
        with open(bat, "w", encoding="utf-8") as f:
            f.write('#START\n#CREATE\n"ADDR"\n"3"\n"氏名,1,0"\n"住所,1,0"\n"メモ,3,1"\n#END\n')
        self.assertEqual(zortest.run("zorbat", bat, cwd=self.dir).returncode, 0)
        before = open(self.db_file("ADDR.DB"), "rb").read()
        r = self.vanlog(fixture("rb.log"), "#ADDR", "-s")
        self.assertEqual(r.returncode, 1)
        self.assertIn("ADDR のフィールドは vanlog のもの", r.stderr.decode())
        self.assertEqual(open(self.db_file("ADDR.DB"), "rb").read(), before)

    def test_board_file_with_a_bad_byte_stops_with_its_line(self):
        # A board file says where messages go: a guess at a bad byte could
        # send them elsewhere, so it stops (a log would go on).
        board = os.path.join(self.dir, "b.txt")
        with open(board, "wb") as f:
            f.write("; ボード\nＡＡ=aa\n".encode("utf-8") + b"\xff=bb\n")
        r = self.vanlog(fixture("rb.log"), "@" + board, "-s")
        self.assertEqual(r.returncode, 1)
        self.assertIn("3行目: UTF-8 でないバイトか Shift-JIS にない文字があります", r.stderr.decode())
        self.assertEqual([f for f in os.listdir(self.dir) if f.upper().endswith(".DB")], [])

    def test_garbage_log(self):
        log = os.path.join(self.dir, "garbage.log")
        with open(log, "wb") as f:
            f.write(bytes((i * 7919) % 256 for i in range(200000)))
        r = self.vanlog(log, "-s")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertIn("登録データは[ 0 ]件でした。", r.stderr.decode())


if __name__ == "__main__":
    unittest.main()
